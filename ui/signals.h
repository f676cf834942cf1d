// The terminating signals (SIGTERM, SIGINT, SIGHUP) as a descriptor the event loop waits on,
// so that a log-off or a Ctrl+C closes the board as a close would, instead of killing the
// program half-way through start-up or shutdown.
#pragma once

#include <signal.h>

namespace ui {

// Blocks the terminating signals from construction on and reports them through a
// descriptor. Construct it first thing in main, before anything can take a while, and keep it
// to the end: the signals stay blocked after its destruction too, so one that arrives while the
// program winds down is dropped with the process rather than ending it with 143/130/129.
// A signal that was ignored when the program started (SIGHUP under nohup) stays ignored.
class TerminationSignals {
  public:
    TerminationSignals();  // throws std::system_error when no descriptor can be had
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a terminating signal is pending.
    int Descriptor() const { return Fd; }
    // Drains what is pending; true when at least one terminating signal arrived.
    bool Take();

  private:
    sigset_t Taken;  // the terminating signals that were not ignored at start
    int Fd = -1;
};

}  // namespace ui
