// How long a frame lasts on each monitor, from RandR's modes: the rule that turns a mode's
// timings into a frame, and which monitor's frame a point of the screen gets. No XCB here,
// so that the unit tests read it as the backend does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/types.h"

namespace ui::x11 {

// NOTE: RandR's mode flags, as the protocol numbers them.
inline constexpr uint32_t kModeInterlace = 16;
inline constexpr uint32_t kModeDoubleScan = 32;

// A mode's frame: htotal × vtotal pixel clocks, its lines shown twice when double-scanned, half
// of them a field when interlaced. None for timings no display runs at (a zero clock, as
// Xvfb's, a frame rate under 20 Hz or over 1000 Hz).
std::optional<std::chrono::nanoseconds> ModeFrameInterval(uint32_t dot_clock, uint16_t htotal,
                                                          uint16_t vtotal, uint32_t mode_flags);

// A CRTC that shows part of the screen, and the frame of the mode it runs.
struct CrtcFrame {
    TRect Area;
    std::chrono::nanoseconds Interval;
};

// The frame of the first CRTC that shows the point, or of the first one at all for a point
// off every one; none without one.
std::optional<std::chrono::nanoseconds> FrameIntervalAt(TPoint at,
                                                        const std::vector<CrtcFrame>& crtcs);

}  // namespace ui::x11
