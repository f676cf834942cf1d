// Drawing a window's client area into an image, and deriving from that image the region a
// colour key leaves drawn. Nothing here needs a window system.
#pragma once

#include <cstdint>

#include "ui/image.h"

namespace ui {

class TForm;

// The window's Color, then each control in creation order, later over earlier; at scale,
// drawn at scale device pixels to each logical one each way.
Image RenderForm(const TForm& form, int32_t scale = 1);

// The same picture's rows top .. top + rows - 1 alone, into pixels (ClientWidth x scale a
// row): a large window can be drawn and sent a band at a time.
void RenderFormRows(const TForm& form, int32_t top, int32_t rows, uint32_t* pixels,
                    int32_t scale = 1);

// The pixels whose colour differs from key (0x00RRGGBB), as y-x banded rectangles: rows
// with the same runs share one band.
Region OpaqueRegion(const Image& image, uint32_t key);

// Rows top .. top + rows - 1 of a picture (width pixels a row, 0x..RRGGBB) as a window whose
// pixels carry its opacity takes them: premultiplied 0xAARRGGBB at alpha on the pixels of
// visible, 0 (nothing at all) on the rest. in and out may be the same pixels.
void PremultiplyRows(const uint32_t* in, uint32_t* out, int32_t width, int32_t top, int32_t rows,
                     const Region& visible, uint8_t alpha);

}  // namespace ui
