// Each window's drawing and colour-key region, checked at the pixels whose colour is known:
// fills, outlines, holes, corners, dotted outlines, the board's strips and panel; and the
// premultiplied pixels a window takes whose pixels carry its opacity.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fixture.h"
#include "ui/render.h"

namespace {

using namespace ui;

constexpr uint32_t kLightBlue = 0x8080FF, kNavy = 0x000080, kCream = 0xFFFBF0, kYellow = 0xFFFF00,
                   kGreen = 0x008000, kBlack = 0x000000, kWhite = 0xFFFFFF;

struct Probe {
    int32_t X, Y;
    uint32_t Rgb;
    bool Drawn;  // in the region that is drawn and takes the mouse
    const char* What;
};

// Each at scale 1 and at scale 2, where the picture is drawn at two device pixels to each
// of the program's: a probe then holds for the device pixels of its logical one.
class RenderTest : public ProgramTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    RenderTest() : ProgramTest(GetParam()) {}

    void Check(TForm* form, std::initializer_list<Probe> probes) {
        const Image image = RenderForm(*form, scale);
        const Region region = OpaqueRegion(image, ColorToRgb(form->TransparentColorValue));
        for (const Probe& p : probes)
            for (int32_t dy = 0; dy < scale; ++dy)
                for (int32_t dx = 0; dx < scale; ++dx) {
                    const int32_t x = p.X * scale + dx, y = p.Y * scale + dy;
                    EXPECT_EQ(image.At(x, y), p.Rgb) << p.What << " at " << x << ", " << y
                                                     << std::hex << " got " << image.At(x, y);
                    EXPECT_EQ(region.Contains(x, y), p.Drawn) << p.What;
                    // What the backend was given is what is drawn here.
                    EXPECT_EQ(Window(form).Visible.Contains(x, y), p.Drawn) << p.What;
                }
        // The mouse is taken where the picture is drawn.
        for (const Probe& p : probes)
            EXPECT_EQ(form->ControlAt({p.X, p.Y}) != nullptr, p.Drawn) << p.What;
    }
};

INSTANTIATE_TEST_SUITE_P(Scale, RenderTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "AtScale" + std::to_string(info.param); });

TEST_P(RenderTest, DragRing) {
    Check(Form2, {
                     {176, 40, kLightBlue, true, "ring fill"},
                     {176, 0, kNavy, true, "outer outline at the top"},
                     {0, 176, kNavy, true, "outer outline at the left"},
                     {352, 176, kNavy, true, "outer outline at the right"},
                     {5, 5, kCream, false, "outside corner"},
                     {180, 180, kCream, false, "hole, centred at 180.5"},
                     {180, 140, kCream, false, "hole reaches 41 above its centre"},
                     {180, 137, kNavy, true, "inner outline at the top"},
                     {180, 223, kNavy, true, "inner outline at the bottom"},
                     {138, 138, kLightBlue, true, "the hole's square corner shows the ring"},
                     {176, 176, kCream, false, "the ring's own centre lies in the hole"},
                     {172, 180, kCream, false, "the hole is 4 right of the ring's centre"},
                 });
}

TEST_P(RenderTest, FixedRingIsConcentric) {
    Check(Form3, {
                     {152, 30, kGreen, true, "ring fill"},
                     {152, 0, kBlack, true, "thin outer outline"},
                     {152, 1, kGreen, true, "one pixel in"},
                     {2, 2, 0x8080FF, false, "outside corner: the key colour"},
                     {152, 152, 0x8080FF, false, "hole centre"},
                     {152, 112, kBlack, true, "inner outline top"},
                     {152, 192, kBlack, true, "inner outline bottom, symmetric"},
                     {112, 152, kBlack, true, "inner outline left"},
                     {192, 152, kBlack, true, "inner outline right"},
                     {114, 114, kGreen, true, "the hole's square corner shows the ring"},
                 });
}

TEST_P(RenderTest, MirrorRingHasDottedOutlinesWithBrushGaps) {
    const Image image = RenderForm(*Form4, scale);
    const Region region = OpaqueRegion(image, kCream);
    const int32_t s = scale;
    // Go round each outline; at each angle, come in from beyond it and take the first pixel
    // of another colour: a dot or a gap. Outside, the gaps are yellow and drawn; around the
    // hole they are cream, and so see-through.
    struct Walk {
        double Cx, Cy, Radius;
        uint32_t Beyond, Dot, Gap;
        bool GapDrawn;
    };
    for (const Walk& w : {Walk{176.5 * s, 176.5 * s, 176.0 * s, kCream, kBlack, kYellow, true},
                          Walk{180.5 * s, 180.5 * s, 43.0 * s, kYellow, kNavy, kCream, false}}) {
        SCOPED_TRACE(w.Radius);
        int dots = 0, gaps = 0;
        for (int i = 0; i < 720; ++i) {
            const double a = i * 2 * 3.14159265358979 / 720;
            for (double t = w.Radius + 3; t > w.Radius - 3; t -= 0.25) {
                const auto x = static_cast<int32_t>(w.Cx + t * std::cos(a));
                const auto y = static_cast<int32_t>(w.Cy + t * std::sin(a));
                if (x < 0 || y < 0 || x >= 353 * s || y >= 353 * s) continue;
                const uint32_t p = image.At(x, y);
                if (p == w.Beyond) continue;
                if (p == w.Dot) {
                    ++dots;
                    EXPECT_TRUE(region.Contains(x, y));
                } else {
                    EXPECT_EQ(p, w.Gap);
                    ++gaps;
                    EXPECT_EQ(region.Contains(x, y), w.GapDrawn);
                }
                break;
            }
        }
        EXPECT_GT(dots, 150);
        EXPECT_GT(gaps, 150);
    }
    EXPECT_EQ(image.At(176 * s, 40 * s), kYellow);
    EXPECT_FALSE(region.Contains(180 * s, 180 * s));
    EXPECT_FALSE(region.Contains(3 * s, 3 * s));
}

TEST_P(RenderTest, BoardHasItsStripsPanelBevelAndCaption) {
    const Image image = RenderForm(*Form1, scale);
    const uint32_t face = ColorToRgb(clBtnFace), shadow = ColorToRgb(clBtnShadow);
    const int32_t s = scale;
    ASSERT_EQ(image.Width, 625 * s);
    ASSERT_EQ(image.Height, 622 * s);
    // Each logical pixel probed is all its device pixels.
    auto at = [&](int32_t x, int32_t y) {
        const uint32_t p = image.At(x * s, y * s);
        for (int32_t d = 1; d < s * s; ++d)
            if (image.At(x * s + d % s, y * s + d / s) != p) return 0xFF000000u;
        return p;
    };
    for (int32_t y : {0, 300, 621}) {
        EXPECT_EQ(at(601, y), face);  // a strip 24 wide on the right
        EXPECT_EQ(at(624, y), face);
    }
    for (int32_t x : {0, 300, 624}) {
        EXPECT_EQ(at(x, 601), face);  // 21 high at the bottom
        EXPECT_EQ(at(x, 621), face);
    }
    EXPECT_EQ(at(600, 300), shadow);  // the raised bevel: dark right and bottom edges
    EXPECT_EQ(at(300, 600), shadow);
    EXPECT_EQ(at(0, 300), ColorToRgb(clBtnHighlight));
    EXPECT_EQ(at(599, 300), kWhite);
    EXPECT_EQ(at(100, 100), kWhite);
    // The caption: dark pixels near the middle, none far from it; at scale 2 drawn at the
    // device pixels, not enlarged: some 2 x 2 blocks of it are not of one colour.
    int caption = 0, stray = 0, mixed = 0;
    for (int32_t y = 0; y < 601 * s; ++y)
        for (int32_t x = 0; x < 601 * s; ++x) {
            const bool dark = (image.At(x, y) & 0xFF) < 0x80;
            if (!dark) continue;
            if (std::abs(x - 300 * s) < 40 * s && std::abs(y - 300 * s) < 12 * s) {
                ++caption;
                mixed += s > 1 && at(x / s, y / s) == 0xFF000000u;
            } else if (x > 0 && y > 0 && x < 600 * s && y < 600 * s) {
                ++stray;
            }
        }
    EXPECT_GT(caption, 20 * s * s);
    EXPECT_EQ(stray, 0);
    if (s > 1) {
        EXPECT_GT(mixed, 20);
    }
}

// A window drawn a band of rows at a time is the same picture: edges, outlines, dots and the
// caption's glyphs fall on the same pixels whatever the band's height.
TEST_P(RenderTest, BandsMakeTheWholePicture) {
    for (TForm* form : std::initializer_list<TForm*>{Form1, Form2, Form3, Form4}) {
        const Image whole = RenderForm(*form, scale);
        for (int32_t band : {1, 7, 64, 250}) {
            SCOPED_TRACE(form->Name + " in bands of " + std::to_string(band));
            std::vector<uint32_t> rows(static_cast<size_t>(whole.Width) * band);
            int64_t differ = 0;
            for (int32_t top = 0; top < whole.Height; top += band) {
                const int32_t n = std::min(band, whole.Height - top);
                RenderFormRows(*form, top, n, rows.data(), scale);
                for (int32_t y = 0; y < n; ++y)
                    for (int32_t x = 0; x < whole.Width; ++x)
                        differ += (rows[static_cast<size_t>(y) * whole.Width + x] & 0xFFFFFF) !=
                                  whole.At(x, top + y);
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(RegionTest, BandsRowsWithTheSameRuns) {
    // The top byte is padding, as cairo leaves it: it never makes a pixel differ from the key.
    constexpr uint32_t kPad = 0xFF000000u;
    Image image{4,
                3,
                {1, 0, kPad, kPad | 1,  //
                 1, 0, 0, 1,            //
                 kPad, 0, 1, 1}};
    const Region r = OpaqueRegion(image, 0);
    EXPECT_EQ(r.Rects, (std::vector<TRect>{{0, 0, 1, 2}, {3, 0, 1, 2}, {2, 2, 2, 1}}));
    EXPECT_EQ(r.Area(), 6);
    EXPECT_EQ(image.At(3, 0), 1u);
}

// Runs of every length from 1 to 13, keyed and not, starting at every offset, some pixels with
// padding set: the region holds exactly the pixels whose colour is not the key, once each.
TEST(RegionTest, CoversExactlyThePixelsNotKeyed) {
    constexpr uint32_t kKey = 0x8080FF;
    Image image{37, 23, {}};
    image.Pixels.resize(37 * 23);
    uint32_t seed = 12345;
    bool keyed = false;
    for (size_t i = 0; i < image.Pixels.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t run = 1 + (seed >> 16) % 13;
        for (size_t j = 0; j < run && i < image.Pixels.size(); ++j, ++i)
            image.Pixels[i] =
                (keyed ? kKey : 0x008000u + (seed & 0xFF)) | (j % 3 ? 0xFF000000u : 0);
        keyed = !keyed;
    }
    const Region region = OpaqueRegion(image, kKey);
    std::vector<int> covered(image.Pixels.size(), 0);
    for (const TRect& r : region.Rects)
        for (int32_t y = r.Top; y < r.Top + r.Height; ++y)
            for (int32_t x = r.Left; x < r.Left + r.Width; ++x) ++covered[y * 37 + x];
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x)
            EXPECT_EQ(covered[y * 37 + x], image.At(x, y) == kKey ? 0 : 1) << x << ", " << y;
}

TEST(PremultiplyTest, ScalesEachChannelByAlphaAndSetsIt) {
    struct Case {
        uint32_t In;
        uint8_t Alpha;
        uint32_t Out;
    };
    const Case cases[] = {
        {0x8080FF, 150, 0x964B4B96},  // the drag ring's light blue
        {0xFFFFFF, 150, 0x96969696},
        {0x000000, 150, 0x96000000},    // black stays drawn: its alpha is not 0
        {0xFF8080FF, 150, 0x964B4B96},  // the padding byte cairo leaves is not colour
        {0x123456, 255, 0xFF123456},    // opaque: the colour as it is
        {0x123456, 0, 0x00000000},
        {0x010101, 128, 0x80010101},  // 0.502 rounds up
    };
    for (const Case& c : cases) {
        uint32_t px = c.In;
        PremultiplyRows(&px, &px, 1, 0, 1, Region{{TRect{0, 0, 1, 1}}}, c.Alpha);
        EXPECT_EQ(px, c.Out) << std::hex << c.In << " at " << std::dec << int{c.Alpha};
    }
}

// Every channel value at every alpha is c * alpha / 255 rounded to the nearest.
TEST(PremultiplyTest, RoundsEveryChannelAtEveryAlphaToTheNearest) {
    std::vector<uint32_t> row(256), out(256);
    for (uint32_t c = 0; c < 256; ++c) row[c] = c << 16 | (255 - c) << 8 | c;
    int wrong = 0;
    for (uint32_t alpha = 0; alpha < 256; ++alpha) {
        PremultiplyRows(row.data(), out.data(), 256, 0, 1, Region{{TRect{0, 0, 256, 1}}},
                        static_cast<uint8_t>(alpha));
        auto want = [alpha](uint32_t v) {
            return static_cast<uint32_t>(std::lround(v * alpha / 255.0));
        };
        for (uint32_t c = 0; c < 256; ++c)
            wrong += out[c] != (alpha << 24 | want(c) << 16 | want(255 - c) << 8 | want(c));
    }
    EXPECT_EQ(wrong, 0);
}

// A band of rows lower in the picture, with rectangles out of order, overlapping and reaching
// past the row: only the pixels the region holds are drawn.
TEST(PremultiplyTest, DrawsExactlyTheRegionsPixelsOfTheBand) {
    constexpr int32_t kW = 6, kTop = 3, kRows = 2;
    std::vector<uint32_t> in(kW * kRows, 0xFFFFFF), out(kW * kRows, 0xDEADBEEF);
    const Region visible{{{4, 3, 9, 1}, {0, 0, 2, 4}, {1, 4, 2, 1}, {1, 3, 1, 1}, {0, 9, 6, 1}}};
    PremultiplyRows(in.data(), out.data(), kW, kTop, kRows, visible, 150);
    constexpr uint32_t D = 0x96969696u;
    EXPECT_EQ(out, (std::vector<uint32_t>{D, D, 0, 0, D, D,  //
                                          0, D, D, 0, 0, 0}));
    // In place gives the same.
    PremultiplyRows(in.data(), in.data(), kW, kTop, kRows, visible, 150);
    EXPECT_EQ(in, out);
}

}  // namespace
