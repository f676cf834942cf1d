#include "ui/x11/wm_profile.h"

namespace ui::x11 {

WmProfile DecideProfile(const WmFacts& facts) {
    WmProfile p;
    p.Managed = facts.Ewmh;
    // xfwm4 takes _NET_RESTACK_WINDOW without listing it, and keeps no order asked for by
    // configure requests.
    const bool restacks = facts.Restacks || facts.Name == "Xfwm4";
    // fluxbox lists _NET_REQUEST_FRAME_EXTENTS but answers it only for a window it has mapped
    // (the board waited a second for nothing), and it lists its stacking top down, where EWMH
    // says bottom up, and restacks the rings in the reverse of the order asked.
    const bool fluxbox = facts.Name == "Fluxbox";
    const bool requests_frame = facts.RequestsFrame && !fluxbox;
    // A layer whose order nobody says cannot be kept through the manager.
    const bool says_layer = facts.HasAbove && facts.ListsStacking;
    // Nor can one where no request of ours is answered in turn, which would tell when a
    // raise has been done: under load, wmaker took the rings in its own order.
    const bool layer = says_layer && !fluxbox && (restacks || requests_frame);
    p.OwnLayer = !facts.Ewmh || !layer || facts.MishandlesRings;
    p.RingsTransient = p.Managed && facts.StacksOverUnmanaged;
    p.RingsUnmanaged = (p.Managed && (!layer || facts.MishandlesRings) && !p.RingsTransient) ||
                       (!facts.Ewmh && facts.Redirected);
    p.EntryMapsFirst = p.Managed && !says_layer;
    p.AskWinLayer = p.Managed && facts.HasWinLayer;
    p.RestackLowestInPlace = p.Managed && facts.HasWinLayer;
    p.LayerChangesBottomUp = p.Managed && facts.Name == "Xfwm4";
    p.EntryClickMinimizes = p.Managed && facts.Minimizes;
    p.RaiseWithoutSibling = p.Managed && facts.Name == "KWin";
    p.WithdrawToMinimizeInputless = p.Managed && facts.Name == "KWin";
    p.RaiseByConfigure = p.Managed && !restacks;
    p.AnswersFrameRequest = p.Managed && requests_frame;
    p.FrameFromExtents = p.Managed && facts.SaysFrame;
    p.BlendByPixels = !(p.Managed && (facts.Name == "KWin" || facts.Name == "Enlightenment"));
    return p;
}

RaiseRoute RouteOf(const WmProfile& profile, bool override_redirect, bool transient) {
    if (override_redirect) return RaiseRoute::Unmanaged;
    if (transient && profile.RingsTransient) return RaiseRoute::WithFramed;
    if (!profile.Managed) return RaiseRoute::Server;
    if (profile.RaiseByConfigure) return RaiseRoute::ByConfigure;
    return profile.RaiseWithoutSibling ? RaiseRoute::EachAlone : RaiseRoute::WithSibling;
}

}  // namespace ui::x11
