// Each window manager of the table starts on a private display, is seen as ready from outside,
// dies as a crash would and comes back: what the desktop tests under it rely on.
#include <gtest/gtest.h>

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
    EXPECT_EQ(WmReady(x), wm.Id != Wm::None);
    EXPECT_EQ(CompositorOwner(x) != 0, wm.Composites);

    // A window of another client outlives the manager and is taken again when it is back.
    const xcb_window_t other = x.CreateOtherWindow("Other", {100, 100, 200, 150}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x.Viewable(other); }));
    desktop.KillManager();
    EXPECT_EQ(desktop.Manager(), Wm::None);
    EXPECT_FALSE(WmReady(x));
    EXPECT_EQ(CompositorOwner(x), 0u);
    // The server gives back the windows a dead manager had reparented, mapped.
    EXPECT_TRUE(WaitUntil([&] { return x.Viewable(other); }));

    desktop.StartManager(wm.Id);
    EXPECT_EQ(WmReady(x), wm.Id != Wm::None);
    EXPECT_EQ(CompositorOwner(x) != 0, wm.Composites);
    if (wm.Id != Wm::None) {
        EXPECT_TRUE(WaitUntil([&] {
            const auto list = x.ClientList();
            return std::find(list.begin(), list.end(), other) != list.end();
        })) << "the manager does not manage a window that was there before it";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, WindowManagerTest, ::testing::ValuesIn(WindowManagers()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace xt
