#include "ui/signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <initializer_list>

namespace ui {

TerminationSignals::TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        if (current.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    // Blocked for the whole run: a signal waits in the descriptor, even one that comes
    // while the windows are being made or while the program is closing.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    Fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

TerminationSignals::~TerminationSignals() {
    if (Fd >= 0) close(Fd);
}

bool TerminationSignals::Take() {
    bool any = false;
    signalfd_siginfo info;
    while (read(Fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
}

}  // namespace ui
