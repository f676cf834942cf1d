// What the window manager needs of us, decided in one place: facts about the manager go in
// (what it says of itself at connection and whenever another takes over), named policies
// come out, and the backend asks the policies, never the manager's name. Free of XCB, so
// that the decisions are tested as a table.
#pragma once

#include <string>

namespace ui::x11 {

// What the window system told us of the manager that runs on the screen.
struct WmFacts {
    // Some client redirects the root's children: a manager runs, named or not.
    bool Redirected = false;
    // A manager names itself (_NET_SUPPORTING_WM_CHECK, whose window names itself too).
    bool Ewmh = false;
    std::string Name;  // _NET_WM_NAME of its check window
    // From _NET_SUPPORTED:
    bool RequestsFrame = false;  // _NET_REQUEST_FRAME_EXTENTS: the frame can be asked before map
    bool SaysFrame = false;      // _NET_FRAME_EXTENTS
    bool HasAbove = false;       // _NET_WM_STATE_ABOVE: it keeps a stay-on-top layer
    bool Restacks = false;       // _NET_RESTACK_WINDOW: it takes a client's restack request
    // From _WIN_PROTOCOLS, the older GNOME hints: _WIN_LAYER.
    bool HasWinLayer = false;
};

// How the backend deals with that manager. Each policy says, beside it, who needs it and why.
struct WmProfile {
    // Requests that a manager takes (state, stacking, activation, iconifying) go to it; with
    // none, the backend does them on the windows itself.
    bool Managed = false;
    // Nobody else keeps a stay-on-top layer (no manager, or one without it, as i3): we do,
    // by watching every map and restack on the root.
    bool OwnLayer = true;
    // The stacking order is read from the manager's _NET_CLIENT_LIST_STACKING; else from
    // the root's children, frames standing for the windows they hold.
    bool StackingFromClientList = false;
    // i3: no stay-on-top layer, and a floating window is raised only when focused, so the
    // board would cover the rings for good. twm (no EWMH) honours neither the layer nor a
    // window's wish for no title bar (_MOTIF_WM_HINTS), and would frame the rings. The rings
    // go unmanaged (override-redirect) and are stacked by us.
    bool RingsUnmanaged = false;
    // i3: it floats a window whose group's leader it already has and tiles any other, so
    // the task-bar entry is mapped before the windows.
    bool EntryMapsFirst = false;
    // icewm never takes _NET_WM_STATE_ABOVE from a window mapped with it; its own layer
    // request (_WIN_LAYER) does.
    bool AskWinLayer = false;
    // icewm marks a window restacked with no sibling as demanding attention and lists it in
    // its task bar: the lowest of a restack is left where it is, the others stacked on it.
    bool RestackLowestInPlace = false;
    // xfwm4 puts a window that changes layer at the top of its new one, whatever it is asked
    // afterwards: windows change layer bottom up, so that the top one ends on top.
    bool LayerChangesBottomUp = false;
    // wmaker takes no _NET_RESTACK_WINDOW (and lists none): a window is raised by a configure
    // request of its own (ICCCM), to the top of its layer, each in turn from the lowest.
    bool RaiseByConfigure = false;
    // The frame can be asked for before the first map (_NET_REQUEST_FRAME_EXTENTS).
    bool AskFrameBeforeMap = false;
    // The manager says its frames (_NET_FRAME_EXTENTS); when not (i3, and managers without
    // EWMH, twm), the frame is the window the board is reparented into.
    bool FrameFromExtents = false;
    // A translucent window under a compositor carries its opacity in its pixels. KWin
    // (5.27, X11) draws such a window opaque, its see-through pixels black and its shape
    // ignored; it honours the opacity hint, so there the rings keep to that.
    bool BlendByPixels = true;
};

WmProfile DecideProfile(const WmFacts& facts);

}  // namespace ui::x11
