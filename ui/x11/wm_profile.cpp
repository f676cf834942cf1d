#include "ui/x11/wm_profile.h"

namespace ui::x11 {

WmProfile DecideProfile(const WmFacts& facts) {
    WmProfile p;
    p.Managed = facts.Ewmh;
    p.OwnLayer = !facts.Ewmh || !facts.HasAbove;
    p.StackingFromClientList = p.Managed && !p.OwnLayer;
    p.RingsUnmanaged = (p.Managed && !facts.HasAbove) || (!facts.Ewmh && facts.Redirected);
    p.EntryMapsFirst = p.Managed && !facts.HasAbove;
    p.AskWinLayer = p.Managed && facts.HasWinLayer;
    p.RestackLowestInPlace = p.Managed && facts.HasWinLayer;
    p.LayerChangesBottomUp = p.Managed && facts.Name == "Xfwm4";
    // xfwm4 takes _NET_RESTACK_WINDOW without listing it, and keeps no order asked for by
    // configure requests.
    const bool restacks = facts.Restacks || facts.Name == "Xfwm4";
    p.RaiseByConfigure = p.Managed && !restacks;
    p.AskFrameBeforeMap = p.Managed && facts.RequestsFrame;
    p.FrameFromExtents = p.Managed && facts.SaysFrame;
    p.BlendByPixels = !(p.Managed && facts.Name == "KWin");
    return p;
}

}  // namespace ui::x11
