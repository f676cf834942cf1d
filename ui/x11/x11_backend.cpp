// The X11 backend. Requests stream and are flushed once per batch of events; the only round
// trips after start-up are the answers that matter (the active window, the stacking list,
// the pointer outside a mouse event).
#include "ui/x11/x11_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ui/application.h"

namespace ui::x11 {

namespace {

// The write end of the pipe a terminating signal is reported through; a signal handler can
// reach nothing else.
int g_signal_pipe = -1;

void OnTerminatingSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signal_pipe, &byte, 1);
}

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Atoms that xcb-ewmh does not intern for us.
struct ExtraAtoms {
    xcb_atom_t WM_PROTOCOLS, WM_DELETE_WINDOW, WM_STATE, WM_CHANGE_STATE, WM_CLIENT_LEADER,
        _MOTIF_WM_HINTS, _NET_WM_WINDOW_OPACITY;
};

constexpr const char* kExtraAtomNames[] = {
    "WM_PROTOCOLS",    "WM_DELETE_WINDOW",      "WM_STATE", "WM_CHANGE_STATE", "WM_CLIENT_LEADER",
    "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_OPACITY"};

constexpr uint32_t kIconicState = 3;
constexpr uint32_t kNormalState = 1;

class X11Backend : public Backend {
  public:
    X11Backend(xcb_connection_t* connection, int screen_number, std::string display_name);
    ~X11Backend() override;

    TPoint DefaultPlacement(int32_t outer_width, int32_t outer_height) override;
    TRect Desktop() override;
    void SetApplication(const std::string& title, const std::vector<uint32_t>& icon) override;
    WindowHandle CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowHandle window) override;
    FrameExtents Frame(WindowHandle window) override;
    void SetPicture(WindowHandle window, const Image& picture, const Region& visible) override;
    void Show(WindowHandle window) override;
    void Hide(WindowHandle window) override;
    void Iconify(WindowHandle window) override;
    void Move(WindowHandle window, TPoint outer) override;
    void SetStayOnTop(WindowHandle window, bool on) override;
    void Raise(const std::vector<WindowHandle>& top_down) override;
    std::vector<WindowHandle> Stacking() override;
    void Activate(WindowHandle window) override;
    void Bell() override { xcb_bell(Conn, 0); }
    void ReleasePointer() override { xcb_ungrab_pointer(Conn, XCB_CURRENT_TIME); }
    TPoint CursorPos() override;
    Event WaitEvent() override;
    bool PollQueuedEvent(Event& event) override;
    void Flush() override { xcb_flush(Conn); }

  private:
    struct Window {
        WindowParams Params;
        TPoint Outer;
        FrameExtents Extents;
        bool FrameKnown = false;
        bool Mapped = false;
        bool Reparented = false;
        bool StayOnTop = false;
        bool Iconic = false;
        std::optional<TPoint> PendingMove;  // our last move, until the window system has it
        std::vector<xcb_rectangle_t> Shape;
    };

    void CheckConnection() const;
    void InternAtoms();
    void DetectWindowManager();
    void SetCommonProperties(xcb_window_t id, const std::string& title);
    void WriteWmState(xcb_window_t id, const Window& w);
    void ApplyShape(xcb_window_t id, const Window& w);
    void RaiseOne(xcb_window_t id);
    void KeepAboveOnTop();
    // Waits, at most a bounded time, for an event that match() accepts; other events are
    // kept for later. Used only before the first map.
    bool WaitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                 std::chrono::milliseconds limit);
    // Turns an X event into neutral ones; false when it means nothing to us.
    void Translate(xcb_generic_event_t* ev);
    bool IsOurs(xcb_window_t id) const { return Windows.count(id) != 0 || id == Leader; }
    void UpdateActive();
    void CompressMotion(xcb_motion_notify_event_t*& motion);
    // The oldest event received and not yet translated, or nullptr.
    xcb_generic_event_t* NextReceived();

    xcb_connection_t* Conn;
    int ScreenNumber;
    xcb_screen_t* Screen;
    std::string DisplayName;
    xcb_ewmh_connection_t Ewmh{};
    ExtraAtoms Atoms{};
    bool HaveWm = false;
    bool WmRequestsFrame = false;
    xcb_window_t Leader = 0;
    std::vector<uint32_t> IconProperty;
    std::string Title;
    std::map<xcb_window_t, Window> Windows;
    std::deque<Event> Ready;                   // translated, not yet handed out
    std::deque<xcb_generic_event_t*> Stashed;  // received while waiting for something else
    xcb_timestamp_t LastTime = XCB_CURRENT_TIME;
    xcb_window_t ActiveWindow = 0;
    bool ProgramActive = true;
    int SignalRead = -1;
};

X11Backend::X11Backend(xcb_connection_t* connection, int screen_number, std::string display_name)
    : Conn(connection), ScreenNumber(screen_number), DisplayName(std::move(display_name)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(Conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    Screen = it.data;

    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(Conn, &xcb_shape_id);
    if (shape == nullptr || !shape->present)
        throw WindowSystemError("the X server of display " + DisplayName +
                                " lacks the SHAPE extension");
    // The picture goes to the server as 32-bit 0x00RRGGBB pixels.
    bool direct = false;
    const xcb_setup_t* setup = xcb_get_setup(Conn);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == Screen->root_depth && f.data->bits_per_pixel == 32) direct = true;
    if (Screen->root_depth != 24 || !direct || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        throw WindowSystemError("display " + DisplayName + " has no 24-bit true-colour screen");

    InternAtoms();
    DetectWindowManager();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw WindowSystemError("cannot make the signal pipe");
    SignalRead = fds[0];
    g_signal_pipe = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

    // The root tells us which window is active and when anyone restacks.
    const uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE |
                                 (HaveWm ? 0u : uint32_t{XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY});
    xcb_change_window_attributes(Conn, Screen->root, XCB_CW_EVENT_MASK, &root_events);
}

X11Backend::~X11Backend() {
    for (xcb_generic_event_t* ev : Stashed) std::free(ev);
    for (const auto& [id, w] : Windows) xcb_destroy_window(Conn, id);
    if (Leader != 0) xcb_destroy_window(Conn, Leader);
    xcb_flush(Conn);
    xcb_ewmh_connection_wipe(&Ewmh);
    xcb_disconnect(Conn);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    close(SignalRead);
    close(g_signal_pipe);
    g_signal_pipe = -1;
}

void X11Backend::CheckConnection() const {
    if (xcb_connection_has_error(Conn))
        throw WindowSystemError("lost the connection to the X server of display " + DisplayName);
}

// All atoms in one round trip: every request goes out before the first reply is read.
void X11Backend::InternAtoms() {
    xcb_intern_atom_cookie_t* ewmh_cookies = xcb_ewmh_init_atoms(Conn, &Ewmh);
    constexpr size_t n = std::size(kExtraAtomNames);
    xcb_intern_atom_cookie_t cookies[n];
    for (size_t i = 0; i < n; ++i)
        cookies[i] = xcb_intern_atom(Conn, 0, std::strlen(kExtraAtomNames[i]), kExtraAtomNames[i]);
    if (!xcb_ewmh_init_atoms_replies(&Ewmh, ewmh_cookies, nullptr))
        throw WindowSystemError("cannot intern the window manager atoms on " + DisplayName);
    xcb_atom_t* out = &Atoms.WM_PROTOCOLS;
    for (size_t i = 0; i < n; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(Conn, cookies[i], nullptr));
        if (!r) throw WindowSystemError("cannot intern atoms on display " + DisplayName);
        out[i] = r->atom;
    }
}

void X11Backend::DetectWindowManager() {
    // A window manager is there when its check window names itself.
    xcb_window_t check = 0;
    HaveWm = xcb_ewmh_get_supporting_wm_check_reply(
                 &Ewmh, xcb_ewmh_get_supporting_wm_check(&Ewmh, Screen->root), &check, nullptr) &&
             check != 0;
    if (!HaveWm) return;
    xcb_ewmh_get_atoms_reply_t supported;
    if (xcb_ewmh_get_supported_reply(&Ewmh, xcb_ewmh_get_supported(&Ewmh, ScreenNumber), &supported,
                                     nullptr)) {
        for (uint32_t i = 0; i < supported.atoms_len; ++i)
            if (supported.atoms[i] == Ewmh._NET_REQUEST_FRAME_EXTENTS) WmRequestsFrame = true;
        xcb_ewmh_get_atoms_reply_wipe(&supported);
    }
}

TRect X11Backend::Desktop() {
    xcb_ewmh_get_workarea_reply_t wa;
    if (HaveWm && xcb_ewmh_get_workarea_reply(&Ewmh, xcb_ewmh_get_workarea(&Ewmh, ScreenNumber),
                                              &wa, nullptr)) {
        TRect r{0, 0, Screen->width_in_pixels, Screen->height_in_pixels};
        if (wa.workarea_len > 0)
            r = {static_cast<int32_t>(wa.workarea[0].x), static_cast<int32_t>(wa.workarea[0].y),
                 static_cast<int32_t>(wa.workarea[0].width),
                 static_cast<int32_t>(wa.workarea[0].height)};
        xcb_ewmh_get_workarea_reply_wipe(&wa);
        return r;
    }
    return {0, 0, Screen->width_in_pixels, Screen->height_in_pixels};
}

TPoint X11Backend::DefaultPlacement(int32_t outer_width, int32_t outer_height) {
    const TRect d = Desktop();
    return {d.Left + std::max(0, Div(d.Width - outer_width, 2)),
            d.Top + std::max(0, Div(d.Height - outer_height, 2))};
}

void X11Backend::SetCommonProperties(xcb_window_t id, const std::string& title) {
    xcb_icccm_set_wm_name(Conn, id, XCB_ATOM_STRING, 8, title.size(), title.data());
    xcb_ewmh_set_wm_name(&Ewmh, id, title.size(), title.data());
    // WM_CLASS: instance and class, each ending in a NUL.
    std::string wm_class = Title + '\0' + Title + '\0';
    if (!Title.empty()) wm_class[Title.size() + 1] = static_cast<char>(std::toupper(Title[0]));
    xcb_icccm_set_wm_class(Conn, id, wm_class.size(), wm_class.data());
    xcb_ewmh_set_wm_pid(&Ewmh, id, static_cast<uint32_t>(getpid()));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    xcb_icccm_set_wm_client_machine(Conn, id, XCB_ATOM_STRING, 8, std::strlen(host), host);
    if (!IconProperty.empty())
        xcb_ewmh_set_wm_icon(&Ewmh, XCB_PROP_MODE_REPLACE, id, IconProperty.size(),
                             IconProperty.data());
    xcb_atom_t protocols[] = {Atoms.WM_DELETE_WINDOW, Ewmh._NET_WM_PING};
    xcb_icccm_set_wm_protocols(Conn, id, Atoms.WM_PROTOCOLS, 2, protocols);
    if (Leader != 0)
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atoms.WM_CLIENT_LEADER,
                            XCB_ATOM_WINDOW, 32, 1, &Leader);
    xcb_atom_t normal = Ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    xcb_ewmh_set_wm_window_type(&Ewmh, id, 1, &normal);
}

// The task-bar entry: a window the window manager lists and nobody sees. It has no frame,
// an empty shape (nothing drawn, no input) and takes no focus; its title and icon are the
// program's.
void X11Backend::SetApplication(const std::string& title, const std::vector<uint32_t>& icon) {
    Title = title;
    IconProperty = {32, 32};
    IconProperty.insert(IconProperty.end(), icon.begin(), icon.end());

    Leader = xcb_generate_id(Conn);
    const uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, Leader, Screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, XCB_CW_EVENT_MASK,
                      values);
    SetCommonProperties(Leader, title);
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 0);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_wm_hints_set_window_group(&hints, Leader);
    xcb_icccm_set_wm_hints(Conn, Leader, &hints);
    const uint32_t motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Leader, Atoms._MOTIF_WM_HINTS,
                        Atoms._MOTIF_WM_HINTS, 32, 5, motif);
    xcb_atom_t state = Ewmh._NET_WM_STATE_SKIP_PAGER;
    xcb_ewmh_set_wm_state(&Ewmh, Leader, 1, &state);
    for (xcb_shape_sk_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(Conn, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, Leader, 0, 0,
                             0, nullptr);
    xcb_map_window(Conn, Leader);
}

WindowHandle X11Backend::CreateWindow(const WindowParams& params) {
    const xcb_window_t id = xcb_generate_id(Conn);
    Window& w = Windows[id];
    w.Params = params;
    w.Outer = params.Position;
    w.StayOnTop = params.StayOnTop;

    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    if (params.Enabled) events |= XCB_EVENT_MASK_POINTER_MOTION;
    const uint32_t values[] = {params.Background, events};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, id, Screen->root, params.Position.X,
                      params.Position.Y, std::max(params.ClientWidth, 1),
                      std::max(params.ClientHeight, 1), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      Screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    SetCommonProperties(id, params.Title);

    // A disabled window never takes the focus.
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, params.Enabled ? 1 : 0);
    xcb_icccm_wm_hints_set_normal(&hints);
    if (Leader != 0) xcb_icccm_wm_hints_set_window_group(&hints, Leader);
    xcb_icccm_set_wm_hints(Conn, id, &hints);

    // Placed exactly where we say: the outer corner, as north-west gravity means.
    xcb_size_hints_t size{};
    xcb_icccm_size_hints_set_position(&size, 1, params.Position.X, params.Position.Y);
    xcb_icccm_size_hints_set_win_gravity(&size, XCB_GRAVITY_NORTH_WEST);
    // NOTE: window managers offer maximising only to a window they may resize, so the board
    // gets a minimum size and no maximum; a frameless ring has a fixed size.
    xcb_icccm_size_hints_set_min_size(&size, params.ClientWidth, params.ClientHeight);
    if (!params.Framed)
        xcb_icccm_size_hints_set_max_size(&size, params.ClientWidth, params.ClientHeight);
    xcb_icccm_set_wm_normal_hints(Conn, id, &size);

    if (!params.Framed) {
        const uint32_t motif[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atoms._MOTIF_WM_HINTS,
                            Atoms._MOTIF_WM_HINTS, 32, 5, motif);
    }
    if (params.Opacity != 255) {
        const uint32_t opacity = params.Opacity * 0x01010101u;
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atoms._NET_WM_WINDOW_OPACITY,
                            XCB_ATOM_CARDINAL, 32, 1, &opacity);
    }
    WriteWmState(id, w);
    return id;
}

// The window states a window asks for when it is mapped; the window manager drops the
// property when a window is withdrawn, so it is written before every map.
void X11Backend::WriteWmState(xcb_window_t id, const Window& w) {
    std::vector<xcb_atom_t> state{Ewmh._NET_WM_STATE_SKIP_TASKBAR, Ewmh._NET_WM_STATE_SKIP_PAGER};
    if (w.StayOnTop) state.push_back(Ewmh._NET_WM_STATE_ABOVE);
    xcb_ewmh_set_wm_state(&Ewmh, id, state.size(), state.data());
}

void X11Backend::DestroyWindow(WindowHandle window) {
    if (Windows.erase(window) == 0) return;
    xcb_destroy_window(Conn, window);
}

// NOTE: the frame's size is only known once the window manager has said it; for a window
// not yet mapped we ask with _NET_REQUEST_FRAME_EXTENTS and wait a bounded time.
FrameExtents X11Backend::Frame(WindowHandle window) {
    Window& w = Windows.at(window);
    if (!w.Params.Framed || !HaveWm) return {};
    if (w.FrameKnown) return w.Extents;
    w.FrameKnown = true;
    if (WmRequestsFrame) {
        xcb_ewmh_request_frame_extents(&Ewmh, ScreenNumber, window);
        xcb_flush(Conn);
        WaitFor(
            [&](const xcb_generic_event_t* ev) {
                if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                return p->window == window && p->atom == Ewmh._NET_FRAME_EXTENTS;
            },
            std::chrono::milliseconds(1000));
    }
    xcb_ewmh_get_extents_reply_t ext;
    if (xcb_ewmh_get_frame_extents_reply(&Ewmh, xcb_ewmh_get_frame_extents(&Ewmh, window), &ext,
                                         nullptr))
        w.Extents = {static_cast<int32_t>(ext.left), static_cast<int32_t>(ext.right),
                     static_cast<int32_t>(ext.top), static_cast<int32_t>(ext.bottom)};
    return w.Extents;
}

bool X11Backend::WaitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            if (match(ev)) {
                std::free(ev);
                return true;
            }
            Stashed.push_back(ev);
        }
        CheckConnection();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{xcb_get_file_descriptor(Conn), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
}

void X11Backend::SetPicture(WindowHandle window, const Image& picture, const Region& visible) {
    Window& w = Windows.at(window);
    // The picture becomes the window's background, so the server repaints it unasked.
    const xcb_pixmap_t pixmap = xcb_generate_id(Conn);
    xcb_create_pixmap(Conn, Screen->root_depth, pixmap, window, std::max(picture.Width, 1),
                      std::max(picture.Height, 1));
    const xcb_gcontext_t gc = xcb_generate_id(Conn);
    xcb_create_gc(Conn, gc, pixmap, 0, nullptr);
    // A request has a size limit; send the picture in bands of rows that fit.
    const uint32_t max_bytes = xcb_get_maximum_request_length(Conn) * 4 - 64;
    const int32_t row_bytes = picture.Width * 4;
    const int32_t rows_per_band =
        std::max<int32_t>(1, static_cast<int32_t>(max_bytes / std::max(row_bytes, 1)));
    for (int32_t y = 0; y < picture.Height; y += rows_per_band) {
        const int32_t rows = std::min(rows_per_band, picture.Height - y);
        xcb_put_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, picture.Width, rows, 0, y, 0,
                      Screen->root_depth, row_bytes * rows,
                      reinterpret_cast<const uint8_t*>(picture.Pixels.data() +
                                                       static_cast<size_t>(y) * picture.Width));
    }
    xcb_free_gc(Conn, gc);
    xcb_change_window_attributes(Conn, window, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_free_pixmap(Conn, pixmap);
    xcb_clear_area(Conn, 0, window, 0, 0, 0, 0);

    w.Shape.clear();
    const bool whole =
        visible.Rects.size() == 1 && visible.Rects[0] == TRect{0, 0, picture.Width, picture.Height};
    if (!whole) {
        for (const TRect& r : visible.Rects)
            w.Shape.push_back({static_cast<int16_t>(r.Left), static_cast<int16_t>(r.Top),
                               static_cast<uint16_t>(r.Width), static_cast<uint16_t>(r.Height)});
        ApplyShape(window, w);
    }
}

// NOTE: the input region is the bounding region intersected with the input one; both are
// set, so that what is not drawn never takes the mouse.
void X11Backend::ApplyShape(xcb_window_t id, const Window& w) {
    if (w.Shape.empty() && w.Params.Framed) return;
    for (xcb_shape_sk_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(Conn, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
                             w.Shape.size(), w.Shape.data());
}

void X11Backend::Show(WindowHandle window) {
    Window& w = Windows.at(window);
    if (w.Mapped) return;
    w.Mapped = true;
    if (w.Iconic) {
        // Mapping an iconified window gives it back its frame and state; its place is asked
        // for again, since a window manager may place it anew.
        w.Iconic = false;
        xcb_map_window(Conn, window);
        Move(window, w.Outer);
        return;
    }
    WriteWmState(window, w);
    const int32_t xy[] = {w.Outer.X, w.Outer.Y};
    xcb_configure_window(Conn, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
    xcb_map_window(Conn, window);
}

void X11Backend::Hide(WindowHandle window) {
    Window& w = Windows.at(window);
    if (!w.Mapped) return;
    w.Mapped = false;
    xcb_unmap_window(Conn, window);
    // ICCCM: a synthetic UnmapNotify to the root withdraws the window for good.
    xcb_unmap_notify_event_t ev{};
    ev.response_type = XCB_UNMAP_NOTIFY;
    ev.event = Screen->root;
    ev.window = window;
    xcb_send_event(Conn, 0, Screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// ICCCM: a client asks for iconic state with WM_CHANGE_STATE to the root; without a window
// manager, unmapping is all there is.
void X11Backend::Iconify(WindowHandle window) {
    Window& w = Windows.at(window);
    if (!w.Mapped) return;
    w.Mapped = false;
    if (!HaveWm) {
        xcb_unmap_window(Conn, window);
        return;
    }
    w.Iconic = true;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = Atoms.WM_CHANGE_STATE;
    ev.data.data32[0] = kIconicState;
    xcb_send_event(Conn, 0, Screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// The corner asked for is the outer one: with north-west gravity the window manager puts
// its frame there.
void X11Backend::Move(WindowHandle window, TPoint outer) {
    Window& w = Windows.at(window);
    w.Outer = outer;
    w.PendingMove = outer;
    const int32_t xy[] = {outer.X, outer.Y};
    xcb_configure_window(Conn, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
}

void X11Backend::SetStayOnTop(WindowHandle window, bool on) {
    Window& w = Windows.at(window);
    if (w.StayOnTop == on) return;
    w.StayOnTop = on;
    if (!w.Mapped || !HaveWm) {
        WriteWmState(window, w);
        if (on && !HaveWm) RaiseOne(window);
        return;
    }
    xcb_ewmh_request_change_wm_state(
        &Ewmh, ScreenNumber, window, on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
        Ewmh._NET_WM_STATE_ABOVE, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
}

void X11Backend::RaiseOne(xcb_window_t id) {
    if (HaveWm) {
        xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, id, 0, XCB_STACK_MODE_ABOVE);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(Conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
}

// With no window manager there is no stay-on-top layer: when another client maps or
// restacks a window, our stay-on-top windows are raised over it, keeping their order.
void X11Backend::KeepAboveOnTop() {
    std::vector<WindowHandle> above;
    for (WindowHandle w : Stacking())
        if (Windows.at(w).StayOnTop) above.push_back(w);
    Raise(above);
}

void X11Backend::Raise(const std::vector<WindowHandle>& top_down) {
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
        if (Windows.count(*it) && Windows.at(*it).Mapped) RaiseOne(*it);
}

std::vector<WindowHandle> X11Backend::Stacking() {
    std::vector<xcb_window_t> bottom_up;
    if (HaveWm) {
        xcb_ewmh_get_windows_reply_t list;
        if (xcb_ewmh_get_client_list_stacking_reply(
                &Ewmh, xcb_ewmh_get_client_list_stacking(&Ewmh, ScreenNumber), &list, nullptr)) {
            bottom_up.assign(list.windows, list.windows + list.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&list);
        }
    } else {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, Screen->root), nullptr));
        if (tree) {
            xcb_window_t* children = xcb_query_tree_children(tree.get());
            bottom_up.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    std::vector<WindowHandle> top_down;
    for (auto it = bottom_up.rbegin(); it != bottom_up.rend(); ++it)
        if (auto w = Windows.find(*it); w != Windows.end() && w->second.Mapped)
            top_down.push_back(*it);
    return top_down;
}

void X11Backend::Activate(WindowHandle window) {
    if (!Windows.count(window) || !Windows.at(window).Mapped) return;
    if (HaveWm)
        xcb_ewmh_request_change_active_window(&Ewmh, ScreenNumber, window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL, LastTime,
                                              ActiveWindow);
    else
        xcb_set_input_focus(Conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
}

TPoint X11Backend::CursorPos() {
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(Conn, xcb_query_pointer(Conn, Screen->root), nullptr));
    CheckConnection();
    return r ? TPoint{r->root_x, r->root_y} : TPoint{};
}

void X11Backend::UpdateActive() {
    xcb_window_t active = 0;
    if (!xcb_ewmh_get_active_window_reply(&Ewmh, xcb_ewmh_get_active_window(&Ewmh, ScreenNumber),
                                          &active, nullptr))
        return;
    ActiveWindow = active;
    // Nothing active at all (the desktop was clicked) leaves us as we were. Each of our
    // windows that becomes active is told; another program's only once.
    if (active == 0) return;
    const bool ours = IsOurs(active);
    if (!ours && !ProgramActive) return;
    ProgramActive = ours;
    Event e;
    e.Type = EventType::ActiveChanged;
    e.Active = ours;
    e.Window = ours ? active : 0;
    Ready.push_back(e);
}

xcb_generic_event_t* X11Backend::NextReceived() {
    if (Stashed.empty()) return xcb_poll_for_queued_event(Conn);
    xcb_generic_event_t* ev = Stashed.front();
    Stashed.pop_front();
    return ev;
}

// Keeps only the last of a burst of queued moves over the same window; a move is never
// taken past another event.
void X11Backend::CompressMotion(xcb_motion_notify_event_t*& motion) {
    while (true) {
        xcb_generic_event_t* next = NextReceived();
        if (next == nullptr) return;
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(next);
        if ((next->response_type & 0x7F) == XCB_MOTION_NOTIFY && m->event == motion->event) {
            std::free(motion);
            motion = m;
        } else {
            Stashed.push_front(next);
            return;
        }
    }
}

void X11Backend::Translate(xcb_generic_event_t* ev) {
    const uint8_t type = ev->response_type & 0x7F;
    Event e;
    switch (type) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
            if (!Windows.count(b->event) || b->detail < 1 || b->detail > 3) return;
            LastTime = b->time;
            e.Type = type == XCB_BUTTON_PRESS ? EventType::ButtonPress : EventType::ButtonRelease;
            e.Window = b->event;
            e.Button = b->detail == 1 ? mbLeft : b->detail == 2 ? mbMiddle : mbRight;
            e.Local = {b->event_x, b->event_y};
            e.Root = {b->root_x, b->root_y};
            for (const auto& [mask, flag] :
                 {std::pair{XCB_MOD_MASK_SHIFT, ssShift}, std::pair{XCB_MOD_MASK_CONTROL, ssCtrl},
                  std::pair{XCB_MOD_MASK_1, ssAlt}})
                if (b->state & mask) e.Shift |= flag;
            for (const auto& [mask, flag] :
                 {std::pair{XCB_BUTTON_MASK_1, ssLeft}, std::pair{XCB_BUTTON_MASK_2, ssMiddle},
                  std::pair{XCB_BUTTON_MASK_3, ssRight}})
                if (b->state & mask) e.Shift |= flag;
            Ready.push_back(e);
            return;
        }
        case XCB_MOTION_NOTIFY: {
            auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
            if (!Windows.count(m->event)) return;
            LastTime = m->time;
            e.Type = EventType::Motion;
            e.Window = m->event;
            e.Local = {m->event_x, m->event_y};
            e.Root = {m->root_x, m->root_y};
            Ready.push_back(e);
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (c->window != c->event) {
                // A configure of another top-level window under no window manager: someone
                // may have covered our stay-on-top windows.
                if (!HaveWm && c->event == Screen->root && !IsOurs(c->window)) KeepAboveOnTop();
                return;
            }
            auto it = Windows.find(c->window);
            if (it == Windows.end()) return;
            Window& w = it->second;
            // NOTE: once reparented, a real ConfigureNotify is relative to the frame; the
            // window manager's synthetic one gives the client's place on the root.
            const bool synthetic = (ev->response_type & 0x80) != 0;
            if (w.Reparented && !synthetic) return;
            const TPoint outer{c->x - w.Extents.Left, c->y - w.Extents.Top};
            if (w.PendingMove) {
                if (outer != *w.PendingMove) return;  // an older move catching up
                w.PendingMove.reset();
            }
            w.Outer = outer;
            e.Type = EventType::Configured;
            e.Window = c->window;
            e.Position = outer;
            Ready.push_back(e);
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            if (auto it = Windows.find(r->window); it != Windows.end())
                it->second.Reparented = r->parent != Screen->root;
            return;
        }
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (m->event == Screen->root && !HaveWm && !IsOurs(m->window)) {
                KeepAboveOnTop();
                return;
            }
            // HACK: some window managers drop a shape set before the window was mapped; set
            // it again now that it is.
            if (auto it = Windows.find(m->window); it != Windows.end() && m->event == m->window)
                ApplyShape(m->window, it->second);
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            LastTime = p->time;
            if (p->window == Screen->root) {
                if (p->atom == Ewmh._NET_ACTIVE_WINDOW) {
                    UpdateActive();
                } else if (p->atom == Ewmh._NET_CLIENT_LIST_STACKING) {
                    e.Type = EventType::StackingChanged;
                    Ready.push_back(e);
                }
            } else if (p->window == Leader && p->atom == Atoms.WM_STATE) {
                // The task-bar entry was minimised or restored.
                Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                    Conn, xcb_get_property(Conn, 0, Leader, Atoms.WM_STATE, Atoms.WM_STATE, 0, 1),
                    nullptr));
                if (r && xcb_get_property_value_length(r.get()) >= 4) {
                    const uint32_t state = *static_cast<uint32_t*>(xcb_get_property_value(r.get()));
                    if (state == kIconicState)
                        e.Type = EventType::AppMinimize;
                    else if (state == kNormalState)
                        e.Type = EventType::AppRestore;
                    else
                        return;
                    Ready.push_back(e);
                }
            } else if (auto it = Windows.find(p->window);
                       it != Windows.end() && p->atom == Ewmh._NET_FRAME_EXTENTS) {
                it->second.FrameKnown = false;
            }
            return;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
            if (m->type != Atoms.WM_PROTOCOLS || !IsOurs(m->window)) return;
            const xcb_atom_t protocol = m->data.data32[0];
            if (protocol == Ewmh._NET_WM_PING) {
                // The window manager asks whether we are alive: answer through the root.
                xcb_client_message_event_t reply = *m;
                reply.window = Screen->root;
                xcb_send_event(
                    Conn, 0, Screen->root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                    reinterpret_cast<const char*>(&reply));
            } else if (protocol == Atoms.WM_DELETE_WINDOW) {
                e.Type = m->window == Leader ? EventType::AppClose : EventType::CloseRequest;
                e.Window = m->window;
                Ready.push_back(e);
            }
            return;
        }
        default:
            return;  // errors of requests on windows already gone, and events we ignore
    }
}

Event X11Backend::WaitEvent() {
    Event event;
    while (!PollQueuedEvent(event)) {
        if (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            Stashed.push_back(ev);
            continue;
        }
        CheckConnection();
        xcb_flush(Conn);
        pollfd fds[2] = {{xcb_get_file_descriptor(Conn), POLLIN, 0}, {SignalRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            throw WindowSystemError("cannot wait for the X server");
        if (fds[1].revents & POLLIN) {
            char buf[16];
            while (read(SignalRead, buf, sizeof buf) > 0) {
            }
            event = {};
            event.Type = EventType::SessionEnd;
            return event;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) CheckConnection();
    }
    return event;
}

bool X11Backend::PollQueuedEvent(Event& event) {
    while (Ready.empty()) {
        xcb_generic_event_t* ev = NextReceived();
        if (ev == nullptr) {
            CheckConnection();
            return false;
        }
        if ((ev->response_type & 0x7F) == XCB_MOTION_NOTIFY) {
            auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
            CompressMotion(m);
            ev = reinterpret_cast<xcb_generic_event_t*>(m);
        }
        Translate(ev);
        std::free(ev);
    }
    event = Ready.front();
    Ready.pop_front();
    return true;
}

}  // namespace

std::unique_ptr<Backend> Connect(const char* display_name) {
    const char* env = display_name ? display_name : std::getenv("DISPLAY");
    const std::string name = env && *env ? env : "(unset)";
    if (!env || !*env) throw WindowSystemError("no display: DISPLAY is not set");
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(display_name, &screen);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        throw WindowSystemError("cannot open display " + name);
    }
    try {
        return std::make_unique<X11Backend>(conn, screen, name);
    } catch (...) {
        // The backend owns the connection only once it is whole.
        xcb_disconnect(conn);
        throw;
    }
}

}  // namespace ui::x11
