// The terminating signals as a descriptor: a signal is held for the loop instead of ending
// the program, at any point of its life, and one ignored at start stays ignored.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>

#include "ui/signals.h"

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class TakenSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(TakenSignalTest, IsHeldForTheLoopAndTakenOnce) {
    ui::TerminationSignals signals;
    EXPECT_FALSE(Readable(signals.Descriptor()));
    EXPECT_FALSE(signals.Take());

    // Two before the loop looks: one readable descriptor, one Take drains both.
    raise(GetParam());
    raise(SIGTERM);
    EXPECT_TRUE(Readable(signals.Descriptor()));
    EXPECT_TRUE(signals.Take());
    EXPECT_FALSE(Readable(signals.Descriptor()));
    EXPECT_FALSE(signals.Take());
}

INSTANTIATE_TEST_SUITE_P(Each, TakenSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// In a child each: what is checked is that the process lives on and how it ends.
TEST(TerminationSignalsTest, ASignalDuringShutdownDoesNotEndTheProgram) {
    EXPECT_EXIT(
        {
            { ui::TerminationSignals signals; }
            raise(SIGTERM);
            raise(SIGINT);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TerminationSignalsTest, AHangUpIgnoredAtStartStaysIgnored) {
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);  // as nohup leaves it
            ui::TerminationSignals signals;
            raise(SIGHUP);
            const bool hup_taken = Readable(signals.Descriptor()) || signals.Take();
            struct sigaction now {};
            sigaction(SIGHUP, nullptr, &now);
            // The others are still taken.
            raise(SIGTERM);
            const bool term_taken = signals.Take();
            std::exit(!hup_taken && now.sa_handler == SIG_IGN && term_taken ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
