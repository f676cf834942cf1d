// A window's client picture as plain pixels, and the region of it that is drawn: the two
// things a backend needs to put a window on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/types.h"

namespace ui {

// 0x00RRGGBB pixels, row by row, no padding.
struct Image {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;

    uint32_t At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// A set of pixels as disjoint rectangles, in the form the SHAPE extension takes.
struct Region {
    std::vector<TRect> Rects;

    bool Contains(int32_t x, int32_t y) const {
        for (const TRect& r : Rects)
            if (r.Contains(x, y)) return true;
        return false;
    }
    int64_t Area() const {
        int64_t area = 0;
        for (const TRect& r : Rects) area += int64_t{r.Width} * r.Height;
        return area;
    }
};

}  // namespace ui
