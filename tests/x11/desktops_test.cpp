// The same five journeys under every window manager of the table: where the windows start,
// the right-button drag with its mirror, another program active and back, closing the board,
// and the task-bar entry. Where a manager does not do what the program asks, the table below
// says what it does instead, and why; the program must go on either way.
#include <algorithm>
#include <map>
#include <optional>

#include "tests/x11/program_fixture.h"

namespace xt {

inline void PrintTo(const WmInfo& wm, std::ostream* os) {
    *os << wm.Name;
}

namespace {

// What a manager does where it differs from what the program asks: each entry is the reason,
// or nullptr where the manager does what is asked.
struct Differences {
    // The mirror ring's negative coordinate becomes 0.
    const char* ClampsMirror = nullptr;
    // Nobody says which window is active: the program never learns that another one is, and
    // keeps its rings on top of every window.
    const char* NoActiveWindow = nullptr;
    // The other program's window, once raised, still lies below the board (so it covers none
    // of the rings).
    const char* OtherStaysBelow = nullptr;
    // A click on a window focuses it but raises nothing: the other program's window clicked
    // stays where it was, under the board.
    const char* ClickRaisesNothing = nullptr;
    // The task-bar entry is not minimised on request: nothing is hidden.
    const char* NoMinimize = nullptr;
    // The manager places the board itself, after its map (a tiling one, over the screen): the
    // drag ring follows the board's place once it is there, and the mirror ring's place need
    // not leave the screen.
    const char* PlacesBoard = nullptr;
    // The manager takes no activation request (_NET_ACTIVE_WINDOW): the minimised entry is
    // restored by a click on the icon the manager shows for it.
    const char* RestoredByIcon = nullptr;
    // Restored from minimised, the drag ring may end active in place of the board.
    const char* RestoreMayFocusDragRing = nullptr;
    // The board is not minimised alone: the manager minimises no window that skips the task
    // bar but with its group.
    const char* NoBoardMinimize = nullptr;
    // A window that leaves the stay-on-top layer goes to the bottom of the one below, under
    // the board, whatever was raised before, until the program's raise that follows.
    const char* LeavesLayerAtItsBottom = nullptr;
};

const std::map<Wm, Differences>& Table() {
    static const std::map<Wm, Differences> table = {
        {Wm::None,
         {.NoActiveWindow = "without a manager nobody sets _NET_ACTIVE_WINDOW",
          .NoMinimize = "without a manager nobody takes WM_CHANGE_STATE"}},
        {Wm::I3,
         {.OtherStaysBelow = "i3 tiles the other window, keeps tiles below floating windows "
                             "and ignores a client's raise",
          .NoMinimize = "i3 has no minimised state: it ignores WM_CHANGE_STATE"}},
        {Wm::Xfwm4,
         {.NoBoardMinimize = "xfwm4 minimises no window that skips the task bar, but with "
                             "the group's leader, the entry"}},
        {Wm::IceWM,
         {.ClampsMirror = "icewm keeps every window but a dock inside the screen on a move"}},
        {Wm::KWin,
         {.ClampsMirror = "kwin keeps every window but a dock inside the screen on a move"}},
        {Wm::Bspwm,
         {.NoMinimize = "bspwm has no minimised state: it ignores WM_CHANGE_STATE",
          .PlacesBoard = "bspwm tiles the board over the whole screen"}},
        {Wm::Metacity,
         {.ClampsMirror = "metacity keeps every window but a dock inside the screen on a move"}},
        {Wm::Fvwm3,
         {.RestoreMayFocusDragRing = "now and then (4 in 80 loaded runs) fvwm3 focuses the last "
                                     "window it restores, the drag ring, although it runs each "
                                     "of the program's activations of the board after it",
          .LeavesLayerAtItsBottom = "fvwm3 puts a window that leaves its layer at the bottom of "
                                    "the next, whatever was raised before"}},
        {Wm::Jwm,
         {.RestoreMayFocusDragRing = "jwm focuses again, after the program's activation of the "
                                     "board, the window active before the minimise: after a "
                                     "drag, the drag ring"}},
        {Wm::Cwm,
         {.ClickRaisesNothing = "cwm raises a window on a click with its move binding alone "
                                "(Meta and the first button)"}},
        {Wm::Twm,
         {.NoActiveWindow = "twm speaks no EWMH: nobody sets _NET_ACTIVE_WINDOW",
          .RestoredByIcon = "twm speaks no EWMH: it takes no _NET_ACTIVE_WINDOW"}},
        {Wm::Marco,
         {.ClampsMirror = "marco keeps every window but a dock inside the screen on a move"}},
    };
    return table;
}

Differences Of(Wm wm) {
    const auto it = Table().find(wm);
    return it == Table().end() ? Differences{} : it->second;
}

// A screen wider than the board is high, so that the board, opened in its middle, puts the
// mirror ring's place left of the screen (600 - Left < 0).
class DesktopJourneyTest : public ProgramOnX, public ::testing::WithParamInterface<WmInfo> {
  protected:
    Desktop::Options DesktopOptions() const override {
        return {.Manager = GetParam().Id, .Width = 1920, .Height = 1080};
    }
    Differences Expected() const { return Of(GetParam().Id); }
    // Another program's window, over the board and activated as a pager would: in front, the
    // drag ring out of the top layer.
    void PutAnotherProgramInFront(xcb_window_t& other) {
        other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
        ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
        x->ActivateWindow(other);
        ASSERT_TRUE(WaitUntil(
            [&] { return x->Active() == other && !x->HasState(drag, "_NET_WM_STATE_ABOVE"); }));
        ASSERT_TRUE(Settled());
    }

    // The managers under which a click on another program's window is not what it is
    // elsewhere: the reason, or nullptr.
    const char* NoOneClickFront() const {
        const Differences diff = Expected();
        if (diff.NoActiveWindow) return diff.NoActiveWindow;
        if (diff.PlacesBoard) return diff.PlacesBoard;
        if (diff.OtherStaysBelow) return diff.OtherStaysBelow;
        if (Expected().ClickRaisesNothing) return Expected().ClickRaisesNothing;
        return nullptr;
    }
};

TEST_P(DesktopJourneyTest, StartUpPlacesTheRings) {
    ExpectRingsInTheirStartPlaces();
}

// The shapes are set before the map; no manager may lose them on the way.
TEST_P(DesktopJourneyTest, TheDragRingsHoleShowsAndPassesThePointerToTheBoard) {
    const Corner b = At(board);
    ASSERT_TRUE(SettledAt(drag, {b.X + 124, b.Y + 124}));
    for (bool input : {false, true}) {
        const std::vector<Rect> shape = x->Shape(drag, input);
        auto contains = [&](int32_t px, int32_t py) {
            return std::any_of(shape.begin(), shape.end(),
                               [&](const Rect& r) { return r.Contains(px, py); });
        };
        EXPECT_TRUE(contains(kOnRingX, kOnRingY)) << (input ? "input" : "bounding");
        EXPECT_FALSE(contains(kInHoleX, kInHoleY)) << (input ? "input" : "bounding");
    }
    const Corner d = At(drag);
    EXPECT_EQ(x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY), x->TopLevelOf(drag));
    EXPECT_EQ(x->TopLevelAt(d.X + kInHoleX, d.Y + kInHoleY), x->TopLevelOf(board));
}

TEST_P(DesktopJourneyTest, TheRightDragMovesTheMirrorTheOtherWay) {
    const Corner d = At(drag);
    RightDrag(30, 20);
    const Corner want{600 - (d.X + 30), 600 - (d.Y + 20)};
    const Differences diff = Expected();
    if (!diff.PlacesBoard) {
        ASSERT_LT(want.X, 0) << "the screen does not put the mirror ring left of it";
    }
    const Corner on_screen{std::max(want.X, 0), std::max(want.Y, 0)};
    EXPECT_TRUE(SettledAt(mirror, diff.ClampsMirror ? on_screen : want))
        << (diff.ClampsMirror ? diff.ClampsMirror : "");
    EXPECT_TRUE(SettledAt(drag, {d.X + 30, d.Y + 20}));
    EXPECT_TRUE(SettledAt(fixed, {0, 0}));
    x->Screenshot().SavePng(ArtefactFolder() + "/desktop-drag-" + GetParam().Name + ".png");
}

TEST_P(DesktopJourneyTest, AnotherProgramCoversTwoRingsUntilTheProgramIsActiveAgain) {
    const Differences diff = Expected();
    const xcb_window_t other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};
    if (diff.NoActiveWindow) {
        // The other window is the newest, yet the rings are put back over it.
        EXPECT_TRUE(WaitUntil([&] {
            return StackedAs({board, other, mirror, fixed, drag});
        })) << diff.NoActiveWindow
            << ": " << Seen(all);
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(StackedAs({board, other, mirror, fixed, drag})) << Seen(all);
        EXPECT_TRUE(x->HasState(drag, "_NET_WM_STATE_ABOVE"));
        return;
    }
    // As a pager or a click would: most managers focus a new window on their own anyway.
    x->ActivateWindow(other);
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == other; }));
    EXPECT_TRUE(WaitUntil([&] {
        return !x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
               !x->HasState(fixed, "_NET_WM_STATE_ABOVE");
    })) << "the drag and fixed rings stay in the top layer";
    EXPECT_TRUE(x->HasState(mirror, "_NET_WM_STATE_ABOVE"));
    // The program's restacks are done before the other program raises its window.
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();

    // That program raises its window, as a click on it does: it covers the two rings, not
    // the mirror ring.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->Connection(), other, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x->Sync();
    if (diff.OtherStaysBelow) {
        ASSERT_TRUE(Settled());
        x->SyncWindowManager();
        EXPECT_TRUE(StackedAs({other, board})) << diff.OtherStaysBelow << ": " << Seen(all);
        EXPECT_TRUE(StackedAs({fixed, drag, mirror}))
            << "the mirror ring is not over the others: " << Seen(all);
    } else {
        EXPECT_TRUE(WaitUntil([&] {
            return StackedAs({fixed, drag, other, mirror});
        })) << Seen(all);
    }

    // Back to the board: the rings return over everything, in their order.
    x->ActivateWindow(board);
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }));
    EXPECT_TRUE(WaitUntil([&] {
        return x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
               x->HasState(fixed, "_NET_WM_STATE_ABOVE");
    }));
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({other, mirror, fixed, drag}) && StackedAs({board, mirror});
    })) << Seen(all);
}

// What a user does: one click on another program's window puts that program in front, over
// the drag and fixed rings at once (the mirror ring, the main window, stays over it), and one
// click on the board brings all three back on top.
TEST_P(DesktopJourneyTest,
       OneClickOnAnotherProgramPutsItOverTwoRingsAndOneOnTheBoardBringsThemBack) {
    const Differences diff = Expected();
    if (diff.NoActiveWindow) GTEST_SKIP() << diff.NoActiveWindow;
    if (diff.PlacesBoard) GTEST_SKIP() << diff.PlacesBoard << ", and the other window with it";
    if (diff.OtherStaysBelow) GTEST_SKIP() << diff.OtherStaysBelow;
    OneClickOnAnotherProgramThenOneOnTheBoard(diff.ClickRaisesNothing != nullptr);
}

// The program minimised and restored through its entry, as a task bar does: whatever the
// manager kept of the rings' states meanwhile (it withdraws some, and drops the states of a
// window it withdraws), each ring has all of its own again, nothing of ours is flagged, and a
// click on another program then puts that program over the drag and fixed rings.
TEST_P(DesktopJourneyTest, AfterAMinimiseAndRestoreEveryRingHasItsStatesAndAClickCoversTwo) {
    const Differences diff = Expected();
    if (diff.NoMinimize) GTEST_SKIP() << diff.NoMinimize;
    if (diff.RestoredByIcon) GTEST_SKIP() << diff.RestoredByIcon;
    const xcb_window_t other = x->CreateOtherWindow("Other", {300, 300, 700, 300}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    ASSERT_TRUE(Settled());
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};
    if (!NoOneClickFront()) {
        ClickOn(board, all);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        ASSERT_TRUE(Settled());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first restore" : "the second restore");
        x->Minimize(entry);
        ASSERT_TRUE(WaitUntil([&] { return AllViewable(false); })) << "shown: " << Shown();
        ASSERT_TRUE(Settled());
        x->ActivateWindow(entry);
        ASSERT_TRUE(WaitUntil([&] { return AllViewable(true); })) << "shown: " << Shown();
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(WaitUntil([&] { return RingStatesMissing().empty(); })) << RingStatesMissing();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(RingStatesMissing(), "");
        EXPECT_EQ(Flagged(), "") << "flagged as demanding attention";
    }
    // Where one click brings no other program to the front, the states are all there is.
    if (NoOneClickFront()) return;
    ClickAnotherProgramInFront(other, all, {board, fixed, drag, other, mirror});
    ClickOn(board, all);
    EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
        << "active: " << x->Title(x->Active());
    EXPECT_TRUE(WaitUntil([&] { return RingStatesMissing().empty(); })) << RingStatesMissing();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Flagged(), "") << "flagged as demanding attention";
}

// Every order the server stacked the root's children in since `start` (bottom up), replayed
// from the restacks a client listening on the root saw; each told by the titles of the given
// windows, bottom up, for those whose top level is among them.
std::vector<std::string> OrdersOnTheWay(Client& x, std::vector<xcb_window_t> order,
                                        const std::vector<RootWatcher::Seen>& seen,
                                        const std::vector<xcb_window_t>& clients) {
    std::map<xcb_window_t, std::string> title_of;
    for (xcb_window_t c : clients) title_of[x.TopLevelOf(c)] = x.Title(c);
    std::vector<std::string> orders;
    for (const RootWatcher::Seen& e : seen) {
        if (e.Type != XCB_CONFIGURE_NOTIFY) continue;
        const auto at = std::find(order.begin(), order.end(), e.Window);
        const auto under = std::find(order.begin(), order.end(), e.Above);
        if (at == order.end() || (e.Above != 0 && under == order.end())) continue;
        const xcb_window_t moved = *at;
        order.erase(at);
        order.insert(
            e.Above == 0 ? order.begin() : std::find(order.begin(), order.end(), e.Above) + 1,
            moved);
        std::string names;
        for (xcb_window_t w : order)
            if (const auto t = title_of.find(w); t != title_of.end())
                names += (names.empty() ? "" : " ") + t->second;
        if (orders.empty() || orders.back() != names) orders.push_back(names);
    }
    return orders;
}

// A click on another program puts that program over the drag and fixed rings, and the board
// never covers either ring meanwhile, in any order the server stacked them in, nor once all
// is done: with the board active, and right after a drag, which leaves the drag ring the
// active window (its press activates it). Back at the board, no window of ours is left
// flagged as demanding attention.
TEST_P(DesktopJourneyTest, AClickOnAnotherProgramNeverPutsTheBoardOverTheRingsOnTheWay) {
    if (const char* why = NoOneClickFront()) GTEST_SKIP() << why;
    const xcb_window_t other = x->CreateOtherWindow("Other", {300, 300, 700, 300}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    ASSERT_TRUE(Settled());
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};
    for (const bool dragged : {false, true, true}) {
        SCOPED_TRACE(dragged ? "right after a drag" : "the board active");
        ClickOn(board, all);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        ASSERT_TRUE(Settled());
        if (dragged) {
            RightDrag(20, 10);
            EXPECT_TRUE(StackedAs({board, drag})) << "after the drag: " << Seen(all);
        }

        // Nothing moves once all is settled: the order read now is where the restacks the
        // watcher sees from here start.
        RootWatcher watcher(desktop->Display());
        ASSERT_TRUE(Settled());
        const std::vector<xcb_window_t> start = x->RootChildren();
        const size_t before = watcher.Take().size();
        ClickAnotherProgramInFront(other, all, {board, fixed, drag, other, mirror});
        std::vector<RootWatcher::Seen> seen = watcher.Take();
        seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
        if (const char* why = Expected().LeavesLayerAtItsBottom) {
            std::cerr << "the orders on the way are not checked: " << why << "\n";
            continue;
        }
        const std::string board_title = x->Title(board);
        for (const std::string& order : OrdersOnTheWay(*x, start, seen, all))
            for (xcb_window_t ring : {drag, fixed})
                EXPECT_LT(order.find(board_title), order.find(x->Title(ring)))
                    << "the board covered " << x->Title(ring) << " on the way: " << order;
    }
    ClickOn(board, all);
    EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
        << "active: " << x->Title(x->Active());
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({other, mirror, fixed, drag}) && StackedAs({board, mirror});
    })) << Seen(all);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Flagged(), "") << "flagged as demanding attention";
}

// A task bar activates the entry it shows for the program, as it would any window it lists:
// the program comes to the front with its board active and its rings over the other window.
TEST_P(DesktopJourneyTest, ActivatingTheTaskBarEntryBringsTheBoardToTheFront) {
    const Differences diff = Expected();
    if (diff.NoActiveWindow) GTEST_SKIP() << diff.NoActiveWindow;
    const xcb_window_t other = x->CreateOtherWindow("Other", {0, 0, 1200, 800}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    x->ActivateWindow(other);
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == other; }));
    ASSERT_TRUE(Settled());
    x->ActivateWindow(entry);
    EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
        << "active: " << x->Title(x->Active());
    EXPECT_TRUE(WaitUntil([&] {
        return x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
               x->HasState(fixed, "_NET_WM_STATE_ABOVE");
    }));
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({other, mirror, fixed, drag}) && StackedAs({board, mirror});
    })) << Seen(all);
    EXPECT_TRUE(AllViewable(true)) << "shown: " << Shown();
}

// The rings are mapped without the focus, which some managers take for a window they keep
// from the user and flag (icewm then lists the drag ring in its task bar; mutter flags even
// a ring that takes no input): nothing of ours asks for attention. Under mutter too.
class DesktopAttentionTest : public DesktopJourneyTest {};

std::vector<WmInfo> ManagersAndMutter() {
    std::vector<WmInfo> all = WindowManagers();
    all.push_back(Info(Wm::Mutter));
    return all;
}

TEST_P(DesktopAttentionTest, NoWindowOfOursDemandsAttentionAfterStartUp) {
    // The program asks for what the manager flagged as it took the windows on; the settle's
    // second round has the manager's answer.
    ASSERT_TRUE(Settled());
    for (xcb_window_t w : {board, drag, fixed, mirror, entry})
        EXPECT_FALSE(x->HasState(w, "_NET_WM_STATE_DEMANDS_ATTENTION")) << x->Title(w);
}

TEST_P(DesktopJourneyTest, ClosingTheBoardEndsTheProgramWithStatus0) {
    CloseBoardAndExpectStatus0();
    for (const char* title : {"Form1", "Form2", "Form3", "Form4", "rings"})
        EXPECT_TRUE(x->FindAll(title).empty()) << title << " is still there";
}

// The board minimised alone, as its own button does (the manager minimises it and focuses
// what comes next, the entry among them): it stays minimised, with the entry, until the entry
// is clicked; the rings stay.
TEST_P(DesktopJourneyTest, TheBoardMinimisedAloneStaysSoUntilTheEntryBringsItBack) {
    const Differences diff = Expected();
    if (diff.NoMinimize) GTEST_SKIP() << diff.NoMinimize;
    if (diff.RestoredByIcon) GTEST_SKIP() << diff.RestoredByIcon;
    if (diff.NoBoardMinimize) GTEST_SKIP() << diff.NoBoardMinimize;
    if (GetParam().Id == Wm::Jwm) {
        // A click on the minimise button of the board's frame, as jwm's system theme draws it:
        // the third from the right, 67 pixels from the frame's right edge, in the title bar.
        // jwm then focuses the entry, and says so before it says the board is minimised.
        const Rect o = x->Outer(board);
        x->MovePointer(o.X + o.W - 67, o.Y + 14);
        x->Click(1);
    } else {
        // As a pager does; most managers' buttons send the same request.
        x->Minimize(board);
    }
    ASSERT_TRUE(WaitUntil([&] { return !x->Viewable(board); }));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(x->Viewable(board)) << "the board came straight back";
    EXPECT_TRUE(x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror));
    x->ActivateWindow(entry);
    EXPECT_TRUE(WaitUntil([&] { return x->Viewable(board); }));
}

// Twice: first before any input reached the program, then after a drag, so that "in place"
// is not where a show handler would put the drag ring.
TEST_P(DesktopJourneyTest, TheTaskBarEntryHidesAllAndShowsThemInPlace) {
    const Differences diff = Expected();
    for (const bool dragged : {false, true}) {
        SCOPED_TRACE(dragged ? "after a drag" : "before any input");
        if (dragged) RightDrag(20, 10);
        const Corner b = At(board), d = At(drag), f = At(fixed), m = At(mirror);
        x->Minimize(entry);
        if (diff.NoMinimize) {
            ASSERT_TRUE(Settled());
            EXPECT_TRUE(AllViewable(true)) << diff.NoMinimize << "; shown: " << Shown();
        } else {
            EXPECT_TRUE(WaitUntil([&] { return AllViewable(false); })) << "shown: " << Shown();
            ASSERT_TRUE(Settled());
        }
        if (diff.RestoredByIcon) {
            // A click on the entry's icon (ICCCM: WM_STATE names it).
            const Rect icon = x->ClientRect(x->IconOf(entry));
            ASSERT_GT(icon.W, 0) << diff.RestoredByIcon << ", and shows no icon for the entry";
            x->MovePointer(icon.X + icon.W / 2, icon.Y + icon.H / 2);
            x->Click(1);
        } else {
            // A click on the entry in a task bar.
            x->ActivateWindow(entry);
        }
        EXPECT_TRUE(WaitUntil([&] { return AllViewable(true); })) << "shown: " << Shown();
        if (diff.RestoreMayFocusDragRing) {
            EXPECT_TRUE(WaitUntil([&] { return x->Active() == board || x->Active() == drag; }))
                << diff.RestoreMayFocusDragRing << "; active: " << x->Title(x->Active());
        } else if (!diff.NoActiveWindow) {
            EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
                << "active: " << x->Title(x->Active());
        }
        EXPECT_TRUE(SettledAt(board, b));
        EXPECT_TRUE(SettledAt(drag, d));
        EXPECT_TRUE(SettledAt(fixed, f));
        EXPECT_TRUE(SettledAt(mirror, m));
        EXPECT_TRUE(WaitUntil([&] {
            return StackedAs({board, mirror, fixed, drag});
        })) << Seen({board, mirror, fixed, drag});
        // The restored ring takes the pointer again, on its fill only, once the manager has
        // taken its shape again (a framing manager shapes the frame after the client).
        EXPECT_TRUE(WaitUntil([&] {
            return x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY) == x->TopLevelOf(drag) &&
                   x->TopLevelAt(d.X + kInHoleX, d.Y + kInHoleY) == x->TopLevelOf(board);
        })) << "the restored drag ring does not take the pointer on its fill only";
    }
    // Whatever the manager did, the program goes on and ends as it should.
    ASSERT_TRUE(program->Proc().Running());
    CloseBoardAndExpectStatus0();
}

// What the desktop saw, told by a client that listened from before the program started.
class DesktopStartUpTest : public DesktopJourneyTest {
  protected:
    void BeforeProgram() override { watcher = std::make_unique<RootWatcher>(desktop->Display()); }
    std::unique_ptr<RootWatcher> watcher;
};

// The drag ring is moved onto the board while the board is being shown: the desktop sees the
// drag ring (or its frame) go to the board's corner + 124 before it sees the board (or its
// frame) mapped.
TEST_P(DesktopStartUpTest, TheDragRingReachesTheBoardBeforeTheBoardIsMapped) {
    const Corner b = At(board);
    const Corner want{b.X + 124, b.Y + 124};
    ASSERT_EQ(At(drag), want);
    const std::vector<RootWatcher::Seen> seen = watcher->Take();
    // Each window, and the frame that stands for it among the root's children.
    std::vector<xcb_window_t> board_windows{board, x->TopLevelOf(board)},
        drag_windows{drag, x->TopLevelOf(drag)};
    for (const RootWatcher::Seen& e : seen)
        if (e.Type == XCB_REPARENT_NOTIFY) {
            if (e.Window == board) board_windows.push_back(e.Parent);
            if (e.Window == drag) drag_windows.push_back(e.Parent);
        }
    auto is = [](const std::vector<xcb_window_t>& ws, xcb_window_t w) {
        return std::find(ws.begin(), ws.end(), w) != ws.end();
    };
    std::optional<size_t> moved, mapped;
    for (size_t i = 0; i < seen.size(); ++i) {
        const RootWatcher::Seen& e = seen[i];
        if (!moved && e.Type == XCB_CONFIGURE_NOTIFY && is(drag_windows, e.Window) &&
            e.X == want.X && e.Y == want.Y)
            moved = i;
        if (!mapped && e.Type == XCB_MAP_NOTIFY && is(board_windows, e.Window)) mapped = i;
    }
    // For a failure's message: what the desktop saw of the two, in order.
    std::string story;
    for (const RootWatcher::Seen& e : seen) {
        const bool of_drag = is(drag_windows, e.Window);
        if (!of_drag && !is(board_windows, e.Window)) continue;
        const char* what = e.Type == XCB_MAP_NOTIFY         ? " mapped"
                           : e.Type == XCB_CONFIGURE_NOTIFY ? " at "
                                                            : " reparented";
        story += std::string(of_drag ? "drag" : "board") + what +
                 (e.Type == XCB_CONFIGURE_NOTIFY ? std::to_string(e.X) + "," + std::to_string(e.Y)
                                                 : "") +
                 "; ";
    }
    ASSERT_TRUE(moved.has_value())
        << "the desktop never saw the drag ring at the board's corner: " << story;
    ASSERT_TRUE(mapped.has_value()) << "the desktop never saw the board mapped";
    if (const char* places = Of(GetParam().Id).PlacesBoard) {
        // Its place is known only once the manager has put it there.
        EXPECT_GT(*moved, *mapped) << places << ": " << story;
        return;
    }
    EXPECT_LT(*moved, *mapped) << "the board was mapped first: " << story;
}

// A real task bar beside the manager, configured by the tests (window_managers.cpp): the
// program's button is the first, the entry being older than any other window.
class TaskBarTest : public DesktopJourneyTest {
  protected:
    static constexpr int32_t kHeight = 1080;
    bool ButtonShown() { return TaskBarButtonShown(kHeight); }
    std::vector<uint32_t> ButtonLook() { return TaskBarButtonLook(kHeight); }
    void ClickTheButton() { ClickTaskBarButton(kHeight); }
    // After a click on the program's button with another program in front: the board over
    // that program, active, and the rings over everything.
    void ExpectBroughtOver(xcb_window_t other, const std::vector<xcb_window_t>& all) {
        EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        EXPECT_TRUE(WaitUntil([&] {
            return StackedAs({other, board}) && StackedAs({other, mirror, fixed, drag}) &&
                   StackedAs({board, mirror});
        })) << Seen(all);
    }
};

TEST_P(TaskBarTest, AClickBringsTheProgramToTheFrontTheNextMinimisesItAndAThirdRestoresIt) {
    ASSERT_TRUE(WaitUntil([&] { return ButtonShown(); })) << "the task bar shows no button";
    const Corner b = At(board), d = At(drag);
    xcb_window_t other = 0;
    ASSERT_NO_FATAL_FAILURE(PutAnotherProgramInFront(other));
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};

    // Another program is in front: the click brings the board over it, focused, and the
    // rings back over everything.
    ClickTheButton();
    ExpectBroughtOver(other, all);
    ASSERT_TRUE(Settled());

    // The program is in front: the click minimises it, all four windows and the entry. tint2
    // asks for the activation of the entry with no time, as a script does, and an activation
    // never hides the program: there the entry's minimise does.
    const std::vector<uint32_t> in_front = ButtonLook();
    ClickTheButton();
    if (GetParam().Id == Wm::OpenboxTint2) {
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(AllViewable(true)) << "an activation without a time hid the program";
        EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        x->Minimize(entry);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectMinimisedFromTheButton(in_front, kHeight, "task bar"));

    // Minimised: the click restores it where it was, active.
    ClickTheButtonAndExpectRestored(kHeight);
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({other, board}) && StackedAs({board, mirror, fixed, drag});
    })) << Seen(all);
    EXPECT_TRUE(SettledAt(board, b));
    EXPECT_TRUE(SettledAt(drag, d));
    // Every ring has its states again, nothing of ours is flagged, and a click on the other
    // program puts it over the drag and fixed rings.
    EXPECT_EQ(RingStatesMissing(), "");
    EXPECT_EQ(Flagged(), "") << "flagged as demanding attention";
    x->Screenshot().SavePng(ArtefactFolder() + "/task-bar-" + GetParam().Name + ".png");
    ClickOn(other, all);
    EXPECT_TRUE(WaitUntil([&] {
        return x->Active() == other && StackedAs({board, fixed, drag, other, mirror});
    })) << Seen(all)
        << "; active: " << x->Title(x->Active());
    CloseBoardAndExpectStatus0();
}

// jwm's own tray, as its system configuration has it: 25 pixels high along the bottom, the
// task list after the pager, each button showing its program's icon. jwm sends no request for
// a click on a button: it focuses the window itself, unless that window is the active one,
// which it minimises. The entry hands its focus on at once, so it never is the active one: a
// click on the program in front leaves it in front, as under a manager's focus of the entry.
class JwmTrayTest : public TaskBarTest {
  protected:
    static constexpr int32_t kTrayHeight = 25;
    // Where the program's button shows its icon: the first pixel of the tray that is the
    // icon's yellow, near enough (jwm draws it scaled), none of the tray's own being so.
    std::optional<int32_t> IconAt() {
        const Picture shot = x->Screenshot();
        for (int32_t y = kHeight - kTrayHeight; y < kHeight; ++y)
            for (int32_t at = 0; at < shot.Width; ++at) {
                const uint32_t p = shot.At(at, y);
                if ((p >> 16) > 0xF0 && ((p >> 8) & 0xFF) > 0xF0 && (p & 0xFF) < 0x10) return at;
            }
        return std::nullopt;
    }
    void ClickTheButton(int32_t icon_x) {
        x->MovePointer(icon_x + 40, kHeight - kTrayHeight / 2);
        x->Press(1);
        x->Release(1);
    }
};

TEST_P(JwmTrayTest, AClickBringsTheProgramToTheFrontLeavesItThereAndRestoresItMinimised) {
    std::optional<int32_t> icon;
    ASSERT_TRUE(WaitUntil([&] { return (icon = IconAt()).has_value(); }))
        << "the tray shows no button with the program's icon";
    xcb_window_t other = 0;
    ASSERT_NO_FATAL_FAILURE(PutAnotherProgramInFront(other));
    const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};

    // Behind: the click brings the board over the other window, focused, the rings over all.
    ClickTheButton(*icon);
    ExpectBroughtOver(other, all);
    ASSERT_TRUE(Settled());

    // In front: jwm focuses the entry again, and the program stays as it is.
    ClickTheButton(*icon);
    ASSERT_TRUE(Settled());
    x->SyncWindowManager();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(AllViewable(true)) << "shown: " << Shown();
    EXPECT_FALSE(EntryIconic());
    EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
        << "active: " << x->Title(x->Active());
    EXPECT_TRUE(StackedAs({other, board})) << Seen(all);

    // Minimised: the click restores it, active.
    x->Minimize(entry);
    ASSERT_TRUE(WaitUntil([&] { return AllViewable(false) && EntryIconic(); }))
        << "shown: " << Shown();
    ASSERT_TRUE(Settled());
    ClickTheButton(*icon);
    EXPECT_TRUE(WaitUntil([&] { return AllViewable(true) && x->Active() == board; }))
        << "shown: " << Shown() << "; active: " << x->Title(x->Active());
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({other, board}) && StackedAs({board, mirror, fixed, drag});
    })) << Seen(all);
    CloseBoardAndExpectStatus0();
}

INSTANTIATE_TEST_SUITE_P(Each, JwmTrayTest, ::testing::Values(Info(Wm::Jwm)),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Each, TaskBarTest,
                         ::testing::Values(Info(Wm::OpenboxTint2), Info(Wm::OpenboxXfcePanel)),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Each, DesktopAttentionTest, ::testing::ValuesIn(ManagersAndMutter()),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Each, DesktopStartUpTest, ::testing::ValuesIn(WindowManagers()),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Each, DesktopJourneyTest, ::testing::ValuesIn(WindowManagers()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace xt
