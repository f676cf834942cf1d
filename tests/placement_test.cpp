// Where a new framed window is placed: on the monitor that holds the pointer, centred, and
// wholly on it (and clear of panels) where it fits, at its corner where it does not; and the
// largest scale at which it fits there.
#include "ui/placement.h"

#include <gtest/gtest.h>

namespace {

using ui::TPoint;
using ui::TRect;

// One call of the placement function and the corner it must answer. The work area is in screen
// coordinates, so it may span several monitors.
struct PlacementCase {
    const char* Name;
    TPoint Pointer;
    std::vector<TRect> Monitors;
    TRect WorkArea;
    TPoint Corner;  // for a 627 x 647 window
};

const TRect kLeft{0, 0, 1280, 1024}, kRight{1280, 0, 1280, 1024};

const PlacementCase kCases[] = {
    {"OneMonitorCentres", {5, 5}, {kLeft}, kLeft, {326, 188}},
    {"ThePointersMonitorOfTwo", {2000, 500}, {kLeft, kRight}, {0, 0, 2560, 1024}, {1606, 188}},
    {"TheLeftOneOfTwo", {10, 900}, {kLeft, kRight}, {0, 0, 2560, 1024}, {326, 188}},
    {"NoMonitorHoldsThePointerTheFirstTakesIt",
     {5000, 5},
     {kRight, kLeft},
     {0, 0, 2560, 1024},
     {1606, 188}},
    {"APanelOnTopIsLeftClear", {5, 5}, {kLeft}, {0, 30, 1280, 994}, {326, 203}},
    {"ASmallMonitorTakesItAtItsCorner", {5, 5}, {{0, 0, 600, 600}}, {0, 0, 600, 600}, {0, 0}},
    // Too low but wide enough: the corner still, not centred across, clear of the panel.
    {"TooLowForItTakesTheWorkAreasCorner",
     {5, 5},
     {{0, 0, 1024, 600}},
     {0, 24, 1024, 576},
     {0, 24}},
    {"TooNarrowForItTakesTheWorkAreasCorner",
     {1300, 5},
     {kLeft, {1280, 0, 600, 1024}},
     {0, 0, 1880, 1024},
     {1280, 0}},
    {"ExactlyItsSizeHoldsItWhole", {5, 5}, {{0, 0, 627, 647}}, {0, 0, 627, 647}, {0, 0}},
    {"MonitorsSideBySideOfOtherHeights",
     {1500, 300},
     {{0, 0, 1280, 1024}, {1280, 200, 800, 700}},
     {0, 0, 2080, 1024},
     {1280 + 86, 200 + 26}},
    {"NoMonitorsKnownTheWorkAreaStandsForOne", {5, 5}, {}, {0, 0, 1280, 1024}, {326, 188}},
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PutsTheWindowOnThePointersMonitor) {
    const PlacementCase& c = GetParam();
    const TPoint p = ui::CentreOnPointersMonitor(627, 647, c.Pointer, c.Monitors, c.WorkArea);
    EXPECT_EQ(p.X, c.Corner.X);
    EXPECT_EQ(p.Y, c.Corner.Y);
}

INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The board's client area is 625 x 622 at scale 1; its frame 1, 1, 30, 1 where the window
// manager said it, else the allowance of 4, 4, 32, 4 for each scale.
struct FitCase {
    const char* Name;
    int32_t Wanted;
    std::optional<ui::FrameExtents> Frame;
    TPoint Pointer;
    std::vector<TRect> Monitors;
    TRect WorkArea;
    int32_t Scale;
};

const ui::FrameExtents kSaid{1, 1, 30, 1};
const TRect kFullHd{0, 0, 1920, 1080}, kUhd{0, 0, 3840, 2160};

const FitCase kFitCases[] = {
    {"ScaleOneStaysOne", 1, kSaid, {5, 5}, {{0, 0, 640, 480}}, {0, 0, 640, 480}, 1},
    {"TwoOnFullHdIsLoweredToOne", 2, kSaid, {5, 5}, {kFullHd}, kFullHd, 1},
    {"TwoOnUhdStays", 2, kSaid, {5, 5}, {kUhd}, kUhd, 2},
    {"FourOnUhdIsLoweredToThree", 4, kSaid, {5, 5}, {kUhd}, kUhd, 3},
    {"EightOnUhdIsLoweredToThree", 8, kSaid, {5, 5}, {kUhd}, kUhd, 3},
    // 622 x 2 + 31 = 1275 high, 625 x 2 + 2 = 1252 wide.
    {"ExactlyTheHeightAtTwo", 2, kSaid, {5, 5}, {kUhd}, {0, 0, 3840, 1275}, 2},
    {"APixelTooLowAtTwo", 2, kSaid, {5, 5}, {kUhd}, {0, 0, 3840, 1274}, 1},
    {"APixelTooNarrowAtTwo", 2, kSaid, {5, 5}, {kUhd}, {0, 0, 1251, 2160}, 1},
    {"APanelTakesWhatItNeeds", 2, kSaid, {5, 5}, {{0, 0, 2560, 1300}}, {0, 30, 2560, 1270}, 1},
    // The allowance at two: 1244 + 72 = 1316 high.
    {"AnUnsaidFrameTakesTheAllowance", 2, std::nullopt, {5, 5}, {kUhd}, {0, 0, 3840, 1300}, 1},
    {"AnUnsaidFrameFitsWithRoomForIt", 2, std::nullopt, {5, 5}, {kUhd}, {0, 0, 3840, 1316}, 2},
    {"ThePointersMonitorDecides",
     2,
     kSaid,
     {3900, 5},
     {kUhd, {3840, 0, 1920, 1080}},
     {0, 0, 5760, 2160},
     1},
    {"NoFrameWithoutAManager", 2, ui::FrameExtents{}, {5, 5}, {kUhd}, {0, 0, 1250, 1244}, 2},
};

// The case's name, not its bytes, where a test's name is printed.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.Name;
}

class ScaleFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScaleFitTest, TheLargestScaleAtWhichTheFramedWindowFitsIsTaken) {
    const FitCase& c = GetParam();
    EXPECT_EQ(
        ui::LargestScaleThatFits(c.Wanted, 625, 622, c.Frame, c.Pointer, c.Monitors, c.WorkArea),
        c.Scale);
}

INSTANTIATE_TEST_SUITE_P(Fit, ScaleFitTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
