// The application object: it owns the program's windows, knows the main window, runs the
// event loop, and keeps the rules a window system does not give us for free: which control
// takes a mouse event, pointer capture, disabled windows, and the stacking of stay-on-top
// windows while another program is active.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/description.h"
#include "ui/form.h"
#include "ui/pacing.h"

namespace ui {

// How the program was asked to show itself when it starts.
enum class ShowCommand { Normal, Minimized, Maximized };

// The program's title as a task bar shows it: the file name without its folder, cut before
// its first ".", every character after the first in lower case.
std::string ApplicationTitle(std::string_view program_path);

class TApplication {
  public:
    // The descriptions are looked up by class name when each window is created.
    TApplication(Backend& backend, const std::vector<DescriptionResource>& descriptions);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares the task-bar entry before any window exists: the program's file and command
    // line, the launcher's start-up notification (empty without one), and how to start.
    // Started minimised, the windows are shown only once the entry is restored; started
    // maximised, the main window is.
    void Initialize(const std::vector<std::string>& command, std::string startup_id = {},
                    ShowCommand show = ShowCommand::Normal);

    // Creates the one window of class T: stores it in reference first, then applies its
    // description and creates its window; the first window created becomes the main window.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(*this);
        T* raw = form.get();
        reference = raw;
        Forms.push_back({std::move(form), [&reference] { reference = nullptr; }});
        FinishCreation(*raw);
    }

    // Shows the main window if it is not yet shown, then runs the event loop until
    // termination is requested and the events already queued are handled.
    void Run();
    void Terminate() { TerminateRequested = true; }
    bool Terminated() const { return TerminateRequested; }

    TForm* MainForm() const { return Main; }
    const std::string& Title() const { return AppTitle; }
    Backend& Platform() { return WindowSystem; }
    bool Active() const { return ProgramActive; }
    // The whole program is minimised: its windows are hidden, or not shown yet.
    bool ProgramMinimized() const { return Minimized; }

    // The pointer's screen position: the one of the mouse event being handled, so that a
    // handler costs no round trip, otherwise the window system's.
    TPoint CursorPos();

    // Hands one event to the window it belongs to.
    void Dispatch(const Event& event);
    // Handles a batch of events received together: of a run of moves over one window with
    // no button event between them, only the newest reaches the handlers. Then the places
    // handlers asked for go out and syncs whose turn has come are answered.
    void DispatchBatch(const std::vector<Event>& batch);
    // Asks the window system for every window's new place now, one move per window at most.
    void SendMoves();
    // A form has a place to ask for.
    void MoveWanted() { MovesWanted = true; }
    // The user has pressed a mouse button on a window of ours since the program started.
    bool PressSeen() const { return Pressed; }

    // Called by a form when it is shown or hidden, to keep the stacking order.
    void FormShown(TForm& form);
    void FormHidden(TForm& form);

  private:
    struct OwnedForm {
        std::unique_ptr<TForm> Form;
        std::function<void()> ClearReference;  // the global that names it goes with it
    };

    void FinishCreation(TForm& form);
    // What ends every batch: the stacking check, the moves, answered syncs, one flush.
    void EndBatch();
    void SendMovesAt(Clock::time_point now);
    // The moves go out once a frame at most; held back, the loop is woken when they may go.
    void SendPacedMoves();
    TForm* FindForm(WindowHandle window) const;
    // The window that takes the focus when the program is brought to the front.
    TForm* FrontForm() const;
    // The shown framed window that takes input: what a user brings to the front.
    TForm* MainFramedForm() const;
    // Its window, which the stay-on-top windows float over; 0 when none is shown.
    WindowHandle Floor() const;
    void MouseEvent(TForm& form, const Event& event);
    // One for each kind of event (see Dispatch).
    void OnButtonPress(const Event& event);
    void OnMouse(const Event& event);
    void OnConfigured(const Event& event);
    void OnFrameChanged(const Event& event);
    void OnPictureWanted(const Event& event);
    void OnDestroyed(const Event& event);
    void OnSyncRequest(const Event& event);
    void OnMovesUnanswered(const Event& event);
    void OnRestacksAnswered(const Event& event);
    void OnWindowManagerChanged(const Event& event);
    void OnCloseRequest(const Event& event);
    void OnAppClose(const Event& event);
    void OnAppMinimize(const Event& event);
    void OnAppRestore(const Event& event);
    void OnAppActivate(const Event& event);
    void OnEntryFocused(const Event& event);
    void OnWindowMinimized(const Event& event);
    void OnWindowRestored(const Event& event);
    void OnActiveChanged(const Event& event);
    void OnStackingChanged(const Event& event);
    void OnSessionEnd(const Event& event);
    void WindowDestroyed(TForm& form);
    void SetActive(bool active, WindowHandle window);
    void MinimizeAll();
    // Our shown windows from the top down, as they should be stacked.
    std::vector<WindowHandle> WantedStacking() const;
    // In that order (top down), a stay-on-top window that keeps its layer lies under an
    // ordinary one of ours.
    bool OnTopUnderNormal(const std::vector<WindowHandle>& top_down) const;
    // A stay-on-top window not taken out of its layer while another program is in front.
    bool KeepsTopLayer(const TForm& f) const;
    void KeepStacking();
    // The windows that left the top layer go under the active program's window; a restack out.
    void StackDemoted();

    Backend& WindowSystem;
    const std::vector<DescriptionResource>& Descriptions;
    std::vector<OwnedForm> Forms;
    TForm* Main = nullptr;
    std::string AppTitle;
    ShowCommand StartShow = ShowCommand::Normal;
    bool TerminateRequested = false;
    bool Pressed = false;
    bool ProgramActive = true;
    bool Minimized = false;
    // The task-bar entry stands minimised for the board, which the window manager minimised
    // on its own: the board has no entry of its own, so the program's brings it back.
    bool EntryForBoard = false;
    // Shown windows, front of their layer first.
    std::vector<TForm*> ZOrder;
    // Stay-on-top windows that left their layer while another program is active.
    std::vector<TForm*> Demoted;
    // Minimised: the shown windows, front of their layer first; started minimised and never
    // shown yet, in the order a start shows them (the drag ring before the board).
    std::vector<TForm*> HiddenByMinimize;
    bool NeverShown = false;  // started minimised, not restored yet
    bool StackingDirty = false;
    bool RestackInFlight = false;  // a restack is out, until the window system answers it
    // Another program's window became active while a restack was out: the demoted windows go
    // under it once that is answered.
    bool DemotedUnplaced = false;
    int RaisesUnseen = 0;  // raises since the order was last seen right
    // The stay-on-top layer was taken from the manager another way: judged again only once
    // that way is in place (a manager changed, as far as the layer is told).
    bool LayerTakenOver = false;
    TControl* Capture = nullptr;
    TForm* LastActive = nullptr;
    const Event* Current = nullptr;
    bool MovesWanted = false;  // some form has a place to ask for
    MovePacer Pacer;
    std::optional<Clock::time_point> Wake;  // what the window system was last told to wake at
    // The window the pointer last acted on: the frames of its monitor pace the moves.
    TForm* PointerForm = nullptr;
    std::vector<Event> Batch;         // reused from batch to batch
    std::vector<Event> PendingSyncs;  // answered once every move has been answered
};

// The application object of this program, while it exists.
extern TApplication* Application;

// The pointer's position in screen pixels.
TPoint GetCursorPos();

}  // namespace ui
