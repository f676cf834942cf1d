// Buggy and busy window managers, and busy clients: a manager that never answers a move, a
// burst of activations and of stacking-list changes, and a client that configures its
// window as fast as it can with no manager at all.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

xcb_atom_t InternOn(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : XCB_NONE;
}

// A window manager of the test's own, in a thread of its own: it does not reparent, maps
// what asks to be mapped, answers every frame-extents request with no frame, restacks as
// asked and lists the stacking (it keeps no layers: the program's raises keep the rings up),
// keeps each window's _NET_WM_STATE as asked, focuses what is activated, and treats a
// ConfigureRequest as told: it honours it, ignores it, or configures the window where it
// already is, which makes the server say nothing (ICCCM asks for a synthetic
// ConfigureNotify then, which this one leaves out). It says it keeps a stay-on-top layer, so
// that the rings are managed and their moves come to it, and it may leave
// _NET_REQUEST_FRAME_EXTENTS out of what it says it supports, or both that and
// _NET_RESTACK_WINDOW, as awesome does: then the rings are the program's to stack. It keeps
// each window's states itself, as a manager does, from the property the client wrote before
// the map. It minimises a window that asks (WM_CHANGE_STATE), unmapped with WM_STATE Iconic,
// focusing nothing if it was focused, and a map or an activation restores it; it may be told
// to forget a window's states when it minimises it as well as when it is withdrawn, and to
// flag windows as demanding attention on its own. It may keep no stay-on-top layer and stack
// all its windows over any unmanaged one that is raised, as afterstep does; then it maps a
// transient over every window, as over the one it is for.
class TestManager {
  public:
    enum class Moves { Honour, Ignore, KeepSilently };
    // When it flags a window as demanding attention: never; every mapped window but the one
    // it focuses, at each focus change; and so, and again each time the flag is taken off.
    enum class Attention { Never, OnFocus, Always };

    TestManager(const std::string& display, bool lists_frame_request, bool restacks = true,
                bool layer = true) {
        xcb_screen_t* screen = nullptr;
        int number = 0;
        Conn = xcb_connect(display.c_str(), &number);
        if (xcb_connection_has_error(Conn)) Fail("the test manager cannot connect");
        screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
        Root = screen->root;
        const uint32_t events =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (Reply<xcb_generic_error_t> e(xcb_request_check(
                Conn,
                xcb_change_window_attributes_checked(Conn, Root, XCB_CW_EVENT_MASK, &events)));
            e)
            Fail("another window manager runs");
        const xcb_window_t check = xcb_generate_id(Conn);
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, check, Root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t supporting = InternOn(Conn, "_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, check, supporting, XCB_ATOM_WINDOW, 32, 1,
                            &check);
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, check, InternOn(Conn, "_NET_WM_NAME"),
                            InternOn(Conn, "UTF8_STRING"), 8, 6, "BusyWm");
        std::vector<xcb_atom_t> supported;
        for (const char* name : {"_NET_WM_STATE", "_NET_FRAME_EXTENTS", "_NET_CLIENT_LIST_STACKING",
                                 "_NET_ACTIVE_WINDOW"})
            supported.push_back(InternOn(Conn, name));
        if (layer) supported.push_back(InternOn(Conn, "_NET_WM_STATE_ABOVE"));
        StacksOverUnmanaged = !layer;
        if (restacks) supported.push_back(InternOn(Conn, "_NET_RESTACK_WINDOW"));
        if (lists_frame_request) supported.push_back(InternOn(Conn, "_NET_REQUEST_FRAME_EXTENTS"));
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, InternOn(Conn, "_NET_SUPPORTED"),
                            XCB_ATOM_ATOM, 32, supported.size(), supported.data());
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, supporting, XCB_ATOM_WINDOW, 32, 1,
                            &check);
        RequestExtents = InternOn(Conn, "_NET_REQUEST_FRAME_EXTENTS");
        Restack = InternOn(Conn, "_NET_RESTACK_WINDOW");
        StackingList = InternOn(Conn, "_NET_CLIENT_LIST_STACKING");
        Extents = InternOn(Conn, "_NET_FRAME_EXTENTS");
        State = InternOn(Conn, "_NET_WM_STATE");
        ActiveWindow = InternOn(Conn, "_NET_ACTIVE_WINDOW");
        Retile = InternOn(Conn, "_TEST_RETILE");
        ClientList = InternOn(Conn, "_NET_CLIENT_LIST");
        ChangeWmState = InternOn(Conn, "WM_CHANGE_STATE");
        WmState = InternOn(Conn, "WM_STATE");
        DemandsAttention = InternOn(Conn, "_NET_WM_STATE_DEMANDS_ATTENTION");
        if (pipe(Stop) != 0) Fail("no pipe");
        Thread = std::thread([this] { Run(); });
    }
    ~TestManager() {
        const char stop = 's';
        (void)!write(Stop[1], &stop, 1);
        Thread.join();
        close(Stop[0]);
        close(Stop[1]);
        xcb_disconnect(Conn);
    }
    TestManager(const TestManager&) = delete;
    TestManager& operator=(const TestManager&) = delete;

    // How it frames what it maps: not at all; a window that asks for a frame, in one with a
    // border and a title bar that no property says, as pekwm, lwm and 9wm do; or every
    // window, whatever its _MOTIF_WM_HINTS ask, as fvwm3's defaults do; or a window that asks
    // to stay on top, in a bare frame it never shows, as a tab behind another. Set before the
    // program starts.
    enum class Framing { None, SilentlyAsked, Every, HidingFrameless };
    static constexpr int kFrameBorder = 2, kTitle = 20;
    void SetFraming(Framing framing) { Frames = framing; }
    // As a tiler: a window that asks for a frame goes to r (outer corner and client size)
    // once mapped. Set before the program starts.
    void TileAt(Rect r) { Tile = r; }
    // Lays them out again at r, as a tiler does when another window comes or goes: told
    // through the server, so that the manager's own thread does it.
    void TileAgain(Rect r) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = Root;
        m.type = Retile;
        m.data.data32[0] = static_cast<uint32_t>(r.X);
        m.data.data32[1] = static_cast<uint32_t>(r.Y);
        m.data.data32[2] = static_cast<uint32_t>(r.W);
        m.data.data32[3] = static_cast<uint32_t>(r.H);
        char bytes[32] = {};
        std::memcpy(bytes, &m, sizeof m);
        xcb_send_event(Conn, 0, Root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, bytes);
        xcb_flush(Conn);
    }

    void SetMoves(Moves moves) { Mode = moves; }
    // It takes no client's restack, by request or configure, and maps each window on top: it
    // says it keeps a stay-on-top layer, and keeps none. Set before the program starts.
    void IgnoreRestacks() { IgnoresRestacks = true; }
    // It takes no window on that asks to start minimised (WM_HINTS' initial state Iconic).
    void IgnoreIconicWindows() { IgnoresIconic = true; }
    // A window it minimises loses its states, as a withdrawn one does.
    void DropStatesOnMinimize() { DropsOnMinimize = true; }
    void SetAttention(Attention attention) { Flags = attention; }
    // Adds a state to a window on its own, as its window menu does at the user's asking.
    void AddState(xcb_window_t w, const char* state) {
        ChangeState(w, 1, {InternOn(Conn, state), 0});
        xcb_flush(Conn);
    }
    // How often a client asked it to take the attention flag off a window.
    int AttentionDropsAsked() const { return DropsAsked; }
    // Honoured moves keep a window's left edge at most there, as a manager keeps windows on
    // a monitor; INT32_MAX: anywhere.
    void SetMostLeft(int32_t x) { MostLeft = x; }
    // Focuses the window and says it is the active one, as a manager does for a click or an
    // activation; 0: as mutter and KWin do when a Wayland window, which no X client sees,
    // takes the focus (flushed; xcb lets any thread send).
    void Focus(xcb_window_t w) {
        Focused = w;
        xcb_set_input_focus(Conn, XCB_INPUT_FOCUS_POINTER_ROOT, w != 0 ? w : XCB_NONE,
                            XCB_CURRENT_TIME);
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, ActiveWindow, XCB_ATOM_WINDOW, 32, 1,
                            &w);
        if (Flags != Attention::Never) {
            const std::lock_guard<std::mutex> lock(MappedLock);
            for (xcb_window_t other : Mapped)
                if (other != w) ChangeState(other, 1, {DemandsAttention, 0});
        }
        xcb_flush(Conn);
    }
    // Stacks a window it manages right above another, as awesome stacks each of its windows
    // on the one below it in its own order (flushed).
    void StackAbove(xcb_window_t w, xcb_window_t sibling) {
        const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(Conn, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        xcb_flush(Conn);
    }

  private:
    void Run() {
        while (true) {
            // Round trips read events into xcb's queue too: it is emptied before any wait.
            bool any = false;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
                Handle(ev);
                std::free(ev);
                any = true;
            }
            if (any) {
                PublishStacking();
                continue;
            }
            xcb_flush(Conn);
            // A flush may read what the server sent meanwhile, which no poll() would wake for.
            if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(Conn)) {
                Handle(ev);
                std::free(ev);
                PublishStacking();
                continue;
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(Conn), POLLIN, 0}, {Stop[0], POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents != 0 || xcb_connection_has_error(Conn)) return;
        }
    }

    // _NET_CLIENT_LIST_STACKING: the windows it mapped, bottom up, as the server stacks them;
    // and _NET_CLIENT_LIST, in the order it mapped them.
    void PublishStacking() {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, Root), nullptr));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        std::vector<xcb_window_t> managed;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            for (xcb_window_t w : Mapped)
                if (TopOf(w) == children[i]) managed.push_back(w);
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, StackingList, XCB_ATOM_WINDOW, 32,
                            managed.size(), managed.data());
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, ClientList, XCB_ATOM_WINDOW, 32,
                            Mapped.size(), Mapped.data());
    }

    void Handle(const xcb_generic_event_t* ev) {
        switch (ev->response_type & 0x7F) {
            case XCB_MAP_REQUEST: {
                const xcb_window_t w = reinterpret_cast<const xcb_map_request_event_t*>(ev)->window;
                if (IgnoresIconic && StartsIconic(w)) break;
                // Taken on (not restored): its states are what the client wrote before the map.
                if (Minimized.erase(w) == 0 || DropsOnMinimize) {
                    const std::lock_guard<std::mutex> lock(StateLock);
                    States[w] = ReadState(w);
                }
                const bool asks = AsksForFrame(w);
                if (FrameOf.count(w) == 0) {
                    if (Frames == Framing::Every || (Frames == Framing::SilentlyAsked && asks))
                        MakeFrame(w, true);
                    if (Frames == Framing::HidingFrameless && AsksToStayOnTop(w))
                        MakeFrame(w, false);
                }
                xcb_map_window(Conn, w);
                if (IgnoresRestacks) {
                    const uint32_t above = XCB_STACK_MODE_ABOVE;
                    xcb_configure_window(Conn, TopOf(w), XCB_CONFIG_WINDOW_STACK_MODE, &above);
                }
                SetWmState(w, 1);
                {
                    const std::lock_guard<std::mutex> lock(MappedLock);
                    if (std::find(Mapped.begin(), Mapped.end(), w) == Mapped.end())
                        Mapped.push_back(w);
                }
                if (Tile && asks) PutAt(w, *Tile);
                if (StacksOverUnmanaged && TransientFor(w) != 0) {
                    const uint32_t above = XCB_STACK_MODE_ABOVE;
                    xcb_configure_window(Conn, TopOf(w), XCB_CONFIG_WINDOW_STACK_MODE, &above);
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                // An unmanaged window raised: every window it manages goes over it, in the
                // order it took them on.
                auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
                if (!StacksOverUnmanaged || c->event != Root || !c->override_redirect) break;
                const std::lock_guard<std::mutex> lock(MappedLock);
                for (xcb_window_t w : Mapped) {
                    const uint32_t above = XCB_STACK_MODE_ABOVE;
                    xcb_configure_window(Conn, TopOf(w), XCB_CONFIG_WINDOW_STACK_MODE, &above);
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                // A client withdraws its window (ICCCM: it unmaps it and sends a synthetic
                // UnmapNotify); EWMH: the manager deletes _NET_WM_STATE then. A framed one
                // goes back to the root where its frame was.
                const xcb_window_t w =
                    reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window;
                if (Minimized.count(w) != 0) break;
                if (const auto frame = FrameOf.find(w); frame != FrameOf.end()) {
                    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(
                        Conn, xcb_get_geometry(Conn, frame->second), nullptr));
                    xcb_reparent_window(Conn, w, Root, g ? g->x : 0, g ? g->y : 0);
                    xcb_destroy_window(Conn, frame->second);
                    FrameOf.erase(frame);
                }
                const std::lock_guard<std::mutex> lock(MappedLock);
                const auto it = std::find(Mapped.begin(), Mapped.end(), w);
                if (it == Mapped.end()) break;
                Mapped.erase(it);
                DropStates(w);
                xcb_delete_property(Conn, w, WmState);
                break;
            }
            case XCB_CONFIGURE_REQUEST:
                Configure(reinterpret_cast<const xcb_configure_request_event_t*>(ev));
                break;
            case XCB_CLIENT_MESSAGE: {
                auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                if (m->type == Retile) {
                    const Rect r{static_cast<int32_t>(m->data.data32[0]),
                                 static_cast<int32_t>(m->data.data32[1]),
                                 static_cast<int32_t>(m->data.data32[2]),
                                 static_cast<int32_t>(m->data.data32[3])};
                    for (xcb_window_t w : Mapped)
                        if (AsksForFrame(w)) PutAt(w, r);
                } else if (m->type == RequestExtents) {
                    const uint32_t none[4] = {0, 0, 0, 0};
                    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, m->window, Extents,
                                        XCB_ATOM_CARDINAL, 32, 4, none);
                } else if (m->type == ActiveWindow) {
                    // Activating a minimised window restores it first, as managers do.
                    if (Minimized.erase(m->window) != 0) {
                        xcb_map_window(Conn, m->window);
                        SetWmState(m->window, 1);
                    }
                    Focus(m->window);
                } else if (m->type == ChangeWmState && m->data.data32[0] == 3) {
                    Minimize(m->window);
                } else if (m->type == State) {
                    ChangeState(m->window, m->data.data32[0],
                                {m->data.data32[1], m->data.data32[2]});
                } else if (m->type == Restack && !IgnoresRestacks) {
                    const uint32_t sibling = TopOf(m->data.data32[1]), mode = m->data.data32[2];
                    const uint32_t values[] = {sibling, mode};
                    if (sibling != 0)
                        xcb_configure_window(
                            Conn, TopOf(m->window),
                            XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                    else
                        xcb_configure_window(Conn, TopOf(m->window), XCB_CONFIG_WINDOW_STACK_MODE,
                                             &values[1]);
                }
                break;
            }
            default:
                break;
        }
    }

    // The top-level window that stands for a client: its frame, if it has one.
    xcb_window_t TopOf(xcb_window_t w) const {
        const auto it = FrameOf.find(w);
        return it == FrameOf.end() ? w : it->second;
    }
    xcb_window_t TransientFor(xcb_window_t w) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    }
    // _MOTIF_WM_HINTS asks for no decorations: flags' bit 1, decorations 0.
    bool AsksForFrame(xcb_window_t w) {
        const xcb_atom_t motif = InternOn(Conn, "_MOTIF_WM_HINTS");
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, w, motif, XCB_ATOM_ANY, 0, 5), nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 12) return true;
        const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return (hints[0] & 2) == 0 || hints[2] != 0;
    }
    bool AsksToStayOnTop(xcb_window_t w) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, w, State, XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!r || r->format != 32) return false;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        const uint32_t above = InternOn(Conn, "_NET_WM_STATE_ABOVE");
        return std::find(v, v + xcb_get_property_value_length(r.get()) / 4, above) !=
               v + xcb_get_property_value_length(r.get()) / 4;
    }
    // The window goes into a frame at its place, under a title bar, inside a border (a
    // hidden one: bare); the frame takes the window's configure requests from the root.
    void MakeFrame(xcb_window_t w, bool shown) {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, w), nullptr));
        if (!g) return;
        const xcb_window_t frame = xcb_generate_id(Conn);
        const uint32_t values[] = {
            0x404040, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        const int title = shown ? kTitle : 0, border = shown ? kFrameBorder : 0;
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, frame, Root, g->x, g->y, g->width,
                          g->height + title, border, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_reparent_window(Conn, w, frame, 0, title);
        if (shown) xcb_map_window(Conn, frame);
        // What it answered to a frame request, before there was a frame, it takes back.
        xcb_delete_property(Conn, w, Extents);
        FrameOf[w] = frame;
    }
    // Outer corner and client size; the client is told its place, as ICCCM asks.
    void PutAt(xcb_window_t w, Rect r) {
        const auto it = FrameOf.find(w);
        if (it == FrameOf.end()) {
            const uint32_t v[] = {static_cast<uint32_t>(r.X), static_cast<uint32_t>(r.Y),
                                  static_cast<uint32_t>(r.W), static_cast<uint32_t>(r.H)};
            xcb_configure_window(Conn, w,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 v);
            return;
        }
        const uint32_t outer[] = {static_cast<uint32_t>(r.X), static_cast<uint32_t>(r.Y),
                                  static_cast<uint32_t>(r.W), static_cast<uint32_t>(r.H + kTitle)};
        xcb_configure_window(Conn, it->second,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             outer);
        const uint32_t size[] = {static_cast<uint32_t>(r.W), static_cast<uint32_t>(r.H)};
        xcb_configure_window(Conn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        TellPlace(w, r.X + kFrameBorder, r.Y + kFrameBorder + kTitle, r.W, r.H);
    }
    void TellPlace(xcb_window_t w, int32_t x, int32_t y, int32_t width, int32_t height) {
        xcb_configure_notify_event_t ev{};
        ev.response_type = XCB_CONFIGURE_NOTIFY;
        ev.event = ev.window = w;
        ev.x = static_cast<int16_t>(x);
        ev.y = static_cast<int16_t>(y);
        ev.width = static_cast<uint16_t>(width);
        ev.height = static_cast<uint16_t>(height);
        char bytes[32] = {};
        std::memcpy(bytes, &ev, sizeof ev);
        xcb_send_event(Conn, 0, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY, bytes);
    }

    bool StartsIconic(xcb_window_t w) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
            nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 12) return false;
        const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        return (hints[0] & 2) != 0 && hints[2] == 3;  // StateHint, IconicState
    }

    void Minimize(xcb_window_t w) {
        {
            const std::lock_guard<std::mutex> lock(MappedLock);
            if (std::find(Mapped.begin(), Mapped.end(), w) == Mapped.end()) return;
        }
        if (!Minimized.insert(w).second) return;
        xcb_unmap_window(Conn, w);
        SetWmState(w, 3);
        if (DropsOnMinimize) DropStates(w);
        // The focus goes with it: to nothing, here.
        if (Focused == w) Focus(0);
    }

    // ICCCM's WM_STATE: the state and no icon window.
    void SetWmState(xcb_window_t w, uint32_t state) {
        const uint32_t value[] = {state, 0};
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, WmState, WmState, 32, 2, value);
    }

    // EWMH's _NET_WM_STATE request: 0 removes, 1 adds, 2 toggles.
    // Called by the test's thread too (Focus): one change of a property at a time.
    void ChangeState(xcb_window_t w, uint32_t action, std::initializer_list<uint32_t> atoms) {
        const std::lock_guard<std::mutex> lock(StateLock);
        auto found = States.find(w);
        if (found == States.end()) found = States.emplace(w, ReadState(w)).first;
        std::vector<uint32_t>& held = found->second;
        const std::vector<uint32_t> before = held;
        bool dropped = false;
        for (uint32_t a : atoms) {
            if (a == 0) continue;
            const auto it = std::find(held.begin(), held.end(), a);
            const bool has = it != held.end();
            if (a == DemandsAttention && action == 0) {
                ++DropsAsked;
                dropped = has;
            }
            if (has && (action == 0 || action == 2)) held.erase(it);
            if (!has && (action == 1 || action == 2)) held.push_back(a);
        }
        // Written when it changes, as managers do: a state it holds already is not said again.
        if (held != before)
            xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, State, XCB_ATOM_ATOM, 32,
                                held.size(), held.data());
        // Set again, as the client sees once it has seen it taken off.
        if (dropped && Flags == Attention::Always) {
            held.push_back(DemandsAttention);
            xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, State, XCB_ATOM_ATOM, 32,
                                held.size(), held.data());
        }
    }

    // _NET_WM_STATE as the client wrote it, read when the manager takes a window on.
    std::vector<uint32_t> ReadState(xcb_window_t w) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, w, State, XCB_ATOM_ATOM, 0, 64), nullptr));
        std::vector<uint32_t> held;
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            held.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
        }
        return held;
    }
    // Forgets a window's states, and deletes the property that says them.
    void DropStates(xcb_window_t w) {
        const std::lock_guard<std::mutex> lock(StateLock);
        States.erase(w);
        xcb_delete_property(Conn, w, State);
    }

    // Only moves are mishandled: other changes (the harness's syncs resize a window) are
    // done as asked.
    void Configure(const xcb_configure_request_event_t* r) {
        const bool move = (r->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) != 0;
        const Moves mode = move ? Mode.load() : Moves::Honour;
        if (mode == Moves::Ignore) return;
        if (mode == Moves::KeepSilently) {
            Reply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, r->window), nullptr));
            if (!g) return;
            const int32_t xy[] = {g->x, g->y};
            xcb_configure_window(Conn, r->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
            return;
        }
        if (const auto it = FrameOf.find(r->window); it != FrameOf.end()) {
            ConfigureFramed(r, it->second);
            return;
        }
        std::vector<uint32_t> values;
        uint16_t mask = r->value_mask;
        if (IgnoresRestacks) mask &= ~(XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE);
        if (mask & XCB_CONFIG_WINDOW_X)
            values.push_back(static_cast<uint32_t>(std::min<int32_t>(r->x, MostLeft.load())));
        if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<uint32_t>(r->y));
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(r->width);
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(r->height);
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values.push_back(r->border_width);
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values.push_back(r->sibling);
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values.push_back(r->stack_mode);
        xcb_configure_window(Conn, r->window, mask, values.data());
    }

    // A framed window's move goes to its frame (north-west gravity: the frame's outer corner
    // where asked), its stacking too; its size to itself.
    void ConfigureFramed(const xcb_configure_request_event_t* r, xcb_window_t frame) {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, frame), nullptr));
        if (!g) return;
        std::vector<uint32_t> values;
        uint16_t mask = r->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y);
        if (mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<uint32_t>(r->x));
        if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<uint32_t>(r->y));
        if (r->value_mask & XCB_CONFIG_WINDOW_SIBLING) {
            mask |= XCB_CONFIG_WINDOW_SIBLING;
            values.push_back(TopOf(r->sibling));
        }
        if (r->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
            mask |= XCB_CONFIG_WINDOW_STACK_MODE;
            values.push_back(r->stack_mode);
        }
        if (mask != 0) xcb_configure_window(Conn, frame, mask, values.data());
        const int32_t x = (r->value_mask & XCB_CONFIG_WINDOW_X) ? r->x : g->x;
        const int32_t y = (r->value_mask & XCB_CONFIG_WINDOW_Y) ? r->y : g->y;
        Reply<xcb_get_geometry_reply_t> c(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, r->window), nullptr));
        if (!c) return;
        TellPlace(r->window, x + kFrameBorder, y + kFrameBorder + kTitle, c->width, c->height);
    }

    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t RequestExtents = 0, Extents = 0, Restack = 0, StackingList = 0, State = 0,
               ActiveWindow = 0, ChangeWmState = 0, WmState = 0, DemandsAttention = 0, Retile = 0,
               ClientList = 0;
    // Managed windows, in the order it took them on; Focus reads them from the test's thread,
    // and only this thread changes them.
    std::vector<xcb_window_t> Mapped;
    std::mutex MappedLock;
    // Each managed window's states as the manager keeps them: a client's writes to the
    // property of a window it manages change nothing here (EWMH has clients ask).
    std::map<xcb_window_t, std::vector<uint32_t>> States;
    std::mutex StateLock;
    std::atomic<xcb_window_t> Focused{0};
    std::set<xcb_window_t> Minimized;  // by the thread alone
    std::atomic<bool> DropsOnMinimize{false};
    std::atomic<Attention> Flags{Attention::Never};
    std::atomic<int> DropsAsked{0};
    std::atomic<Moves> Mode{Moves::Honour};
    std::atomic<int32_t> MostLeft{INT32_MAX};
    std::atomic<bool> IgnoresIconic{false};
    Framing Frames = Framing::None;
    bool StacksOverUnmanaged = false;
    bool IgnoresRestacks = false;
    std::map<xcb_window_t, xcb_window_t> FrameOf;  // client to frame
    std::optional<Rect> Tile;
    int Stop[2] = {-1, -1};
    std::thread Thread;
};

struct UnansweredCase {
    const char* Name;
    TestManager::Moves Moves;
    bool ListsFrameRequest;  // the program can ask it for a round trip; otherwise time tells
};

const UnansweredCase kUnansweredCases[] = {
    {"IgnoredWithARoundTrip", TestManager::Moves::Ignore, true},
    {"KeptSilentlyWithARoundTrip", TestManager::Moves::KeepSilently, true},
    {"IgnoredWithoutOne", TestManager::Moves::Ignore, false},
    {"KeptSilentlyWithoutOne", TestManager::Moves::KeepSilently, false},
};

class UnansweredMoveTest : public ProgramOnX, public ::testing::WithParamInterface<UnansweredCase> {
  protected:
    // The harness starts no manager (nor waits for one to activate the board): the test's
    // own runs before the program.
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    void BeforeProgram() override {
        manager = std::make_unique<TestManager>(desktop->Display(), GetParam().ListsFrameRequest);
    }
    void TearDown() override {
        ProgramOnX::TearDown();
        program.reset();
        manager.reset();
    }
    std::unique_ptr<TestManager> manager;
};

// The drag goes on through moves the manager leaves unanswered: the program answers its
// syncs again, the ring stays where the manager kept it, and once the manager answers again
// the ring follows the pointer; a new press drags it as before.
TEST_P(UnansweredMoveTest, FreezesNeitherTheSyncsNorTheDragRing) {
    const Corner d = At(drag);
    x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    manager->SetMoves(GetParam().Moves);
    x->MovePointer(d.X + kOnRingX + 30, d.Y + kOnRingY + 20);
    ASSERT_TRUE(Settled()) << "a move that got no answer holds the program's syncs";
    EXPECT_EQ(At(drag), d) << "the manager kept the ring where it was";

    manager->SetMoves(TestManager::Moves::Honour);
    x->MovePointer(d.X + kOnRingX + 40, d.Y + kOnRingY + 25);
    EXPECT_TRUE(SettledAt(drag, {d.X + 40, d.Y + 25}));
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + 40), 600 - (d.Y + 25)}));
    x->Release(3);
    ASSERT_TRUE(Settled());

    // Unanswered again, then a new press: that drag starts where the ring really is.
    manager->SetMoves(GetParam().Moves);
    x->MovePointer(d.X + 40 + kOnRingX, d.Y + 25 + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    x->MovePointer(d.X + 40 + kOnRingX - 15, d.Y + 25 + kOnRingY + 10);
    ASSERT_TRUE(Settled());
    x->Release(3);
    ASSERT_TRUE(Settled());
    manager->SetMoves(TestManager::Moves::Honour);
    const Corner now = At(drag);
    EXPECT_EQ(now, (Corner{d.X + 40, d.Y + 25}));
    RightDrag(-20, -30);
    EXPECT_TRUE(SettledAt(drag, {now.X - 20, now.Y - 30}));
    CloseBoardAndExpectStatus0();
}

INSTANTIATE_TEST_SUITE_P(Moves, UnansweredMoveTest, ::testing::ValuesIn(kUnansweredCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A manager that keeps the drag ring elsewhere than the drag asks (openbox keeps a window on
// its monitor): the mirror ring is the mirror of where the ring really is.
// The program under the tests' own manager, which lists the frame-extents request.
class OwnManagerTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    void BeforeProgram() override {
        manager = std::make_unique<TestManager>(desktop->Display(), true);
    }
    void TearDown() override {
        ProgramOnX::TearDown();
        program.reset();
        manager.reset();
    }
    // The rings, kept up another way than the manager's layer, are over the board and stay
    // so through three right drags, which move the drag ring exactly and the mirror ring
    // after it; the program said so in one line, and closing the board ends it.
    void ExpectRingsKeptOverTheBoardAndSaid(const std::string& said) {
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(StackedAs({board, mirror, fixed, drag})) << Seen({board, mirror, fixed, drag});
        for (const auto& [dx, dy] : {std::pair{20, 10}, {-15, 25}, {30, -5}}) {
            const Corner d = At(drag);
            RightDrag(dx, dy);
            EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + dx), 600 - (d.Y + dy)}));
        }
        EXPECT_TRUE(StackedAs({board, mirror, fixed, drag})) << Seen({board, mirror, fixed, drag});
        const std::string log = program->Proc().Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(said), std::string::npos) << log;
        CloseBoardAndExpectStatus0();
    }
    std::unique_ptr<TestManager> manager;
};

class ClampedMoveTest : public OwnManagerTest {};

TEST_F(ClampedMoveTest, TheMirrorRingIsTheMirrorOfWhereTheManagerKeepsTheDragRing) {
    const Corner d = At(drag);
    x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    manager->SetMostLeft(d.X + 10);
    x->MovePointer(d.X + kOnRingX + 30, d.Y + kOnRingY + 20);
    EXPECT_TRUE(SettledAt(drag, {d.X + 10, d.Y + 20}));
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + 10), 600 - (d.Y + 20)}));
    x->Release(3);
    ASSERT_TRUE(Settled());
}

// Managers that place the board themselves, frame it without saying so, or frame what asks
// for no frame: the drag ring is on the board once the manager has placed it (the fixture's
// start checks it), follows each place it gets until the user begins, and drags exactly.
struct PlacingCase {
    const char* Name;
    TestManager::Framing Framing;
    bool Tiles;  // the board is laid out at (0, 0), 900 x 700, once mapped
};

const PlacingCase kPlacingCases[] = {
    {"ATilerLaysTheBoardOut", TestManager::Framing::None, false},
    {"ATilerLaysItOutAtItsMap", TestManager::Framing::None, true},
    {"AFrameNoPropertySays", TestManager::Framing::SilentlyAsked, false},
    {"ATiledFrameNoPropertySays", TestManager::Framing::SilentlyAsked, true},
    {"TitleBarsOnEveryWindow", TestManager::Framing::Every, false},
    {"RingsKeptOutOfSight", TestManager::Framing::HidingFrameless, false},
};

class ManagerPlacesTest : public OwnManagerTest, public ::testing::WithParamInterface<PlacingCase> {
  protected:
    void BeforeProgram() override {
        OwnManagerTest::BeforeProgram();
        manager->SetFraming(GetParam().Framing);
        if (GetParam().Tiles) manager->TileAt({0, 0, 900, 700});
    }
};

TEST_P(ManagerPlacesTest, TheDragRingFollowsTheBoardUntilTheUserBeginsAndDragsExactly) {
    const bool framed = GetParam().Framing == TestManager::Framing::SilentlyAsked ||
                        GetParam().Framing == TestManager::Framing::Every;
    const int32_t frame = framed ? TestManager::kFrameBorder : 0;
    ASSERT_EQ(x->TopLevelOf(board) != board, framed);
    if (GetParam().Tiles) {
        EXPECT_EQ(At(board), (Corner{0, 0}));
    }
    // Laid out again before the user has begun: the drag ring follows.
    manager->TileAgain({200, 100, 800, 650});
    ASSERT_TRUE(SettledAt(board, {200, 100}));
    EXPECT_EQ(x->ClientRect(board).Y, 100 + (framed ? frame + TestManager::kTitle : 0));
    EXPECT_TRUE(SettledAt(drag, {324, 224}));
    // The rings show no frame: where a manager gives them one, they are taken from it.
    for (xcb_window_t ring : {drag, fixed, mirror}) EXPECT_EQ(x->TopLevelOf(ring), ring);
    for (const auto& [dx, dy] : {std::pair{10, 20}, {-30, 5}, {15, -25}}) {
        const Corner d = At(drag);
        RightDrag(dx, dy);
        EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + dx), 600 - (d.Y + dy)}));
    }
    // Once the user has begun, a new layout moves no ring.
    const Corner d = At(drag);
    manager->TileAgain({100, 50, 800, 650});
    ASSERT_TRUE(SettledAt(board, {100, 50}));
    EXPECT_EQ(At(drag), d);
    EXPECT_EQ(x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY), x->TopLevelOf(drag))
        << x->Title(x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY));
    // Still exact: the band is the board's where it is now, its left end at 105 excluded
    // (the drag ring moves only while the pointer is over it: in steps).
    for (int step = 0; At(drag).X > 136 && step < 20 && !HasFailure(); ++step) RightDrag(-30, 0);
    RightDrag(106 - At(drag).X, 0);
    x->MovePointer(106 + kOnRingX, d.Y + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    x->MovePointer(105 + kOnRingX, d.Y + kOnRingY);
    EXPECT_TRUE(SettledAt(drag, {106, d.Y}));
    x->Release(3);
    ASSERT_TRUE(Settled());
    CloseBoardAndExpectStatus0();
}

INSTANTIATE_TEST_SUITE_P(Managers, ManagerPlacesTest, ::testing::ValuesIn(kPlacingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Started minimised under a manager that never takes the task-bar entry on (it ignores a
// window that asks to start minimised): nothing could ever restore the program, so it says
// so in one line and shows itself.
class UntakenEntryTest : public OwnManagerTest {
  protected:
    // The entry is never shown: only the four windows are looked for.
    void SetUp() override {
        desktop = std::make_unique<Desktop>(DesktopOptions());
        x = std::make_unique<Client>(desktop->Display());
        manager = std::make_unique<TestManager>(desktop->Display(), true);
        manager->IgnoreIconicWindows();
        program = std::make_unique<Program>(desktop->Display(), desktop->Folder() + "/rings.log",
                                            std::vector<std::string>{},
                                            std::vector<std::string>{"--iconic"});
        mirror = x->Find("Form4");
        fixed = x->Find("Form3");
        drag = x->Find("Form2");
        board = x->Find("Form1");
    }
};

TEST_F(UntakenEntryTest, ShowsTheProgramWithOneLine) {
    EXPECT_TRUE(WaitUntil([&] { return AllViewable(true); }));
    const std::string log = program->Proc().Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("did not take the minimised task-bar entry on"), std::string::npos) << log;
}

// Under a Wayland compositor the program runs on XWayland, whose manager says that no window
// is active when a Wayland window (which no X client can see) takes the focus: another
// program is in front then. The drag and fixed rings leave the top layer, the mirror ring
// stays; the board activated again brings them back.
class UnseenWindowTest : public OwnManagerTest {
  protected:
    bool OnTop(bool drag_and_fixed) {
        return x->HasState(drag, "_NET_WM_STATE_ABOVE") == drag_and_fixed &&
               x->HasState(fixed, "_NET_WM_STATE_ABOVE") == drag_and_fixed &&
               x->HasState(mirror, "_NET_WM_STATE_ABOVE");
    }
};

TEST_F(UnseenWindowTest, AWindowNoXClientSeesTakesTheTwoRingsOutOfTheTopLayer) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(OnTop(true));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        manager->Focus(0);
        EXPECT_TRUE(WaitUntil([&] { return OnTop(false); })) << "a Wayland window is in front";
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(OnTop(false));
        // A click on the board, which the compositor hands to XWayland's manager.
        manager->Focus(board);
        EXPECT_TRUE(WaitUntil([&] { return OnTop(true); }));
        ASSERT_TRUE(Settled());
    }
}

// Under a manager that takes no restack request (awesome), the rings are the program's to
// stack: with another program active they go right under its window, and back there when the
// manager stacks that window right over the board again, under them, whether the window was
// shown when it became active or only after.
class OwnStackingManagerTest : public OwnManagerTest {
  protected:
    void BeforeProgram() override {
        manager = std::make_unique<TestManager>(desktop->Display(), false, false);
    }
    // Our windows and the other one from the top down, as the server stacks them.
    std::vector<xcb_window_t> TopDown() {
        std::vector<xcb_window_t> seen;
        const auto all = x->RootChildren();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it == drag || *it == fixed || *it == mirror || *it == board || *it == other)
                seen.push_back(*it);
        return seen;
    }
    std::string Seen() {
        std::string names = "stacked ";
        for (xcb_window_t w : TopDown()) names += x->Title(w) + " ";
        return names;
    }
    xcb_window_t other = 0;
};

TEST_F(OwnStackingManagerTest, TheTwoRingsStayUnderTheActiveWindowTheManagerRestacks) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    ASSERT_TRUE(Settled());
    other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    const std::vector<xcb_window_t> under{mirror, other, drag, fixed, board};
    const std::vector<xcb_window_t> on_top{drag, fixed, mirror, other, board};
    for (const bool shown_first : {true, false}) {
        SCOPED_TRACE(shown_first ? "shown when activated" : "shown after");
        if (!shown_first) {
            xcb_unmap_window(x->Connection(), other);
            x->Sync();
        }
        manager->Focus(other);
        if (!shown_first) {
            ASSERT_TRUE(WaitUntil([&] { return !x->HasState(drag, "_NET_WM_STATE_ABOVE"); }));
            ASSERT_TRUE(Settled());
            xcb_map_window(x->Connection(), other);
            x->Sync();
            ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
        }
        ASSERT_TRUE(WaitUntil([&] { return TopDown() == under; })) << Seen();
        ASSERT_TRUE(Settled());
        manager->StackAbove(other, board);
        EXPECT_TRUE(WaitUntil([&] { return TopDown() == under; })) << Seen();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(TopDown(), under) << Seen();

        manager->Focus(board);
        EXPECT_TRUE(WaitUntil([&] { return TopDown() == on_top; })) << Seen();
        ASSERT_TRUE(Settled());
    }
}

// A manager that says a clicked window is active before it raises it (wmaker, on a busy
// machine): the rings go right under it while it lies under the board, and once it is raised
// over the board, right under it there.
TEST_F(OwnStackingManagerTest, TheTwoRingsFollowTheActiveWindowRaisedOverTheBoardAfterwards) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    ASSERT_TRUE(Settled());
    other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    const uint32_t lowest = XCB_STACK_MODE_BELOW;
    xcb_configure_window(x->Connection(), other, XCB_CONFIG_WINDOW_STACK_MODE, &lowest);
    x->Sync();
    ASSERT_TRUE(WaitUntil([&] { return x->RootChildren().front() == other; }));
    ASSERT_TRUE(Settled());
    manager->Focus(other);
    const std::vector<xcb_window_t> lying{mirror, board, other, drag, fixed};
    ASSERT_TRUE(WaitUntil([&] { return TopDown() == lying; })) << Seen();
    ASSERT_TRUE(Settled());
    manager->StackAbove(other, board);
    const std::vector<xcb_window_t> raised{mirror, other, drag, fixed, board};
    EXPECT_TRUE(WaitUntil([&] { return TopDown() == raised; })) << Seen();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TopDown(), raised) << Seen();
}

// Under a manager that says it keeps a stay-on-top layer and keeps none, the rings stay under
// the board whatever is asked: after a few raises the program takes them unmanaged, says so
// once, and stacks them over the board itself.
class IgnoredLayerTest : public OwnManagerTest {
  protected:
    void BeforeProgram() override {
        OwnManagerTest::BeforeProgram();
        manager->IgnoreRestacks();
    }
};

TEST_F(IgnoredLayerTest, TheRingsAreTakenUnmanagedOverTheBoardWithOneLineAndDragExactly) {
    EXPECT_TRUE(WaitUntil([&] {
        for (xcb_window_t ring : {drag, fixed, mirror})
            if (!x->OverrideRedirect(ring)) return false;
        return true;
    }));
    ExpectRingsKeptOverTheBoardAndSaid("they are shown unmanaged");
}

// Under a manager with no stay-on-top layer that stacks its windows over any unmanaged one
// raised (afterstep), the rings the program stacks itself stay under the board: after a few
// raises the program hands them to the manager as transients of the board, says so once, and
// they are over the board and drag exactly.
class StacksOverUnmanagedTest : public OwnManagerTest {
  protected:
    void BeforeProgram() override {
        manager = std::make_unique<TestManager>(desktop->Display(), true, true, false);
    }
    bool Handed(xcb_window_t ring) {
        return x->Cardinals(ring, "WM_TRANSIENT_FOR") == std::vector<uint32_t>{board};
    }
};

TEST_F(StacksOverUnmanagedTest, TheRingsGoToTheManagerOverTheBoardWithOneLineAndDragExactly) {
    EXPECT_TRUE(WaitUntil([&] { return Handed(drag) && Handed(fixed) && Handed(mirror); }));
    ExpectRingsKeptOverTheBoardAndSaid("they are handed to it, to keep over the board");
}

// The rings' states as the manager keeps them, and which windows of ours it flags.
class StatesUnderOwnManagerTest : public OwnManagerTest {
  protected:
    // What the rings lack of the states they ask for: out of task bars and pagers, and on top
    // where the program is in front (else the mirror ring alone).
    std::string Missing(bool in_front) {
        std::string missing;
        for (xcb_window_t w : {drag, fixed, mirror}) {
            std::vector<std::string> wanted{"_NET_WM_STATE_SKIP_TASKBAR",
                                            "_NET_WM_STATE_SKIP_PAGER"};
            if (in_front || w == mirror) wanted.push_back("_NET_WM_STATE_ABOVE");
            for (const std::string& state : wanted)
                if (!x->HasState(w, state)) missing += x->Title(w) + " lacks " + state + "; ";
            if (!in_front && w != mirror && x->HasState(w, "_NET_WM_STATE_ABOVE"))
                missing += x->Title(w) + " is on top; ";
        }
        return missing;
    }
    // Minimised through the entry and restored by its activation, as a task bar does.
    void MinimiseAndRestore() {
        x->Minimize(entry);
        ASSERT_TRUE(WaitUntil([&] { return AllViewable(false); }));
        ASSERT_TRUE(Settled());
        x->ActivateWindow(entry);
        ASSERT_TRUE(WaitUntil([&] { return AllViewable(true) && x->Active() == board; }));
        ASSERT_TRUE(Settled());
    }
};

// Minimised while in front (the manager then focuses nothing, so the program is minimised
// with another program in front), or while another program was: each restore brings every
// ring's states back, and the program put in front again. Under a manager that keeps a
// window's states across a minimise, and one that forgets them as when it withdraws one.
class RestoredStatesTest : public StatesUnderOwnManagerTest,
                           public ::testing::WithParamInterface<bool> {
  protected:
    void BeforeProgram() override {
        OwnManagerTest::BeforeProgram();
        if (GetParam()) manager->DropStatesOnMinimize();
    }
};

TEST_P(RestoredStatesTest, EveryRingHasItsStatesAgainAfterEachRestore) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Missing(true), "");
    for (const bool in_front : {true, true, false}) {
        SCOPED_TRACE(in_front ? "minimised in front" : "minimised behind another program");
        if (!in_front) {
            manager->Focus(0);
            ASSERT_TRUE(WaitUntil([&] { return Missing(false).empty(); })) << Missing(false);
            ASSERT_TRUE(Settled());
        }
        MinimiseAndRestore();
        EXPECT_TRUE(WaitUntil([&] { return Missing(true).empty(); })) << Missing(true);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Missing(true), "");
        // Another program in front afterwards: the two rings leave the top layer as ever.
        manager->Focus(0);
        EXPECT_TRUE(WaitUntil([&] { return Missing(false).empty(); })) << Missing(false);
        manager->Focus(board);
        EXPECT_TRUE(WaitUntil([&] { return Missing(true).empty(); })) << Missing(true);
        ASSERT_TRUE(Settled());
    }
    EXPECT_EQ(program->Proc().Log(), "");
}

INSTANTIATE_TEST_SUITE_P(Manager, RestoredStatesTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "DroppedOnAMinimise" : "KeptAcrossAMinimise");
});

// The user puts the board on top through the manager (its window menu): the program keeps
// only its rings' layer, and the board stays on top through a minimise, a restore and other
// programs in front.
class BoardLayerTest : public StatesUnderOwnManagerTest {};

TEST_F(BoardLayerTest, TheBoardPutOnTopByTheUserStaysOnTop) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    manager->AddState(board, "_NET_WM_STATE_ABOVE");
    ASSERT_TRUE(WaitUntil([&] { return x->HasState(board, "_NET_WM_STATE_ABOVE"); }));
    ASSERT_TRUE(Settled());
    for (const xcb_window_t focus : {xcb_window_t{0}, board}) {
        manager->Focus(focus);
        ASSERT_TRUE(WaitUntil([&] { return Missing(focus == board).empty(); }))
            << Missing(focus == board);
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(x->HasState(board, "_NET_WM_STATE_ABOVE"));
    }
    MinimiseAndRestore();
    ASSERT_TRUE(WaitUntil([&] { return Missing(true).empty(); })) << Missing(true);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(x->HasState(board, "_NET_WM_STATE_ABOVE"));
}

// A manager that flags every window but the one it focuses as demanding attention, at each
// focus change (as marco flagged the rings once another program had been active): nothing of
// ours asks for attention, so no window of ours stays flagged, whichever is focused.
class FlaggingManagerTest : public StatesUnderOwnManagerTest {
  protected:
    void BeforeProgram() override {
        OwnManagerTest::BeforeProgram();
        manager->SetAttention(TestManager::Attention::OnFocus);
    }
};

TEST_F(FlaggingManagerTest, NoWindowOfOursStaysFlaggedAfterAnyFocusChange) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    for (const xcb_window_t focus : {xcb_window_t{0}, board, drag, xcb_window_t{0}, board}) {
        SCOPED_TRACE(focus == 0 ? "another program" : x->Title(focus));
        manager->Focus(focus);
        EXPECT_TRUE(WaitUntil([&] { return x->Active() == focus && Flagged().empty(); }))
            << "flagged: " << Flagged();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Flagged(), "");
    }
    MinimiseAndRestore();
    EXPECT_TRUE(WaitUntil([&] { return Flagged().empty(); })) << "flagged: " << Flagged();
    EXPECT_EQ(program->Proc().Log(), "");
}

// A manager that sets the flag again each time it is taken off: the program takes it off a
// bounded number of times, says so in one line at most once it leaves it, and asks nothing
// more once all is settled: no loop with the manager.
class FlagAgainManagerTest : public StatesUnderOwnManagerTest {
  protected:
    void BeforeProgram() override {
        OwnManagerTest::BeforeProgram();
        manager->SetAttention(TestManager::Attention::Always);
    }
};

TEST_F(FlagAgainManagerTest, TheFlagIsTakenOffABoundedNumberOfTimesAndNoLoopFollows) {
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    for (const xcb_window_t focus : {xcb_window_t{0}, board}) {
        manager->Focus(focus);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == focus; }));
        ASSERT_TRUE(Settled());
    }
    x->SyncWindowManager();
    const int asked = manager->AttentionDropsAsked();
    EXPECT_GT(asked, 0);
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    EXPECT_EQ(manager->AttentionDropsAsked(), asked) << "the program goes on taking it off";
    EXPECT_NE(Flagged(), "") << "the manager left the flag off";
    const std::string log = program->Proc().Log();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1) << log;
    if (!log.empty()) {
        EXPECT_NE(log.find("demanding attention again"), std::string::npos) << log;
    }
    CloseBoardAndExpectStatus0();
}

// Under openbox, with another program's window: the rings' order as the root's children
// have it (frames standing for the windows), and what the program asked of the manager.
class BusyStackingTest : public ProgramOnX {
  protected:
    void SetUp() override {
        ProgramOnX::SetUp();
        if (HasFatalFailure()) return;
        other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
        ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
        x->ActivateWindow(board);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(WaitUntil([&] { return ActiveOrder(); })) << Seen();
        watcher = std::make_unique<RootWatcher>(desktop->Display());
    }
    // Our windows and the other one from the top down, as the server stacks their frames.
    std::vector<xcb_window_t> TopDown() {
        std::vector<xcb_window_t> seen;
        const auto all = x->RootChildren();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            for (xcb_window_t w : {drag, fixed, mirror, board, other})
                if (*it == w || *it == x->TopLevelOf(w)) seen.push_back(w);
        return seen;
    }
    // The program active: the rings on top in their order, the board, then the other window.
    bool ActiveOrder() {
        return TopDown() == std::vector<xcb_window_t>{drag, fixed, mirror, board, other};
    }
    std::string Seen() {
        std::string names = "stacked ";
        for (xcb_window_t w : TopDown()) names += x->Title(w) + " ";
        return names;
    }
    // The program's restack requests and layer changes since the watcher started.
    struct Asked {
        int Restacks = 0, LayerChanges = 0;
    };
    Asked Count() {
        Asked asked;
        const xcb_atom_t restack = x->Atom("_NET_RESTACK_WINDOW"), state = x->Atom("_NET_WM_STATE");
        for (const RootWatcher::Seen& s : watcher->Take()) {
            if (s.Type != XCB_CLIENT_MESSAGE) continue;
            asked.Restacks += s.Message == restack;
            asked.LayerChanges += s.Message == state;
        }
        return asked;
    }

    xcb_window_t other = 0;
    std::unique_ptr<RootWatcher> watcher;
};

// 300 activation requests at full speed, as a pager or an alt-tab script sends them, between
// the board and another program's window, the board last: the program settles with the
// rings on top in their order, having asked for a few restacks per activation change it saw
// (each change moves two rings between layers), not for a storm of them: at most three
// restacks of a window each, where each restack still queued in the manager used to start
// another raise of all the rings.
TEST_F(BusyStackingTest, ABurstOfActivationsSettlesWithAFewRestacksPerChange) {
    const xcb_atom_t active = x->Atom("_NET_ACTIVE_WINDOW");
    for (int i = 0; i < 300; ++i)
        SendToRoot(x->Connection(), x->Root(), i % 2 == 0 ? other : board, active,
                   {2, XCB_CURRENT_TIME, 0});
    x->Sync();
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(WaitUntil([&] { return ActiveOrder(); })) << Seen();
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    EXPECT_TRUE(ActiveOrder()) << Seen();
    const Asked asked = Count();
    const int changes = asked.LayerChanges / 2;
    EXPECT_LE(asked.Restacks, 3 * (changes + 1))
        << asked.Restacks << " restacks for " << changes << " activation changes";
}

// Another client rewrites the stacking list 5,000 times, now as it is and now with the board
// and the other window on top of the rings, last as it is: the program settles, asks for a
// few raises at most (one at a time, each after the manager answered the last), and the rings
// end on top in their order.
TEST_F(BusyStackingTest, AStormOfStackingListChangesCostsAFewRestacks) {
    const xcb_atom_t list = x->Atom("_NET_CLIENT_LIST_STACKING");
    const std::vector<xcb_window_t> truth = x->Stacking();
    std::vector<xcb_window_t> lie;
    for (xcb_window_t w : truth)
        if (w != board && w != other) lie.push_back(w);
    lie.push_back(board);
    lie.push_back(other);
    for (int i = 0; i < 5000; ++i) {
        const std::vector<xcb_window_t>& v = i % 2 == 0 ? lie : truth;
        xcb_change_property(x->Connection(), XCB_PROP_MODE_REPLACE, x->Root(), list,
                            XCB_ATOM_WINDOW, 32, v.size(), v.data());
    }
    x->Sync();
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    EXPECT_TRUE(ActiveOrder()) << Seen();
    const Asked asked = Count();
    EXPECT_LE(asked.Restacks, 4 * 10) << "restacks of a window for 2,500 lies";
}

// No window manager: another client configures its window 5,000 times as fast as it can,
// raising it each time. The rings are over it once it stops; and while it goes on, a
// terminating signal ends the program with status 0.
class ForeignFloodTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    // Configures the window count times (0: until told to stop), a pixel further each time,
    // raised; true once done.
    static void Flood(const std::string& display, xcb_window_t w, int count,
                      const std::atomic<bool>* stop, std::atomic<int>* sent) {
        int number = 0;
        xcb_connection_t* c = xcb_connect(display.c_str(), &number);
        for (int i = 0; (count == 0 || i < count) && !(stop && *stop); ++i) {
            const uint32_t values[] = {static_cast<uint32_t>(i % 50), 0, XCB_STACK_MODE_ABOVE};
            xcb_configure_window(
                c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
                values);
            if (i % 64 == 63) xcb_flush(c);
            if (sent) *sent = i + 1;
        }
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    std::vector<xcb_window_t> TopDown() {
        std::vector<xcb_window_t> seen;
        const auto all = x->RootChildren();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it == drag || *it == fixed || *it == mirror || *it == board || *it == other)
                seen.push_back(*it);
        return seen;
    }
    xcb_window_t other = 0;
};

TEST_F(ForeignFloodTest, LeavesTheRingsOnTopAndASignalEndsTheProgramMeanwhile) {
    other = x->CreateOtherWindow("Other", {0, 0, 300, 300}, 0x336699);
    const std::vector<xcb_window_t> wanted{drag, fixed, mirror, other, board};
    ASSERT_TRUE(WaitUntil([&] { return TopDown() == wanted; }));
    Flood(desktop->Display(), other, 5000, nullptr, nullptr);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TopDown(), wanted) << "the rings are not over the window once it stops";

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] { Flood(desktop->Display(), other, 0, &stop, &sent); });
    ASSERT_TRUE(WaitUntil([&] { return sent >= 5000; }));
    program->Proc().Signal(SIGTERM);
    const auto status = program->Proc().Wait(kNever);
    stop = true;
    flood.join();
    ASSERT_TRUE(status.has_value()) << "still running after " << sent << " configures";
    EXPECT_EQ(*status, 0) << program->Proc().Log();
}

}  // namespace
}  // namespace xt
