// What the window manager needs of us, decided in one place: facts about the manager go in
// (what it says of itself at connection and whenever another takes over), named policies
// come out, and the backend asks the policies, never the manager's name. Free of XCB, so
// that the decisions are tested as a table.
#pragma once

#include <iterator>
#include <string>
#include <utility>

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
    bool Minimizes = false;      // _NET_WM_ACTION_MINIMIZE
    bool ListsStacking = false;  // _NET_CLIENT_LIST_STACKING: it says its stacking order
    bool Restacks = false;       // _NET_RESTACK_WINDOW: it takes a client's restack request
    // From _WIN_PROTOCOLS, the older GNOME hints: _WIN_LAYER.
    bool HasWinLayer = false;
    // Seen, not said: it framed a window that asks for no frame (_MOTIF_WM_HINTS), as
    // fvwm3's defaults give every window a title bar; or it kept a stay-on-top window under
    // an ordinary one of ours, raised again and again, while the program was in front.
    bool MishandlesRings = false;
    // Seen, not said: with no stay-on-top layer of its own, it stacked its windows over the
    // rings we stack ourselves each time we raised them, while the program was in front
    // (afterstep).
    bool StacksOverUnmanaged = false;
};

// How the backend deals with that manager. Each policy says, beside it, who needs it and why.
struct WmProfile {
    // Requests that a manager takes (state, stacking, activation, iconifying) go to it; with
    // none, the backend does them on the windows itself.
    bool Managed = false;
    // Nobody else keeps a stay-on-top layer (no manager, or one without it, as i3): we do,
    // by watching every map and restack on the root, and read the stacking order from the
    // root's children. Elsewhere it is read from the manager's _NET_CLIENT_LIST_STACKING.
    bool OwnLayer = true;
    // i3: no stay-on-top layer, and a floating window is raised only when focused, so the
    // board would cover the rings for good. bspwm: a layer, but no stacking order said and
    // no restack taken, and it centres every window it floats. twm (no EWMH) honours neither
    // the layer nor a window's wish for no title bar (_MOTIF_WM_HINTS), and would frame the
    // rings. wmaker answers neither a restack nor a frame request, so a raise through it is
    // never known done. fluxbox lists its stacking top down, where EWMH says bottom up, and
    // restacks the rings in the reverse of the order asked. A manager seen to frame a ring
    // (which asks for no frame) would hide its see-through surroundings behind a title bar;
    // one seen to keep a ring under the board does not keep the layer it says.
    // The rings go unmanaged (override-redirect) and are stacked by us.
    bool RingsUnmanaged = false;
    // A manager seen to stack its windows over the rings we stack (afterstep) keeps no layer
    // we can keep either: the rings go to it as transients of the framed window (ICCCM), which
    // managers keep right over that window, under whatever is raised over it. We stack them
    // no more: one that keeps its layer when another program is in front goes under that
    // program's window with the board.
    bool RingsTransient = false;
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
    // A task bar's click on the entry of the program in front minimises it, as task bars do
    // with any window; not where the manager cannot minimise (i3), so that nothing is hidden
    // that could not be restored.
    bool EntryClickMinimizes = false;
    // KWin takes a restack above a sibling as one under the window over that sibling, and
    // under all of that window's program when it is another's: demoted, the drag ring went
    // below the board. Each window is raised on its own there, the lowest first.
    bool RaiseWithoutSibling = false;
    // KWin minimises no window that takes no input (the fixed and mirror rings): those are
    // withdrawn while the program is minimised, and mapped again where they were.
    bool WithdrawToMinimizeInputless = false;
    // The manager answers _NET_REQUEST_FRAME_EXTENTS, in turn with the requests before it:
    // the frame can be asked for before the first map, and a request for a window of ours
    // it does not manage makes a round trip through the manager. fluxbox lists it but
    // answers none for a window it has not mapped: it is not asked there, as where unlisted.
    bool AnswersFrameRequest = false;
    // i3 and wmaker take no _NET_RESTACK_WINDOW (and list none): a managed window is raised
    // by a configure request of its own (ICCCM), to the top of its layer, each in turn from
    // the lowest.
    bool RaiseByConfigure = false;
    // The manager says its frames (_NET_FRAME_EXTENTS); when not (i3, and managers without
    // EWMH, twm), the frame is the window the board is reparented into.
    bool FrameFromExtents = false;
    // A translucent window under a compositor carries its opacity in its pixels. KWin
    // (5.27, X11) draws such a window opaque, its see-through pixels black and its shape
    // ignored; Enlightenment (0.25) does so for a 32-bit window with a bounding shape (one
    // without blends, but the rings need theirs for a compositor that ignores alpha, and for
    // the shadows drawn by it). Both honour the opacity hint, so there the rings keep to that.
    // No property of theirs says it: the name does.
    bool BlendByPixels = true;
};

// Every policy by name, in the order the profile declares them: the profile's test checks
// each of them from here, so a new policy is added here too (the size check says so).
inline constexpr std::pair<const char*, bool WmProfile::*> kWmPolicies[] = {
    {"Managed", &WmProfile::Managed},
    {"OwnLayer", &WmProfile::OwnLayer},
    {"RingsUnmanaged", &WmProfile::RingsUnmanaged},
    {"RingsTransient", &WmProfile::RingsTransient},
    {"EntryMapsFirst", &WmProfile::EntryMapsFirst},
    {"AskWinLayer", &WmProfile::AskWinLayer},
    {"RestackLowestInPlace", &WmProfile::RestackLowestInPlace},
    {"LayerChangesBottomUp", &WmProfile::LayerChangesBottomUp},
    {"EntryClickMinimizes", &WmProfile::EntryClickMinimizes},
    {"RaiseWithoutSibling", &WmProfile::RaiseWithoutSibling},
    {"WithdrawToMinimizeInputless", &WmProfile::WithdrawToMinimizeInputless},
    {"RaiseByConfigure", &WmProfile::RaiseByConfigure},
    {"AnswersFrameRequest", &WmProfile::AnswersFrameRequest},
    {"FrameFromExtents", &WmProfile::FrameFromExtents},
    {"BlendByPixels", &WmProfile::BlendByPixels},
};
static_assert(sizeof(WmProfile) == std::size(kWmPolicies) * sizeof(bool),
              "every policy of the profile is listed in kWmPolicies");

WmProfile DecideProfile(const WmFacts& facts);

// How a window of ours is raised, or stacked next to another, under the manager that runs.
enum class RaiseRoute {
    Server,  // no manager: by a configure of our own, each to the top in turn
    // Kept out of the manager (override-redirect): by a configure of our own, right above
    // the window below it.
    Unmanaged,
    // Through the manager: _NET_RESTACK_WINDOW right above the window below, the lowest
    // with no sibling.
    WithSibling,
    EachAlone,    // _NET_RESTACK_WINDOW with no sibling, each in turn (RaiseWithoutSibling)
    ByConfigure,  // a configure request of its own (ICCCM), each in turn (RaiseByConfigure)
    // A transient of the framed window (RingsTransient): the manager stacks it with that
    // window, and nothing of ours raises it.
    WithFramed,
};

// The route of a window, kept out of the manager (override-redirect), handed to it as a
// transient of the framed window (which counts only under the manager it was handed to), or
// neither.
RaiseRoute RouteOf(const WmProfile& profile, bool override_redirect, bool transient);
// The manager takes the window's restacks: whether they wait on its answer.
inline bool ThroughManager(RaiseRoute route) {
    return route != RaiseRoute::Server && route != RaiseRoute::Unmanaged &&
           route != RaiseRoute::WithFramed;
}

}  // namespace ui::x11
