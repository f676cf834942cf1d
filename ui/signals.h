// The terminating signals (SIGTERM, SIGINT, SIGHUP) as a descriptor the event loop polls, so
// that a log-off or a kill closes the program the ordinary way at whatever moment it comes.
#pragma once

namespace ui {

class TerminationSignals {
  public:
    // Made first thing in main: from then on the signals are held until the loop takes
    // them, and they never end the process on their own. One ignored at start (nohup)
    // stays ignored.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a terminating signal is pending.
    int Descriptor() const { return Fd; }
    // Takes the pending signals; true when at least one arrived.
    bool Take();

  private:
    int Fd = -1;
};

}  // namespace ui
