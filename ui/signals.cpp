// The terminating signals through signalfd: blocked, so they wait in the kernel until the
// event loop reads them, and never run a handler in the middle of anything.
#include "ui/signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ui {

TerminationSignals::TerminationSignals() {
    sigemptyset(&Taken);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        // NOTE: a blocked signal is kept pending even when its action is to ignore it, and
        // signalfd would hand it over; so an ignored one is left out, ignored and unblocked.
        if (current.sa_handler != SIG_IGN) sigaddset(&Taken, sig);
    }
    // Block before the descriptor exists: from here on nothing of these can kill us.
    pthread_sigmask(SIG_BLOCK, &Taken, nullptr);
    Fd = signalfd(-1, &Taken, SFD_CLOEXEC | SFD_NONBLOCK);
    if (Fd < 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot watch the terminating signals");
}

// The signals stay blocked: unblocking now would let a late one end the exiting program.
TerminationSignals::~TerminationSignals() {
    close(Fd);
}

bool TerminationSignals::Take() {
    bool any = false;
    signalfd_siginfo info;
    while (read(Fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
}

}  // namespace ui
