// Captions' text: measured and drawn with the face fontconfig would pick for the descriptions'
// font, opened straight from its file and drawn from FreeType's glyph images where that is
// known to be so; matched through fontconfig and drawn by cairo otherwise. Matching means
// parsing fontconfig's whole configuration first, the largest cost start-up had.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"

namespace ui {

// One line of text in one font, on one cairo context.
class CaptionText {
  public:
    // The direct face where it stands for what fontconfig would match (and allow_direct),
    // fontconfig's match otherwise.
    CaptionText(cairo_t* cr, const TFont& font, const std::string& text, bool allow_direct = true);
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    bool Direct() const { return IsDirect; }
    // In pixels: the pen's advance over the text, and the line's extents above and below the
    // baseline.
    double Advance() const { return TextAdvance; }
    double Ascent() const { return LineAscent; }
    double Descent() const { return LineDescent; }
    // Draws the text in cr's source with its baseline starting at (x, y), whole pixels.
    void Draw(int32_t x, int32_t y);

  private:
    struct Glyph {
        int32_t Left, Top, Width, Height;  // the image's box, from the line's start
        std::vector<uint8_t> Coverage;
    };

    cairo_t* Cr;
    std::string Text;
    bool IsDirect = false;
    double TextAdvance = 0, LineAscent = 0, LineDescent = 0;
    std::vector<Glyph> Glyphs;
};

}  // namespace ui
