// The program's windows as a real X server, window manager and compositor see them: their
// settings, shapes, stacking and input, checked from outside the program.
#include <signal.h>

#include <algorithm>
#include <sstream>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

using WindowSystemTest = ProgramOnX;

// The icon at 16, 32 and 48 pixels, each with its width and height first.
constexpr size_t kIconCardinals = (2 + 16 * 16) + (2 + 32 * 32) + (2 + 48 * 48);

TEST_F(WindowSystemTest, ShowsFourWindowsWithTheirLooksAndOneTaskBarEntry) {
    struct Expect {
        xcb_window_t Window;
        int32_t W, H;
        bool Framed;
    };
    for (const Expect& e : {Expect{board, 625, 622, true}, Expect{drag, 353, 353, false},
                            Expect{fixed, 305, 305, false}, Expect{mirror, 353, 353, false}}) {
        const Rect client = x->ClientRect(e.Window);
        EXPECT_EQ(client.W, e.W);
        EXPECT_EQ(client.H, e.H);
        const Rect outer = x->Outer(e.Window);
        if (e.Framed) {
            EXPECT_GT(outer.H, client.H) << "the board has a title bar";
        } else {
            EXPECT_EQ(outer, client) << x->Title(e.Window) << " has no frame";
        }
        EXPECT_EQ(x->StringProperty(e.Window, "WM_CLASS"), std::string("rings\0Rings\0", 12));
        EXPECT_EQ(x->Cardinals(e.Window, "_NET_WM_PID").size(), 1u);
        EXPECT_EQ(x->Cardinals(e.Window, "_NET_WM_ICON").size(), kIconCardinals);
        EXPECT_TRUE(x->HasState(e.Window, "_NET_WM_STATE_SKIP_TASKBAR"));
    }
    // The rings start at the screen's corner; the drag ring was moved onto the board.
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
    EXPECT_EQ(At(mirror), (Corner{0, 0}));

    // The only window a task bar lists is the program's own entry.
    std::vector<std::string> listed;
    for (xcb_window_t w : x->ClientList())
        if (!x->HasState(w, "_NET_WM_STATE_SKIP_TASKBAR")) listed.push_back(x->Title(w));
    EXPECT_EQ(listed, std::vector<std::string>{"rings"});
    EXPECT_EQ(x->Cardinals(entry, "_NET_WM_ICON").size(), kIconCardinals);
    // Session managers read how the program was started off the task-bar window.
    EXPECT_EQ(x->StringProperty(entry, "WM_COMMAND"), RingsPath() + '\0');
    EXPECT_TRUE(x->Shape(entry, false).empty()) << "the entry's window shows nothing";
}

// The window's depth: 32 for one whose pixels carry alpha.
int Depth(Client& x, xcb_window_t w) {
    xcb_connection_t* c = x.Connection();
    Reply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    return r ? r->depth : 0;
}

// A compositor runs: the rings' pixels carry their opacity, and no hint says it again.
TEST_F(WindowSystemTest, RingsAreTranslucentAndStayOnTop) {
    for (xcb_window_t w : {drag, fixed, mirror}) {
        EXPECT_EQ(Depth(*x, w), 32) << x->Title(w);
        EXPECT_TRUE(x->Cardinals(w, "_NET_WM_WINDOW_OPACITY").empty()) << x->Title(w);
        EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_ABOVE")) << x->Title(w);
    }
    EXPECT_EQ(Depth(*x, board), 24);
    EXPECT_TRUE(x->Cardinals(board, "_NET_WM_WINDOW_OPACITY").empty());
    EXPECT_FALSE(x->HasState(board, "_NET_WM_STATE_ABOVE"));
    // Only the drag ring and the board take the focus.
    EXPECT_EQ(x->Cardinals(fixed, "WM_HINTS").at(1), 0u);
    EXPECT_EQ(x->Cardinals(mirror, "WM_HINTS").at(1), 0u);
    EXPECT_EQ(x->Cardinals(drag, "WM_HINTS").at(1), 1u);
}

// Shapes checked where their pixels are known: the ring, the hole, the outside corner.
TEST_F(WindowSystemTest, SeeThroughPixelsAreCutOutOfTheShapes) {
    auto contains = [](const std::vector<Rect>& shape, int32_t px, int32_t py) {
        for (const Rect& r : shape)
            if (r.Contains(px, py)) return true;
        return false;
    };
    struct Probe {
        xcb_window_t Window;
        int32_t X, Y;
        bool Inside;
        const char* What;
    };
    const Probe probes[] = {
        {drag, kOnRingX, kOnRingY, true, "drag ring fill"},
        {drag, kInHoleX, kInHoleY, false, "drag ring hole"},
        {drag, 2, 2, false, "drag ring outside corner"},
        {drag, 176, 1, true, "drag ring outer outline"},
        {drag, kInnerCornerX, kInnerCornerY, true, "drag ring hole's box corner"},
        {fixed, 152, 20, true, "fixed ring fill"},
        {fixed, 152, 152, false, "fixed ring hole"},
        {fixed, 3, 3, false, "fixed ring outside corner"},
        {mirror, 176, 40, true, "mirror ring fill"},
        {mirror, kInHoleX, kInHoleY, false, "mirror ring hole"},
    };
    for (const Probe& p : probes) {
        for (bool input : {false, true})
            EXPECT_EQ(contains(x->Shape(p.Window, input), p.X, p.Y), p.Inside)
                << p.What << (input ? " (input)" : " (bounding)");
    }
}

TEST_F(WindowSystemTest, PointerGoesThroughTheHoleToWhatLiesBeneath) {
    const Corner d = At(drag);
    EXPECT_EQ(x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY), x->TopLevelOf(drag));
    EXPECT_EQ(x->TopLevelAt(d.X + kInHoleX, d.Y + kInHoleY), x->TopLevelOf(board));
    // A right press in the hole starts no drag: the ring does not follow a later move.
    x->Press(3);
    ASSERT_TRUE(Settled());
    x->MovePointer(d.X + kInHoleX + 20, d.Y + kInHoleY + 20);
    x->Release(3);
    ASSERT_TRUE(Settled());
    RightDrag(30, 20);
    EXPECT_TRUE(SettledAt(drag, {d.X + 30, d.Y + 20}));
}

TEST_F(WindowSystemTest, RightDragMovesBothRingsAndLeftDragMovesNothing) {
    const Corner d = At(drag);
    // A left press captures the pointer but starts no drag.
    x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
    x->Press(1);
    x->MovePointer(d.X + kOnRingX + 40, d.Y + kOnRingY + 40);
    x->Release(1);
    ASSERT_TRUE(Settled());
    // The right drag then starts from where the ring was: had the left drag moved it, the
    // ring would end elsewhere.
    RightDrag(50, 30);
    EXPECT_TRUE(SettledAt(drag, {d.X + 50, d.Y + 30}));
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + 50), 600 - (d.Y + 30)}));
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
    // The program reads its own model back: the real window is where the model says.
    EXPECT_EQ(x->ClientRect(drag).X, d.X + 50);
}

TEST_F(WindowSystemTest, StackingFollowsWhichProgramIsActive) {
    auto order_of = [&](std::vector<xcb_window_t> wanted_bottom_up) {
        std::vector<xcb_window_t> ours;
        for (xcb_window_t w : x->Stacking())
            if (std::find(wanted_bottom_up.begin(), wanted_bottom_up.end(), w) !=
                wanted_bottom_up.end())
                ours.push_back(w);
        return ours == wanted_bottom_up;
    };
    EXPECT_TRUE(WaitUntil([&] { return order_of({board, mirror, fixed, drag}); }));

    // Another program becomes active: the drag and fixed rings leave the top layer, right
    // under its window, which is in front; the mirror ring, the main window, stays on top.
    const xcb_window_t other = x->CreateOtherWindow("Other", {300, 200, 500, 400}, 0x336699);
    ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
    // openbox focuses (and raises) a new window on its own; asking it again would raise the
    // window once more at a moment of its own, before or after the rings leave their layer.
    ASSERT_TRUE(WaitUntil([&] { return x->Active() == other; }));
    EXPECT_TRUE(WaitUntil([&] {
        return !x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
               !x->HasState(fixed, "_NET_WM_STATE_ABOVE");
    }));
    EXPECT_TRUE(x->HasState(mirror, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(WaitUntil([&] { return order_of({board, fixed, drag, other, mirror}); }));

    // That program raises its window again: it still covers the two rings, not the mirror.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->Connection(), other, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x->Sync();
    EXPECT_TRUE(WaitUntil([&] {
        return order_of({fixed, drag, other, mirror});
    })) <<
        [&] {
            std::string seen;
            for (xcb_window_t w : x->Stacking()) seen += x->Title(w) + " ";
            return seen;
        }();

    // Our program is active again: the rings are back on top in their order.
    x->ActivateWindow(board);
    EXPECT_TRUE(WaitUntil([&] {
        return x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
               x->HasState(fixed, "_NET_WM_STATE_ABOVE");
    }));
    EXPECT_TRUE(WaitUntil([&] { return order_of({other, mirror, fixed, drag}); }));
    EXPECT_TRUE(order_of({board, mirror}));
}

TEST_F(WindowSystemTest, AClickOnARingThatRaisesItKeepsTheOrder) {
    // The window manager raises what is clicked, even a ring that takes no input.
    x->MovePointer(20, 152);  // on the fixed ring, left of the drag ring
    x->Press(1);
    x->Release(1);
    ASSERT_TRUE(Settled());
    x->MovePointer(340, 176);  // on the mirror ring only
    x->Press(1);
    x->Release(1);
    ASSERT_TRUE(Settled());
    auto ours = [&] {
        std::vector<xcb_window_t> v;
        for (xcb_window_t w : x->Stacking())
            if (w == board || w == drag || w == fixed || w == mirror) v.push_back(w);
        return v;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return ours() == std::vector<xcb_window_t>{board, mirror, fixed, drag};
    }));
}

TEST_F(WindowSystemTest, EndsPromptlyWithAMessageWhenTheServerDies) {
    desktop->KillServer();
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value()) << "the program hangs without its X server";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(program->Proc().Log().find("lost the connection"), std::string::npos)
        << program->Proc().Log();
}

TEST(WindowSystemStartTest, NoDisplayGivesOneLineAndStatus1) {
    for (const std::string display : {":9876", ""}) {
        const std::string log = ArtefactFolder() + "/no-display.log";
        Process p({RingsPath()}, {"DISPLAY=" + display}, log);
        const auto status = p.Wait(kNever);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        const std::string text = p.Log();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        if (!display.empty()) {
            EXPECT_NE(text.find(display), std::string::npos) << text;
        }
    }
}

// A server that wants a cookie the program lacks: one line of ours, naming the display and
// the server's reason.
TEST(WindowSystemStartTest, ARefusedConnectionGivesOneLineWithTheReason) {
    const std::string cookies = ArtefactFolder() + "/cookies";
    ASSERT_EQ(
        std::system(
            ("xauth -q -f '" + cookies + "' add :0 . 00112233445566778899aabbccddeeff").c_str()),
        0);
    Desktop::Options bare = Desktop::Bare();
    bare.AuthFile = cookies;
    Desktop desktop(bare);
    Process p({RingsPath()}, {"DISPLAY=" + desktop.Display(), "XAUTHORITY=/dev/null"},
              desktop.Folder() + "/refused.log");
    const auto status = p.Wait(kNever);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string text = p.Log();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(
        text.rfind("rings: cannot open display " + desktop.Display() + ": the X server refused", 0),
        0u)
        << text;
}

// A launcher's start-up notification is taken up by every window and ended once the board
// is shown; the program's file name is its WM_CLASS instance.
class LaunchedTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramEnvironment() const override {
        return {"DESKTOP_STARTUP_ID=launcher-42 _TIME1234"};
    }
};

TEST_F(LaunchedTest, WindowsCarryTheLaunchersStartUpId) {
    for (xcb_window_t w : {board, drag, fixed, mirror, entry})
        EXPECT_EQ(x->StringProperty(w, "_NET_STARTUP_ID"), "launcher-42 _TIME1234") << x->Title(w);
}

// Without a window manager or compositor the program still places, shapes and stacks.
class BareServerTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
};

TEST_F(BareServerTest, WindowsArePlacedShapedAndDraggable) {
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
    EXPECT_EQ(At(mirror), (Corner{0, 0}));
    EXPECT_FALSE(x->Shape(drag, true).empty());
    // The board was mapped last; the rings are put back over it.
    ASSERT_TRUE(
        WaitUntil([&] { return !x->ClientList().empty() && x->ClientList().back() == drag; }));
    const Corner d = At(drag);
    EXPECT_EQ(x->TopLevelAt(d.X + kInHoleX, d.Y + kInHoleY), board);
    RightDrag(-20, 25);
    EXPECT_TRUE(SettledAt(drag, {d.X - 20, d.Y + 25}));
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X - 20), 600 - (d.Y + 25)}));
    // Another client's window does not cover the rings for long.
    const xcb_window_t other = x->CreateOtherWindow("Other", {0, 0, 900, 900}, 0x336699);
    EXPECT_TRUE(WaitUntil([&] {
        const auto top = x->ClientList();
        return !top.empty() && top.back() == drag &&
               std::find(top.begin(), top.end(), other) < std::find(top.begin(), top.end(), mirror);
    }));
}

}  // namespace
}  // namespace xt

namespace xt {
namespace {

// The drag ring's light-blue fill (128, 128, 255) at 150/255 over the white panel.
constexpr uint32_t kBlended = 0xB5B5FF;  // 181, 181, 255
constexpr uint32_t kRingColour = 0x8080FF;

// Whatever the compositor makes of the opacity hint, the rings are blended where one runs,
// by their own pixels (under KWin and Enlightenment, which draw such pixels opaque, by the
// hint they honour);
// without one they show their own colours, as they always did.
class RingBlendTest : public ProgramOnX, public ::testing::WithParamInterface<Wm> {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Manager = GetParam()}; }
};

TEST_P(RingBlendTest, ARingPixelOverTheBoardIsBlendedWhereACompositorRuns) {
    const bool composites = Info(GetParam()).Composites;
    const bool by_pixels =
        composites && GetParam() != Wm::KWinComposited && GetParam() != Wm::Enlightenment;
    // The ring is read where it is now: it follows the board wherever the manager puts it.
    Corner d = At(drag);
    Picture shot;
    auto ring = [&] {
        d = At(drag);
        shot = x->Screenshot();
        return shot.At(d.X + kOnRingX, d.Y + kOnRingY);
    };
    auto hole = [&] { return shot.At(d.X + kInHoleX, d.Y + kInHoleY); };
    auto where = [&] {
        std::ostringstream out;
        out << " with the drag ring at " << d.X << "," << d.Y << " and the board at " << At(board).X
            << "," << At(board).Y;
        return out.str();
    };
    if (composites) {
        // The compositor paints in its own time.
        EXPECT_TRUE(WaitUntil([&] { return ColourNear(ring(), kBlended); }))
            << std::hex << ring() << std::dec << where();
    } else {
        EXPECT_EQ(ring(), kRingColour);
    }
    // The hole shows the panel unblended. Without a frame (no manager, or KWin without the
    // decoration theme it looks for) the panel's caption lies there.
    // A compositor may still be fading the ring in (mutter) when its fill reads blended.
    if (x->ClientRect(board).Y != At(board).Y) {
        if (composites) {
            EXPECT_TRUE(WaitUntil([&] {
                ring();
                return hole() == 0xFFFFFFu;
            })) << std::hex
                << hole() << std::dec << where();
        } else {
            EXPECT_EQ(hole(), 0xFFFFFFu);
        }
    }
    for (xcb_window_t w : {drag, fixed, mirror}) {
        EXPECT_EQ(Depth(*x, w), by_pixels ? 32 : 24) << x->Title(w);
        // The hint is written only where the pixels are opaque: never both.
        EXPECT_EQ(x->Cardinals(w, "_NET_WM_WINDOW_OPACITY"),
                  by_pixels ? std::vector<uint32_t>{} : std::vector<uint32_t>{0x96969696u})
            << x->Title(w);
    }
    shot.SavePng(ArtefactFolder() + "/start-" + Info(GetParam()).Name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Desktops, RingBlendTest,
                         ::testing::Values(Wm::None, Wm::Openbox, Wm::OpenboxPicom,
                                           Wm::OpenboxPicomNoHint, Wm::FluxboxPicom, Wm::Xfwm4,
                                           Wm::Metacity, Wm::Mutter, Wm::KWinComposited,
                                           Wm::Enlightenment),
                         [](const auto& info) { return std::string(Info(info.param).Name); });

// A compositor that stops and starts again while the program runs: the rings keep their
// places and order, show their own colours without it and are blended again with it.
class CompositorChangeTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Manager = Wm::Openbox}; }
    void BeforeProgram() override { StartCompositor(); }

    void StartCompositor() {
        compositor = std::make_unique<Process>(
            std::vector<std::string>{"picom", "--config", "/dev/null", "--backend", "xrender"},
            std::vector<std::string>{"DISPLAY=" + desktop->Display()},
            desktop->Folder() + "/picom-" + std::to_string(++started) + ".log");
        ASSERT_TRUE(WaitUntil([&] { return CompositorOwner(*x) != 0; }, kNever))
            << compositor->Log();
    }
    uint32_t RingPixel() {
        const Corner d = At(drag);
        return x->Screenshot().At(d.X + kOnRingX, d.Y + kOnRingY);
    }

    std::unique_ptr<Process> compositor;
    int started = 0;
};

TEST_F(CompositorChangeTest, RingsFollowACompositorThatStopsAndStartsAgain) {
    EXPECT_TRUE(WaitUntil([&] { return ColourNear(RingPixel(), kBlended); }))
        << std::hex << RingPixel();
    const Corner d = At(drag), m = At(mirror), f = At(fixed);
    const std::vector<xcb_window_t> order = x->Stacking();

    compositor->Signal(SIGTERM);
    ASSERT_TRUE(compositor->Wait(kNever).has_value());
    ASSERT_TRUE(WaitUntil([&] { return CompositorOwner(*x) == 0; }));
    ASSERT_TRUE(Settled());
    // Not the premultiplied colour, (75, 75, 150), that the server would show as it is.
    EXPECT_EQ(RingPixel(), kRingColour);

    StartCompositor();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(WaitUntil([&] { return ColourNear(RingPixel(), kBlended); }))
        << std::hex << RingPixel();
    // The hole still lets the pointer through to the board.
    EXPECT_EQ(x->TopLevelAt(d.X + kInHoleX, d.Y + kInHoleY), x->TopLevelOf(board));
    EXPECT_EQ(At(drag), d);
    EXPECT_EQ(At(mirror), m);
    EXPECT_EQ(At(fixed), f);
    EXPECT_EQ(x->Stacking(), order);
    RightDrag(30, 20);
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X + 30), 600 - (d.Y + 20)}));
}

// Two monitors side by side: the board opens wholly on the one that holds the pointer, and
// the drag ring lands over it (icewm keeps a frameless window inside one monitor, so a board
// across the seam pushed the ring off its place).
class TwoMonitorsTest : public ::testing::TestWithParam<Wm> {};

TEST_P(TwoMonitorsTest, TheBoardOpensOnThePointersMonitor) {
    const std::vector<Rect> halves{{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    Desktop desktop({.Manager = GetParam(), .Width = 2560, .Height = 1024, .Monitors = halves});
    Client x(desktop.Display());
    for (const Rect& monitor : halves) {
        x.MovePointer(monitor.X + 700, 500);
        Program program(desktop.Display(), desktop.Folder() + "/rings.log");
        const xcb_window_t board = x.Find("Form1"), drag = x.Find("Form2");
        const xcb_window_t entry = x.Find("rings");
        x.SyncWindowManager();
        ASSERT_TRUE(x.SyncProgram(entry));
        const Rect b = x.Outer(board), d = x.Outer(drag);
        EXPECT_GE(b.X, monitor.X);
        EXPECT_LE(b.X + b.W, monitor.X + monitor.W);
        EXPECT_EQ(d.X, b.X + 124);
        EXPECT_EQ(d.Y, b.Y + 124);
        x.DeleteWindow(board);
        ASSERT_TRUE(program.Proc().Wait(kNever).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, TwoMonitorsTest, ::testing::Values(Wm::OpenboxPicom, Wm::IceWM),
                         [](const auto& info) { return std::string(Info(info.param).Name); });

}  // namespace
}  // namespace xt
