#include "ui/application.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <utility>

#include "ui/description.h"
#include "ui/icon.h"

namespace ui {

TApplication* Application = nullptr;

namespace {

constexpr size_t kMaxBatch = 512;
// Raises in a row that leave the order still wrong once answered: past them, a stacking
// list that never reads right (another client writing it, say) is left alone until the
// user acts or the program's activation changes.
constexpr int kMaxRaisesUnseen = 3;

}  // namespace

TPoint GetCursorPos() {
    return Application->CursorPos();
}

std::string ApplicationTitle(std::string_view program_path) {
    const size_t slash = program_path.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

TApplication::TApplication(Backend& backend, const std::vector<DescriptionResource>& descriptions)
    : WindowSystem(backend), Descriptions(descriptions) {
    Application = this;
}

TApplication::~TApplication() {
    // The last created goes first, so that no form outlives one it was made after.
    while (!Forms.empty()) {
        Forms.back().ClearReference();
        Forms.pop_back();
    }
    WindowSystem.Flush();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize(const std::vector<std::string>& command, std::string startup_id,
                              ShowCommand show) {
    const std::string_view path = command.empty() ? std::string_view{} : command[0];
    AppTitle = ApplicationTitle(path);
    ApplicationInfo info;
    info.Title = AppTitle;
    info.Instance = std::string(path.substr(path.find_last_of('/') + 1));
    info.Command = command;
    info.StartupId = std::move(startup_id);
    StartShow = show;
    // Started minimised is minimised from the start, before any window is shown: each is
    // kept for the restore as a minimise would have kept it.
    Minimized = show == ShowCommand::Minimized;
    NeverShown = Minimized;
    info.StartMinimized = Minimized;
    // The scale is settled before the first window, and the icons are sized by it.
    const ClientSize board = LargestFramedClient(Descriptions);
    WindowSystem.FitScale(board.Width, board.Height);
    // What a task bar at the desktop's scale asks for; larger ones would only be sent.
    for (int size : kIconSizes)
        if (size <= kLargestWindowIcon * WindowSystem.Scale())
            info.Icons.push_back({size, ApplicationIcon(size)});
    WindowSystem.SetApplication(info);
}

void TApplication::FinishCreation(TForm& form) {
    ApplyDescription(form, FindDescription(Descriptions, form.ClassName()));
    // The window becoming the main one is shown within its creation, so it is maximised
    // from its first show, as the window system wants a state asked for before the map.
    if (Main == nullptr && StartShow == ShowCommand::Maximized) form.WindowState = wsMaximized;
    form.CreateHandle();
    if (form.Visible) form.Show();
    if (Main == nullptr) Main = &form;
}

void TApplication::Run() {
    if (Main != nullptr && !Main->Showing()) Main->Show();
    EndBatch();
    while (!TerminateRequested) {
        // Everything already received is one batch, up to a bound that keeps a flood of
        // input from growing the batch without end; the loop sleeps only in WaitEvents.
        Batch.clear();
        WindowSystem.WaitEvents(Batch, kMaxBatch);
        DispatchBatch(Batch);
    }
    // Termination lets the events already received run their course.
    Batch.clear();
    WindowSystem.QueuedEvents(Batch);
    DispatchBatch(Batch);
}

void TApplication::DispatchBatch(const std::vector<Event>& batch) {
    auto is_button = [](const Event& e) {
        return e.Type == EventType::ButtonPress || e.Type == EventType::ButtonRelease;
    };
    const auto end = batch.end();
    // NOTE: a manager that minimises the board on its own focuses the entry next, and may say
    // so before it says the board is minimised (jwm): the entry's focus is handled after the
    // rest of the batch, so that it does not bring back a board minimised in the same batch.
    const Event* entry_focused = nullptr;
    for (auto it = batch.begin(); it != end; ++it) {
        if (it->Type == EventType::EntryFocused) {
            entry_focused = &*it;
            continue;
        }
        if (it->Type == EventType::Motion) {
            // Skipped when a newer move over the same window follows before any button.
            bool superseded = false;
            for (auto later = it + 1; later != end && !is_button(*later); ++later)
                if (later->Type == EventType::Motion && later->Window == it->Window) {
                    superseded = true;
                    break;
                }
            if (superseded) continue;
        }
        Dispatch(*it);
    }
    if (entry_focused != nullptr) Dispatch(*entry_focused);
    EndBatch();
}

void TApplication::EndBatch() {
    if (StackingDirty) KeepStacking();
    SendPacedMoves();
    // A sync is answered once every move and restack before it has been answered too.
    if (!PendingSyncs.empty() && !RestackInFlight &&
        std::all_of(Forms.begin(), Forms.end(),
                    [](const OwnedForm& f) { return f.Form->MoveSettled(); })) {
        for (const Event& sync : PendingSyncs) WindowSystem.AnswerSync(sync);
        PendingSyncs.clear();
    }
    WindowSystem.Flush();
}

void TApplication::SendMoves() {
    if (MovesWanted) SendMovesAt(WindowSystem.Now());
}

void TApplication::SendMovesAt(Clock::time_point now) {
    MovesWanted = false;
    bool sent = false;
    for (const OwnedForm& f : Forms) {
        if (!f.Form->MoveWaiting()) continue;
        sent = f.Form->SendMove() || sent;
        // Waiting for the answer to its last move: looked at again after the next batch.
        MovesWanted = MovesWanted || f.Form->MoveWaiting();
    }
    if (!sent) return;
    const TForm* paced = PointerForm != nullptr ? PointerForm : Main;
    const TPoint centre = paced != nullptr ? TPoint{paced->Left() + paced->Width() / 2,
                                                    paced->Top() + paced->Height() / 2}
                                           : TPoint{};
    Pacer.Sent(now, WindowSystem.FrameInterval(centre));
}

// A move awaiting the window manager's answer needs no timer: the answer wakes the loop.
void TApplication::SendPacedMoves() {
    std::optional<Clock::time_point> wake;
    if (MovesWanted) {
        const Clock::time_point now = WindowSystem.Now();
        if (Pacer.MaySend(now))
            SendMovesAt(now);
        else if (std::any_of(Forms.begin(), Forms.end(),
                             [](const OwnedForm& f) { return f.Form->MoveReady(); }))
            wake = Pacer.Due();
    }
    if (wake != Wake) WindowSystem.WakeAt(Wake = wake);
}

TPoint TApplication::CursorPos() {
    if (Current != nullptr) return Current->Root;
    return WindowSystem.CursorPos();
}

TForm* TApplication::FrontForm() const {
    if (LastActive != nullptr) return LastActive;
    return MainFramedForm();
}

TForm* TApplication::MainFramedForm() const {
    for (TForm* f : ZOrder)
        if (f->Enabled && f->BorderStyle != bsNone) return f;
    return nullptr;
}

WindowHandle TApplication::Floor() const {
    const TForm* floor = MainFramedForm();
    return floor != nullptr ? floor->Handle() : 0;
}

TForm* TApplication::FindForm(WindowHandle window) const {
    for (const auto& f : Forms)
        if (f.Form->Handle() == window && window != 0) return f.Form.get();
    return nullptr;
}

// Each kind of event, and who handles it.
void TApplication::Dispatch(const Event& event) {
    using Handler = void (TApplication::*)(const Event& event);
    static constexpr std::pair<EventType, Handler> kHandlers[] = {
        {EventType::ButtonPress, &TApplication::OnButtonPress},
        {EventType::ButtonRelease, &TApplication::OnMouse},
        {EventType::Motion, &TApplication::OnMouse},
        {EventType::Configured, &TApplication::OnConfigured},
        {EventType::FrameChanged, &TApplication::OnFrameChanged},
        {EventType::CloseRequest, &TApplication::OnCloseRequest},
        {EventType::Destroyed, &TApplication::OnDestroyed},
        {EventType::AppClose, &TApplication::OnAppClose},
        {EventType::AppMinimize, &TApplication::OnAppMinimize},
        {EventType::AppRestore, &TApplication::OnAppRestore},
        {EventType::AppActivate, &TApplication::OnAppActivate},
        {EventType::EntryFocused, &TApplication::OnEntryFocused},
        {EventType::WindowMinimized, &TApplication::OnWindowMinimized},
        {EventType::WindowRestored, &TApplication::OnWindowRestored},
        {EventType::ActiveChanged, &TApplication::OnActiveChanged},
        {EventType::StackingChanged, &TApplication::OnStackingChanged},
        {EventType::SessionEnd, &TApplication::OnSessionEnd},
        {EventType::SyncRequest, &TApplication::OnSyncRequest},
        {EventType::WindowManagerChanged, &TApplication::OnWindowManagerChanged},
        {EventType::PictureWanted, &TApplication::OnPictureWanted},
        {EventType::MovesUnanswered, &TApplication::OnMovesUnanswered},
        {EventType::RestacksAnswered, &TApplication::OnRestacksAnswered},
    };
    // In the order of the kinds, one row each, so that the kind finds its row.
    static_assert(
        [] {
            for (size_t i = 0; i < std::size(kHandlers); ++i)
                if (kHandlers[i].first != static_cast<EventType>(i)) return false;
            return std::size(kHandlers) == static_cast<size_t>(EventType::RestacksAnswered) + 1;
        }(),
        "every kind of event has its handler, in turn");
    const auto kind = static_cast<size_t>(event.Type);
    if (kind < std::size(kHandlers)) (this->*kHandlers[kind].second)(event);
}

void TApplication::OnButtonPress(const Event& event) {
    // The user acts: no move waits any longer on a window manager that let one go
    // unanswered, and the order is worth putting right again.
    for (const OwnedForm& f : Forms) f.Form->GiveUpMove();
    RaisesUnseen = 0;
    Pressed = true;
    OnMouse(event);
}

void TApplication::OnMouse(const Event& event) {
    if (TForm* form = FindForm(event.Window)) MouseEvent(*form, event);
}

void TApplication::OnConfigured(const Event& event) {
    if (TForm* form = FindForm(event.Window)) form->Configured(event.Position, event.Sequence);
}

void TApplication::OnFrameChanged(const Event& event) {
    if (TForm* form = FindForm(event.Window)) form->FrameChanged(event.Frame, event.FrameLate);
}

void TApplication::OnPictureWanted(const Event& event) {
    if (TForm* form = FindForm(event.Window)) form->Repaint();
}

void TApplication::OnDestroyed(const Event& event) {
    if (TForm* form = FindForm(event.Window)) WindowDestroyed(*form);
}

void TApplication::OnSyncRequest(const Event& event) {
    PendingSyncs.push_back(event);
}

void TApplication::OnMovesUnanswered(const Event& event) {
    if (TForm* form = FindForm(event.Window)) form->MovesUnanswered(event.Sequence);
}

// The order is judged again now that the window manager has done what it was asked; not
// before, so that no restack still queued in it starts another.
void TApplication::OnRestacksAnswered(const Event&) {
    RestackInFlight = false;
    StackingDirty = true;
}

// What the old manager was asked may never be answered: every place is asked for again, the
// order checked anew, and the rings rejoin their layer.
void TApplication::OnWindowManagerChanged(const Event&) {
    for (const OwnedForm& f : Forms) f.Form->ForgetMoves();
    RestackInFlight = false;
    RaisesUnseen = 0;
    // The new one, or the old one dealt with another way, is judged by what it does anew.
    LayerTakenOver = false;
    StackingDirty = true;
    SetActive(true, 0);
}

void TApplication::OnCloseRequest(const Event& event) {
    if (TForm* form = FindForm(event.Window)) form->Close();
}

// Closing the program as a whole closes its main window and nothing else.
void TApplication::OnAppClose(const Event&) {
    if (Main != nullptr) Main->Close();
}

void TApplication::OnAppMinimize(const Event&) {
    if (Minimized || EntryForBoard) return;
    MinimizeAll();
}

void TApplication::OnAppRestore(const Event&) {
    if (EntryForBoard) {
        // Only the board was minimised; the rings never left.
        EntryForBoard = false;
        if (TForm* board = MainFramedForm()) WindowSystem.Activate(board->Handle());
        return;
    }
    if (!Minimized) return;
    Minimized = false;
    // Shown again where they were, from the bottom up; no show handler runs. Never shown,
    // they are shown as a start shows them: a manager that focuses each new window (fvwm3)
    // focused the drag ring shown after the board.
    if (std::exchange(NeverShown, false)) {
        for (TForm* f : HiddenByMinimize)
            if (f->Showing()) WindowSystem.Show(f->Handle());
    } else {
        for (auto it = HiddenByMinimize.rbegin(); it != HiddenByMinimize.rend(); ++it)
            if ((*it)->Showing()) WindowSystem.Show((*it)->Handle());
    }
    HiddenByMinimize.clear();
    KeepStacking();
    if (TForm* board = MainFramedForm()) WindowSystem.Activate(board->Handle());
}

// A click on the task-bar entry: the program comes to the front, restored if it was
// minimised, with the framed window focused (restored too, if it alone was minimised:
// activation brings a window back). A click while the program is in front minimises it, as
// task bars do with any window.
void TApplication::OnAppActivate(const Event& event) {
    if (Minimized || EntryForBoard) {
        Event restore;
        restore.Type = EventType::AppRestore;
        OnAppRestore(restore);
        WindowSystem.SetEntryMinimized(false);
    } else if (event.Active) {
        MinimizeAll();
        WindowSystem.SetEntryMinimized(true);
    } else if (TForm* board = MainFramedForm()) {
        WindowSystem.Activate(board->Handle());
    }
}

// The window manager focuses the entry when it is clicked, and may when another window loses
// the focus; the board takes it over, unless it is minimised: only a restore brings it back.
void TApplication::OnEntryFocused(const Event&) {
    if (Minimized || EntryForBoard) return;
    if (TForm* board = MainFramedForm()) WindowSystem.Activate(board->Handle());
}

void TApplication::OnWindowMinimized(const Event& event) {
    if (TForm* form = FindForm(event.Window);
        !Minimized && !EntryForBoard && form != nullptr && form == MainFramedForm()) {
        EntryForBoard = true;
        WindowSystem.SetEntryMinimized(true);
    }
}

// Brought back some other way (a pager, a window list, a dock): so is the entry, and any
// window of a program minimised as a whole brings back the whole.
void TApplication::OnWindowRestored(const Event& event) {
    if (EntryForBoard && FindForm(event.Window) == MainFramedForm()) {
        EntryForBoard = false;
        WindowSystem.SetEntryMinimized(false);
    } else if (Minimized && FindForm(event.Window) != nullptr) {
        Event restore;
        restore.Type = EventType::AppRestore;
        OnAppRestore(restore);
        WindowSystem.SetEntryMinimized(false);
    }
}

void TApplication::OnActiveChanged(const Event& event) {
    SetActive(event.Active, event.Window);
}

// Checked once the batch is handled: a restack comes as a burst of changes.
void TApplication::OnStackingChanged(const Event&) {
    StackingDirty = true;
}

// A log-off asks every shown window to close, the newest first.
void TApplication::OnSessionEnd(const Event&) {
    for (auto it = Forms.rbegin(); it != Forms.rend() && !TerminateRequested; ++it)
        if (it->Form->Showing()) it->Form->Close();
    Terminate();
}

// NOTE: every X button press grabs the pointer until the release. A right or middle press
// must not capture, so that moves arrive only over the control and a release elsewhere is
// lost; only a left press captures, for its control, until the left button is released.
void TApplication::MouseEvent(TForm& form, const Event& event) {
    if (!form.Enabled) {
        if (event.Type == EventType::ButtonPress) {
            // A disabled window swallows the press: it reaches no handler, the bell sounds,
            // and a left press brings the program to the front.
            WindowSystem.ReleasePointer();
            WindowSystem.Bell();
            if (event.Button == mbLeft) {
                if (TForm* front = FrontForm()) WindowSystem.Activate(front->Handle());
            }
        }
        return;
    }
    TControl* target = nullptr;
    if (Capture != nullptr && &Capture->Owner == &form)
        target = Capture;
    else
        target = form.ControlAt(event.Local);

    Current = &event;
    PointerForm = &form;
    auto local = [&](const TControl& c) {
        return TPoint{event.Local.X - c.Left(), event.Local.Y - c.Top()};
    };
    switch (event.Type) {
        case EventType::ButtonPress:
            if (event.Button == mbLeft) {
                Capture = target;
            } else if (Capture == nullptr) {
                WindowSystem.ReleasePointer();
            }
            WindowSystem.Activate(form.Handle());
            if (target != nullptr) {
                const TPoint p = local(*target);
                target->MouseDown(event.Button, event.Shift, p.X, p.Y);
            }
            break;
        case EventType::Motion:
            if (target != nullptr) {
                const TPoint p = local(*target);
                target->MouseMove(event.Shift, p.X, p.Y);
            }
            break;
        case EventType::ButtonRelease:
            if (event.Button == mbLeft) Capture = nullptr;
            if (target != nullptr) {
                const TPoint p = local(*target);
                target->MouseUp(event.Button, event.Shift, p.X, p.Y);
            }
            break;
        default:
            break;
    }
    Current = nullptr;
}

// A window destroyed behind our back is gone for good; the program goes on as if it had
// been closed, so that losing the board ends the program the way closing it does.
void TApplication::WindowDestroyed(TForm& form) {
    std::fprintf(stderr, "%s: window \"%s\" was destroyed by another program\n",
                 AppTitle.empty() ? "rings" : AppTitle.c_str(), form.Caption.c_str());
    form.WindowDestroyed();
    form.Close();
}

void TApplication::FormShown(TForm& form) {
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), &form), ZOrder.end());
    // A shown window comes to the front of its layer.
    auto first_normal = std::find_if(ZOrder.begin(), ZOrder.end(),
                                     [](TForm* f) { return f->FormStyle != fsStayOnTop; });
    ZOrder.insert(form.FormStyle == fsStayOnTop ? ZOrder.begin() : first_normal, &form);
    StackingDirty = true;
    RaisesUnseen = 0;
    if (Minimized) {
        // Not on the screen yet: the restore shows it with the others.
        if (NeverShown)
            HiddenByMinimize.push_back(&form);
        else
            HiddenByMinimize = ZOrder;
        return;
    }
    // A window manager need not focus a new window on its own (one that skips the task bar,
    // say); a shown framed window takes the focus, so the program starts active.
    if (form.Enabled && form.BorderStyle != bsNone) {
        LastActive = &form;
        WindowSystem.Activate(form.Handle());
    }
}

// Every shown window is minimised, and kept for the restore in its order.
void TApplication::MinimizeAll() {
    Minimized = true;
    HiddenByMinimize.clear();
    for (TForm* f : ZOrder) HiddenByMinimize.push_back(f);
    for (TForm* f : HiddenByMinimize) WindowSystem.Iconify(f->Handle());
}

void TApplication::FormHidden(TForm& form) {
    ZOrder.erase(std::remove(ZOrder.begin(), ZOrder.end(), &form), ZOrder.end());
    Demoted.erase(std::remove(Demoted.begin(), Demoted.end(), &form), Demoted.end());
    if (Capture != nullptr && &Capture->Owner == &form) Capture = nullptr;
    if (LastActive == &form) LastActive = nullptr;
    if (PointerForm == &form) PointerForm = nullptr;
}

void TApplication::SetActive(bool active, WindowHandle window) {
    if (TForm* form = FindForm(window); form != nullptr && form->Enabled) LastActive = form;
    if (!active && !ProgramActive) {
        // Another program's window after another: the rings go under the new one, now or
        // once the restack out is answered.
        if (Demoted.empty()) return;
        if (RestackInFlight)
            DemotedUnplaced = true;
        else
            StackDemoted();
        return;
    }
    if (active == ProgramActive) return;
    ProgramActive = active;
    RaisesUnseen = 0;
    if (!active) {
        // From the top down, the stay-on-top windows above the main window leave their
        // layer, keeping their order, so that other programs' windows can cover them.
        Demoted.clear();
        for (TForm* f : ZOrder) {
            if (f == Main || f->FormStyle != fsStayOnTop) break;
            Demoted.push_back(f);
        }
    }
    // Out of the layer or back into it, and stacked in their order either way.
    std::vector<WindowHandle> handles;
    for (TForm* f : Demoted) handles.push_back(f->Handle());
    WindowSystem.SetStayOnTop(handles, active);
    if (active) Demoted.clear();
    if (handles.empty()) return;
    // The layer change goes out at once; their order waits for the restack before it, and
    // is then judged with the rest.
    if (RestackInFlight) {
        StackingDirty = true;
        DemotedUnplaced = !active;
        return;
    }
    if (!active) return StackDemoted();
    WindowSystem.Raise(handles);
    RestackInFlight = true;
}

// The program that became active is in front: the windows that left the top layer go right
// under its window, never over it, and stay over our framed window.
void TApplication::StackDemoted() {
    std::vector<WindowHandle> handles;
    for (TForm* f : Demoted) handles.push_back(f->Handle());
    WindowSystem.StackUnderActive(handles, Floor());
    RestackInFlight = true;
}

std::vector<WindowHandle> TApplication::WantedStacking() const {
    std::vector<WindowHandle> wanted;
    // While demoted, the main window stays in the top layer over the demoted ones.
    if (!Demoted.empty() && Main != nullptr && Main->Showing()) wanted.push_back(Main->Handle());
    for (TForm* f : ZOrder)
        if (Demoted.empty() || f != Main) wanted.push_back(f->Handle());
    return wanted;
}

// Window managers raise a window that is clicked, even one that takes no input; put our
// order back when a restack breaks it. Only the stay-on-top windows are raised, so that the
// ordinary window keeps its place among other programs' windows.
// NOTE: one restack at a time. While the window manager still has one to do, every order
// read is an in-between one; the order is judged again only once it has answered, so that
// a burst of activations or restacks by others costs one restack per answer, not a storm.
bool TApplication::KeepsTopLayer(const TForm& f) const {
    return f.FormStyle == fsStayOnTop &&
           std::find(Demoted.begin(), Demoted.end(), &f) == Demoted.end();
}

bool TApplication::OnTopUnderNormal(const std::vector<WindowHandle>& top_down) const {
    bool normal_above = false;
    for (WindowHandle w : top_down) {
        const TForm* f = FindForm(w);
        if (f == nullptr) continue;
        if (KeepsTopLayer(*f) && normal_above) return true;
        normal_above = normal_above || f->FormStyle != fsStayOnTop;
    }
    return false;
}

void TApplication::KeepStacking() {
    StackingDirty = false;
    if (Minimized || RestackInFlight) return;
    if (std::exchange(DemotedUnplaced, false) && !Demoted.empty()) return StackDemoted();
    const std::vector<WindowHandle> actual = WindowSystem.Stacking();
    std::vector<WindowHandle> wanted;
    for (WindowHandle w : WantedStacking())
        if (std::find(actual.begin(), actual.end(), w) != actual.end()) wanted.push_back(w);
    if (actual == wanted) {
        RaisesUnseen = 0;
        return;
    }
    if (RaisesUnseen >= kMaxRaisesUnseen) {
        // Raised again and again, a ring stays under the board while the program is in front:
        // the manager does not keep the layer it says, and the program takes it over, once.
        if (ProgramActive && !LayerTakenOver && OnTopUnderNormal(actual)) {
            LayerTakenOver = true;
            WindowSystem.KeepLayerOurselves(Floor());
            RestackInFlight = true;
        }
        return;
    }
    // While another program is active, only what kept the top layer is raised; the rest go
    // back under that program's window.
    std::vector<WindowHandle> raise;
    for (TForm* f : ZOrder)
        if (KeepsTopLayer(*f)) raise.push_back(f->Handle());
    if (raise.empty() && Demoted.empty()) return;
    if (!raise.empty()) WindowSystem.Raise(raise);
    if (!Demoted.empty()) StackDemoted();
    RestackInFlight = true;
    ++RaisesUnseen;
}

}  // namespace ui
