#include "ui/x11/wm_profile.h"

namespace ui::x11 {

WmProfile DecideProfile(const WmFacts& facts) {
    WmProfile p;
    p.Managed = facts.Ewmh;
    // A layer whose order nobody says cannot be kept through the manager.
    const bool layer = facts.HasAbove && facts.ListsStacking;
    p.OwnLayer = !facts.Ewmh || !layer;
    p.StackingFromClientList = p.Managed && !p.OwnLayer && facts.Name != "Fluxbox";
    p.RingsUnmanaged = (p.Managed && !layer) || (!facts.Ewmh && facts.Redirected);
    p.EntryMapsFirst = p.Managed && !layer;
    p.AskWinLayer = p.Managed && facts.HasWinLayer;
    p.RestackLowestInPlace = p.Managed && facts.HasWinLayer;
    p.LayerChangesBottomUp = p.Managed && facts.Name == "Xfwm4";
    p.EntryClickMinimizes = p.Managed && facts.Minimizes;
    p.RaiseWithoutSibling = p.Managed && facts.Name == "KWin";
    p.WithdrawToMinimizeInputless = p.Managed && facts.Name == "KWin";
    // xfwm4 takes _NET_RESTACK_WINDOW without listing it, and keeps no order asked for by
    // configure requests.
    const bool restacks = facts.Restacks || facts.Name == "Xfwm4";
    p.RaiseByConfigure = p.Managed && !restacks;
    p.AnswersFrameRequest = p.Managed && facts.RequestsFrame;
    p.FrameFromExtents = p.Managed && facts.SaysFrame;
    p.BlendByPixels = !(p.Managed && facts.Name == "KWin");
    return p;
}

}  // namespace ui::x11
