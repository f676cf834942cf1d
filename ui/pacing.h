// When the moves a drag asks for go out to the window system: the screen shows at most one
// place a frame, so a window is moved at most once a frame. The first move after a pause goes
// at once; a place asked for meanwhile waits for the next frame, never longer.
#pragma once

#include <chrono>
#include <optional>

#include "ui/backend.h"

namespace ui {

// The time is always given, never read here, so that the rule is the same in a test.
class MovePacer {
  public:
    // Moves may go out at now: none went out within the last frame.
    bool MaySend(Clock::time_point now) const { return !LastSent || now - *LastSent >= Interval; }
    // Moves went out at now, on a display whose frames last interval.
    void Sent(Clock::time_point now, std::chrono::nanoseconds interval) {
        LastSent = now;
        Interval = interval;
    }
    // When moves held back by MaySend may go.
    Clock::time_point Due() const { return LastSent ? *LastSent + Interval : Clock::time_point{}; }

  private:
    std::optional<Clock::time_point> LastSent;
    std::chrono::nanoseconds Interval{0};
};

// What a display whose frame rate cannot be read is taken to show.
inline constexpr std::chrono::nanoseconds kDefaultFrameInterval{1'000'000'000 / 60};

}  // namespace ui
