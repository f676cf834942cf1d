// What each window manager gets of us, facts in, policies out: a row per manager, as it
// describes itself to its clients.
#include <gtest/gtest.h>

#include <string>

#include "ui/x11/wm_profile.h"

namespace {

using ui::x11::DecideProfile;
using ui::x11::WmFacts;
using ui::x11::WmProfile;

// The policies that hold, by name, in the order the profile declares them: every one of
// them (see kWmPolicies).
std::string Holding(const WmProfile& p) {
    std::string out;
    for (const auto& [name, policy] : ui::x11::kWmPolicies) {
        if (!(p.*policy)) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

struct Row {
    const char* Manager;
    WmFacts Facts;
    const char* Policies;
};

// The usual EWMH manager: it says its frames, answers for them before the map, keeps a
// stay-on-top layer and takes restack requests.
WmFacts Full(const char* name) {
    WmFacts f;
    f.Ewmh = true;
    f.Name = name;
    f.RequestsFrame = f.SaysFrame = f.HasAbove = f.Minimizes = f.ListsStacking = f.Restacks = true;
    return f;
}

WmFacts With(WmFacts f, bool WmFacts::*flag, bool on) {
    f.*flag = on;
    return f;
}

constexpr const char* kUsual =
    "Managed EntryClickMinimizes AnswersFrameRequest FrameFromExtents "
    "BlendByPixels";

const Row kRows[] = {
    // Nobody manages the screen (or a manager without EWMH, as twm): we keep the layer, and
    // the frame, if any, is the window the board is reparented into.
    {"none", WmFacts{}, "OwnLayer BlendByPixels"},
    // twm redirects the root's children but names itself not: its frames would give the
    // rings title bars, which no hint of theirs takes away.
    {"twm", With(WmFacts{}, &WmFacts::Redirected, true), "OwnLayer RingsUnmanaged BlendByPixels"},
    {"openbox", Full("Openbox"), kUsual},
    {"metacity", Full("Metacity"), kUsual},
    // fluxbox answers no frame request before the map and lists its stacking upside down:
    // neither its answers nor its layer are used.
    {"fluxbox", Full("Fluxbox"),
     "Managed OwnLayer RingsUnmanaged EntryClickMinimizes FrameFromExtents BlendByPixels"},
    // xfwm4 lists no _NET_RESTACK_WINDOW, but takes it.
    {"xfwm4", With(Full("Xfwm4"), &WmFacts::Restacks, false),
     "Managed LayerChangesBottomUp EntryClickMinimizes AnswersFrameRequest "
     "FrameFromExtents BlendByPixels"},
    {"icewm", With(Full("IceWM 3.3.1 (Linux 6.1.0/x86_64)"), &WmFacts::HasWinLayer, true),
     "Managed AskWinLayer RestackLowestInPlace EntryClickMinimizes "
     "AnswersFrameRequest FrameFromExtents BlendByPixels"},
    // KWin 5.27 as it says itself: no frame asked before the map.
    {"kwin", With(Full("KWin"), &WmFacts::RequestsFrame, false),
     "Managed EntryClickMinimizes RaiseWithoutSibling "
     "WithdrawToMinimizeInputless FrameFromExtents"},
    // i3: no layer, no frames said, no minimised state, no restack requests.
    {"i3",
     With(With(With(With(Full("i3"), &WmFacts::HasAbove, false), &WmFacts::SaysFrame, false),
               &WmFacts::Minimizes, false),
          &WmFacts::Restacks, false),
     "Managed OwnLayer RingsUnmanaged EntryMapsFirst RaiseByConfigure AnswersFrameRequest "
     "BlendByPixels"},
    // bspwm: a layer, but no stacking order said, no frames said or asked, no minimised state.
    {"bspwm",
     With(
         With(With(With(Full("bspwm"), &WmFacts::ListsStacking, false), &WmFacts::SaysFrame, false),
              &WmFacts::RequestsFrame, false),
         &WmFacts::Minimizes, false),
     "Managed OwnLayer RingsUnmanaged EntryMapsFirst BlendByPixels"},
    // cwm: neither a layer nor frames.
    {"cwm",
     With(With(With(Full("CWM"), &WmFacts::HasAbove, false), &WmFacts::SaysFrame, false),
          &WmFacts::RequestsFrame, false),
     "Managed OwnLayer RingsUnmanaged EntryMapsFirst EntryClickMinimizes BlendByPixels"},
    // wmaker: no restack requests, no frame asked before the map, so nothing answered that
    // would tell when a raise is done: its layer is not used for the rings.
    {"wmaker",
     With(With(Full("Window Maker"), &WmFacts::Restacks, false), &WmFacts::RequestsFrame, false),
     "Managed OwnLayer RingsUnmanaged EntryClickMinimizes RaiseByConfigure FrameFromExtents "
     "BlendByPixels"},
    // Either answer is enough to keep the manager's layer.
    {"no restack requests, frames asked", With(Full("Some WM"), &WmFacts::Restacks, false),
     "Managed EntryClickMinimizes RaiseByConfigure AnswersFrameRequest "
     "FrameFromExtents BlendByPixels"},
    // fvwm3 answers no frame request before the map either.
    {"fvwm3", With(Full("FVWM"), &WmFacts::RequestsFrame, false),
     "Managed EntryClickMinimizes FrameFromExtents BlendByPixels"},
    {"marco", Full("Marco"), kUsual},
    // Enlightenment draws a shaped window's pixels opaque, as KWin does: the hint blends.
    {"enlightenment", Full("Enlightenment"),
     "Managed EntryClickMinimizes AnswersFrameRequest FrameFromExtents"},
    // Seen to frame a ring that asks for no frame (fvwm3's defaults), or to keep one under
    // the board: the rings go unmanaged, and the layer is ours, whatever the manager says.
    {"mishandling the rings", With(Full("FVWM"), &WmFacts::MishandlesRings, true),
     "Managed OwnLayer RingsUnmanaged EntryClickMinimizes AnswersFrameRequest FrameFromExtents "
     "BlendByPixels"},
    // Seen to stack its windows over the rings it does not manage, having no layer of its own
    // (afterstep): the rings go to it as transients of the board; the order is still read
    // from the root's children.
    {"stacking over the unmanaged rings",
     With(With(Full("AfterStep"), &WmFacts::HasAbove, false), &WmFacts::StacksOverUnmanaged, true),
     "Managed OwnLayer RingsTransient EntryMapsFirst EntryClickMinimizes AnswersFrameRequest "
     "FrameFromExtents BlendByPixels"},
    // A name is only a name: another manager's is not taken for xfwm4's or KWin's.
    {"xfwm4's name in another's", Full("Xfwm4-like"), kUsual},
    {"KWin's name in another's", Full("KWin-like"), kUsual},
};

TEST(WmProfile, EachManagerGetsItsPolicies) {
    for (const Row& row : kRows)
        EXPECT_EQ(Holding(DecideProfile(row.Facts)), row.Policies) << row.Manager;
}

// A manager's own quirks follow it, not the facts a client without a manager might find:
// with no manager running, nothing but the program's own layer is decided, whatever is
// left on the root by one that is gone.
TEST(WmProfile, WithoutAManagerItsOtherFactsDecideNothing) {
    WmFacts gone = With(Full("Xfwm4"), &WmFacts::HasWinLayer, true);
    gone.Ewmh = false;
    EXPECT_EQ(Holding(DecideProfile(gone)), "OwnLayer BlendByPixels");
    gone.Name = "KWin";
    EXPECT_EQ(Holding(DecideProfile(gone)), "OwnLayer BlendByPixels");
}

// Each window's way of raising follows from the profile and from whether it is kept out of
// the manager; the restack-related policies decide it in this order.
TEST(WmProfile, EachWindowGetsItsRaiseRoute) {
    using ui::x11::RaiseRoute;
    using ui::x11::RouteOf;
    struct RouteRow {
        const char* Manager;
        WmFacts Facts;
        bool OverrideRedirect;
        bool Transient;  // handed to the manager as a transient of the board
        RaiseRoute Route;
        bool ThroughManager;
    };
    WmFacts none;
    WmFacts redirected;
    redirected.Redirected = true;
    const RouteRow rows[] = {
        {"none", none, false, false, RaiseRoute::Server, false},
        {"no EWMH, a ring", redirected, true, false, RaiseRoute::Unmanaged, false},
        {"openbox", Full("Openbox"), false, false, RaiseRoute::WithSibling, true},
        {"KWin", Full("KWin"), false, false, RaiseRoute::EachAlone, true},
        {"wmaker", With(Full("Window Maker"), &WmFacts::Restacks, false), false, false,
         RaiseRoute::ByConfigure, true},
        // Both restack policies: the manager takes no restack at all.
        {"KWin without restacks", With(Full("KWin"), &WmFacts::Restacks, false), false, false,
         RaiseRoute::ByConfigure, true},
        {"i3, a ring", With(Full("i3"), &WmFacts::HasAbove, false), true, false,
         RaiseRoute::Unmanaged, false},
        // The manager stacks a transient with the board: nothing is asked of it.
        {"afterstep, a ring handed over",
         With(Full("AfterStep"), &WmFacts::StacksOverUnmanaged, true), false, true,
         RaiseRoute::WithFramed, false},
        // With that manager gone, the server or the next manager stacks what was its
        // transient.
        {"none, a ring once handed over", none, false, true, RaiseRoute::Server, false},
        {"openbox, a ring once handed over", Full("Openbox"), false, true, RaiseRoute::WithSibling,
         true},
    };
    for (const RouteRow& row : rows) {
        const RaiseRoute route =
            RouteOf(DecideProfile(row.Facts), row.OverrideRedirect, row.Transient);
        EXPECT_EQ(route, row.Route) << row.Manager;
        EXPECT_EQ(ui::x11::ThroughManager(route), row.ThroughManager) << row.Manager;
    }
}

}  // namespace
