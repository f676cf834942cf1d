// Starting minimised (--iconic) and maximised (--maximized) on openbox with picom: minimised,
// only the task-bar entry appears, minimised, and restoring it shows the four windows where
// a start puts them (under fvwm3 too, which answers no round trip through it and takes the
// entry on late); maximised, the main window (the mirror ring) is the one asked to be.
#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

constexpr uint32_t kIconicState = 3;

class IconicStartTest : public ProgramOnX, public ::testing::WithParamInterface<Wm> {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Manager = GetParam()}; }
    std::vector<std::string> ProgramArguments() const override { return {"--iconic"}; }

    // The entry is there, minimised, and nothing else is on the screen; then the user
    // restores it from the task bar.
    void BeforeWindowsShown() override {
        xcb_window_t iconic = 0;
        ASSERT_TRUE(WaitUntil([&] {
            const auto all = x->FindAll("rings");
            if (all.size() != 1) return false;
            const auto state = x->Cardinals(all[0], "WM_STATE");
            if (!state.empty() && state[0] == kIconicState) iconic = all[0];
            return iconic != 0;
        })) << "no minimised task-bar entry";
        ASSERT_TRUE(x->SyncProgram(iconic)) << "the program does not answer";
        x->SyncWindowManager();
        for (const char* title : {"Form1", "Form2", "Form3", "Form4"})
            for (xcb_window_t w : x->FindAll(title))
                EXPECT_FALSE(x->Viewable(w)) << title << " is shown before the restore";
        x->ActivateWindow(iconic);
    }
};

// The fixture's start checks the rest: the board active, the drag ring over it.
TEST_P(IconicStartTest, ShowsOnlyTheMinimisedEntryUntilItIsRestoredThenAllAsAStartDoes) {
    ExpectRingsInTheirStartPlaces();
    RightDrag(20, 10);
    EXPECT_TRUE(SettledAt(mirror, {600 - At(drag).X, 600 - At(drag).Y}));
    const std::string log = program->Proc().Log();
    EXPECT_EQ(log.find("did not take the minimised task-bar entry on"), std::string::npos) << log;
    CloseBoardAndExpectStatus0();
}

INSTANTIATE_TEST_SUITE_P(Managers, IconicStartTest,
                         ::testing::Values(Wm::OpenboxPicom, Wm::Fvwm3, Wm::Fvwm3Default),
                         [](const auto& info) { return std::string(Info(info.param).Name); });

// Without a window manager nobody keeps the entry minimised, nor could restore it: the
// program starts shown, as without --iconic.
class IconicStartWithoutManagerTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    std::vector<std::string> ProgramArguments() const override { return {"--iconic"}; }
};

TEST_F(IconicStartWithoutManagerTest, StartsShownSinceNobodyCouldRestoreIt) {
    EXPECT_EQ(At(mirror), (Corner{0, 0}));
    RightDrag(20, 10);
    EXPECT_TRUE(SettledAt(mirror, {600 - At(drag).X, 600 - At(drag).Y}));
}

class MaximizedStartTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramArguments() const override { return {"--maximized"}; }
};

TEST_F(MaximizedStartTest, AsksToMaximiseTheMirrorRingAndLeavesTheBoardAsItIs) {
    EXPECT_FALSE(x->HasState(board, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_FALSE(x->HasState(board, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    EXPECT_EQ(x->ClientRect(board).W, 625);
    EXPECT_EQ(x->ClientRect(board).H, 622);
    // openbox takes the ring as maximised, but its size is fixed (its minimum is its
    // maximum): it keeps its size and place, and goes on mirroring the drag.
    EXPECT_TRUE(x->HasState(mirror, "_NET_WM_STATE_MAXIMIZED_VERT")) << StateNames(mirror);
    EXPECT_TRUE(x->HasState(mirror, "_NET_WM_STATE_MAXIMIZED_HORZ")) << StateNames(mirror);
    const Rect ring = x->ClientRect(mirror);
    EXPECT_EQ(ring, (Rect{0, 0, 353, 353}));
    RightDrag(20, 10);
    EXPECT_TRUE(SettledAt(mirror, {600 - At(drag).X, 600 - At(drag).Y}));
}

}  // namespace
}  // namespace xt
