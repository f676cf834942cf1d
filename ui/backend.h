// The only interface between the window layer and a window system. A backend creates and
// moves top-level windows, puts a finished picture and its visible region on them, and reports
// neutral facts as events (where a window's client area now is, what frame it has now); it
// never calls form or application code, and it keeps no geometry rules of its own.
//
// The desktop's scale: every place and size here is in the layer's logical pixels, and a
// backend at a scale above 1 (ScaledBackend, wrapping the window system's own) converts to
// and from the window system's device pixels, Scale() of them to a logical pixel each way.
// Pictures alone are handed over at device resolution, so that they are drawn crisp rather
// than enlarged: SetPicture takes Scale() times the client size each way, and its region
// in device pixels. At scale 1 nothing is converted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/image.h"
#include "ui/types.h"

namespace ui {

using WindowHandle = uint32_t;  // 0 is never a valid handle
using Clock = std::chrono::steady_clock;

// The window system failed or went away; the program cannot go on.
class WindowSystemError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FrameExtents {
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Top = 0;
    int32_t Bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct WindowParams {
    std::string Title;
    bool Framed = false;
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    // Out of 255: how opaque the window's drawn pixels are over what lies beneath; those its
    // visible region leaves out are not drawn at all.
    uint8_t Opacity = 255;
    bool StayOnTop = false;
    bool Enabled = true;      // a disabled window never takes the focus
    uint32_t Background = 0;  // 0x00RRGGBB shown until the picture arrives
    bool Maximized = false;   // asks to be maximised when it is first shown
};

// What the window system shows of the program as a whole, and what session managers and
// launchers need to know of it.
struct ApplicationInfo {
    std::string Title;                 // the task-bar entry's name
    std::string Instance;              // WM_CLASS's instance: the program file's name
    std::string Class = "Rings";       // WM_CLASS's class, as the desktop entry names it
    std::vector<std::string> Command;  // how the program was started
    std::string StartupId;             // the launcher's start-up notification, if any
    // The program starts minimised: the entry is shown minimised, and no window is shown
    // until AppRestore says the entry was restored.
    bool StartMinimized = false;
    // The icon at several sizes, each size x size pixels of 0xAARRGGBB.
    std::vector<std::pair<int, std::vector<uint32_t>>> Icons;
};

enum class EventType {
    ButtonPress,
    ButtonRelease,
    Motion,
    Configured,       // the window's client area now has its top-left corner at Position
    FrameChanged,     // the window manager now gives the window the frame Frame
    CloseRequest,     // the user asked this window to close
    Destroyed,        // someone else destroyed this window of ours
    AppClose,         // the program's task-bar entry was closed
    AppMinimize,      // the program's task-bar entry was minimised
    AppRestore,       // ... and restored
    AppActivate,      // ... and activated; Active: by a task bar's click on the program in front
    EntryFocused,     // the window manager gave the task-bar entry the focus
    WindowMinimized,  // the window manager minimised this window of ours (its own button)
    WindowRestored,   // ... and brought it back
    ActiveChanged,    // Active: whether one of our windows is now the active one
    StackingChanged,  // someone restacked windows; the layer checks its order
    SessionEnd,       // log-off or shutdown (a terminating signal)
    SyncRequest,      // answer with AnswerSync once everything before it is done
    WindowManagerChanged,  // a window manager went away or came; requests to the old are lost
    PictureWanted,         // send the window's picture again (a compositor came or went)
    // The window system will not answer this window's moves up to Sequence: the window
    // manager ignored them, or kept the window where it was without saying so.
    MovesUnanswered,
    // Every restack and layer change asked for so far has been handled by the window manager.
    RestacksAnswered,
};

struct Event {
    EventType Type = EventType::Motion;
    WindowHandle Window = 0;
    TMouseButton Button = mbLeft;
    TShiftState Shift = 0;
    TPoint Local;        // client coordinates of the pointer
    TPoint Root;         // screen coordinates of the pointer
    TPoint Position;     // Configured: the client area's corner on the screen
    FrameExtents Frame;  // FrameChanged
    // FrameChanged: the first frame said of a window for which Frame() could not wait for
    // the answer (a window manager slow under load); the window was placed without it.
    bool FrameLate = false;
    // Configured: the last of our requests the window system had handled when it reported
    // this; a configure older than a move reports a sequence before that move's.
    // MovesUnanswered: the last move that goes unanswered.
    uint32_t Sequence = 0;
    bool Active = false;         // ActiveChanged; AppActivate: the click minimises
    uint32_t Token[2] = {0, 0};  // SyncRequest: what AnswerSync sends back
};

// Rows top .. top + rows - 1 of a picture (0x00RRGGBB, width pixels a row): drawn into
// scratch, which has room for them, or found where they were drawn before.
using PictureRows = std::function<const uint32_t*(int32_t top, int32_t rows, uint32_t* scratch)>;

// Whether sequence a comes at or after b, across the wrap of 32-bit sequence numbers.
constexpr bool SequenceAtOrAfter(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}

class Backend {
  public:
    virtual ~Backend() = default;

    // Device pixels to a logical pixel, each way: how large SetPicture's pictures are.
    virtual int32_t Scale() const { return 1; }
    // Called once, before the first window, with the client size (at scale 1) of the largest
    // framed window the program makes: a scale above 1 that the desktop chose may be lowered
    // so that the window and its frame fit on the screen. Scale() says what it is after.
    virtual void FitScale(int32_t /*client_width*/, int32_t /*client_height*/) {}
    // The frame a framed window made now would get: none without a window manager, nullopt
    // when the manager has not said (it may wait for an answer a bounded time).
    virtual std::optional<FrameExtents> NewFrame() { return FrameExtents{}; }

    // The monitors, as the window system arranges them on the screen.
    virtual std::vector<TRect> Monitors() = 0;
    // The desktop's work area (the screen less panels), for keeping new windows on it.
    virtual TRect Desktop() = 0;

    // Called once, before the first window: the program's task-bar entry and identity.
    virtual void SetApplication(const ApplicationInfo& info) = 0;

    // Creates the window unmapped at the screen's origin, and starts asking for its frame.
    virtual WindowHandle CreateWindow(const WindowParams& params) = 0;
    virtual void DestroyWindow(WindowHandle window) = 0;
    // The frame the window system gives the window, waited for (a bounded time) before it
    // is first mapped; later changes come as FrameChanged events.
    virtual FrameExtents Frame(WindowHandle window) = 0;
    // The client area's picture and the part of it that is drawn and takes the mouse, in
    // device pixels (Scale() times the client size). The picture is drawn on demand, a band
    // of rows at a time, so that a large one never has to exist whole.
    virtual void SetPicture(WindowHandle window, int32_t width, int32_t height,
                            const PictureRows& rows, const Region& visible) = 0;
    virtual void Show(WindowHandle window) = 0;
    virtual void Hide(WindowHandle window) = 0;
    // Hides the window while the whole program is minimised; Show brings it back in place.
    virtual void Iconify(WindowHandle window) = 0;
    // Asks for the window's outer corner (frame included) to go there. Returns the request's
    // sequence: the answer is the first Configured event of that window at or after it, or
    // a MovesUnanswered event at or after it when none will come.
    virtual uint32_t Move(WindowHandle window, TPoint outer) = 0;
    // Puts these windows (listed top first) into the stay-on-top layer or out of it, so that
    // they keep their order there. Answered, with Raise's, by a RestacksAnswered event.
    virtual void SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) = 0;
    // Stacks the windows in this order, the first topmost, directly above whatever is
    // the topmost window below the first one's layer. Answered by a RestacksAnswered event
    // once the window manager has handled it.
    virtual void Raise(const std::vector<WindowHandle>& top_down) = 0;
    // Stacks these ordinary windows (listed top first) directly below the window another
    // program has active, which is in front, so that it covers them and they keep their
    // order; where none is (nothing active, a window the window system cannot see, one of
    // another layer), directly above floor, a window of ours. Answered as Raise is.
    virtual void StackUnderActive(const std::vector<WindowHandle>& top_down,
                                  WindowHandle floor) = 0;
    // The window manager keeps a stay-on-top window under an ordinary one of ours whatever
    // is asked: the layer is kept another way from now on, where the window system has one;
    // floor is the framed window the stay-on-top ones float over. Answered as Raise is.
    virtual void KeepLayerOurselves(WindowHandle floor) = 0;
    // Our windows from the top of the stack down, as the window system has them.
    virtual std::vector<WindowHandle> Stacking() = 0;
    virtual void Activate(WindowHandle window) = 0;
    virtual void Bell() = 0;
    // Drops the pointer grab that a button press took.
    virtual void ReleasePointer() = 0;
    // The pointer's position in screen pixels.
    virtual TPoint CursorPos() = 0;
    // Minimises or restores the program's task-bar entry alone. The window system's answer is
    // not reported as AppMinimize or AppRestore: those are the user's doing.
    virtual void SetEntryMinimized(bool minimized) = 0;
    // Tells whoever sent the SyncRequest that everything before it is done.
    virtual void AnswerSync(const Event& request) = 0;

    // Appends to batch the events already received, about limit of them at most, first
    // blocking until there is one. Throws WindowSystemError when the window system is lost.
    virtual void WaitEvents(std::vector<Event>& batch, size_t limit) = 0;
    // Appends to batch every event already received, without blocking.
    virtual void QueuedEvents(std::vector<Event>& batch) = 0;
    // Sends what is buffered; called once per batch of events.
    virtual void Flush() = 0;

    // The clock that WakeAt's deadlines count in.
    virtual Clock::time_point Now() { return Clock::now(); }
    // How long a frame lasts on the monitor that holds this point: what the screen shows of a
    // moving window changes no more often than that.
    virtual std::chrono::nanoseconds FrameInterval(TPoint at) = 0;
    // WaitEvents returns by this time, with no event if none came, until another deadline or
    // none (nullopt: it waits for events alone).
    virtual void WakeAt(std::optional<Clock::time_point> deadline) = 0;
};

}  // namespace ui
