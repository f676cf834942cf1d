// The program on a HiDPI desktop: the root's resources say 192 dpi, so every window is twice
// its size in screen pixels, drawn at the screen's resolution, and the band and the mirror
// are exact in the program's own pixels, two screen pixels each.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

// The root's resources, as xrdb writes them.
void SetResources(Client& x, const std::string& resources) {
    xcb_change_property(x.Connection(), XCB_PROP_MODE_REPLACE, x.Root(), XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(resources.size()),
                        resources.data());
    x.Sync();
}

class ScaleTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Width = 2560, .Height = 2048}; }
    int32_t Scale() const override { return 2; }
    // What xrdb writes for a 192 dpi screen, as a HiDPI desktop's settings daemon has it.
    void BeforeProgram() override {
        SetResources(*x, "Xcursor.size:\t48\nXft.dpi:\t192\nXft.antialias:\t1\n");
    }

    // The pointer where a press on the drag ring's fill would put the ring's corner at
    // (left, top), in logical pixels.
    void PointAt(int32_t left, int32_t top) {
        x->MovePointer(2 * (left + kOnRingX), 2 * (top + kOnRingY));
    }
    Corner Logical(Corner c) const { return {c.X / 2, c.Y / 2}; }
};

TEST_F(ScaleTest, EveryWindowIsTwiceItsSizeAndStartsWhereTheProgramsPixelsPutIt) {
    EXPECT_EQ(x->ClientRect(board).W, 1250);
    EXPECT_EQ(x->ClientRect(board).H, 1244);
    for (const auto& [w, side] : {std::pair{drag, 706}, {mirror, 706}, {fixed, 610}}) {
        SCOPED_TRACE(x->Title(w));
        EXPECT_EQ(x->ClientRect(w).W, side);
        EXPECT_EQ(x->ClientRect(w).H, side);
    }
    // The board's outer corner is a whole logical pixel: the drag ring is 124 of them in.
    const Corner b = At(board);
    EXPECT_EQ(b.X % 2, 0);
    EXPECT_EQ(b.Y % 2, 0);
    EXPECT_EQ(At(drag), (Corner{b.X + 248, b.Y + 248}));
    EXPECT_EQ(At(fixed), (Corner{0, 0}));
    EXPECT_EQ(At(mirror), (Corner{0, 0}));
    // The icon at 16, 32 and 48 and at twice 32 and 48, each with its width and height.
    size_t cardinals = 0;
    for (const size_t size : {16, 32, 48, 64, 96}) cardinals += 2 + size * size;
    EXPECT_EQ(x->Cardinals(entry, "_NET_WM_ICON").size(), cardinals);
}

// The band takes b + 6 and b + 46 and refuses b + 5 and b + 45, in logical pixels; the
// mirror ring goes to (600 - L, 600 - T) of them.
TEST_F(ScaleTest, TheBandAndTheMirrorAreExactInLogicalPixels) {
    const Corner b = Logical(At(board)), start = Logical(At(drag));
    PointAt(start.X, start.Y);
    x->Press(3);
    ASSERT_TRUE(Settled());
    for (Corner c = start; !(c == Corner{b.X + 6, b.Y + 46});) {
        c.X += std::clamp(b.X + 6 - c.X, -20, 20);
        c.Y += std::clamp(b.Y + 46 - c.Y, -20, 20);
        PointAt(c.X, c.Y);
        ASSERT_TRUE(SettledAt(drag, {2 * c.X, 2 * c.Y}));
    }
    EXPECT_EQ(At(mirror), (Corner{2 * (600 - (b.X + 6)), 2 * (600 - (b.Y + 46))}));
    PointAt(b.X + 5, b.Y + 46);
    EXPECT_TRUE(SettledAt(drag, {2 * (b.X + 6), 2 * (b.Y + 46)})) << "the left bound is refused";
    PointAt(b.X + 6, b.Y + 45);
    EXPECT_TRUE(SettledAt(drag, {2 * (b.X + 6), 2 * (b.Y + 46)})) << "the top bound is refused";
    // Half a logical pixel more is the same logical pixel: nothing moves.
    x->MovePointer(2 * (b.X + 6 + kOnRingX) + 1, 2 * (b.Y + 46 + kOnRingY) + 1);
    EXPECT_TRUE(SettledAt(drag, {2 * (b.X + 6), 2 * (b.Y + 46)}));
    PointAt(b.X + 7, b.Y + 47);
    EXPECT_TRUE(SettledAt(drag, {2 * (b.X + 7), 2 * (b.Y + 47)}));
    EXPECT_EQ(At(mirror), (Corner{2 * (600 - (b.X + 7)), 2 * (600 - (b.Y + 47))}));
    x->Release(3);
    ASSERT_TRUE(Settled());
}

// Crisp, not enlarged: an enlarged picture is made of 2 x 2 blocks of one colour, and its
// shape of rectangles on even pixels; the caption's glyphs and the ring's round edge are not.
TEST_F(ScaleTest, TheBoardAndTheRingsAreDrawnAtTheScreensResolution) {
    const Picture shot = x->Screenshot();
    shot.SavePng(ArtefactFolder() + "/scale-2-start.png");
    const Rect c = x->ClientRect(board);
    constexpr uint32_t kWhite = 0xFFFFFF, kShadow = 0x9A9996, kFace = 0xF6F5F4;
    // The panel's dark bevel edge is one logical pixel: two screen pixels, then the board.
    EXPECT_EQ(shot.At(c.X + 1199, c.Y + 1100), kWhite);
    EXPECT_EQ(shot.At(c.X + 1200, c.Y + 1100), kShadow);
    EXPECT_EQ(shot.At(c.X + 1201, c.Y + 1100), kShadow);
    EXPECT_EQ(shot.At(c.X + 1202, c.Y + 1100), kFace);
    // The caption, seen through the drag ring's hole, in the middle of the panel.
    int dark = 0, mixed = 0;
    for (int32_t y = 570; y < 630; y += 2)
        for (int32_t x0 = 550; x0 < 650; x0 += 2) {
            const uint32_t p = shot.At(c.X + x0, c.Y + y);
            dark += (p & 0xFF) < 0x80;
            mixed += p != shot.At(c.X + x0 + 1, c.Y + y) || p != shot.At(c.X + x0, c.Y + y + 1) ||
                     p != shot.At(c.X + x0 + 1, c.Y + y + 1);
        }
    EXPECT_GT(dark, 20) << "no caption";
    EXPECT_GT(mixed, 20) << "the caption is enlarged";
    int odd = 0;
    for (const Rect& r : x->Shape(drag, false)) odd += (r.X % 2) + (r.W % 2) + (r.Y % 2);
    EXPECT_GT(odd, 0) << "the ring's shape is enlarged";
}

// A desktop whose XSETTINGS manager says scale 2 while its resources say 96 dpi: the
// manager's factor counts.
// A desktop with many resources, Xft.dpi among the last of them, past the first 64 KiB.
class LongResourcesScaleTest : public ScaleTest {
  protected:
    void BeforeProgram() override {
        std::string resources;
        for (int i = 0; resources.size() < 80 * 1024; ++i)
            resources += "app" + std::to_string(i) + ".background:\t#102030\n";
        resources += "Xft.dpi:\t192\n";
        SetResources(*x, resources);
    }
};

TEST_F(LongResourcesScaleTest, XftDpiPastTheFirst64KiBDoublesTheWindows) {
    EXPECT_EQ(x->ClientRect(board).W, 1250);
    EXPECT_EQ(x->ClientRect(board).H, 1244);
}

class XSettingsScaleTest : public ScaleTest {
  protected:
    void BeforeProgram() override {
        SetResources(*x, "Xft.dpi:\t96\n");
        xcb_connection_t* c = x->Connection();
        // The settings, least significant byte first: one integer setting.
        const std::string name = "Gdk/WindowScalingFactor";
        std::vector<uint8_t> settings{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        settings.push_back(static_cast<uint8_t>(name.size()));
        settings.push_back(0);
        settings.insert(settings.end(), name.begin(), name.end());
        settings.resize((settings.size() + 3) & ~size_t{3});
        for (const uint8_t b : {1, 0, 0, 0, 2, 0, 0, 0}) settings.push_back(b);
        manager = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, x->Root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, manager, x->Atom("_XSETTINGS_SETTINGS"),
                            x->Atom("_XSETTINGS_SETTINGS"), 8,
                            static_cast<uint32_t>(settings.size()), settings.data());
        xcb_set_selection_owner(c, manager, x->Atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
        x->Sync();
    }
    xcb_window_t manager = 0;
};

TEST_F(XSettingsScaleTest, TheSettingsManagersFactorDoublesTheWindows) {
    EXPECT_EQ(x->ClientRect(board).W, 1250);
    EXPECT_EQ(x->ClientRect(board).H, 1244);
    EXPECT_EQ(x->ClientRect(drag).W, 706);
}

// RINGS_SCALE says what the program takes, whatever the desktop says.
class ScaleOverriddenTest : public ScaleTest {
  protected:
    int32_t Scale() const override { return 1; }
    std::vector<std::string> ProgramEnvironment() const override { return {"RINGS_SCALE=1"}; }
};

TEST_F(ScaleOverriddenTest, RingsScaleOneKeepsTheWindowsTheirOwnSize) {
    EXPECT_EQ(x->ClientRect(board).W, 625);
    EXPECT_EQ(x->ClientRect(board).H, 622);
    EXPECT_EQ(x->ClientRect(drag).W, 353);
}

// A 1920 x 1080 screen whose resources say a dpi of 144 or 192: 144 is 1.5 times 96, which
// is 1 (whole scales only); 192 is 2, at which the board (1275 screen pixels high with its
// frame) does not fit, so it is lowered to 1. Either way the board is wholly on the screen.
class FullHdScaleTest : public ProgramOnX, public ::testing::WithParamInterface<int> {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Width = 1920, .Height = 1080}; }
    void BeforeProgram() override {
        SetResources(*x, "Xft.dpi:\t" + std::to_string(GetParam()) + "\n");
    }
};

TEST_P(FullHdScaleTest, TheBoardIsAtScaleOneAndWhollyOnTheScreen) {
    EXPECT_EQ(x->ClientRect(board).W, 625);
    EXPECT_EQ(x->ClientRect(board).H, 622);
    EXPECT_EQ(x->ClientRect(drag).W, 353);
    const Rect b = x->Outer(board);
    EXPECT_GE(b.X, 0);
    EXPECT_GE(b.Y, 0);
    EXPECT_LE(b.X + b.W, 1920);
    EXPECT_LE(b.Y + b.H, 1080);
    EXPECT_GT(b.H, 622) << "no frame";
}

INSTANTIATE_TEST_SUITE_P(Dpi, FullHdScaleTest, ::testing::Values(144, 192),
                         [](const auto& info) { return std::to_string(info.param); });

// A 1024 x 600 screen is lower than the board even at scale 1: it opens at the screen's
// top-left corner, its title bar and left edge on the screen.
class SmallScreenTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Width = 1024, .Height = 600}; }
};

TEST_F(SmallScreenTest, TheBoardLowerThanTheScreenOpensAtItsTopLeftCorner) {
    EXPECT_EQ(x->ClientRect(board).W, 625);
    EXPECT_EQ(At(board), (Corner{0, 0}));
    EXPECT_GT(x->ClientRect(board).Y, 0) << "the title bar is off the screen";
}

}  // namespace
}  // namespace xt
