#include "ui/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "ui/colors.h"
#include "ui/font.h"
#include "ui/form.h"

namespace ui {

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void SetColor(cairo_t* cr, TColor color) {
    const uint32_t rgb = ColorToRgb(color);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, int32_t x, int32_t y, int32_t w, int32_t h, TColor color) {
    if (w <= 0 || h <= 0) return;
    SetColor(cr, color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// One bevel ring of the given width: light on the top and left edges, dark on the bottom and
// right ones, as a raised edge is lit from the top left.
void DrawBevel(cairo_t* cr, TRect& box, TBevelCut cut, int32_t width) {
    if (cut == bvNone || width <= 0) return;
    const TColor light = cut == bvRaised ? clBtnHighlight : clBtnShadow;
    const TColor dark = cut == bvRaised ? clBtnShadow : clBtnHighlight;
    for (int32_t i = 0; i < width && box.Width > 0 && box.Height > 0; ++i) {
        FillRect(cr, box.Left, box.Top, box.Width, 1, light);
        FillRect(cr, box.Left, box.Top, 1, box.Height, light);
        FillRect(cr, box.Left, box.Top + box.Height - 1, box.Width, 1, dark);
        FillRect(cr, box.Left + box.Width - 1, box.Top, 1, box.Height, dark);
        box = {box.Left + 1, box.Top + 1, box.Width - 2, box.Height - 2};
    }
}

void DrawPanel(cairo_t* cr, const TPanel& panel, const TFont& logical_font, int32_t scale) {
    TRect box = panel.BoundsRect();
    FillRect(cr, box.Left, box.Top, box.Width, box.Height, panel.Color);
    DrawBevel(cr, box, panel.BevelOuter, panel.BevelWidth);
    DrawBevel(cr, box, panel.BevelInner, panel.BevelWidth);
    if (!panel.ShowCaption || panel.Caption.empty() || box.Width <= 0 || box.Height <= 0) return;

    cairo_save(cr);
    // The caption is laid out and drawn in device pixels, its glyphs made at the size they
    // are shown, so that it is as crisp as at scale 1.
    TFont font = logical_font;
    if (scale > 1) {
        cairo_scale(cr, 1.0 / scale, 1.0 / scale);
        box = {box.Left * scale, box.Top * scale, box.Width * scale, box.Height * scale};
        font.Height *= scale;
    }
    cairo_rectangle(cr, box.Left, box.Top, box.Width, box.Height);
    cairo_clip(cr);
    // The line is centred in the box and is less than three em high: a band of rows far
    // from the middle has no part of it to draw.
    double clip_left, clip_top, clip_right, clip_bottom;
    cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
    const double middle = box.Top + box.Height / 2.0, em = std::abs(font.Height);
    if (clip_bottom <= middle - 1.5 * em || clip_top >= middle + 1.5 * em) {
        cairo_restore(cr);
        return;
    }
    CaptionText caption(cr, font, panel.Caption);
    const double x = box.Left + (box.Width - caption.Advance()) / 2.0;
    const double y =
        box.Top + (box.Height - (caption.Ascent() + caption.Descent())) / 2.0 + caption.Ascent();
    SetColor(cr, font.Color);
    caption.Draw(static_cast<int32_t>(std::round(x)), static_cast<int32_t>(std::round(y)));
    cairo_restore(cr);
}

// The largest circle (or the box) that fits with its whole outline inside the box: the
// outline's path runs through the centres of the pixels p div 2 inside the box's edges.
void DrawShape(cairo_t* cr, const TShape& shape) {
    const TRect& box = shape.BoundsRect();
    const int32_t pen = std::max(shape.Pen.Width, 1);
    const int32_t side = std::min(box.Width, box.Height);
    if (side - pen + 1 <= 0) return;

    cairo_save(cr);
    cairo_new_path(cr);
    if (shape.Shape == stCircle) {
        const int32_t size = side - pen + 1;
        const double cx = box.Left + Div(pen, 2) + Div(box.Width - side, 2) + size / 2.0;
        const double cy = box.Top + Div(pen, 2) + Div(box.Height - side, 2) + size / 2.0;
        cairo_arc(cr, cx, cy, (size - 1) / 2.0, 0, 2 * 3.14159265358979323846);
    } else {
        const double half = pen / 2.0;
        cairo_rectangle(cr, box.Left + half, box.Top + half, box.Width - pen, box.Height - pen);
    }
    SetColor(cr, shape.Brush.Color);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, pen);
    if (shape.Pen.Style == psDot) {
        // The gaps between the dots show the brush.
        cairo_stroke_preserve(cr);
        const double dots[] = {3.0, 3.0};
        cairo_set_dash(cr, dots, 2, 0);
    }
    SetColor(cr, shape.Pen.Color);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

void RenderFormRows(const TForm& form, int32_t top, int32_t rows, uint32_t* pixels, int32_t scale) {
    const int32_t width = std::max(form.ClientWidth, 0) * scale;
    if (width == 0 || rows <= 0) return;
    SurfacePtr surface(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                            CAIRO_FORMAT_RGB24, width, rows, width * 4),
        &cairo_surface_destroy);
    ContextPtr cr(cairo_create(surface.get()), &cairo_destroy);
    // A whole number of rows up: every edge and glyph falls on the same pixels as in the
    // whole picture.
    cairo_translate(cr.get(), 0, -top);
    FillRect(cr.get(), 0, top, width, rows, form.Color);
    // Above scale 1 everything is drawn in logical pixels onto the device pixels.
    int32_t logical_top = top, logical_bottom = top + rows;
    if (scale > 1) {
        cairo_scale(cr.get(), scale, scale);
        logical_top = top / scale;
        logical_bottom = (top + rows + scale - 1) / scale;
    }

    for (const auto& control : form.ControlList()) {
        const TRect box = control->BoundsRect();
        if (box.Top >= logical_bottom || box.Top + box.Height <= logical_top) continue;
        // Shapes are drawn crisp so that a colour key matches their pixels exactly.
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
        if (const auto* panel = dynamic_cast<const TPanel*>(control.get())) {
            cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
            DrawPanel(cr.get(), *panel, form.Font, scale);
        } else if (const auto* shape = dynamic_cast<const TShape*>(control.get())) {
            DrawShape(cr.get(), *shape);
        }
    }
    // The padding byte cairo leaves above each pixel's colour stays: the window system
    // ignores it, and At() and OpaqueRegion() mask it off.
    cairo_surface_flush(surface.get());
}

Image RenderForm(const TForm& form, int32_t scale) {
    Image image;
    image.Width = std::max(form.ClientWidth, 0) * scale;
    image.Height = std::max(form.ClientHeight, 0) * scale;
    // Left unset: the window's colour is painted over all of it first.
    image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height);
    RenderFormRows(form, 0, image.Height, image.Pixels.data(), scale);
    return image;
}

Region OpaqueRegion(const Image& image, uint32_t key) {
    Region region;
    std::vector<std::pair<int32_t, int32_t>> band_runs, row_runs;
    int32_t band_top = 0;
    auto close_band = [&](int32_t bottom) {
        for (const auto& [x, w] : band_runs)
            region.Rects.push_back({x, band_top, w, bottom - band_top});
    };
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint32_t* const row = image.Pixels.data() + static_cast<size_t>(y) * image.Width;
        const uint32_t* const end = row + image.Width;
        // Only the colour bits count: the top byte is padding.
        auto keyed = [key](uint32_t p) { return ((p ^ key) & 0x00FFFFFFu) == 0; };
        row_runs.clear();
        for (const uint32_t* p = row; p != end;) {
            // Four at a time through long runs: the surroundings, the holes, the fills.
            while (end - p >= 4 &&
                   (((p[0] ^ key) | (p[1] ^ key) | (p[2] ^ key) | (p[3] ^ key)) & 0x00FFFFFFu) == 0)
                p += 4;
            while (p != end && keyed(*p)) ++p;
            if (p == end) break;
            const uint32_t* const start = p;
            while (end - p >= 4 && !keyed(p[0]) && !keyed(p[1]) && !keyed(p[2]) && !keyed(p[3]))
                p += 4;
            while (p != end && !keyed(*p)) ++p;
            row_runs.emplace_back(static_cast<int32_t>(start - row),
                                  static_cast<int32_t>(p - start));
        }
        if (y == 0 || row_runs != band_runs) {
            close_band(y);
            band_runs.swap(row_runs);
            band_top = y;
        }
    }
    close_band(image.Height);
    return region;
}

void PremultiplyRows(const uint32_t* in, uint32_t* out, int32_t width, int32_t top, int32_t rows,
                     const Region& visible, uint8_t alpha) {
    // The band's drawn runs, row by row and left to right: one pass over the region.
    struct Run {
        int32_t Y, Left, Right;
        bool operator<(const Run& o) const { return Y != o.Y ? Y < o.Y : Left < o.Left; }
    };
    std::vector<Run> runs;
    for (const TRect& r : visible.Rects) {
        const int32_t left = std::clamp(r.Left, 0, width);
        const int32_t right = std::clamp(r.Left + r.Width, 0, width);
        if (left >= right) continue;
        for (int32_t y = std::max(r.Top, top); y < std::min(r.Top + r.Height, top + rows); ++y)
            runs.push_back({y, left, right});
    }
    std::sort(runs.begin(), runs.end());

    const uint32_t a = alpha;
    // c * a / 255 rounded, for two channels eight bits apart at once: t = c * a + 128 gives
    // (t + t / 256) / 256, exactly.
    auto scale = [a](uint32_t p) {
        uint32_t rb = (p & 0xFF00FFu) * a + 0x800080u;
        rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
        uint32_t g = (p & 0x00FF00u) * a + 0x008000u;
        g = ((g + ((g >> 8) & 0x00FF00u)) >> 8) & 0x00FF00u;
        return a << 24 | rb | g;
    };
    // Each pixel is read before it is written, so the rows may be converted in place. A
    // picture is mostly runs of one colour: the last one's result is kept.
    uint32_t last_in = 0, last_out = scale(0);
    auto run = runs.begin();
    for (int32_t y = top; y < top + rows; ++y) {
        const size_t offset = static_cast<size_t>(y - top) * width;
        const uint32_t* const src = in + offset;
        uint32_t* const dst = out + offset;
        int32_t x = 0;
        for (; run != runs.end() && run->Y == y; ++run) {
            if (x < run->Left) std::fill(dst + x, dst + run->Left, 0u);
            for (x = std::max(x, run->Left); x < run->Right; ++x) {
                const uint32_t p = src[x] & 0x00FFFFFFu;
                if (p != last_in) {
                    last_in = p;
                    last_out = scale(p);
                }
                dst[x] = last_out;
            }
        }
        if (x < width) std::fill(dst + x, dst + width, 0u);
    }
}

}  // namespace ui
