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

// Centred on one axis within [start, start + room), pushed back inside where it sticks out,
// and against the start where it is larger than the room.
int32_t Centre(int32_t start, int32_t room, int32_t size) {
    int32_t at = start + Div(room - size, 2);
    at = std::min(at, start + room - size);
    return std::max(at, start);
}

}  // namespace

TPoint CentreOnPointersMonitor(int32_t width, int32_t height, TPoint pointer,
                               const std::vector<TRect>& monitors, TRect work_area) {
    TRect monitor = work_area;
    auto holding = std::find_if(monitors.begin(), monitors.end(),
                                [&](const TRect& m) { return m.Contains(pointer.X, pointer.Y); });
    if (holding == monitors.end()) holding = monitors.begin();
    if (holding != monitors.end()) {
        // The work area spans all monitors; a monitor it does not cover at all (a panel
        // along a whole monitor is not a thing) counts as a whole.
        const TRect usable = Intersect(*holding, work_area);
        monitor = usable.Width > 0 ? usable : *holding;
    }
    return {Centre(monitor.Left, monitor.Width, width),
            Centre(monitor.Top, monitor.Height, height)};
}

}  // namespace ui
