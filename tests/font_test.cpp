// Captions drawn with the face opened straight from its file must be exactly what cairo draws
// with fontconfig's match, and that face must stand aside for fonts fontconfig matches otherwise.
#include <gtest/gtest.h>

#include <cairo-ft.h>

#include <string>
#include <vector>

#include "ui/font.h"

namespace {

using namespace ui;

struct Drawn {
    std::vector<uint32_t> Pixels;
    double Advance = 0, Ascent = 0, Descent = 0;
    bool Direct = false;
};

// Text drawn dark on white at a whole-pixel origin, as the panel draws its caption.
Drawn Draw(const TFont& font, const char* text, bool allow_direct) {
    constexpr int kW = 160, kH = 40;
    Drawn d;
    d.Pixels.assign(kW * kH, 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(d.Pixels.data()), CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        CaptionText caption(cr, font, text, allow_direct);
        d.Direct = caption.Direct();
        d.Advance = caption.Advance();
        d.Ascent = caption.Ascent();
        d.Descent = caption.Descent();
        cairo_set_source_rgb(cr, 0x2E / 255.0, 0x34 / 255.0, 0x36 / 255.0);
        caption.Draw(5, 25);
    }
    cairo_surface_flush(s);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    for (uint32_t& p : d.Pixels) p &= 0x00FFFFFFu;
    return d;
}

// The face fontconfig matches for the font, drawn by cairo.
std::string MatchedFamily(const TFont& font) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(s);
    CaptionText caption(cr, font, "x", false);
    std::string family;
    if (FT_Face face = cairo_ft_scaled_font_lock_face(cairo_get_scaled_font(cr))) {
        if (face->family_name) family = face->family_name;
        cairo_ft_scaled_font_unlock_face(cairo_get_scaled_font(cr));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return family;
}

TEST(FontTest, DirectFaceDrawsWhatFontconfigMatches) {
    TFont font;  // the descriptions' font: "MS Sans Serif", 11 pixels
    if (!Draw(font, "x", true).Direct)
        GTEST_SKIP() << "the default sans face is not where Debian puts it";
    const std::string family = MatchedFamily(font);
    if (family != "DejaVu Sans") GTEST_SKIP() << "fontconfig here matches " << family;
    // At the descriptions' size, and at twice it, as the caption is drawn at scale 2.
    for (const int32_t height : {-11, -22})
        for (const char* text : {"Panel1", "Wgjy@Q 0123 AVAT fi"}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(-height) + " pixels");
            font.Height = height;
            const Drawn matched = Draw(font, text, false);
            const Drawn direct = Draw(font, text, true);
            ASSERT_TRUE(direct.Direct);
            ASSERT_FALSE(matched.Direct);
            EXPECT_EQ(direct.Advance, matched.Advance);
            EXPECT_EQ(direct.Ascent, matched.Ascent);
            EXPECT_EQ(direct.Descent, matched.Descent);
            int dark = 0, differ = 0;
            for (size_t i = 0; i < direct.Pixels.size(); ++i) {
                dark += (direct.Pixels[i] & 0xFF) < 0x80;
                differ += direct.Pixels[i] != matched.Pixels[i];
            }
            EXPECT_GT(dark, 20);
            EXPECT_EQ(differ, 0);
        }
}

TEST(FontTest, FontsFontconfigMatchesOtherwiseGoThroughIt) {
    struct Case {
        const char* Name;
        TFontStyles Style;
    };
    for (const Case& c : {Case{"DejaVu Serif", 0}, Case{"Monospace", 0},
                          Case{"MS Sans Serif", fsBold}, Case{"MS Sans Serif", fsItalic}}) {
        SCOPED_TRACE(c.Name);
        TFont font;
        font.Name = c.Name;
        font.Style = c.Style;
        const Drawn d = Draw(font, "Panel1", true);
        EXPECT_FALSE(d.Direct);
        EXPECT_GT(d.Advance, 10);
    }
    // UTF-8 beyond ASCII goes to cairo too.
    const Drawn d = Draw(TFont{},
                         "Fl\xC3\xA4"
                         "che",
                         true);
    EXPECT_FALSE(d.Direct);
    EXPECT_GT(d.Advance, 10);
}

}  // namespace
