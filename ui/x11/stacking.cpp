// Stacking: the stay-on-top layer, raising our windows in order (through the window manager
// when there is one, by ourselves when not), the stacking order as the server has it, and
// which window is active.
#include "ui/x11/backend_impl.h"

namespace ui::x11 {

// Managers keep windows that change layer top down in order; the profile says where not.
void X11Backend::SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) {
    if (!top_down.empty()) AwaitRestack();
    if (Wm.LayerChangesBottomUp)
        for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) SetStayOnTopOne(*it, on);
    else
        for (WindowHandle window : top_down) SetStayOnTopOne(window, on);
}

void X11Backend::AwaitRestack() {
    if (!RestackAwaited) RestackSince = {};
    RestackAwaited = true;
    RestackProbed = false;
}

void X11Backend::SetStayOnTopOne(xcb_window_t window, bool on) {
    Window* w = Find(window);
    if (w == nullptr || w->StayOnTop == on) return;
    w->StayOnTop = on;
    if (!w->Mapped || !Wm.Managed || w->OverrideRedirect) {
        WriteWmState(window, *w);
        if (on && Wm.OwnLayer) RaiseOne(window);
        return;
    }
    RestackByManager = true;
    xcb_ewmh_request_change_wm_state(
        &Ewmh, ScreenNumber, window, on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
        Ewmh._NET_WM_STATE_ABOVE, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // _WIN_LAYER's layers: 4 normal, 6 on top.
    if (Wm.AskWinLayer) SendToRoot(window, Atom._WIN_LAYER, {on ? 6u : 4u});
}

void X11Backend::RaiseOne(xcb_window_t id) {
    const Window* w = Find(id);
    const bool managed = Wm.Managed && !(w != nullptr && w->OverrideRedirect);
    if (managed) RestackByManager = true;
    if (managed && !Wm.RaiseByConfigure) {
        xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, id, 0, XCB_STACK_MODE_ABOVE);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(Conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
}

// With no window manager there is no stay-on-top layer: when another client maps or
// restacks a window over our stay-on-top windows, they are raised over it, keeping their
// order. Nothing is asked when they are on top already, so our own raises end there.
std::vector<xcb_window_t> X11Backend::RootChildren() {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(Conn, xcb_query_tree(Conn, Screen->root), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

void X11Backend::KeepAboveOnTop() {
    const std::vector<xcb_window_t> children = RootChildren();
    std::vector<WindowHandle> above;  // ours, top down
    bool covered = false;             // a window not ours lies above one of them
    bool seen_other = false;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Window* ours = Find(*it);
        if (ours != nullptr && ours->Mapped && ours->StayOnTop) {
            above.push_back(*it);
            covered = covered || seen_other;
        } else if (ours == nullptr && *it != Entry && !seen_other) {
            // Once one is seen, the others above our windows change nothing.
            Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
                Conn, xcb_get_window_attributes(Conn, *it), nullptr));
            seen_other = a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect;
        }
    }
    if (covered) Raise(above);
}

// Through a manager, each window is stacked on the one below it, the lowest at the top of
// its layer (for a window that left the stay-on-top layer, over every ordinary window), or
// left where it is where the profile says so; or, where it says so, each raised on its own.
void X11Backend::Raise(const std::vector<WindowHandle>& top_down) {
    if (!top_down.empty()) AwaitRestack();
    xcb_window_t below = 0;
    // Unmanaged rings out of their layer (i3) go right above our framed window, which lies
    // over every window i3 tiles.
    if (!top_down.empty())
        if (const Window* first = Find(top_down.back());
            first != nullptr && first->OverrideRedirect && !first->StayOnTop)
            for (const auto& [id, w] : Windows)
                if (w.Mapped && w.Params.Framed) below = id;
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) {
        const Window* w = Find(*it);
        if (w == nullptr || !w->Mapped) continue;
        if (Wm.Managed && !w->OverrideRedirect && below != 0 && !Wm.RaiseWithoutSibling &&
            !Wm.RaiseByConfigure) {
            RestackByManager = true;
            xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, *it, below, XCB_STACK_MODE_ABOVE);
        } else if (w->OverrideRedirect && below != 0) {
            // Unmanaged (i3): stacked by us, right above the window below, or its frame.
            const Window* under = Find(below);
            const uint32_t values[] = {under && under->FrameWindow ? under->FrameWindow : below,
                                       XCB_STACK_MODE_ABOVE};
            xcb_configure_window(Conn, *it,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        } else if (!(Wm.RestackLowestInPlace && below == 0)) {
            RaiseOne(*it);
        }
        below = *it;
    }
}

// NOTE: the manager's stacking list leaves out windows it does not manage; where we keep
// the stay-on-top layer ourselves (i3's rings are unmanaged), the root's children tell the
// whole order, frames standing for the windows they hold.
std::vector<WindowHandle> X11Backend::Stacking() {
    std::vector<xcb_window_t> bottom_up;
    if (!Wm.OwnLayer) {
        bottom_up = ReadList32(
            ValueOf(GetProperty(Screen->root, Ewmh._NET_CLIENT_LIST_STACKING, 4096).get()),
            XCB_ATOM_WINDOW);
    } else {
        bottom_up = RootChildren();
        for (xcb_window_t& child : bottom_up)
            for (const auto& [id, w] : Windows)
                if (w.FrameWindow != 0 && w.FrameWindow == child) child = id;
    }
    std::vector<WindowHandle> top_down;
    for (auto it = bottom_up.rbegin(); it != bottom_up.rend(); ++it)
        if (const Window* w = Find(*it); w != nullptr && w->Mapped) top_down.push_back(*it);
    return top_down;
}

void X11Backend::Activate(WindowHandle window) {
    const Window* w = Find(window);
    if (w == nullptr || !w->Mapped) return;
    // A window the manager minimised is mapped first: some managers activate only what shows.
    if (w->WmIconic && Wm.Managed) xcb_map_window(Conn, window);
    if (Wm.Managed)
        xcb_ewmh_request_change_active_window(&Ewmh, ScreenNumber, window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL, ServerTime(),
                                              ActiveWindow);
    else
        xcb_set_input_focus(Conn, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
}

void X11Backend::UpdateActive() {
    const std::optional<uint32_t> said = ReadWindow(
        ValueOf(GetProperty(Screen->root, Ewmh._NET_ACTIVE_WINDOW, 1).get()), XCB_ATOM_WINDOW);
    if (!said) return;
    const xcb_window_t active = *said;
    ActiveWindow = active;
    SelectRootEvents();
    // Nothing active at all (the desktop was clicked) leaves us as we were. Each of our
    // windows that becomes active is told; another program's only once.
    if (active == 0) return;
    const bool ours = IsOurs(active);
    // The task-bar entry was activated; a window of ours takes it from here.
    if (active == Entry)
        OnEntryFocused();
    else
        EntryHasFocus = false;
    if (!ours && !ProgramActive) return;
    ProgramActive = ours;
    Event e;
    e.Type = EventType::ActiveChanged;
    e.Active = ours;
    e.Window = ours ? active : 0;
    Push(e);
}

}  // namespace ui::x11
