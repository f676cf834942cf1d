// Choosing the face a caption is drawn with. Matching a face through fontconfig means parsing
// its whole configuration first, the largest cost of start-up; the face fontconfig would pick
// for the descriptions' font is opened straight from its file where that is known to be so.
#pragma once

#include <cairo.h>

#include "ui/controls.h"

namespace ui {

// Sets cr's face, size and text options for font: the direct face where it stands for what
// fontconfig would match, fontconfig's match otherwise.
void SelectFont(cairo_t* cr, const TFont& font);

// The two ways on their own, for checking that they draw alike. SelectDirectFont returns
// false, leaving cr as it was, where the direct face does not apply or cannot be opened.
bool SelectDirectFont(cairo_t* cr, const TFont& font);
void SelectMatchedFont(cairo_t* cr, const TFont& font);

}  // namespace ui
