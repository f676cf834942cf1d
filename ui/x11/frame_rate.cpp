// The frame of a RandR mode, and of the monitor under a point.
#include "ui/x11/frame_rate.h"

namespace ui::x11 {

std::optional<std::chrono::nanoseconds> ModeFrameInterval(uint32_t dot_clock, uint16_t htotal,
                                                          uint16_t vtotal, uint32_t mode_flags) {
    if (dot_clock == 0 || htotal == 0 || vtotal == 0) return std::nullopt;
    // A double-scanned line is shown twice; an interlaced field has half the frame's lines.
    // At most 65535² × 2 × 10⁹: inside 64 bits.
    const uint64_t clocks = uint64_t{htotal} * vtotal * (mode_flags & kModeDoubleScan ? 2 : 1);
    const uint64_t per_second = uint64_t{dot_clock} * (mode_flags & kModeInterlace ? 2 : 1);
    const uint64_t ns = clocks * 1'000'000'000 / per_second;
    if (ns < 1'000'000 || ns > 50'000'000) return std::nullopt;
    return std::chrono::nanoseconds(ns);
}

std::optional<std::chrono::nanoseconds> FrameIntervalAt(TPoint at,
                                                        const std::vector<CrtcFrame>& crtcs) {
    for (const CrtcFrame& c : crtcs)
        if (c.Area.Contains(at.X, at.Y)) return c.Interval;
    if (!crtcs.empty()) return crtcs.front().Interval;
    return std::nullopt;
}

}  // namespace ui::x11
