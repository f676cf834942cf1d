// What a user can do with the program, end to end on a real desktop: drag within the band
// and past its edges, move, minimise and maximise the board, and every way of ending.
#include <signal.h>

#include <algorithm>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

class JourneyTest : public ProgramOnX {
  protected:
    // Puts the pointer where, with the offsets of a press at the ring's fill point, the drag
    // ring's corner would be (left, top).
    void PointAt(int32_t left, int32_t top) { x->MovePointer(left + kOnRingX, top + kOnRingY); }
    // Drags the ring to (left, top) in steps short enough that the pointer stays over the
    // ring; every step lies inside the band.
    bool DragTo(int32_t left, int32_t top) {
        Corner c = At(drag);
        while (!(c == Corner{left, top})) {
            c.X += std::clamp(left - c.X, -20, 20);
            c.Y += std::clamp(top - c.Y, -20, 20);
            PointAt(c.X, c.Y);
            if (!SettledAt(drag, c)) return false;
        }
        return true;
    }
    void PressRight() {
        x->Press(3);
        ASSERT_TRUE(Settled());  // the program has the press and dropped the grab
    }
    void ReleaseRight() {
        x->Release(3);
        ASSERT_TRUE(Settled());
    }
    // With the board's outer corner at b, the band takes b + 6 and b + 46 and refuses
    // b + 5 and b + 45, to the pixel.
    void ExpectBandAt(Corner b) {
        const Corner d = At(drag);
        PointAt(d.X, d.Y);
        PressRight();
        EXPECT_TRUE(DragTo(b.X + 6, b.Y + 46)) << "the last accepted places";
        PointAt(b.X + 5, b.Y + 46);
        EXPECT_TRUE(SettledAt(drag, {b.X + 6, b.Y + 46})) << "the left bound is refused";
        PointAt(b.X + 6, b.Y + 45);
        EXPECT_TRUE(SettledAt(drag, {b.X + 6, b.Y + 46})) << "the top bound is refused";
        EXPECT_EQ(At(mirror), (Corner{600 - (b.X + 6), 600 - (b.Y + 46)}));
        EXPECT_TRUE(DragTo(d.X, d.Y));
        ReleaseRight();
    }
};

// A screen just larger than the board, so that the drag ring lies inside the band both of
// the maximised and of the restored board.
class SmallScreenJourneyTest : public JourneyTest {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Width = 640, .Height = 700}; }
};

// Maximising drops the frame's border (openbox: 1, 1, 20, 5 becomes 0, 0, 19, 0) and
// restoring brings it back: the band is counted from the outer corner the board has then.
TEST_F(SmallScreenJourneyTest, TheBandIsExactAfterMaximisingAndAfterRestoring) {
    const Corner b = At(board);
    x->ChangeState(board, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(SettledAt(board, {0, 0}));
    ExpectBandAt({0, 0});
    x->ChangeState(board, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(SettledAt(board, b));
    ExpectBandAt(b);
}

TEST_F(JourneyTest, StartUpPutsTheDragRingOverTheBoardAndTheOtherRingsAtTheOrigin) {
    const Corner b = At(board);
    EXPECT_EQ(At(drag), (Corner{b.X + 124, b.Y + 124}));
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
    EXPECT_EQ(At(mirror), (Corner{0, 0}));
    x->Screenshot().SavePng(ArtefactFolder() + "/journey-start.png");
}

// Each refused step is followed by one the other axis accepts, so the test sees that the
// program handled it.
TEST_F(JourneyTest, TheBandStopsTheRingAtEachEdgeAndTheRingComesBackUnderThePointer) {
    const Corner b = At(board);
    const Corner d = At(drag);
    PointAt(d.X, d.Y);
    PressRight();
    EXPECT_TRUE(DragTo(b.X + 6, d.Y));  // the left bound plus one
    EXPECT_EQ(At(mirror), (Corner{600 - (b.X + 6), 600 - d.Y}));
    PointAt(b.X + 5, d.Y + 1);  // the bound itself: refused across, taken down
    EXPECT_TRUE(SettledAt(drag, {b.X + 6, d.Y + 1}));
    EXPECT_EQ(At(mirror), (Corner{600 - (b.X + 6), 600 - (d.Y + 1)}));

    // The pointer leaves the ring; the ring waits, and jumps back under the pointer when it
    // returns over the ring at a place inside the band.
    x->MovePointer(b.X - 200, d.Y + kOnRingY);
    PointAt(b.X + 20, d.Y + 1);
    EXPECT_TRUE(SettledAt(drag, {b.X + 20, d.Y + 1}));

    EXPECT_TRUE(DragTo(b.X + 20, b.Y + 46));
    PointAt(b.X + 21, b.Y + 45);
    EXPECT_TRUE(SettledAt(drag, {b.X + 21, b.Y + 46}));

    EXPECT_TRUE(DragTo(b.X + 252, b.Y + 292));  // the last accepted places
    EXPECT_EQ(At(mirror), (Corner{600 - (b.X + 252), 600 - (b.Y + 292)}));
    PointAt(b.X + 253, b.Y + 291);
    EXPECT_TRUE(SettledAt(drag, {b.X + 252, b.Y + 291}));
    PointAt(b.X + 251, b.Y + 293);
    EXPECT_TRUE(SettledAt(drag, {b.X + 251, b.Y + 291}));
    ReleaseRight();
    x->Screenshot().SavePng(ArtefactFolder() + "/journey-drag.png");
}

TEST_F(JourneyTest, AReleaseOffTheRingLeavesTheDragActiveUntilAReleaseOnIt) {
    const Corner d = At(drag);
    PointAt(d.X, d.Y);
    PressRight();
    x->MovePointer(d.X + kInHoleX, d.Y + kInHoleY);  // over the hole
    ReleaseRight();
    // No button held: the ring still follows the pointer over it.
    PointAt(d.X + 15, d.Y + 10);
    EXPECT_TRUE(SettledAt(drag, {d.X + 15, d.Y + 10}));
    PointAt(d.X + 30, d.Y + 20);
    EXPECT_TRUE(SettledAt(drag, {d.X + 30, d.Y + 20}));
    // A right press and release over the ring end it: the ring no longer follows.
    PressRight();
    ReleaseRight();
    PointAt(d.X + 50, d.Y + 20);
    // A left press captures and reaches the handler; it ends the wait for the move above.
    x->Press(1);
    x->Release(1);
    ASSERT_TRUE(Settled());
    RightDrag(10, 10);
    EXPECT_TRUE(SettledAt(drag, {d.X + 40, d.Y + 30}));
}

TEST_F(JourneyTest, MiddleButtonAndTheHolesBoxStartNothing) {
    const Corner d = At(drag);
    PointAt(d.X, d.Y);
    x->Press(2);
    ASSERT_TRUE(Settled());
    PointAt(d.X + 30, d.Y + 30);
    x->Release(2);
    ASSERT_TRUE(Settled());
    x->MovePointer(d.X + kInnerCornerX, d.Y + kInnerCornerY);
    PressRight();
    x->MovePointer(d.X + kInnerCornerX + 5, d.Y + kInnerCornerY + 5);
    ReleaseRight();
    RightDrag(20, 20);
    EXPECT_TRUE(SettledAt(drag, {d.X + 20, d.Y + 20}));
}

// The board's picture is drawn once, at its client size: a larger board shows the panel at
// its place and the window's own colour around it, not the picture again (X tiles a
// background). The points lie clear of every ring.
TEST_F(JourneyTest, AMaximisedBoardShowsItsPanelOnceAndItsOwnColourAroundIt) {
    x->ChangeState(board, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(SettledAt(board, {0, 0}));
    ASSERT_TRUE(WaitUntil([&] {
        const Rect r = x->ClientRect(board);
        return r.W > 625 + 300 && r.H > 622 + 200;
    })) << "the board was not maximised";
    ASSERT_TRUE(Settled());
    const Rect c = x->ClientRect(board);
    const Corner d = At(drag);
    ASSERT_TRUE(d.X + 353 < c.X + 900 && d.Y + 353 < c.Y + 800) << "a ring covers the points";
    constexpr uint32_t kWhite = 0xFFFFFF, kFace = 0xF6F5F4;  // the panel; the board's colour
    struct Point {
        int32_t X, Y;  // in the client area
        uint32_t Rgb;
        const char* What;
    };
    const Point points[] = {{100, 560, kWhite, "the panel"},
                            {612, 200, kFace, "right of the panel"},
                            {900, 560, kFace, "right of the picture"},
                            {100, 800, kFace, "below the picture"},
                            {900, 800, kFace, "right of and below the picture"}};
    // The compositor repaints the larger board in its own time.
    Picture shot;
    auto all_right = [&] {
        shot = x->Screenshot();
        for (const Point& p : points)
            if (shot.At(c.X + p.X, c.Y + p.Y) != p.Rgb) return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(all_right));
    shot.SavePng(ArtefactFolder() + "/journey-maximised.png");
    for (const Point& p : points)
        EXPECT_EQ(shot.At(c.X + p.X, c.Y + p.Y), p.Rgb)
            << p.What << " at " << p.X << ", " << p.Y << " of the client area";
}

TEST_F(JourneyTest, TheBandFollowsTheBoardWhenItIsMovedMinimisedOrMaximised) {
    const Corner b = At(board);
    const Corner d = At(drag);
    // Once the user has begun, the window manager moves the board; no ring moves.
    ClickTheBoard();
    x->MoveWindow(board, b.X + 50, b.Y + 50);
    ASSERT_TRUE(SettledAt(board, {b.X + 50, b.Y + 50}));
    EXPECT_EQ(At(drag), d);
    // b + 270 lies beyond the old band's right edge (b + 252), inside the new one.
    PointAt(d.X, d.Y);
    PressRight();
    EXPECT_TRUE(DragTo(b.X + 270, d.Y));
    ReleaseRight();

    // Minimising the board moves no ring.
    x->Minimize(board);
    ASSERT_TRUE(WaitUntil([&] { return !x->Viewable(board); }));
    EXPECT_TRUE(x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror));
    EXPECT_EQ(At(drag), (Corner{b.X + 270, d.Y}));
    x->ActivateWindow(board);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(board); }));

    // Maximised: no ring moves, and the band follows the board to the screen's corner.
    x->ChangeState(board, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(SettledAt(board, {0, 0}));
    EXPECT_EQ(At(drag), (Corner{b.X + 270, d.Y}));
    // Inside the maximised board's band (46 ... 292), above the moved board's.
    const int32_t top = std::min(d.Y - 30, 291);
    ASSERT_LT(top, b.Y + 50 + 46);
    PointAt(b.X + 270, d.Y);
    PressRight();
    PointAt(b.X + 270, top);
    EXPECT_TRUE(SettledAt(drag, {b.X + 270, top}));
    EXPECT_EQ(At(mirror).Y, 600 - top);
    ReleaseRight();
}

TEST_F(JourneyTest, ClosingTheBoardEndsTheProgramWithStatus0AndTakesItsWindows) {
    CloseBoardAndExpectStatus0();
    EXPECT_TRUE(x->FindAll("Form1").empty() && x->FindAll("Form2").empty() &&
                x->FindAll("Form4").empty() && x->FindAll("rings").empty());
}

TEST_F(JourneyTest, ClosingTheTaskBarEntryEndsTheProgram) {
    x->CloseWindow(entry);
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

TEST_F(JourneyTest, MinimisingTheTaskBarEntryHidesAllAndRestoringShowsThemInPlace) {
    RightDrag(20, 10);
    const Corner d = At(drag), b = At(board);
    ASSERT_EQ(At(mirror).X, 600 - d.X);
    x->Minimize(entry);
    EXPECT_TRUE(WaitUntil([&] {
        return !x->Viewable(board) && !x->Viewable(drag) && !x->Viewable(fixed) &&
               !x->Viewable(mirror);
    }));
    x->ActivateWindow(entry);
    EXPECT_TRUE(WaitUntil([&] {
        return x->Viewable(board) && x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror);
    }));
    EXPECT_TRUE(SettledAt(drag, d)) << "no show handler put the ring over the board again";
    EXPECT_TRUE(SettledAt(board, b));
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
}

// Scripts, switchers and applications activate the entry with no time, from any source, and
// another client may send junk: none of it hides the program in front, however many come.
// Only a task bar's click, which carries its time, minimises it.
TEST_F(JourneyTest, NoActivationButATaskBarsTimedClickMinimisesTheProgramInFront) {
    const xcb_atom_t activate = x->Atom("_NET_ACTIVE_WINDOW");
    struct ActivationCase {
        const char* Who;
        uint32_t Source, Time;
    };
    const ActivationCase cases[] = {
        {"wmctrl -a: the old source, no time", 0, 0},
        {"an application, no time", 1, 0},
        {"xdotool windowactivate, rofi, tint2: a pager, no time", 2, 0},
        {"an application with a time", 1, 4242},
        {"a junk source", 0xFFFFFFFF, 4242},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.Who);
        SendToRoot(x->Connection(), x->Root(), entry, activate, {c.Source, c.Time, 0});
        x->Sync();
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(AllViewable(true));
        EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
    }
    for (uint32_t i = 0; i < 1000; ++i)
        SendToRoot(x->Connection(), x->Root(), entry, activate, {i % 4, 0, i});
    x->Sync();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(AllViewable(true)) << "a burst of activations hid the program";

    SendToRoot(x->Connection(), x->Root(), entry, activate, {2, 4242, 0});
    x->Sync();
    EXPECT_TRUE(WaitUntil([&] { return AllViewable(false) && EntryIconic(); }))
        << "a task bar's click on the program in front did not minimise it";
    ASSERT_TRUE(Settled());
}

// Minimised and restored in one go through the entry (a pager, a script, a loaded desktop):
// a minimise and a restore, or two task-bar clicks, both reach the program before the manager
// has done the first. It ends as last asked: shown, every window and the entry, and the next
// click minimises it all.
TEST_F(JourneyTest, TheEntryMinimisedAndRestoredInOneGoEndsShownAsLastAsked) {
    const xcb_atom_t activate = x->Atom("_NET_ACTIVE_WINDOW");
    const auto entry_state = [&] {
        const std::vector<uint32_t> s = x->Cardinals(entry, "WM_STATE");
        return s.empty() ? 0u : s[0];
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            // A pager's minimise, then its activation, which restores.
            SendToRoot(x->Connection(), x->Root(), entry, x->Atom("WM_CHANGE_STATE"), {3});
            SendToRoot(x->Connection(), x->Root(), entry, activate, {2, 0, 0});
        } else {
            // Two task-bar clicks: the first minimises the program in front, the second
            // restores it.
            SendToRoot(x->Connection(), x->Root(), entry, activate, {2, 4242, 0});
            SendToRoot(x->Connection(), x->Root(), entry, activate, {2, 4243, 0});
        }
        x->Sync();
        for (int settle = 0; settle < 2; ++settle) ASSERT_TRUE(Settled());
        EXPECT_TRUE(WaitUntil([&] { return AllViewable(true) && entry_state() == 1; }))
            << "the board " << x->Viewable(board) << ", the drag ring " << x->Viewable(drag)
            << ", the entry's state " << entry_state();
        ASSERT_TRUE(Settled());
    }
    // The program in front, as the user sees it before clicking again.
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
        << "active: " << x->Title(x->Active());
    ASSERT_TRUE(Settled());
    SendToRoot(x->Connection(), x->Root(), entry, activate, {2, 4244, 0});
    x->Sync();
    EXPECT_TRUE(WaitUntil([&] { return AllViewable(false) && entry_state() == 3; }))
        << "the board " << x->Viewable(board) << ", the drag ring " << x->Viewable(drag)
        << ", the entry's state " << entry_state() << ", active " << x->Title(x->Active());
}

// A dock that restores the program's windows itself (plank maps a minimised window again, as
// ICCCM has it) restores the program as a whole, whichever window it maps: board, rings and
// entry are back, the board active.
TEST_F(JourneyTest, ADocksRestoreOfAnyWindowOfTheMinimisedProgramRestoresItAll) {
    for (const xcb_window_t restored : {drag, mirror, board}) {
        SCOPED_TRACE(x->Title(restored));
        x->Minimize(entry);
        ASSERT_TRUE(WaitUntil([&] { return AllViewable(false); }));
        ASSERT_TRUE(Settled());
        xcb_map_window(x->Connection(), restored);
        x->Sync();
        EXPECT_TRUE(WaitUntil([&] { return AllViewable(true) && x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        ASSERT_TRUE(Settled());
        ASSERT_FALSE(x->Cardinals(entry, "WM_STATE").empty());
        EXPECT_EQ(x->Cardinals(entry, "WM_STATE")[0], 1u) << "the entry is still minimised";
        EXPECT_TRUE(AllViewable(true));
    }
}

TEST_F(JourneyTest, ABoardMinimisedWithItsOwnButtonComesBackFromTheTaskBarEntry) {
    x->Minimize(board);
    ASSERT_TRUE(WaitUntil([&] { return !x->Viewable(board); }));
    // The entry shows the program minimised; the rings stay.
    ASSERT_TRUE(WaitUntil([&] { return EntryIconic(); }));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror));
    // A click on the entry in a task bar: the board comes back, focused.
    x->ActivateWindow(entry);
    EXPECT_TRUE(WaitUntil([&] { return x->Viewable(board) && x->Active() == board; }));
    EXPECT_TRUE(x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror));
}

// Minimised and brought back at once, again and again (a script, a pager): the program
// ends shown, its entry not minimised, everything where it was.
TEST_F(JourneyTest, ABoardMinimisedAndRestoredBackToBackLeavesEverythingShown) {
    const Corner b = At(board), d = At(drag);
    for (int i = 0; i < 3; ++i) {
        x->Minimize(board);
        x->ActivateWindow(board);
    }
    // Three rounds with the manager and the program (a settle makes two): in the first the
    // manager does the six requests and the program reads what they did, with at most one
    // request of its entry's state out; in the second that request is answered and the one
    // that follows from what the program wants by then is asked; in the third that is
    // answered.
    for (int settle = 0; settle < 2; ++settle) ASSERT_TRUE(Settled());
    EXPECT_TRUE(x->Viewable(board) && x->Viewable(drag) && x->Viewable(fixed) &&
                x->Viewable(mirror));
    ASSERT_FALSE(x->Cardinals(entry, "WM_STATE").empty());
    EXPECT_EQ(x->Cardinals(entry, "WM_STATE")[0], 1u) << "the entry is minimised";
    EXPECT_TRUE(SettledAt(board, b));
    EXPECT_TRUE(SettledAt(drag, d));
}

// The manager's answer to the program's own minimising of its entry (the board was
// minimised) comes only after the board is back: the program must not take that late answer
// for the user minimising the program. The manager is stopped meanwhile, and the board's
// WM_STATE written as it would write it.
TEST_F(JourneyTest, ALateAnswerToTheEntrysOwnMinimiseHidesNothing) {
    auto board_state = [&](uint32_t state) {
        const uint32_t value[] = {state, 0};
        const xcb_atom_t wm_state = x->Atom("WM_STATE");
        xcb_change_property(x->Connection(), XCB_PROP_MODE_REPLACE, board, wm_state, wm_state, 32,
                            2, value);
        ASSERT_TRUE(x->SyncProgram(entry));
    };
    desktop->PauseManager(true);
    board_state(3);  // minimised: the program asks for its entry to be minimised too
    board_state(1);  // back before the manager did so
    desktop->PauseManager(false);
    ASSERT_TRUE(Settled());  // its two rounds: the manager's late answer, then what follows
    EXPECT_TRUE(x->Viewable(board) && x->Viewable(drag) && x->Viewable(fixed) &&
                x->Viewable(mirror))
        << "the program hid its windows";
    ASSERT_FALSE(x->Cardinals(entry, "WM_STATE").empty());
    EXPECT_EQ(x->Cardinals(entry, "WM_STATE")[0], 1u) << "the entry stays minimised";
}

TEST_F(JourneyTest, TheCloseKeyOnTheDragRingHidesItAndTheProgramGoesOn) {
    x->DeleteWindow(drag);
    EXPECT_TRUE(WaitUntil([&] { return x->FindAll("Form2").empty() || !x->Viewable(drag); }));
    EXPECT_TRUE(program->Proc().Running());
    CloseBoardAndExpectStatus0();
}

TEST_F(JourneyTest, ATerminatingSignalClosesTheBoardAsALogOffDoes) {
    program->Proc().Signal(SIGTERM);
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(x->FindAll("Form1").empty());
}

}  // namespace
}  // namespace xt
