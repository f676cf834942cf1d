#include "ui/placement.h"

#include <algorithm>

namespace ui {

namespace {

// In 64 bits: a rectangle's far edge may lie beyond what 32 bits hold.
TRect Intersect(TRect a, TRect b) {
    const int64_t left = std::max(a.Left, b.Left), top = std::max(a.Top, b.Top);
    const int64_t right = std::min(int64_t{a.Left} + a.Width, int64_t{b.Left} + b.Width);
    const int64_t bottom = std::min(int64_t{a.Top} + a.Height, int64_t{b.Top} + b.Height);
    if (right <= left || bottom <= top) return {};
    return {static_cast<int32_t>(left), static_cast<int32_t>(top),
            static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

// The part of the pointer's monitor a new window may take.
TRect UsableArea(TPoint pointer, const std::vector<TRect>& monitors, TRect work_area) {
    auto holding = std::find_if(monitors.begin(), monitors.end(),
                                [&](const TRect& m) { return m.Contains(pointer.X, pointer.Y); });
    if (holding == monitors.end()) holding = monitors.begin();
    if (holding == monitors.end()) return work_area;
    // The work area spans all monitors; a monitor it does not cover at all (a panel along a
    // whole monitor is not a thing) counts as a whole.
    const TRect usable = Intersect(*holding, work_area);
    return usable.Width > 0 ? usable : *holding;
}

// A frame no manager said: a title bar and borders as large as the common managers' at scale
// 1, as much larger as the desktop's scale, which their themes follow.
FrameExtents UnsaidFrame(int32_t scale) {
    return {4 * scale, 4 * scale, 32 * scale, 4 * scale};
}

}  // namespace

TPoint CentreOnPointersMonitor(int32_t width, int32_t height, TPoint pointer,
                               const std::vector<TRect>& monitors, TRect work_area) {
    const TRect usable = UsableArea(pointer, monitors, work_area);
    if (width > usable.Width || height > usable.Height) return {usable.Left, usable.Top};
    return {usable.Left + Div(usable.Width - width, 2),
            usable.Top + Div(usable.Height - height, 2)};
}

int32_t LargestScaleThatFits(int32_t wanted, int32_t client_width, int32_t client_height,
                             const std::optional<FrameExtents>& frame, TPoint pointer,
                             const std::vector<TRect>& monitors, TRect work_area) {
    const TRect usable = UsableArea(pointer, monitors, work_area);
    for (int32_t scale = wanted; scale > 1; --scale) {
        const FrameExtents f = frame.value_or(UnsaidFrame(scale));
        const int64_t width = int64_t{client_width} * scale + f.Left + f.Right;
        const int64_t height = int64_t{client_height} * scale + f.Top + f.Bottom;
        if (width <= usable.Width && height <= usable.Height) return scale;
    }
    return 1;
}

}  // namespace ui
