// Connecting to the X server, the atoms, the window manager's presence, the errors our
// requests cause, and the server time that requests to the window manager carry.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "ui/scaled_backend.h"
#include "ui/x11/backend_impl.h"
#include "ui/x11/x11_backend.h"

namespace ui::x11 {

namespace {

const char* ErrorName(uint8_t code) {
    static const char* const names[] = {
        "Success",   "BadRequest", "BadValue",         "BadWindow", "BadPixmap",
        "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",  "BadDrawable",
        "BadAccess", "BadAlloc",   "BadColormap",      "BadGC",     "BadIDChoice",
        "BadName",   "BadLength",  "BadImplementation"};
    return code < std::size(names) ? names[code] : "an extension's error";
}

// The core requests this program makes, by major opcode.
const char* RequestName(uint8_t major) {
    switch (major) {
        case 1:
            return "CreateWindow";
        case 2:
            return "ChangeWindowAttributes";
        case 3:
            return "GetWindowAttributes";
        case 4:
            return "DestroyWindow";
        case 8:
            return "MapWindow";
        case 10:
            return "UnmapWindow";
        case 12:
            return "ConfigureWindow";
        case 15:
            return "QueryTree";
        case 18:
            return "ChangeProperty";
        case 20:
            return "GetProperty";
        case 25:
            return "SendEvent";
        case 27:
            return "UngrabPointer";
        case 38:
            return "QueryPointer";
        case 42:
            return "SetInputFocus";
        case 53:
            return "CreatePixmap";
        case 54:
            return "FreePixmap";
        case 55:
            return "CreateGC";
        case 60:
            return "FreeGC";
        case 61:
            return "ClearArea";
        case 72:
            return "PutImage";
        case 78:
            return "CreateColormap";
        case 104:
            return "Bell";
        default:
            return nullptr;
    }
}

// NOTE: when the X server refuses a client (a wrong or missing cookie), libxcb writes the
// server's reason straight to descriptor 2, unprefixed, before xcb_connect returns; it is
// caught here so that the one line the user reads is ours, with that reason in it. This runs
// before any thread exists.
xcb_connection_t* ConnectCatchingReason(const char* display_name, int* screen,
                                        std::string& reason) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return xcb_connect(display_name, screen);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(fds[1], STDERR_FILENO);
    xcb_connection_t* conn = xcb_connect(display_name, screen);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    close(fds[1]);
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) reason.append(buf, n);
    close(fds[0]);
    // One line: the server's text may end in line breaks, or hold several.
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    return conn;
}

// Why xcb_connect failed, for "cannot open display NAME: WHY".
std::string ConnectFailure(int code, const std::string& server_reason) {
    switch (code) {
        case XCB_CONN_ERROR:
            // A refusal is the only case in which the server said something.
            if (!server_reason.empty())
                return "the X server refused the connection (" + server_reason +
                       "); check XAUTHORITY";
            return "no X server answers there";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "the X server lacks an extension that is needed";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "a request was too long for the X server";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name is malformed";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the X server has no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED:
            return "passing a file descriptor to the X server failed";
        default:
            return "error " + std::to_string(code);
    }
}

}  // namespace

X11Backend::X11Backend(xcb_connection_t* connection, int screen_number, std::string display_name,
                       TerminationSignals& signals, SessionClient& session)
    : Conn(connection),
      Socket(xcb_get_file_descriptor(connection)),
      ScreenNumber(screen_number),
      DisplayName(std::move(display_name)),
      Signals(signals),
      Session(session) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(Conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    Screen = it.data;
    if (Screen == nullptr)
        throw WindowSystemError("display " + DisplayName + " has no such screen");

    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(Conn, &xcb_shape_id);
    if (shape == nullptr || !shape->present)
        throw WindowSystemError("the X server of display " + DisplayName +
                                " lacks the SHAPE extension");
    ShapeOpcode = shape->major_opcode;
    // The picture goes to the server as 32-bit 0x00RRGGBB pixels.
    bool direct = false;
    const xcb_setup_t* setup = xcb_get_setup(Conn);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == Screen->root_depth && f.data->bits_per_pixel == 32) direct = true;
    if (Screen->root_depth != 24 || !direct || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        throw WindowSystemError("display " + DisplayName + " has no 24-bit true-colour screen");

    // A translucent window is made with alpha in its pixels where a compositor runs: every
    // compositor blends those, where some ignore the opacity hint.
    for (auto d = xcb_screen_allowed_depths_iterator(Screen); d.rem && ArgbVisual == 0;
         xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF) {
                ArgbVisual = v.data->visual_id;
                break;
            }
    }
    bool argb_format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 32 && f.data->bits_per_pixel == 32) argb_format = true;
    if (!argb_format) ArgbVisual = 0;

    InternAtoms();
    // Made before any other window of ours, so that it lies under them all.
    RoundTripWindow = xcb_generate_id(Conn);
    const uint32_t round_trip_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, RoundTripWindow, Screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &round_trip_events);
    // NOTE: a new window manager takes the WM_Sn selection before anything else, and a
    // compositor _NET_WM_CM_Sn; XFIXES tells us when their owners change (OnSelectionOwner),
    // as the check window's end and the root's check property tell of the old manager's end
    // and the new one's readiness. The compositor's owner is read after asking, so that no
    // change falls in between, and both answers come with the window manager's round trips.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(Conn, &xcb_xfixes_id);
    std::optional<xcb_xfixes_query_version_cookie_t> xfixes_version;
    if (xfixes != nullptr && xfixes->present) {
        xfixes_version =
            xcb_xfixes_query_version(Conn, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
        XfixesEvent = xfixes->first_event;
        for (const xcb_atom_t selection : {WmSelection, CmSelection})
            xcb_xfixes_select_selection_input(
                Conn, Screen->root, selection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    const auto cm_owner = xcb_get_selection_owner(Conn, CmSelection);
    DetectWindowManager();
    if (xfixes_version)
        Reply<xcb_xfixes_query_version_reply_t>(
            xcb_xfixes_query_version_reply(Conn, *xfixes_version, nullptr));
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(Conn, cm_owner, nullptr));
    Compositing = owner && owner->owner != XCB_NONE;
    SelectRootEvents();
    AskFrameForFramedWindows();
}

// The root tells us which window is active and when anyone restacks. Its substructure brings
// every top-level window's configures and maps, read where we keep the stay-on-top layer
// ourselves, and the requests task bars send about our windows: a click on the entry while a
// window of ours is active, which only the request tells from a manager handing the entry the
// focus of a window that went, and one while the program is minimised, which restores it
// whether or not the manager activates the entry. Elsewhere (another program in front, ours
// shown) it is not selected, so that the program sleeps while other programs' windows move.
void X11Backend::SelectRootEvents() {
    const bool substructure =
        !Wm.Managed || Wm.OwnLayer ||
        (Wm.EntryClickMinimizes && (Find(ActiveWindow) != nullptr || EntryAsked.Minimized()));
    if (RootEvents && *RootEvents == substructure) return;
    RootEvents = substructure;
    uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (substructure) root_events |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(Conn, Screen->root, XCB_CW_EVENT_MASK, &root_events);
}

X11Backend::~X11Backend() {
    for (xcb_generic_event_t* ev : Stashed) std::free(ev);
    // A server that took nothing while we were ending gets nothing more: the windows go
    // with the connection.
    if (!Stalled) {
        for (const auto& [id, w] : Windows) xcb_destroy_window(Conn, id);
        if (Entry != 0) xcb_destroy_window(Conn, Entry);
        if (FrameProbe != 0) xcb_destroy_window(Conn, FrameProbe);
        if (RoundTripWindow != 0) xcb_destroy_window(Conn, RoundTripWindow);
        if (ArgbColormap != 0) xcb_free_colormap(Conn, ArgbColormap);
        // A round trip, so that the windows are gone from the screen before the process is;
        // bounded, since the server may be stopped.
        const unsigned sequence = xcb_get_input_focus(Conn).sequence;
        if (FlushWithin(kEndingWait)) AwaitReply(sequence, kEndingWait);
    }
    for (const auto& [key, count] : ErrorCounts)
        if (count > 1) {
            const char* request = RequestName(static_cast<uint8_t>(key & 0xFF));
            std::fprintf(stderr, "%s: %u more X errors %s from %s\n", Speaker(), count - 1,
                         ErrorName(static_cast<uint8_t>(key >> 8)),
                         request ? request : "a request");
        }
    xcb_ewmh_connection_wipe(&Ewmh);
    xcb_disconnect(Conn);
}

bool X11Backend::FlushWithin(std::chrono::milliseconds limit) {
    if (Stalled) return false;
    // NOTE: a stream socket is writable while a good part of its buffer is free, far more
    // than xcb keeps unwritten; so once it is, the flush does not block.
    pollfd pfd{Socket, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(limit.count())) <= 0) {
        Stalled = true;
        return false;
    }
    xcb_flush(Conn);
    return true;
}

bool X11Backend::AwaitReply(unsigned sequence, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // xcb_poll_for_reply reads what has come; it is 1 on a broken connection too.
    bool answered = true;
    while (!xcb_poll_for_reply(Conn, sequence, &reply, &error)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            answered = false;
            break;
        }
        pollfd pfd{Socket, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
    std::free(reply);
    std::free(error);
    return answered;
}

Reply<xcb_get_property_reply_t> X11Backend::GetProperty(xcb_window_t id, xcb_atom_t property,
                                                        uint32_t length) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        Conn, xcb_get_property(Conn, 0, id, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length),
        nullptr));
}

PropertyValue X11Backend::ValueOf(const xcb_get_property_reply_t* r) {
    if (r == nullptr) return {};
    // xcb_get_property_value_length is the value's bytes, as the reply's length allows.
    const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(r));
    const size_t size = static_cast<size_t>(std::max(xcb_get_property_value_length(r), 0));
    return {r->type, r->format, {bytes, size}};
}

void X11Backend::CheckConnection() const {
    if (xcb_connection_has_error(Conn))
        throw WindowSystemError("lost the connection to the X server of display " + DisplayName);
}

// All atoms in one round trip: every request goes out before the first reply is read.
void X11Backend::InternAtoms() {
    auto ask = [this](const std::string& name) {
        return xcb_intern_atom(Conn, 0, name.size(), name.c_str());
    };
    auto take = [this](xcb_intern_atom_cookie_t cookie) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(Conn, cookie, nullptr));
        if (!r) throw WindowSystemError("cannot intern atoms on display " + DisplayName);
        return r->atom;
    };
    xcb_intern_atom_cookie_t* ewmh_cookies = xcb_ewmh_init_atoms(Conn, &Ewmh);
#define RINGS_X11_ATOM_REQUEST(name) const auto cookie_##name = ask(#name);
    RINGS_X11_ATOMS(RINGS_X11_ATOM_REQUEST)
#undef RINGS_X11_ATOM_REQUEST
    // The selections whose owners manage, composite and set up this screen.
    const std::string screen = std::to_string(ScreenNumber);
    const auto wm_cookie = ask("WM_S" + screen);
    const auto cm_cookie = ask("_NET_WM_CM_S" + screen);
    const auto settings_cookie = ask("_XSETTINGS_S" + screen);
    if (!xcb_ewmh_init_atoms_replies(&Ewmh, ewmh_cookies, nullptr))
        throw WindowSystemError("cannot intern the window manager atoms on " + DisplayName);
#define RINGS_X11_ATOM_REPLY(name) Atom.name = take(cookie_##name);
    RINGS_X11_ATOMS(RINGS_X11_ATOM_REPLY)
#undef RINGS_X11_ATOM_REPLY
    WmSelection = take(wm_cookie);
    CmSelection = take(cm_cookie);
    XSettingsSelection = take(settings_cookie);
}

ScaleChoice X11Backend::DesktopScale() {
    ScaleSources sources;
    sources.RingsScale = ReadScaleVariable(std::getenv("RINGS_SCALE"));
    sources.GdkScale = ReadScaleVariable(std::getenv("GDK_SCALE"));
    if (sources.RingsScale || sources.GdkScale) return ChooseScale(sources);
    // Both asked at once; the settings' owner may be gone by the time its property is
    // asked for, which is no error of ours but no settings either.
    constexpr uint32_t kMostWords = 16384;
    // A desktop's resources run long (every program's colours and fonts), and Xft.dpi may come
    // last: read whole, up to 1 MiB, which no desktop's comes near.
    constexpr uint32_t kMostResourceWords = 262144;
    const auto owner_cookie = xcb_get_selection_owner(Conn, XSettingsSelection);
    const auto resources_cookie = xcb_get_property(Conn, 0, Screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                                   XCB_ATOM_STRING, 0, kMostResourceWords);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(Conn, owner_cookie, nullptr));
    Reply<xcb_get_property_reply_t> resources(
        xcb_get_property_reply(Conn, resources_cookie, nullptr));
    sources.XftDpi = ReadXftDpi(ValueOf(resources.get()), XCB_ATOM_STRING);
    if (owner && owner->owner != XCB_NONE) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> values(
            xcb_get_property_reply(Conn,
                                   xcb_get_property(Conn, 0, owner->owner, Atom._XSETTINGS_SETTINGS,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, kMostWords),
                                   &error));
        std::free(error);
        sources.WindowScalingFactor = ReadXSettingsInt(
            ValueOf(values.get()), Atom._XSETTINGS_SETTINGS, "Gdk/WindowScalingFactor");
    }
    return ChooseScale(sources);
}

// NOTE: a window manager that was killed can leave its check property on the root; it is
// there only when the check window exists and names itself as the check window.
void X11Backend::DetectWindowManager() {
    const xcb_window_t check =
        ReadWindow(ValueOf(GetProperty(Screen->root, Ewmh._NET_SUPPORTING_WM_CHECK, 1).get()),
                   XCB_ATOM_WINDOW)
            .value_or(0);
    // A window of ours is no manager's: whoever says so is wrong, and is not heard. Taken for
    // one, it would get the manager's event mask in place of its own.
    if (check != 0 && (IsOurs(check) || check == FrameProbe || check == RoundTripWindow)) return;
    WmFacts facts;
    facts.MishandlesRings = SeenMishandlingRings;
    facts.StacksOverUnmanaged = SeenStackingOverUnmanaged;
    // NOTE: the root's all-event mask joins every client's: whoever redirects its children
    // manages them, whether it names itself or not (twm does not).
    Reply<xcb_get_window_attributes_reply_t> root(xcb_get_window_attributes_reply(
        Conn, xcb_get_window_attributes(Conn, Screen->root), nullptr));
    facts.Redirected = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    Wm = DecideProfile(facts);
    WmCheck = 0;
    if (check == 0) return;
    const auto self = ReadWindow(
        ValueOf(GetProperty(check, Ewmh._NET_SUPPORTING_WM_CHECK, 1).get()), XCB_ATOM_WINDOW);
    if (self != check) return;
    facts.Ewmh = true;
    WmCheck = check;
    // The manager's name, what it supports and its older GNOME protocols, in one round trip.
    const auto name_cookie = xcb_ewmh_get_wm_name(&Ewmh, check);
    const auto supported_cookie = xcb_get_property(Conn, 0, Screen->root, Ewmh._NET_SUPPORTED,
                                                   XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    const auto win_cookie = xcb_get_property(Conn, 0, Screen->root, Atom._WIN_PROTOCOLS,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    // Its destruction is the manager's end, however it ends.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(Conn, check, XCB_CW_EVENT_MASK, &events);
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(&Ewmh, name_cookie, &name, nullptr)) {
        facts.Name.assign(name.strings, name.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    Reply<xcb_get_property_reply_t> supported(
        xcb_get_property_reply(Conn, supported_cookie, nullptr));
    for (xcb_atom_t a : ReadList32(ValueOf(supported.get()), XCB_ATOM_ATOM)) {
        facts.RequestsFrame = facts.RequestsFrame || a == Ewmh._NET_REQUEST_FRAME_EXTENTS;
        facts.HasAbove = facts.HasAbove || a == Ewmh._NET_WM_STATE_ABOVE;
        facts.SaysFrame = facts.SaysFrame || a == Ewmh._NET_FRAME_EXTENTS;
        facts.Minimizes = facts.Minimizes || a == Ewmh._NET_WM_ACTION_MINIMIZE;
        facts.ListsStacking = facts.ListsStacking || a == Ewmh._NET_CLIENT_LIST_STACKING;
        facts.Restacks = facts.Restacks || a == Ewmh._NET_RESTACK_WINDOW;
    }
    Reply<xcb_get_property_reply_t> win(xcb_get_property_reply(Conn, win_cookie, nullptr));
    for (xcb_atom_t a : ReadList32(ValueOf(win.get()), XCB_ATOM_ATOM))
        facts.HasWinLayer = facts.HasWinLayer || a == Atom._WIN_LAYER;
    Wm = DecideProfile(facts);
}

void X11Backend::WindowManagerChanged() {
    const bool had = Wm.Managed;
    const xcb_window_t old_check = WmCheck;
    DetectWindowManager();
    if (had == Wm.Managed && old_check == WmCheck) return;
    // What the old manager was seen to do is not the new one's.
    SeenMishandlingRings = false;
    SeenStackingOverUnmanaged = false;
    SelectRootEvents();
    EntryAsked.Forget();  // the old manager's answers will never come
    for (auto& [id, w] : Windows) {
        w.StateAsked.Forget();
        w.ActivateLater = false;
    }
    // Nor its round trip's; the layer asks for every place again and checks the order anew.
    Awaited.Clear();
    Event e;
    e.Type = EventType::WindowManagerChanged;
    Push(e);
    for (auto& [id, w] : Windows)
        if (w.Params.Framed)
            SetFrame(id, w, Wm.Managed ? ReadFrameExtents(id, {}) : FrameExtents{});
    if (Wm.OwnLayer) KeepAboveOnTop();
}

// An error nobody sees is a bug nobody finds: each kind is printed once, and how often it
// came again is told at the end. A request on a window that is gone is harmless: another
// client's window may vanish at any time, and one of ours that is gone is reported as lost.
void X11Backend::ReportError(const xcb_generic_error_t* error) {
    if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) {
        if (IsOurs(error->resource_id)) Lost(error->resource_id);
        return;
    }
    // Focus on a window that was unmapped meanwhile.
    if (error->error_code == XCB_MATCH && error->major_code == 42) return;
    const uint16_t key = static_cast<uint16_t>(error->error_code << 8 | error->major_code);
    if (ErrorCounts[key]++ > 0) return;
    const char* request = RequestName(error->major_code);
    if (request == nullptr && error->major_code == ShapeOpcode) request = "SHAPE";
    std::fprintf(stderr, "%s: X error %s (%u) from %s (%u.%u) on resource 0x%x\n", Speaker(),
                 ErrorName(error->error_code), error->error_code, request ? request : "a request",
                 error->major_code, error->minor_code, error->resource_id);
}

// NOTE: a property change is the one way to get a server time without input: the
// PropertyNotify of an empty append carries it.
xcb_timestamp_t X11Backend::ServerTime() {
    if (LastTime != XCB_CURRENT_TIME || Entry == 0) return LastTime;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    WaitFor(
        [&](const xcb_generic_event_t* ev) {
            if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (p->window != Entry || p->atom != Atom._RINGS_TIMESTAMP) return false;
            time = p->time;
            return true;
        },
        std::chrono::milliseconds(1000));
    if (LastTime == XCB_CURRENT_TIME) LastTime = time;
    return LastTime;
}

bool X11Backend::WaitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                         std::chrono::milliseconds limit) {
    xcb_flush(Conn);
    // Events already received count too.
    for (auto it = Stashed.begin(); it != Stashed.end(); ++it)
        if (match(*it)) {
            std::free(*it);
            Stashed.erase(it);
            return true;
        }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            if (ev->response_type != 0 && match(ev)) {
                std::free(ev);
                return true;
            }
            Stashed.push_back(ev);
        }
        CheckConnection();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{Socket, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
}

void X11Backend::SendToRoot(xcb_window_t window, xcb_atom_t type,
                            std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    int i = 0;
    for (uint32_t d : data) ev.data.data32[i++] = d;
    SendEvent(Screen->root,
              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, ev);
}

void X11Backend::SendBytes(xcb_window_t destination, uint32_t event_mask, const SentEvent& event) {
    xcb_send_event(Conn, 0, destination, event_mask, reinterpret_cast<const char*>(event.data()));
}

TRect X11Backend::Desktop() {
    const TRect screen{0, 0, Screen->width_in_pixels, Screen->height_in_pixels};
    if (!Wm.Managed) return screen;
    return ReadWorkArea(ValueOf(GetProperty(Screen->root, Ewmh._NET_WORKAREA, 4).get()),
                        XCB_ATOM_CARDINAL, Size())
        .value_or(screen);
}

// NOTE: RandR 1.5 monitors are what users arrange (and what `xrandr --setmonitor` makes);
// a server without them is one monitor, the whole screen.
std::vector<TRect> X11Backend::Monitors() {
    std::vector<TRect> monitors;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(Conn, &xcb_randr_id);
    if (randr != nullptr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(Conn, xcb_randr_query_version(Conn, 1, 5), nullptr));
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            Reply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
                Conn, xcb_randr_get_monitors(Conn, Screen->root, 1), nullptr));
            // The reply whole, as xcb sized it by the length the server gave.
            if (r)
                monitors = ReadMonitors(
                    {reinterpret_cast<const uint8_t*>(r.get()), 32 + size_t{r->length} * 4},
                    Size());
        }
    }
    if (monitors.empty())
        monitors.push_back({0, 0, Screen->width_in_pixels, Screen->height_in_pixels});
    return monitors;
}

std::unique_ptr<Backend> Connect(const char* display_name, TerminationSignals& signals,
                                 SessionClient& session) {
    const char* env = display_name ? display_name : std::getenv("DISPLAY");
    if (!env || !*env) throw WindowSystemError("no display: DISPLAY is not set");
    const std::string name = env;
    int screen = 0;
    std::string refused;
    xcb_connection_t* conn = ConnectCatchingReason(display_name, &screen, refused);
    if (const int code = xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        throw WindowSystemError("cannot open display " + name + ": " +
                                ConnectFailure(code, refused));
    }
    std::unique_ptr<X11Backend> backend;
    try {
        backend = std::make_unique<X11Backend>(conn, screen, name, signals, session);
    } catch (...) {
        // The backend owns the connection only once it is whole.
        xcb_disconnect(conn);
        throw;
    }
    const ScaleChoice scale = backend->DesktopScale();
    return InScale(std::move(backend), scale.Scale, scale.Rule);
}

}  // namespace ui::x11
