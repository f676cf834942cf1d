// Where a new framed window goes: centred on the monitor that holds the pointer, wholly on
// it where it fits, and on the desktop's work area (clear of panels). Pure arithmetic, so
// that the rule is the same on every window system and is tested without one.
#pragma once

#include <vector>

#include "ui/types.h"

namespace ui {

// The outer corner for a window of outer size width x height. monitors may be empty (then
// the work area stands for the one monitor).
TPoint CentreOnPointersMonitor(int32_t width, int32_t height, TPoint pointer,
                               const std::vector<TRect>& monitors, TRect work_area);

}  // namespace ui
