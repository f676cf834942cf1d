// Input and event translation: X events become the layer's neutral events, one short
// handler per event type. The loop sleeps in poll() on the X connection and the signal
// descriptor, and reads the socket once per wake-up.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/x11/backend_impl.h"

namespace ui::x11 {

namespace {

TShiftState ShiftOf(uint16_t state) {
    // Spelt out: it runs on every motion.
    return (state & XCB_MOD_MASK_SHIFT ? ssShift : 0u) |
           (state & XCB_MOD_MASK_CONTROL ? ssCtrl : 0u) | (state & XCB_MOD_MASK_1 ? ssAlt : 0u) |
           (state & XCB_BUTTON_MASK_1 ? ssLeft : 0u) | (state & XCB_BUTTON_MASK_2 ? ssMiddle : 0u) |
           (state & XCB_BUTTON_MASK_3 ? ssRight : 0u);
}

}  // namespace

void X11Backend::Translate(xcb_generic_event_t* ev) {
    const uint8_t type = ev->response_type & 0x7F;
    const bool synthetic = (ev->response_type & 0x80) != 0;
    EventSequence = ev->full_sequence;
    switch (type) {
        case 0:
            return ReportError(reinterpret_cast<xcb_generic_error_t*>(ev));
        case XCB_BUTTON_PRESS:
            return OnButton(reinterpret_cast<xcb_button_press_event_t*>(ev), true);
        case XCB_BUTTON_RELEASE:
            return OnButton(reinterpret_cast<xcb_button_press_event_t*>(ev), false);
        case XCB_MOTION_NOTIFY:
            return OnMotion(reinterpret_cast<xcb_motion_notify_event_t*>(ev));
        case XCB_CONFIGURE_NOTIFY:
            return OnConfigure(reinterpret_cast<xcb_configure_notify_event_t*>(ev), synthetic,
                               ev->full_sequence);
        case XCB_REPARENT_NOTIFY:
            return OnReparent(reinterpret_cast<xcb_reparent_notify_event_t*>(ev));
        case XCB_MAP_NOTIFY:
            return OnMap(reinterpret_cast<xcb_map_notify_event_t*>(ev));
        case XCB_DESTROY_NOTIFY:
            return OnDestroy(reinterpret_cast<xcb_destroy_notify_event_t*>(ev));
        case XCB_PROPERTY_NOTIFY:
            return OnProperty(reinterpret_cast<xcb_property_notify_event_t*>(ev));
        case XCB_CLIENT_MESSAGE:
            return OnClientMessage(reinterpret_cast<xcb_client_message_event_t*>(ev));
        case XCB_FOCUS_IN:
            return OnFocus(reinterpret_cast<xcb_focus_in_event_t*>(ev), true);
        case XCB_FOCUS_OUT:
            return OnFocus(reinterpret_cast<xcb_focus_in_event_t*>(ev), false);
        default:
            if (XfixesEvent != 0 && type == XfixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
                return OnSelectionOwner(reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev));
            return;  // events we do not ask for, or do not need
    }
}

// WM_Sn has a new owner, or none: a manager took over or went, and what it is, is read
// again. _NET_WM_CM_Sn: a compositor came or went.
void X11Backend::OnSelectionOwner(const xcb_xfixes_selection_notify_event_t* s) {
    if (s->selection == WmSelection)
        WindowManagerChanged();
    else
        OnCompositorOwner(s);
}

void X11Backend::OnButton(const xcb_button_press_event_t* b, bool press) {
    if (!Windows.count(b->event) || b->detail < 1 || b->detail > 3) return;
    LastTime = b->time;
    // A drag may begin: its moves are paced by the monitors as they are now.
    if (press) CrtcFramesRead = false;
    // The user's last input, for focus-stealing prevention; not on a ring, which xfwm4 then
    // focuses in place of the board when the windows come back from minimised.
    if (press && Windows.at(b->event).Params.Framed)
        xcb_ewmh_set_wm_user_time(&Ewmh, b->event, b->time);
    Event e;
    e.Type = press ? EventType::ButtonPress : EventType::ButtonRelease;
    e.Window = b->event;
    e.Button = b->detail == 1 ? mbLeft : b->detail == 2 ? mbMiddle : mbRight;
    e.Local = {b->event_x, b->event_y};
    e.Root = {b->root_x, b->root_y};
    e.Shift = ShiftOf(b->state);
    Push(e);
}

// Only our windows ask for motion; one that is gone is not the layer's any more.
void X11Backend::OnMotion(const xcb_motion_notify_event_t* m) {
    LastTime = m->time;
    Event e;
    e.Type = EventType::Motion;
    e.Window = m->event;
    e.Local = {m->event_x, m->event_y};
    e.Root = {m->root_x, m->root_y};
    e.Shift = ShiftOf(m->state);
    Push(e);
}

// NOTE: once reparented, a real ConfigureNotify is relative to the frame; the window
// manager's synthetic one gives the client's place on the root. Any client may send a
// synthetic one: it is believed only while a manager runs (one reparented the window, or
// says it is there) and only for a place a manager could give.
void X11Backend::OnConfigure(const xcb_configure_notify_event_t* c, bool synthetic,
                             uint32_t sequence) {
    if (c->window != c->event) {
        if (Wm.OwnLayer && c->event == Screen->root) OnRestackWithoutManager(c->window);
        return;
    }
    Window* w = Find(c->window);
    if (w == nullptr) {
        if (!synthetic) OnFrameConfigure(c, sequence);
        return;
    }
    // The server's own configure says the window's border, which a manager that frames
    // nothing sets (cwm, bspwm); another client's synthetic one is not believed for it.
    if (!synthetic && c->border_width != w->Border) {
        w->Border = c->border_width;
        TellFrame(c->window, *w, false);
    }
    // A framed window's place, once framed, is read from the tree: a manager's synthetic
    // configure may say a place the frame has already left (icewm's, as it takes a window on).
    if (w->Reparented && w->Params.Framed) return FollowTree(c->window, *w, sequence);
    // Nor is one for a window kept out of the manager: one it sent while it still had the
    // window (fvwm3's, of a ring's client under its title bar) may come after.
    if (synthetic ? w->OverrideRedirect || !(Wm.Managed || w->Reparented) ||
                        !PlausiblePlace({c->x, c->y}, Size())
                  : w->Reparented)
        return;
    Awaited.Configured(c->window, sequence);
    // The place is the border's outer corner; the client area starts inside the border. A
    // framed window the manager has not taken on yet is where we put it: at the corner its
    // frame will have.
    const bool unframed_yet = !synthetic && Wm.Managed && w->Params.Framed && !w->ShownOnce;
    const int32_t left = unframed_yet ? w->Extents.Left : 0,
                  top = unframed_yet ? w->Extents.Top : 0;
    Event e;
    e.Type = EventType::Configured;
    e.Window = c->window;
    e.Position = {c->x + w->Border + left, c->y + w->Border + top};
    e.Sequence = sequence;
    Push(e);
}

// NOTE: a manager may reparent a window into a child of its frame; the frame is the
// root's child above it, and what stands for the window among the root's children.
void X11Backend::OnReparent(const xcb_reparent_notify_event_t* r) {
    if (r->event != r->window) return;  // the root's copy of it
    Window* w = Find(r->window);
    if (w == nullptr) return;
    // One taken back from the manager (see TakeRingsUnmanaged) hears late of the frame it
    // had: where it is now is what counts. A manager late to let it go puts it on the root
    // where it had it: it goes back where the program keeps it.
    if (w->OverrideRedirect) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, r->window), nullptr));
        SetHolders(*w, tree ? tree->parent : Screen->root);
        if (tree && !w->Reparented && w->Mapped) {
            const int32_t xy[] = {w->Outer.X, w->Outer.Y};
            xcb_configure_window(Conn, r->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        }
        return;
    }
    SetHolders(*w, r->parent);
    // Gone already (a later reparent or the window's end says what comes next), or nested
    // deeper than any manager's frame: junk, which changes nothing.
    if (w->Reparented && (w->TopLevel == 0 || w->Frame == 0)) return;
    // The frame's own changes (a title bar added late, a tiler's resize) are watched.
    if (w->Frame != 0) {
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, w->Frame, XCB_CW_EVENT_MASK, &events);
    }
    // A manager that says nothing of its frames (i3; twm, which has no EWMH at all; lwm):
    // the frame it reparents the window into is it, its border included.
    if (!w->Params.Framed) {
        if (w->Frame == 0 || !Floats(w->Params)) return;
        const auto tree = TreeFrame(r->window, *w);
        if (tree && !(tree->first == FrameExtents{}))
            TakeRingsUnmanaged("frames the rings, which ask for no frame");
        return;
    }
    // What the manager said of the frame before (its answer to a frame request) was of no
    // frame yet: until it says the frame again, the tree says it. pekwm answers the request
    // and never says the frame it then gives.
    w->ExtentsSaid = false;
    if (w->Frame == 0) return SetFrame(r->window, *w, {});
    // Read after the frame is watched: any later change of it is an event.
    FollowTree(r->window, *w, EventSequence);
}

void X11Backend::SetHolders(Window& w, xcb_window_t parent) {
    w.Reparented = parent != Screen->root;
    w.TopLevel = w.Reparented ? TopLevelOf(parent) : 0;
    if (!w.Reparented) {
        w.Frame = 0;
        return;
    }
    const std::vector<xcb_window_t> roots = VirtualRoots();
    w.Frame = roots.empty() ? w.TopLevel : HolderOf(parent, roots);
}

std::optional<std::pair<FrameExtents, TPoint>> X11Backend::TreeFrame(xcb_window_t id,
                                                                     const Window& w) {
    const auto outer_cookie = xcb_get_geometry(Conn, w.Frame);
    const auto inner_cookie = xcb_get_geometry(Conn, id);
    const auto at_cookie = xcb_translate_coordinates(Conn, id, w.Frame, 0, 0);
    // The frame's own place is its parent's, a virtual root's perhaps: the screen's is read.
    const auto on_screen_cookie = xcb_translate_coordinates(Conn, id, Screen->root, 0, 0);
    Reply<xcb_get_geometry_reply_t> outer(xcb_get_geometry_reply(Conn, outer_cookie, nullptr));
    Reply<xcb_get_geometry_reply_t> inner(xcb_get_geometry_reply(Conn, inner_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(Conn, at_cookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> on_screen(
        xcb_translate_coordinates_reply(Conn, on_screen_cookie, nullptr));
    if (!outer || !inner || !at || !on_screen) return std::nullopt;
    // The window's own border is not the frame's (the layer adds it); the coordinates
    // translated are inside it.
    const int32_t border = outer->border_width, own = inner->border_width;
    const int32_t left = at->dst_x + border - own, top_edge = at->dst_y + border - own;
    const int32_t right = outer->width + 2 * border - left - inner->width - 2 * own;
    const int32_t bottom = outer->height + 2 * border - top_edge - inner->height - 2 * own;
    // A frame that does not hold the window whole is no frame.
    if (left < 0 || top_edge < 0 || right < 0 || bottom < 0) return std::nullopt;
    return std::pair{FrameExtents{left, right, top_edge, bottom},
                     TPoint{on_screen->dst_x, on_screen->dst_y}};
}

// Where no property says the frame, the frame window itself does: its place is the outer
// corner, whether or not the manager also sends the synthetic configure ICCCM asks of it.
void X11Backend::OnFrameConfigure(const xcb_configure_notify_event_t* c, uint32_t sequence) {
    for (auto& [id, w] : Windows)
        if (w.Frame == c->window) return FollowTree(id, w, sequence);
}

void X11Backend::FollowTree(xcb_window_t id, Window& w, uint32_t sequence) {
    if (!w.Params.Framed || w.Frame == 0) return;
    const auto tree = TreeFrame(id, w);
    if (!tree) return;
    if (!(Wm.FrameFromExtents && w.ExtentsSaid)) SetFrame(id, w, tree->first);
    Awaited.Configured(id, sequence);
    Event e;
    e.Type = EventType::Configured;
    e.Window = id;
    e.Position = tree->second;
    e.Sequence = sequence;
    Push(e);
}

// A window of ours needs little once mapped: its shape and place were set before, and are
// what the window manager takes it on with; its states are checked, as they may be lost.
void X11Backend::OnMap(const xcb_map_notify_event_t* m) {
    if (m->event == Screen->root) {
        if (Wm.OwnLayer) OnRestackWithoutManager(m->window);
        return;
    }
    if (m->event != m->window) return;
    Window* w = Find(m->window);
    if (w != nullptr) w->ShownOnce = true;
    if (m->window == Entry) EntryShownOnce = true;
    if (!Wm.Managed) return;
    if (m->window == Entry || w != nullptr) KeepStates(m->window, true);
    if (w != nullptr && w->Params.Framed && !Wm.RingsUnmanaged &&
        !std::exchange(SightChecked, true))
        CheckRingsInSight();
}

// By the board's first map the manager has taken the rings on, mapped before it: one it keeps
// in a frame it does not show (as a tab behind another) is out of sight for good. Not at a
// later map: a manager that takes over windows already shown maps their frames in its own
// time.
void X11Backend::CheckRingsInSight() {
    for (auto& [id, w] : Windows) {
        if (!Floats(w.Params) || !w.Mapped || !w.ShownOnce || w.OverrideRedirect) continue;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, id), nullptr));
        if (a && a->map_state == XCB_MAP_STATE_UNVIEWABLE)
            return TakeRingsUnmanaged("keeps the rings out of sight");
    }
}

// Another client's window may have covered our stay-on-top windows; a restack of one of
// ours may have broken their order, which the layer checks.
void X11Backend::OnRestackWithoutManager(xcb_window_t window) {
    if (!IsOurs(window)) {
        AboveDirty = true;
        return;
    }
    Event e;
    e.Type = EventType::StackingChanged;
    Push(e);
}

void X11Backend::OnDestroy(const xcb_destroy_notify_event_t* d) {
    if (d->window != d->event) return;
    if (d->window == WmCheck && WmCheck != 0) return WindowManagerChanged();
    if (IsOurs(d->window)) Lost(d->window);
}

void X11Backend::Lost(xcb_window_t id) {
    Event e;
    if (id == Entry) {
        // Without its task-bar entry the program cannot be found: it ends as if closed there,
        // with a line, as the loss of a window says.
        std::fprintf(stderr, "%s: the task-bar entry \"%s\" was destroyed by another program\n",
                     Speaker(), App.Title.c_str());
        Entry = 0;
        e.Type = EventType::AppClose;
        Push(e);
        return;
    }
    StatesKept.erase(id);
    Awaited.Forget(id);
    if (Windows.erase(id) == 0) return;
    e.Type = EventType::Destroyed;
    e.Window = id;
    Push(e);
}

// Each property we follow, by its atom, and who handles its changes: whatever window it
// is on, the handler looks at which one.
void X11Backend::OnProperty(const xcb_property_notify_event_t* p) {
    struct Handler {
        xcb_atom_t (*Atom)(const X11Backend& b);
        void (X11Backend::*Handle)(const xcb_property_notify_event_t* p);
    };
    static constexpr Handler kHandlers[] = {
        {[](const X11Backend& b) { return b.Ewmh._NET_SUPPORTING_WM_CHECK; },
         &X11Backend::OnWmCheckProperty},
        {[](const X11Backend& b) { return b.Ewmh._NET_ACTIVE_WINDOW; },
         &X11Backend::OnActiveProperty},
        {[](const X11Backend& b) { return b.Ewmh._NET_CLIENT_LIST_STACKING; },
         &X11Backend::OnStackingProperty},
        {[](const X11Backend& b) { return b.Ewmh._NET_WM_STATE; }, &X11Backend::OnNetStateProperty},
        {[](const X11Backend& b) { return b.Atom.WM_STATE; }, &X11Backend::OnWmStateProperty},
        {[](const X11Backend& b) { return b.Ewmh._NET_FRAME_EXTENTS; },
         &X11Backend::OnFrameProperty},
        {[](const X11Backend& b) { return b.Atom._RINGS_TIMESTAMP; },
         &X11Backend::OnTimestampProperty},
    };
    LastTime = p->time;
    for (const Handler& h : kHandlers)
        if (h.Atom(*this) == p->atom) return (this->*h.Handle)(p);
}

bool X11Backend::OnRoundTripWindow(const xcb_property_notify_event_t* p) const {
    return p->window == RoundTripWindow && RoundTripWindow != 0;
}

void X11Backend::OnWmCheckProperty(const xcb_property_notify_event_t* p) {
    if (p->window == Screen->root) WindowManagerChanged();
}

void X11Backend::OnActiveProperty(const xcb_property_notify_event_t* p) {
    if (p->window == Screen->root) UpdateActive();
}

void X11Backend::OnStackingProperty(const xcb_property_notify_event_t* p) {
    if (p->window != Screen->root) return;
    Event e;
    e.Type = EventType::StackingChanged;
    Push(e);
}

// Read once per batch, however often it changed (see StatesChanged).
void X11Backend::OnNetStateProperty(const xcb_property_notify_event_t* p) {
    if (p->state == XCB_PROPERTY_NEW_VALUE && IsOurs(p->window)) StatesChanged.insert(p->window);
}

void X11Backend::OnWmStateProperty(const xcb_property_notify_event_t* p) {
    if (p->window == Entry)
        OnEntryState();
    else if (Window* w = Find(p->window))
        OnWindowState(p->window, *w);
}

// The answer to a round trip through the manager, or a frame that changed: maximising,
// restoring, a new theme or a new window manager. The frame is re-read each time.
void X11Backend::OnFrameProperty(const xcb_property_notify_event_t* p) {
    if (OnRoundTripWindow(p)) {
        if (Awaited.RoundTripOut() == std::optional<bool>(true) &&
            p->state == XCB_PROPERTY_NEW_VALUE)
            TellAnswers(Awaited.RoundTripAnswered());
        return;
    }
    Window* w = Find(p->window);
    if (w == nullptr) return;
    w->FrameAsked = false;
    if (!w->Params.Framed || !Wm.Managed) return SetFrame(p->window, *w, {});
    const FrameExtents said = ReadFrameExtents(p->window, w->Extents);
    // Taken back, the frame is the tree's again.
    if (!w->ExtentsSaid && w->Reparented) return FollowTree(p->window, *w, EventSequence);
    SetFrame(p->window, *w, said);
}

// The answer to a round trip to the server alone.
void X11Backend::OnTimestampProperty(const xcb_property_notify_event_t* p) {
    if (OnRoundTripWindow(p) && Awaited.RoundTripOut() == std::optional<bool>(false))
        TellAnswers(Awaited.RoundTripAnswered());
}

// NOTE: ICCCM's iconic window is not viewable; fvwm3 writes Iconic on each window as it
// takes it on, before its first map. An Iconic state counts only for a window the server has
// mapped since we asked for its map: nobody minimises a window that was never shown.
void X11Backend::OnWindowState(xcb_window_t id, Window& w) {
    const std::optional<uint32_t> state = ReadWmState(id);
    if (!state) return;
    const bool iconic = *state == kIconicState;
    if (iconic && !w.ShownOnce) return;
    // The answer to what we asked is not the user's doing; what we want since is asked now.
    const StateRequests::Answer answer = w.StateAsked.Said(*state);
    if (answer.AskNow) AskWindowState(id, w, *answer.AskNow);
    if (!w.StateAsked.MinimizePending() && std::exchange(w.ActivateLater, false)) Activate(id);
    if (iconic == w.WmIconic) return;
    w.WmIconic = iconic;
    if (!answer.Report) return;
    Event e;
    e.Type = iconic ? EventType::WindowMinimized : EventType::WindowRestored;
    e.Window = id;
    Push(e);
}

// The manager changed a shown window's states: kept as the program wants them. Not while it
// withdraws or minimises one: the next map checks them.
void X11Backend::StatesSaid() {
    for (xcb_window_t id : std::exchange(StatesChanged, {})) {
        const Window* w = Find(id);
        const bool shown = id == Entry ? Entry != 0 && EntryShownOnce && !EntryAsked.Minimized()
                                       : w != nullptr && w->Mapped && w->ShownOnce;
        if (shown) KeepStates(id, false);
    }
}

// The task-bar entry was minimised or restored: by the user, or at our asking, which is not
// reported.
void X11Backend::OnEntryState() {
    const std::optional<uint32_t> state = ReadWmState(Entry);
    if (!state) return;
    // Iconic before its first map is the manager's taking it on (see OnWindowState), unless
    // the entry asked to start so.
    if (*state == kIconicState && !EntryShownOnce && !App.StartMinimized) return;
    const StateRequests::Answer answer = EntryAsked.Said(*state);
    if (answer.AskNow) AskEntryState(*answer.AskNow);
    SelectRootEvents();
    if (!answer.Report) return;
    if (*state == kIconicState && EntryTabbedBehindBoard()) return;
    Event e;
    if (*state == kIconicState)
        e.Type = EventType::AppMinimize;
    else if (*state == kNormalState)
        e.Type = EventType::AppRestore;
    else
        return;
    Push(e);
}

// NOTE: a tabbing manager (notion) may hold the entry in the board's own frame, as a tab
// behind the board's, and mark it Iconic as it does every hidden tab: that is no minimise.
// The tree is read as it is now: the manager may hide the entry's tab before we have heard
// of the board's reparent.
bool X11Backend::EntryTabbedBehindBoard() {
    for (const auto& [id, w] : Windows)
        if (w.Params.Framed && w.Mapped && !w.WmIconic) {
            const std::vector<xcb_window_t> roots = VirtualRoots();
            const xcb_window_t frame = HolderOf(id, roots);
            return frame != 0 && frame == HolderOf(Entry, roots);
        }
    return false;
}

// NOTE: requests to the window manager are sent to the root for whoever selects its
// substructure, and name the window they are about: a task bar's click on the entry reaches
// us as it reaches the manager, before the manager acts on it.
void X11Backend::OnClientMessage(const xcb_client_message_event_t* m) {
    if (!IsOurs(m->window)) return;
    const ClientRequest request = ReadClientMessage(
        m->type, m->format, std::span<const uint8_t, 20>(m->data.data8, 20), m->window == Entry,
        {Atom._RINGS_SYNC, Atom.WM_PROTOCOLS, Atom.WM_DELETE_WINDOW, Ewmh._NET_WM_PING,
         Atom.WM_TAKE_FOCUS, Ewmh._NET_ACTIVE_WINDOW},
        [this](uint32_t id) { return IsOurs(id) || id == FrameProbe || id == Screen->root; });
    if (request.What == ClientRequest::Activate) {
        // A task bar's click while a window of ours is the active one minimises the program;
        // any other activation only brings it to the front.
        Event e;
        e.Type = EventType::AppActivate;
        // The entry active counts: it is handing the focus on to the board.
        e.Active = Wm.EntryClickMinimizes && IsTaskBarClick(request) && ActiveWindow != 0 &&
                   IsOurs(ActiveWindow);
        Push(e);
    } else if (request.What == ClientRequest::TakeFocus) {
        OnEntryFocused();
    } else if (request.What == ClientRequest::Sync) {
        Event e;
        e.Type = EventType::SyncRequest;
        e.Token[0] = request.AnswerTo;
        e.Token[1] = request.Token;
        Push(e);
    } else if (request.What == ClientRequest::Ping) {
        // The window manager asks whether we are alive: answer through the root.
        xcb_client_message_event_t reply = *m;
        reply.window = Screen->root;
        SendEvent(Screen->root,
                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reply);
    } else if (request.What == ClientRequest::Delete) {
        Event e;
        e.Type = m->window == Entry ? EventType::AppClose : EventType::CloseRequest;
        e.Window = m->window;
        Push(e);
    }
}

// Only the task-bar entry asks for focus events. NOTE: a pointer's or an inferior's focus
// is not the window's own, and a grab's focus changes (a manager's key grab) come back.
void X11Backend::OnFocus(const xcb_focus_in_event_t* f, bool in) {
    if (f->event != Entry || Entry == 0 || f->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
        f->detail >= XCB_NOTIFY_DETAIL_POINTER)
        return;
    if (f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_UNGRAB) return;
    if (in)
        OnEntryFocused();
    else
        EntryHasFocus = false;
}

void X11Backend::OnEntryFocused() {
    if (std::exchange(EntryHasFocus, true)) return;
    Event e;
    e.Type = EventType::EntryFocused;
    Push(e);
}

xcb_generic_event_t* X11Backend::NextReceived() {
    if (Stashed.empty()) return xcb_poll_for_queued_event(Conn);
    xcb_generic_event_t* ev = Stashed.front();
    Stashed.pop_front();
    return ev;
}

void X11Backend::TakeReceived(size_t limit) {
    if (!Pending.empty()) {
        Out->insert(Out->end(), Pending.begin(), Pending.end());
        Pending.clear();
    }
    // Counted in X events, each of which makes one event or none as a rule.
    for (size_t taken = Out->size(); taken < limit; ++taken) {
        xcb_generic_event_t* ev = NextReceived();
        if (ev == nullptr) return;
        Translate(ev);
        std::free(ev);
    }
}

namespace {

// The batch being filled is where translated events go, until the call ends however it ends.
class Filling {
  public:
    Filling(std::vector<Event>*& out, std::vector<Event>& batch) : Out(out) { Out = &batch; }
    ~Filling() { Out = nullptr; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

  private:
    std::vector<Event>*& Out;
};

}  // namespace

bool X11Backend::TerminationAsked() {
    pollfd fds[2] = {{Signals.Descriptor(), POLLIN, 0}, {Session.Descriptor(), POLLIN, 0}};
    if (poll(fds, 2, 0) <= 0) return false;
    const bool signalled = (fds[0].revents & POLLIN) && Signals.Take();
    if (!signalled && !((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) && Session.Take()))
        return false;
    // From here the server may be stopped (as with the whole session): nothing on the way
    // out may wait on it for ever.
    Ending = true;
    Event event;
    event.Type = EventType::SessionEnd;
    Push(event);
    return true;
}

// NOTE: through a manager, the round trip is _NET_REQUEST_FRAME_EXTENTS for a window of
// ours it does not manage, which EWMH says it must answer by setting _NET_FRAME_EXTENTS; it
// comes to the manager after our ConfigureRequest and restacks, in the order we sent them,
// so by its answer it has handled them. (_NET_WM_PING and _NET_WM_SYNC_REQUEST are the
// manager's questions to us, and a property of our own window is answered by the server,
// not the manager: that one does for what the server alone handles.) A manager that answers
// neither (fluxbox answers no frame-extents request for a window it does not manage) gets
// the longest wait. The loop sleeps with a timeout only while something is awaited.
int X11Backend::RoundTrips() {
    if (Ending || Awaited.Idle()) return -1;
    const AwaitedAnswers::Due due =
        Awaited.Tick(std::chrono::steady_clock::now(), Wm.AnswersFrameRequest);
    TellAnswers(due);
    if (due.SendRoundTrip) SendRoundTrip();
    return due.Sleep ? static_cast<int>(due.Sleep->count()) : -1;
}

void X11Backend::SendRoundTrip() {
    const bool by_manager = Wm.AnswersFrameRequest;
    if (by_manager)
        xcb_ewmh_request_frame_extents(&Ewmh, ScreenNumber, RoundTripWindow);
    else
        xcb_change_property(Conn, XCB_PROP_MODE_APPEND, RoundTripWindow, Atom._RINGS_TIMESTAMP,
                            XCB_ATOM_CARDINAL, 32, 0, nullptr);
    Awaited.RoundTripSent(by_manager, std::chrono::steady_clock::now());
}

void X11Backend::TellAnswers(const AwaitedAnswers::Answers& answers) {
    for (const AwaitedAnswers::Move& move : answers.MovesUnanswered) {
        Event e;
        e.Type = EventType::MovesUnanswered;
        e.Window = move.Window;
        e.Sequence = move.Sequence;
        Push(e);
    }
    if (!answers.RestacksDone) return;
    Event e;
    e.Type = EventType::RestacksAnswered;
    Push(e);
    CheckEntryTakenOn();
}

// NOTE: xcb parses everything it reads into its queue, so with the queue empty there is
// nothing to read but what poll() reports; the socket is read once per wake-up. A flush may
// read too (xcb reads while a write would block), so the queue is looked at after it. The
// signals and the session are looked at once per batch at least, by the wait or without it,
// so that no flood of events puts them off; and whether another client covered our windows,
// and who composites, once per batch, however many events said so.
void X11Backend::WaitEvents(std::vector<Event>& batch, size_t limit) {
    const Filling filling(Out, batch);
    const size_t before = batch.size();
    TakeReceived(limit);
    bool looked = false;  // the wait for events looked at the signals, and saw none
    while (true) {
        if (AboveDirty) {
            AboveDirty = false;
            KeepAboveOnTop();
        }
        if (!StatesChanged.empty()) StatesSaid();
        if (CompositorSaid) CompositorChanged();
        if (batch.size() != before) {
            if (!looked) TerminationAsked();
            return;
        }
        // A window manager takes windows on in turn: the task-bar entry goes after the
        // windows of the start, once the program has nothing left to do but wait.
        MapEntry();
        const std::optional<timespec> timeout = UntilDeadline(RoundTrips());
        if (timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0) {
            // The layer's deadline has come: it is woken with what it has, maybe nothing.
            if (!looked) TerminationAsked();
            return;
        }
        // A flush may read events too (xcb reads while a write would block).
        Flush();
        TakeReceived(limit);
        if (batch.size() != before || AboveDirty || CompositorSaid || !StatesChanged.empty())
            continue;
        CheckConnection();
        // The session's descriptor is -1 without one, which poll() passes over.
        pollfd fds[3] = {{Socket, POLLIN, 0},
                         {Signals.Descriptor(), POLLIN, 0},
                         {Session.Descriptor(), POLLIN, 0}};
        if (ppoll(fds, 3, timeout ? &*timeout : nullptr, nullptr) < 0 && errno != EINTR)
            throw WindowSystemError("cannot wait for the X server");
        if ((fds[1].revents | fds[2].revents) != 0 && TerminationAsked()) return;
        looked = true;
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
                Translate(ev);
                std::free(ev);
                TakeReceived(limit);
            } else {
                CheckConnection();  // nothing whole came: a broken connection, or a part
            }
        }
    }
}

void X11Backend::QueuedEvents(std::vector<Event>& batch) {
    // Events may need a round trip to be read (a property's value): after a terminating
    // signal the server may be stopped, so they are read only if it answers in time; else
    // they are left, and the windows go with the connection.
    if (Ending && !Stalled) {
        const unsigned sequence = xcb_get_input_focus(Conn).sequence;
        if (!FlushWithin(kEndingWait) || !AwaitReply(sequence, kEndingWait)) Stalled = true;
    }
    if (Stalled) return;
    const Filling filling(Out, batch);
    TakeReceived(SIZE_MAX);
}

}  // namespace ui::x11
