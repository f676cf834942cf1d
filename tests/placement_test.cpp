// Where a new framed window is placed: on the monitor that holds the pointer, centred, and
// wholly on it (and clear of panels) where it fits.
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

// Centring halves the spare room and drops the half pixel: (1280 - 627) / 2 is 326 and (1024 -
// 647) / 2 is 188; the right monitor adds its own 1280. Under the panel the spare height is 994 -
// 647, so 173 below 30 gives 203. A 600 x 600 monitor is too small to centre on, so the window
// starts at its top left corner.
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

}  // namespace
