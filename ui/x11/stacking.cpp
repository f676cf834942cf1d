// Stacking: the stay-on-top layer, raising our windows in order (through the window manager
// when there is one, by ourselves when not), the stacking order as the server has it, and
// which window is active.
#include <algorithm>
#include <utility>

#include "ui/x11/backend_impl.h"

namespace ui::x11 {

// Managers keep windows that change layer top down in order; the profile says where not.
void X11Backend::SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) {
    if (!top_down.empty()) Awaited.RestackAsked();
    if (on) UnderCover.clear();
    // NOTE: metacity, marco and KWin keep a window's place in their one stack when it changes
    // layer, so a window leaving the stay-on-top layer went under every window raised after it
    // was (the board, mapped after the rings) until it was raised again: the board covered the
    // drag ring meanwhile, and for good where that raise was refused. The windows are raised
    // in their order before they leave, so that they leave it at the top of the layer below.
    // Not where a raise with no sibling is flagged (icewm, which puts a window leaving its
    // layer at the top of the next as it is).
    if (!on && Wm.Managed && !Wm.RestackLowestInPlace) {
        // metacity and marco refuse a raise of a window whose last user time is older than
        // the active window's (see StackUnderActive): they carry the activation's.
        const xcb_timestamp_t now = ServerTime();
        for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
            if (const Window* w = Find(*it);
                w != nullptr && w->Mapped && w->StayOnTop && !w->OverrideRedirect) {
                xcb_ewmh_set_wm_user_time(&Ewmh, *it, now);
                RaiseOne(*it);
            }
    }
    if (Wm.LayerChangesBottomUp)
        for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) SetStayOnTopOne(*it, on);
    else
        for (WindowHandle window : top_down) SetStayOnTopOne(window, on);
}

void X11Backend::SetStayOnTopOne(xcb_window_t window, bool on) {
    Window* w = Find(window);
    if (w == nullptr || w->StayOnTop == on) return;
    w->StayOnTop = on;
    // NOTE: a minimised window is still the manager's, and so is its _NET_WM_STATE: written
    // over, it no longer says what the manager keeps (KWin, whose ABOVE then stayed unsaid
    // after the restore). It is asked, as for a shown window; only a withdrawn one, or one
    // not mapped yet, has the property written.
    if ((!w->Mapped && !w->Iconic) || !Wm.Managed || w->OverrideRedirect) {
        WriteWmState(window, *w);
        if (on && Wm.OwnLayer) RaiseOne(window);
        return;
    }
    StatesKept[window].Changing(Ewmh._NET_WM_STATE_ABOVE);
    Awaited.RestackByManager();
    xcb_ewmh_request_change_wm_state(
        &Ewmh, ScreenNumber, window, on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
        Ewmh._NET_WM_STATE_ABOVE, 0, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    // _WIN_LAYER's layers: 4 normal, 6 on top.
    if (Wm.AskWinLayer) SendToRoot(window, Atom._WIN_LAYER, {on ? 6u : 4u});
}

void X11Backend::RaiseOne(xcb_window_t id) {
    const RaiseRoute route = Route(Find(id));
    // The manager stacks it with the board: its answer tells that it has.
    if (route == RaiseRoute::WithFramed) return Awaited.RestackByManager();
    if (ThroughManager(route)) Awaited.RestackByManager();
    if (route == RaiseRoute::WithSibling || route == RaiseRoute::EachAlone) {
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
        if (ours != nullptr && ours->Mapped && ours->StayOnTop &&
            Route(ours) != RaiseRoute::WithFramed) {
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
    KeepUnderCover(children);
}

// NOTE: a manager that stacks each window it manages right above the one below it in its
// own order (awesome) puts the active window's frame back right over our framed window, under
// the rings we stacked under it, which it does not manage; and it may say a new window is
// active before its frame shows. A manager that raises a clicked window only after it says it
// is active (wmaker, on a busy machine) raises it over the board, and the rings stacked right
// under it while it lay under the board stay there, under the board. Whenever another
// program's active window lies under those rings, or over our framed window with one of them
// under that, they go back under it.
void X11Backend::KeepUnderCover(const std::vector<xcb_window_t>& children) {
    if (UnderCover.empty() || Cover != ActiveWindow || OursActive) return;
    const auto cover = std::find(children.begin(), children.end(), TopLevelOf(Cover));
    if (cover == children.end()) return;
    const auto kept_under = [&](xcb_window_t child) {
        const Window* w = Find(child);
        return w != nullptr && w->Mapped && !w->StayOnTop &&
               std::find(UnderCover.begin(), UnderCover.end(), child) != UnderCover.end();
    };
    const auto floor = std::find_if(children.begin(), cover, [&](xcb_window_t child) {
        for (const auto& [id, w] : Windows)
            if (w.Params.Framed && w.Mapped && (w.TopLevel != 0 ? w.TopLevel : id) == child)
                return true;
        return false;
    });
    const bool uncovered = std::any_of(cover + 1, children.end(), kept_under);
    const bool buried = floor != cover && std::any_of(children.begin(), floor, kept_under);
    if (!(uncovered || buried) || ActiveToStackUnder() != Cover) return;
    Awaited.RestackAsked();
    xcb_window_t over = Cover;
    for (xcb_window_t id : UnderCover) {
        StackNextTo(id, over, XCB_STACK_MODE_BELOW);
        if (const Window* w = Find(id); w != nullptr && w->Mapped) over = id;
    }
}

// Through a manager, each window is stacked on the one below it, the lowest at the top of
// its layer (for a window that left the stay-on-top layer, over every ordinary window), or
// left where it is where the profile says so; or, where it says so, each raised on its own.
void X11Backend::Raise(const std::vector<WindowHandle>& top_down) {
    if (!top_down.empty()) Awaited.RestackAsked();
    xcb_window_t below = 0;
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) {
        const Window* w = Find(*it);
        if (w == nullptr || !w->Mapped) continue;
        const RaiseRoute route = Route(w);
        if (below == 0 && Wm.RestackLowestInPlace) {
            // Left where it is, the others stacked on it.
        } else if (below != 0 && route == RaiseRoute::WithSibling) {
            Awaited.RestackByManager();
            xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, *it, below, XCB_STACK_MODE_ABOVE);
        } else if (below != 0 && route == RaiseRoute::Unmanaged) {
            // Stacked by us (i3), right above the window below, or its frame.
            const Window* under = Find(below);
            const uint32_t values[] = {under && under->TopLevel ? under->TopLevel : below,
                                       XCB_STACK_MODE_ABOVE};
            xcb_configure_window(Conn, *it,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        } else {
            RaiseOne(*it);
        }
        below = *it;
    }
}

// The window another program has active, when it is an ordinary one (no dock, nothing of a
// higher or lower layer) and shown: the one the rings go right under. Else 0.
xcb_window_t X11Backend::ActiveToStackUnder() {
    const xcb_window_t active = ActiveWindow;
    if (active == 0 || IsOurs(active) || active == Screen->root) return 0;
    // Raised only while it is still the active one: an activation since (a pager's, a
    // burst's) would otherwise have its window put under the one raised late.
    const auto active_cookie =
        xcb_get_property(Conn, 0, Screen->root, Ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_ANY, 0, 1);
    const auto state_cookie =
        xcb_get_property(Conn, 0, active, Ewmh._NET_WM_STATE, XCB_ATOM_ANY, 0, 64);
    const auto type_cookie =
        xcb_get_property(Conn, 0, active, Ewmh._NET_WM_WINDOW_TYPE, XCB_ATOM_ANY, 0, 16);
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(Conn, state_cookie, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(Conn, type_cookie, nullptr));
    Reply<xcb_get_property_reply_t> now(xcb_get_property_reply(Conn, active_cookie, nullptr));
    if (ReadWindow(ValueOf(now.get()), XCB_ATOM_WINDOW) != active) return 0;
    if (!state || !type) return 0;  // gone already
    for (uint32_t a : ReadList32(ValueOf(state.get()), XCB_ATOM_ATOM))
        if (a == Ewmh._NET_WM_STATE_ABOVE || a == Ewmh._NET_WM_STATE_BELOW ||
            a == Ewmh._NET_WM_STATE_FULLSCREEN || a == Ewmh._NET_WM_STATE_HIDDEN)
            return 0;
    // The first type a window names is the one it means; without one it is a normal window.
    const std::vector<uint32_t> types = ReadList32(ValueOf(type.get()), XCB_ATOM_ATOM);
    if (!types.empty() && types[0] != Ewmh._NET_WM_WINDOW_TYPE_NORMAL &&
        types[0] != Ewmh._NET_WM_WINDOW_TYPE_DIALOG)
        return 0;
    const xcb_window_t top = TopLevelOf(active);
    if (top == 0) return 0;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, top), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE ? active : 0;
}

// The root's child that holds the window (its frame, under a manager), 0 if none does.
xcb_window_t X11Backend::TopLevelOf(xcb_window_t id) {
    return HolderOf(id, {});
}

// NOTE: _NET_VIRTUAL_ROOTS names windows a manager keeps its frames in (notion's screen-sized
// one): a frame is the child of one of those as much as of the root. Read at each look, as the
// looks that need it are few (a reparent, an Iconic entry).
std::vector<xcb_window_t> X11Backend::VirtualRoots() {
    return ReadList32(ValueOf(GetProperty(Screen->root, Ewmh._NET_VIRTUAL_ROOTS, 64).get()),
                      XCB_ATOM_WINDOW);
}

xcb_window_t X11Backend::HolderOf(xcb_window_t id, const std::vector<xcb_window_t>& roots) {
    // A nesting deeper than any manager's is junk.
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, id), nullptr));
        if (!tree) return 0;
        if (tree->parent == Screen->root ||
            std::find(roots.begin(), roots.end(), tree->parent) != roots.end())
            return id;
        if (tree->parent == XCB_NONE) return 0;
        id = tree->parent;
    }
    return 0;
}

// Stacks one window of ours right above or below a sibling: through the manager for a window
// it manages (sibling the client window), else by ourselves against the sibling's top level.
void X11Backend::StackNextTo(xcb_window_t id, xcb_window_t sibling, uint8_t mode) {
    const Window* w = Find(id);
    if (w == nullptr || !w->Mapped) return;
    const RaiseRoute route = Route(w);
    if (route == RaiseRoute::WithFramed) return Awaited.RestackByManager();
    if (!ThroughManager(route)) {
        const xcb_window_t top = TopLevelOf(sibling);
        if (top == 0) return;
        const uint32_t values[] = {top, mode};
        xcb_configure_window(Conn, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        return;
    }
    // Where the manager takes no restack with a sibling, or takes one above a sibling its own
    // way (see the profile), the window goes to the top of its layer.
    if (route == RaiseRoute::ByConfigure ||
        (mode == XCB_STACK_MODE_ABOVE && route == RaiseRoute::EachAlone))
        return RaiseOne(id);
    Awaited.RestackByManager();
    xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, id, sibling,
                                    static_cast<xcb_stack_mode_t>(mode));
}

// NOTE: rings we stack ourselves go right under the active window, its frame the sibling.
// Through a manager, which takes a restack next to a sibling its own way (openbox raises to
// the top of the layer or lowers to its bottom whatever the sibling; KWin goes under the
// sibling's whole program), the rings are raised in order and then the active window over
// them, as the program in front would raise it: right under it they are, wherever the
// manager put them as they left their layer.
void X11Backend::StackUnderActive(const std::vector<WindowHandle>& top_down, WindowHandle floor) {
    if (top_down.empty()) return;
    Awaited.RestackAsked();
    const Window* first = Find(top_down.front());
    // The manager keeps them with the board, under the program in front.
    if (Route(first) == RaiseRoute::WithFramed) return Awaited.RestackByManager();
    const bool ours_to_stack = !ThroughManager(Route(first));
    Cover = ours_to_stack ? ActiveWindow : 0;
    UnderCover = ours_to_stack ? top_down : std::vector<WindowHandle>{};
    if (const xcb_window_t cover = ActiveToStackUnder(); cover != 0 && ours_to_stack) {
        xcb_window_t over = cover;
        for (WindowHandle id : top_down) {
            StackNextTo(id, over, XCB_STACK_MODE_BELOW);
            if (const Window* w = Find(id); w != nullptr && w->Mapped) over = id;
        }
        return;
    } else if (cover != 0) {
        // HACK: metacity and marco refuse a raise of a window whose last user time is older
        // than the active window's, and flag it as demanding attention: the rings, mapped
        // before the board, would fall under it. They are given the time of the activation
        // that demotes them, which comes after the click that made it.
        const xcb_timestamp_t now = ServerTime();
        for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
            if (const Window* w = Find(*it); w != nullptr && w->Mapped) {
                xcb_ewmh_set_wm_user_time(&Ewmh, *it, now);
                RaiseOne(*it);
            }
        RaiseForeign(cover);
        return;
    }
    // Nobody's window to go under: right over our framed window, under whatever covers it.
    const Window* f = Find(floor);
    if (f == nullptr || !f->Mapped || f->WmIconic) return;
    xcb_window_t below = floor;
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) {
        StackNextTo(*it, below, XCB_STACK_MODE_ABOVE);
        if (const Window* w = Find(*it); w != nullptr && w->Mapped) below = *it;
    }
}

// Raised through the manager as it takes raises: a pager's restack, or where it takes none,
// the configure request the program in front would send itself (ICCCM).
void X11Backend::RaiseForeign(xcb_window_t id) {
    Awaited.RestackByManager();
    CoverRaised = true;
    if (Wm.RaiseByConfigure) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(Conn, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        xcb_ewmh_request_restack_window(&Ewmh, ScreenNumber, id, 0, XCB_STACK_MODE_ABOVE);
    }
}

// NOTE: a raise of another program's window may reach the manager after an activation of
// our board that it could not know of (a pager's, in a burst): the board activated then lies
// under that window. So once we raised one, the board that becomes active is raised too, as
// the manager raised it when activating it.
void X11Backend::OursActiveAgain(xcb_window_t active) {
    if (!std::exchange(CoverRaised, false)) return;
    const Window* w = Find(active);
    if (w == nullptr || !w->Mapped || !w->Params.Framed || w->OverrideRedirect) return;
    Awaited.RestackAsked();
    RaiseOne(active);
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
                if (w.TopLevel != 0 && w.TopLevel == child) child = id;
    }
    std::vector<WindowHandle> top_down;
    for (auto it = bottom_up.rbegin(); it != bottom_up.rend(); ++it)
        if (const Window* w = Find(*it); w != nullptr && w->Mapped) top_down.push_back(*it);
    return top_down;
}

// NOTE: managers restore a minimised window they activate (openbox): activated while its
// minimise is out, its state would change twice before we read it once, and the answer be
// lost. The activation waits for that answer.
void X11Backend::Activate(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr || !w->Mapped) return;
    if (w->StateAsked.MinimizePending()) {
        w->ActivateLater = true;
        return;
    }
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
    const xcb_window_t before = std::exchange(ActiveWindow, active);
    SelectRootEvents();
    if (active != before)
        for (auto& [id, kept] : StatesKept) kept.ActivationChanged();
    // NOTE: nothing active is another program in front once we have been: the desktop was
    // clicked, or a window the X server cannot see has the focus (a Wayland one, for which
    // mutter and KWin say None). Before that it is a manager that has not focused us yet.
    // Each of our windows that becomes active is told; another program's once a window.
    if (active == 0) {
        if (!OursSeenActive || !OursActive) return;
        OursActive = false;
        Event e;
        e.Type = EventType::ActiveChanged;
        Push(e);
        return;
    }
    const bool ours = IsOurs(active);
    OursSeenActive = OursSeenActive || ours;
    // The task-bar entry was activated; a window of ours takes it from here.
    if (active == Entry)
        OnEntryFocused();
    else
        EntryHasFocus = false;
    // Another program's window after another's: told again, so that the rings go under it.
    if (!ours && !OursActive && active == before) return;
    if (ours && !OursActive) OursActiveAgain(active);
    OursActive = ours;
    Event e;
    e.Type = EventType::ActiveChanged;
    e.Active = ours;
    e.Window = ours ? active : 0;
    Push(e);
}

}  // namespace ui::x11
