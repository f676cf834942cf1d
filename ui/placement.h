// Where a new framed window goes: centred on the monitor that holds the pointer, wholly on
// it where it fits, and on the desktop's work area (clear of panels); and the desktop scale
// at which it fits there. Pure arithmetic, so that the rules are the same on every window
// system and are tested without one.
#pragma once

#include <optional>
#include <vector>

#include "ui/backend.h"
#include "ui/types.h"

namespace ui {

// The outer corner for a window of outer size width x height: centred on the usable part of
// the pointer's monitor, or at that part's top-left corner when the window is larger than it
// either way, so that its title bar and its left edge are on the screen. monitors may be
// empty (then the work area stands for the one monitor).
TPoint CentreOnPointersMonitor(int32_t width, int32_t height, TPoint pointer,
                               const std::vector<TRect>& monitors, TRect work_area);

// The largest scale from 1 to wanted at which a framed window of that client size (in pixels
// at scale 1) fits with its frame on the usable part of the pointer's monitor; 1 when none
// does. frame is what the window manager gives (nullopt: it did not say; then 4 pixels each
// side and 32 on top are allowed for each step of scale). All else is in the window system's
// pixels.
int32_t LargestScaleThatFits(int32_t wanted, int32_t client_width, int32_t client_height,
                             const std::optional<FrameExtents>& frame, TPoint pointer,
                             const std::vector<TRect>& monitors, TRect work_area);

}  // namespace ui
