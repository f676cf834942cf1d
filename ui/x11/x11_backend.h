// The window layer over X11: XCB with the SHAPE extension, speaking ICCCM and EWMH so that
// window managers and compositors place, stack and blend the windows as asked.
#pragma once

#include <memory>

#include "ui/backend.h"
#include "ui/session.h"
#include "ui/signals.h"

namespace ui::x11 {

// Connects to the display (nullptr: $DISPLAY). Throws WindowSystemError naming the display
// when it cannot be opened or lacks what the program needs. A terminating signal ends the
// wait for events as a log-off, and so does the session manager's word; the session is
// joined when the program's identity is set.
std::unique_ptr<Backend> Connect(const char* display_name, TerminationSignals& signals,
                                 SessionClient& session);

}  // namespace ui::x11
