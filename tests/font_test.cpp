// The caption's face opened straight from its file must draw exactly what fontconfig's match
// draws, and must stand aside for fonts that fontconfig would match to something else.
#include <gtest/gtest.h>

#include <cairo-ft.h>

#include <string>
#include <vector>

#include "ui/font.h"

namespace {

using namespace ui;

using Select = void (*)(cairo_t*, const TFont&);

struct Drawn {
    std::vector<uint32_t> Pixels;
    std::string Family;
    double Advance = 0;
};

// Text drawn black on white, as the panel draws its caption, and the face that drew it.
Drawn Draw(Select select, const TFont& font, const char* text) {
    constexpr int kW = 160, kH = 40;
    Drawn d;
    d.Pixels.assign(kW * kH, 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(d.Pixels.data()), CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    select(cr, font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    d.Advance = extents.x_advance;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 5, 25);
    cairo_show_text(cr, text);
    cairo_surface_flush(s);
    FT_Face face = cairo_ft_scaled_font_lock_face(cairo_get_scaled_font(cr));
    if (face && face->family_name) d.Family = face->family_name;
    cairo_ft_scaled_font_unlock_face(cairo_get_scaled_font(cr));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    for (uint32_t& p : d.Pixels) p &= 0x00FFFFFFu;
    return d;
}

void Direct(cairo_t* cr, const TFont& font) {
    ASSERT_TRUE(SelectDirectFont(cr, font));
}

TEST(FontTest, DirectFaceDrawsWhatFontconfigMatches) {
    TFont font;  // the descriptions' font: "MS Sans Serif", 11 pixels
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(s);
        const bool direct = SelectDirectFont(cr, font);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        if (!direct) GTEST_SKIP() << "the default sans face is not where Debian puts it";
    }
    for (const char* text : {"Panel1", "Wgjy@Q 0123 AVAT"}) {
        SCOPED_TRACE(text);
        const Drawn matched = Draw(&SelectMatchedFont, font, text);
        if (matched.Family != "DejaVu Sans")
            GTEST_SKIP() << "fontconfig here matches " << matched.Family;
        const Drawn direct = Draw(&Direct, font, text);
        EXPECT_EQ(direct.Family, matched.Family);
        EXPECT_EQ(direct.Advance, matched.Advance);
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
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(s);
        EXPECT_FALSE(SelectDirectFont(cr, font));
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

}  // namespace
