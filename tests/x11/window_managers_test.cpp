// Each window manager of the table starts on a private display, is seen as ready from outside,
// dies as a crash would and comes back: what the desktop tests under it rely on.
#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/x11/harness.h"

namespace xt {

inline void PrintTo(const WmInfo& wm, std::ostream* os) {
    *os << wm.Name;
}

namespace {

class WindowManagerTest : public ::testing::TestWithParam<WmInfo> {};

TEST_P(WindowManagerTest, StartsDiesAndComesBack) {
    const WmInfo& wm = GetParam();
    Desktop desktop({.Manager = wm.Id});
    Client x(desktop.Display());
    EXPECT_EQ(desktop.Manager(), wm.Id);
    EXPECT_EQ(RedirectHeld(x), wm.Id != Wm::None);
    // twm alone speaks no EWMH: it names no check window.
    EXPECT_EQ(WmReady(x), wm.Id != Wm::None && wm.Id != Wm::Twm);
    EXPECT_EQ(CompositorOwner(x) != 0, wm.Composites);

    // A window of another client outlives the manager and is taken again when it is back.
    const xcb_window_t other = x.CreateOtherWindow("Other", {100, 100, 200, 150}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x.Viewable(other); }));
    desktop.KillManager();
    EXPECT_EQ(desktop.Manager(), Wm::None);
    EXPECT_FALSE(RedirectHeld(x));
    EXPECT_FALSE(WmReady(x));
    EXPECT_EQ(CompositorOwner(x), 0u);
    // The server gives back the windows a dead manager had reparented, mapped.
    EXPECT_TRUE(WaitUntil([&] { return x.Viewable(other); }));

    desktop.StartManager(wm.Id);
    EXPECT_EQ(RedirectHeld(x), wm.Id != Wm::None);
    EXPECT_EQ(WmReady(x), wm.Id != Wm::None && wm.Id != Wm::Twm);
    EXPECT_EQ(CompositorOwner(x) != 0, wm.Composites);
    if (wm.Id != Wm::None) {
        // Managed again: framed, as twm lists no clients.
        EXPECT_TRUE(WaitUntil([&] {
            const auto list = x.ClientList();
            return std::find(list.begin(), list.end(), other) != list.end() ||
                   x.TopLevelOf(other) != other;
        })) << "the manager does not manage a window that was there before it";
    }
}

// Two monitors side by side, set before the manager starts, as any client lists them.
TEST(DesktopMonitorsTest, SplitsTheScreenBeforeTheManagerStarts) {
    const std::vector<Rect> halves{{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    Desktop desktop({.Manager = Wm::IceWM, .Width = 2560, .Height = 1024, .Monitors = halves});
    Client x(desktop.Display());
    xcb_connection_t* c = x.Connection();
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> m(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.Root(), 1), nullptr),
        &std::free);
    ASSERT_TRUE(m);
    std::vector<Rect> seen;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(m.get()); it.rem;
         xcb_randr_monitor_info_next(&it))
        seen.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    std::sort(seen.begin(), seen.end(), [](const Rect& a, const Rect& b) { return a.X < b.X; });
    EXPECT_EQ(seen, halves);
}

INSTANTIATE_TEST_SUITE_P(Each, WindowManagerTest, ::testing::ValuesIn(WindowManagers()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace xt
