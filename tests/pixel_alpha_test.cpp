// Translucent windows where a compositor runs: their pixels carry the opacity, premultiplied,
// and nothing where the colour key makes them see-through; the shape is the same either way,
// and a compositor that comes or goes gets the picture again in the form that fits it.
#include <gtest/gtest.h>

#include "tests/fixture.h"
#include "ui/render.h"

namespace {

using namespace ui;

// Alpha 150; each colour c becomes c * 150 / 255, rounded: 128 -> 75 (0x4B), 255 -> 150.
constexpr uint32_t kA = 0x96000000u;

std::vector<TForm*> Rings() {
    return {Form2, Form3, Form4};
}

class PixelAlphaTest : public ProgramTest {
  protected:
    void SetUp() override {
        backend.Compositing = true;
        ProgramTest::SetUp();
    }
    // What the window system shows of the form's picture, as its colour key leaves it.
    static Region Expected(TForm* form) {
        return OpaqueRegion(RenderForm(*form), ColorToRgb(form->TransparentColorValue));
    }
    // Every pixel of the window's picture is the form's drawing at alpha where the region
    // holds it, and 0 elsewhere; the count of those that are not.
    int64_t Mismatches(TForm* form, uint8_t alpha) {
        const Image drawn = RenderForm(*form);
        const FakeBackend::Window& w = Window(form);
        int64_t wrong = 0;
        for (int32_t y = 0; y < drawn.Height; ++y)
            for (int32_t x = 0; x < drawn.Width; ++x) {
                uint32_t want = drawn.At(x, y);
                PremultiplyRows(&want, &want, 1, 0, 1, Region{{TRect{0, 0, 1, 1}}}, alpha);
                if (!w.Visible.Contains(x, y)) want = 0;
                wrong += w.Picture.Pixels[static_cast<size_t>(y) * drawn.Width + x] != want;
            }
        return wrong;
    }
};

TEST_F(PixelAlphaTest, RingPixelsArePremultipliedAndSeeThroughOnesEmpty) {
    struct Probe {
        TForm* Form;
        int32_t X, Y;
        uint32_t Pixel;
        const char* What;
    };
    const Probe probes[] = {
        {Form2, 176, 40, kA | 0x4B4B96, "drag ring's light-blue fill"},
        {Form2, 176, 0, kA | 0x00004B, "drag ring's navy outline"},
        {Form2, 180, 180, 0, "drag ring's hole"},
        {Form2, 5, 5, 0, "drag ring's outside corner"},
        {Form3, 152, 30, kA | 0x004B00, "fixed ring's green fill"},
        {Form3, 152, 0, kA | 0x000000, "fixed ring's black outline"},
        {Form3, 152, 152, 0, "fixed ring's hole"},
        {Form4, 176, 40, kA | 0x969600, "mirror ring's yellow fill"},
        {Form4, 180, 180, 0, "mirror ring's hole"},
    };
    for (const Probe& p : probes) {
        const FakeBackend::Window& w = Window(p.Form);
        EXPECT_EQ(w.Picture.Pixels[static_cast<size_t>(p.Y) * w.Picture.Width + p.X], p.Pixel)
            << p.What;
    }
    for (TForm* form : Rings()) {
        SCOPED_TRACE(form->Name);
        const FakeBackend::Window& w = Window(form);
        EXPECT_TRUE(w.Argb);
        EXPECT_TRUE(w.PixelAlpha);
        EXPECT_EQ(w.Params.Opacity, 150);
        // The shape still cuts out the surroundings and the hole, for the pointer as well.
        EXPECT_EQ(w.Visible.Rects, Expected(form).Rects);
        EXPECT_EQ(Mismatches(form, 150), 0);
    }
    // The board is not translucent: opaque pixels, as without a compositor.
    EXPECT_FALSE(Window(Form1).Argb);
    EXPECT_EQ(Window(Form1).Picture.At(10, 10), RenderForm(*Form1).At(10, 10));
}

TEST_F(PixelAlphaTest, ACompositorThatGoesAndComesBackGetsThePictureItWants) {
    backend.SetCompositing(false);
    Settle();
    for (TForm* form : Rings()) {
        SCOPED_TRACE(form->Name);
        // Shown as they are by a server without a compositor: the ring's own colours.
        EXPECT_FALSE(Window(form).PixelAlpha);
        EXPECT_EQ(Mismatches(form, 255), 0);
        EXPECT_EQ(Window(form).Visible.Rects, Expected(form).Rects);
    }
    EXPECT_EQ(Window(Form2).Picture.Pixels[40 * 353 + 176], 0xFF8080FFu);

    backend.SetCompositing(true);
    Settle();
    for (TForm* form : Rings()) {
        SCOPED_TRACE(form->Name);
        EXPECT_TRUE(Window(form).PixelAlpha);
        EXPECT_EQ(Mismatches(form, 150), 0);
        EXPECT_EQ(Window(form).Visible.Rects, Expected(form).Rects);
    }
    // A click in a hole still goes through, after all that.
    EXPECT_EQ(Form2->ControlAt({180, 180}), nullptr);
    EXPECT_NE(Form2->ControlAt({176, 40}), nullptr);
}

// Without a compositor at start the rings stay as they always were: plain opaque pixels,
// their opacity left to the hint; a compositor that starts later blends them by that.
TEST_F(ProgramTest, WithoutACompositorRingsHaveOpaquePixels) {
    for (TForm* form : Rings()) {
        SCOPED_TRACE(form->Name);
        EXPECT_FALSE(Window(form).Argb);
        EXPECT_EQ(Window(form).Params.Opacity, 150);
    }
    EXPECT_EQ(Window(Form2).Picture.At(176, 40), 0x8080FFu);
    backend.SetCompositing(true);
    EXPECT_TRUE(backend.Queue.empty()) << "a window's visual is its own for life";
}

}  // namespace
