// Window properties and hints: what window managers, task bars and compositors read off our
// windows (names, class, icon, protocols, size and placement hints, states, frame, opacity),
// the shapes, and the invisible window that stands for the program in a task bar.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ui/x11/backend_impl.h"

namespace ui::x11 {

void X11Backend::SetCommonProperties(xcb_window_t id, const std::string& title, bool take_focus) {
    xcb_icccm_set_wm_name(Conn, id, XCB_ATOM_STRING, 8, title.size(), title.data());
    xcb_ewmh_set_wm_name(&Ewmh, id, title.size(), title.data());
    // WM_CLASS: instance and class, each ending in a NUL.
    const std::string wm_class = App.Instance + '\0' + App.Class + '\0';
    xcb_icccm_set_wm_class(Conn, id, wm_class.size(), wm_class.data());
    if (!App.StartupId.empty())
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atom._NET_STARTUP_ID, Ewmh.UTF8_STRING,
                            8, App.StartupId.size(), App.StartupId.data());
    xcb_ewmh_set_wm_pid(&Ewmh, id, static_cast<uint32_t>(getpid()));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    xcb_icccm_set_wm_client_machine(Conn, id, XCB_ATOM_STRING, 8, std::strlen(host), host);
    if (!IconProperty.empty())
        xcb_ewmh_set_wm_icon(&Ewmh, XCB_PROP_MODE_REPLACE, id, IconProperty.size(),
                             IconProperty.data());
    xcb_atom_t protocols[] = {Atom.WM_DELETE_WINDOW, Ewmh._NET_WM_PING, Atom.WM_TAKE_FOCUS};
    xcb_icccm_set_wm_protocols(Conn, id, Atom.WM_PROTOCOLS, take_focus ? 3 : 2, protocols);
    if (Entry != 0)
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atom.WM_CLIENT_LEADER, XCB_ATOM_WINDOW,
                            32, 1, &Entry);
    xcb_atom_t normal = Ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    xcb_ewmh_set_wm_window_type(&Ewmh, id, 1, &normal);
}

// Placed exactly where we say: the outer corner, as north-west gravity means.
void X11Backend::SetSizeHints(xcb_window_t id, const WindowParams& params) {
    xcb_size_hints_t size{};
    Window* w = Find(id);
    const TPoint at = w ? w->Outer : TPoint{};
    if (w != nullptr) w->HintedAt = at;
    xcb_icccm_size_hints_set_position(&size, 1, at.X, at.Y);
    xcb_icccm_size_hints_set_win_gravity(&size, XCB_GRAVITY_NORTH_WEST);
    // NOTE: window managers offer maximising only to a window they may resize, so the board
    // gets a minimum size and no maximum; a frameless ring has a fixed size.
    xcb_icccm_size_hints_set_min_size(&size, params.ClientWidth, params.ClientHeight);
    if (!params.Framed)
        xcb_icccm_size_hints_set_max_size(&size, params.ClientWidth, params.ClientHeight);
    xcb_icccm_set_wm_normal_hints(Conn, id, &size);
}

void X11Backend::Undecorate(xcb_window_t id) {
    const uint32_t motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atom._MOTIF_WM_HINTS, Atom._MOTIF_WM_HINTS,
                        32, 5, motif);
}

// The window states a window asks for when it is mapped; the window manager drops the
// property when a window is withdrawn, so it is written again before the next map.
void X11Backend::WriteWmState(xcb_window_t id, Window& w) {
    w.StateWritten = true;
    std::vector<xcb_atom_t> state = WantedStates(id);
    xcb_ewmh_set_wm_state(&Ewmh, id, state.size(), state.data());
}

std::vector<xcb_atom_t> X11Backend::WantedStates(xcb_window_t id) {
    // The entry stands for the program wherever a user looks for it: task bars, pagers and
    // window switchers.
    if (id == Entry) return {};
    std::vector<xcb_atom_t> state{Ewmh._NET_WM_STATE_SKIP_TASKBAR, Ewmh._NET_WM_STATE_SKIP_PAGER};
    const Window* w = Find(id);
    if (w != nullptr && w->StayOnTop) state.push_back(Ewmh._NET_WM_STATE_ABOVE);
    if (w != nullptr && w->Params.Maximized) {
        state.push_back(Ewmh._NET_WM_STATE_MAXIMIZED_VERT);
        state.push_back(Ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
    }
    return state;
}

// NOTE: a window manager deletes _NET_WM_STATE when it withdraws a window, and managers differ
// in what they keep across a minimise (KWin brought the drag ring back without
// _NET_WM_STATE_ABOVE). Started right after an earlier copy ended, the program may also get
// the same window ids as that copy's windows, and a manager still withdrawing those deletes
// what we wrote before the map. So once the manager has mapped a window, and whenever it
// says the window's states while it is shown, whatever it lacks of the states we want (or
// holds of those we do not) is asked for again, once a map; the manager is asked, as for any
// change to a managed window.
// HACK: icewm marks a window that takes input but is not focused at its map (a ring or the
// entry, whose user time 0 asks for no focus) as demanding attention, and then lists it in
// its task bar although it skips it; metacity and mutter flag such windows too (mutter even
// the rings that take no input), kwin at its focus-stealing check after the map, and marco a
// ring raised while another program is in front. Nothing of ours asks for attention, so the
// flag is taken off any window of ours whenever the manager sets it (bounded: KeptStates).
void X11Backend::KeepStates(xcb_window_t id, bool mapped) {
    const Window* w = Find(id);
    if (!Wm.Managed || (id != Entry && (w == nullptr || w->OverrideRedirect))) return;
    KeptStates& kept = StatesKept[id];
    if (mapped) kept.Mapped();
    const std::vector<uint32_t> held =
        ReadList32(ValueOf(GetProperty(id, Ewmh._NET_WM_STATE, 64).get()), XCB_ATOM_ATOM);
    std::vector<uint32_t> wanted;
    for (xcb_atom_t a : WantedStates(id))
        // A maximised window the user restores stays so: that state is asked for at a map only.
        if (mapped ||
            (a != Ewmh._NET_WM_STATE_MAXIMIZED_VERT && a != Ewmh._NET_WM_STATE_MAXIMIZED_HORZ))
            wanted.push_back(a);
    // Only a stay-on-top window the program took out of its layer is kept out of it: on
    // another, the layer is the user's to choose.
    std::vector<uint32_t> unwanted;
    if (w != nullptr && w->Params.StayOnTop && !w->StayOnTop)
        unwanted.push_back(Ewmh._NET_WM_STATE_ABOVE);
    const KeptStates::Asks asks =
        kept.Said(held, wanted, unwanted, Ewmh._NET_WM_STATE_DEMANDS_ATTENTION);
    const auto ask = [&](xcb_ewmh_wm_state_action_t action, const std::vector<uint32_t>& atoms) {
        for (size_t i = 0; i < atoms.size(); i += 2)
            xcb_ewmh_request_change_wm_state(&Ewmh, ScreenNumber, id, action, atoms[i],
                                             i + 1 < atoms.size() ? atoms[i + 1] : 0,
                                             XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    };
    ask(XCB_EWMH_WM_STATE_ADD, asks.Add);
    ask(XCB_EWMH_WM_STATE_REMOVE, asks.Remove);
    if (asks.DropAttention) ask(XCB_EWMH_WM_STATE_REMOVE, {Ewmh._NET_WM_STATE_DEMANDS_ATTENTION});
    if (asks.AttentionKept && !std::exchange(AttentionKeptSaid, true))
        std::fprintf(stderr,
                     "%s: the window manager flags \"%s\" as demanding attention again each "
                     "time the flag is taken off; it is left so\n",
                     Speaker(), id == Entry ? App.Title.c_str() : w->Params.Title.c_str());
}

// NOTE: the input region is the bounding region intersected with the input one; both are
// set, so that what is not drawn never takes the mouse. Set before the map, the shape is the
// window's for good: the window manager and the compositor read it when they take it on.
void X11Backend::ApplyShape(xcb_window_t id, const Window& w,
                            const std::vector<xcb_rectangle_t>& shape) {
    if (shape.empty() && w.Params.Framed) return;
    for (xcb_shape_sk_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(Conn, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
                             shape.size(), shape.data());
}

FrameExtents X11Backend::ReadFrameExtents(xcb_window_t id, const FrameExtents& junk) {
    const auto r = GetProperty(id, Ewmh._NET_FRAME_EXTENTS, 4);
    if (Window* w = Find(id)) w->ExtentsSaid = r && r->type != XCB_NONE;
    if (!r || r->type == XCB_NONE) return {};
    return x11::ReadFrameExtents(ValueOf(r.get()), XCB_ATOM_CARDINAL, Size()).value_or(junk);
}

void X11Backend::SetFrame(xcb_window_t id, Window& w, const FrameExtents& frame) {
    const bool late = std::exchange(w.FrameGuessed, false);
    if (frame == w.Extents) return;
    w.Extents = frame;
    TellFrame(id, w, late);
}

void X11Backend::TellFrame(xcb_window_t id, const Window& w, bool late) {
    Event e;
    e.Type = EventType::FrameChanged;
    e.Window = id;
    e.Frame = {w.Extents.Left + w.Border, w.Extents.Right + w.Border, w.Extents.Top + w.Border,
               w.Extents.Bottom + w.Border};
    e.FrameLate = late;
    Push(e);
}

std::optional<uint32_t> X11Backend::ReadWmState(xcb_window_t id) {
    return x11::ReadWmState(ValueOf(GetProperty(id, Atom.WM_STATE, 2).get()), Atom.WM_STATE);
}

// The task-bar entry: a window the window manager lists and nobody sees. It has no frame
// and an empty shape (nothing drawn, no pointer input); its title and icon are the program's.
// It takes the focus as ICCCM lets a window (the input hint and WM_TAKE_FOCUS), since window
// managers activate only a window that does, and hands it on to the board. It also carries
// the program's start-up time stamp and answers test syncs.
void X11Backend::SetApplication(const ApplicationInfo& info) {
    App = info;
    Session.Join(info.Command);
    IconProperty.clear();
    for (const auto& [size, pixels] : info.Icons) {
        IconProperty.push_back(static_cast<uint32_t>(size));
        IconProperty.push_back(static_cast<uint32_t>(size));
        IconProperty.insert(IconProperty.end(), pixels.begin(), pixels.end());
    }
    const std::string& title = info.Title;

    Entry = xcb_generate_id(Conn);
    const uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                               XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, Entry, Screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, XCB_CW_EVENT_MASK,
                      values);
    // Its PropertyNotify brings the first server time; it is read when first needed.
    xcb_change_property(Conn, XCB_PROP_MODE_APPEND, Entry, Atom._RINGS_TIMESTAMP, XCB_ATOM_INTEGER,
                        32, 0, nullptr);
    SetCommonProperties(Entry, title, true);
    // WM_COMMAND: the arguments, each ending in a NUL, for session managers.
    std::string command;
    for (const std::string& arg : info.Command) command += arg + '\0';
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Entry, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8,
                        command.size(), command.data());
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    // ICCCM: a window mapped with the iconic initial state starts minimised; the window
    // manager's restore of it is the program's.
    if (info.StartMinimized)
        xcb_icccm_wm_hints_set_iconic(&hints);
    else
        xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_wm_hints_set_window_group(&hints, Entry);
    xcb_icccm_set_wm_hints(Conn, Entry, &hints);
    // HACK: i3 tiles every window whose size is not fixed, the invisible entry with them (a
    // whole tile); fixed at 1 x 1, it floats and shows nothing.
    xcb_size_hints_t size{};
    xcb_icccm_size_hints_set_min_size(&size, 1, 1);
    xcb_icccm_size_hints_set_max_size(&size, 1, 1);
    // HACK: twm asks the user to place a window that names no place of its own, with the
    // server grabbed until a click: the entry names the origin, where it is made.
    xcb_icccm_size_hints_set_position(&size, 1, 0, 0);
    xcb_icccm_set_wm_normal_hints(Conn, Entry, &size);
    Undecorate(Entry);
    // The board has the focus at the start; the entry gets it only when it is clicked.
    xcb_ewmh_set_wm_user_time(&Ewmh, Entry, 0);
    std::vector<xcb_atom_t> state = WantedStates(Entry);
    xcb_ewmh_set_wm_state(&Ewmh, Entry, state.size(), state.data());
    for (xcb_shape_sk_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(Conn, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, Entry, 0, 0,
                             0, nullptr);
    if (Wm.EntryMapsFirst) MapEntry();
}

// NOTE: start-up notification messages are text in 20-byte pieces, the first of type
// _NET_STARTUP_INFO_BEGIN, sent to the root; a value with blanks or quotes goes in quotes.
void X11Backend::EndStartupNotification() {
    if (App.StartupId.empty() || Entry == 0) return;
    std::string id = App.StartupId;
    if (id.find_first_of(" \"\\") != std::string::npos) {
        std::string quoted = "\"";
        for (char ch : id) {
            if (ch == '"' || ch == '\\') quoted += '\\';
            quoted += ch;
        }
        id = quoted + '"';
    }
    const std::string message = "remove: ID=" + id + '\0';
    for (size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = Entry;
        ev.type = at == 0 ? Atom._NET_STARTUP_INFO_BEGIN : Atom._NET_STARTUP_INFO;
        message.copy(reinterpret_cast<char*>(ev.data.data8), 20, at);
        SendEvent(Screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, ev);
    }
    App.StartupId.clear();
}

}  // namespace ui::x11
