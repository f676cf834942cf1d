// What the X11 backend waits for, with the time in the test's hands: a move's configure, a
// restack, and the round trips that tell when no answer is coming; when each is given up,
// when a round trip goes out, and how long the loop may sleep meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ui/x11/awaited.h"

namespace {

using ui::x11::AwaitedAnswers;
using Move = AwaitedAnswers::Move;
using namespace std::chrono_literals;

constexpr int kForEver = -1;

// One step: something sent or seen, or the loop about to wait (Tick at a time, in ms) or a
// round trip's answer, with what is expected of it. A round trip that a Tick says is due is
// sent then, as the backend does.
struct Step {
    enum Kind { Moved, Configured, Rerouted, Restacked, Tick, Answered } Kind = Moved;
    uint32_t Window = 0, Sequence = 0;
    bool ByManager = false;  // Moved, Rerouted, Restacked
    int At = 0;              // Tick
    // Tick and Answered: what is given up or known done; Tick: whether a round trip is due
    // and how long the loop may sleep, in ms.
    std::vector<Move> Unanswered = {};
    bool RestacksDone = false;
    bool Send = false;
    int Sleep = kForEver;
};

Step MovedBy(uint32_t window, uint32_t sequence, bool by_manager) {
    return {.Kind = Step::Moved, .Window = window, .Sequence = sequence, .ByManager = by_manager};
}
Step ConfiguredAs(uint32_t window, uint32_t sequence) {
    return {.Kind = Step::Configured, .Window = window, .Sequence = sequence};
}
Step ReroutedTo(uint32_t window, bool by_manager) {
    return {.Kind = Step::Rerouted, .Window = window, .ByManager = by_manager};
}
Step RestackedBy(bool by_manager) {
    return {.Kind = Step::Restacked, .ByManager = by_manager};
}
Step TickAt(int at, int sleep, bool send = false, std::vector<Move> unanswered = {},
            bool restacks_done = false) {
    return {.Kind = Step::Tick,
            .At = at,
            .Unanswered = std::move(unanswered),
            .RestacksDone = restacks_done,
            .Send = send,
            .Sleep = sleep};
}
Step AnsweredWith(std::vector<Move> unanswered, bool restacks_done = false) {
    return {
        .Kind = Step::Answered, .Unanswered = std::move(unanswered), .RestacksDone = restacks_done};
}

struct Case {
    const char* Name;
    bool AnswersFrameRequest;  // the manager's round trip is there
    std::vector<Step> Steps;
};

constexpr bool kManager = true, kServer = false;

const Case kCases[] = {
    {"AMoveConfiguredInTimeNeedsNoRoundTrip",
     true,
     {MovedBy(1, 10, kManager), TickAt(0, 50), ConfiguredAs(1, 10), TickAt(10, kForEver)}},
    {"AMoveUnansweredFor50msSendsARoundTripWhoseAnswerGivesItUp",
     true,
     {MovedBy(1, 10, kManager), TickAt(0, 50), TickAt(49, 1), TickAt(50, 950, true),
      AnsweredWith({{1, 10}}), TickAt(60, kForEver)}},
    // Timed from the first wait after it, not from when it was sent.
    {"AMoveIsTimedFromTheLoopsNextWait",
     true,
     {MovedBy(1, 10, kManager), TickAt(100, 50), TickAt(149, 1), TickAt(150, 950, true)}},
    {"AConfigureOfAnEarlierMoveLeavesTheLastAwaited",
     true,
     {MovedBy(1, 10, kManager), MovedBy(1, 12, kManager), TickAt(0, 50), ConfiguredAs(1, 11),
      TickAt(20, 30), ConfiguredAs(1, 13), TickAt(30, kForEver)}},
    {"AMoveAgainStartsItsWaitAnew",
     true,
     {MovedBy(1, 10, kManager), TickAt(0, 50), MovedBy(1, 11, kManager), TickAt(40, 50),
      TickAt(90, 950, true)}},
    // Through a manager that answers no frame request, no round trip covers it.
    {"AMoveThroughAManagerWithoutItsRoundTripIsGivenUpAfterOneSecond",
     false,
     {MovedBy(1, 10, kManager), TickAt(0, 1000), TickAt(50, 950), TickAt(999, 1),
      TickAt(1000, kForEver, false, {{1, 10}})}},
    {"AMoveTheServerHandlesIsCoveredByTheServersRoundTrip",
     false,
     {MovedBy(1, 10, kServer), TickAt(0, 50), TickAt(50, 950, true), AnsweredWith({{1, 10}})}},
    {"TheServersRoundTripLeavesAMoveThroughTheManagerAwaited",
     false,
     {MovedBy(1, 10, kManager), MovedBy(2, 20, kServer), TickAt(0, 50), TickAt(50, 950, true),
      AnsweredWith({{2, 20}}), TickAt(60, 940), TickAt(1000, kForEver, false, {{1, 10}})}},
    {"AMoveTakenFromTheManagerIsCoveredByTheServersRoundTrip",
     false,
     {MovedBy(1, 10, kManager), TickAt(0, 1000), ReroutedTo(1, kServer), TickAt(50, 950, true),
      AnsweredWith({{1, 10}})}},
    {"ARoundTripCoversOnlyWhatWasSentBeforeIt",
     true,
     {MovedBy(1, 10, kManager), TickAt(0, 50), TickAt(50, 950, true), MovedBy(2, 20, kManager),
      AnsweredWith({{1, 10}}), TickAt(60, 50), TickAt(110, 950, true), AnsweredWith({{2, 20}})}},
    // One round trip at a time: what comes while it is out waits for it, or for its second.
    {"ARoundTripUnansweredForOneSecondIsGivenUp",
     true,
     {MovedBy(1, 10, kManager), TickAt(0, 50), TickAt(50, 950, true), MovedBy(2, 20, kManager),
      TickAt(100, 900), TickAt(1000, 100, false, {{1, 10}}), TickAt(1050, 50, true),
      AnsweredWith({{2, 20}})}},
    {"ARestackSendsARoundTripAtOnce",
     true,
     {RestackedBy(kManager), TickAt(0, 1000, true), AnsweredWith({}, true), TickAt(5, kForEver)}},
    {"ARestackByTheServerAloneIsCoveredByItsRoundTrip",
     false,
     {RestackedBy(kServer), TickAt(0, 1000, true), AnsweredWith({}, true)}},
    {"ARestackThroughAManagerWithoutItsRoundTripIsDoneAfterOneSecond",
     false,
     {RestackedBy(kManager), TickAt(0, 1000), TickAt(999, 1),
      TickAt(1000, kForEver, false, {}, true)}},
    // Asked again while awaited: its wait goes on from the first, but only a round trip sent
    // after the last says it is done.
    {"ARestackAskedAgainNeedsARoundTripSentAfterIt",
     true,
     {RestackedBy(kManager), TickAt(0, 1000, true), RestackedBy(kManager), AnsweredWith({}),
      TickAt(10, 990, true), AnsweredWith({}, true)}},
    {"AMoveAndARestackAreGivenUpTogether",
     false,
     {RestackedBy(kManager), MovedBy(1, 10, kManager), TickAt(0, 1000),
      TickAt(1000, kForEver, false, {{1, 10}}, true)}},
};

class AwaitedAnswersTest : public ::testing::TestWithParam<Case> {};

TEST_P(AwaitedAnswersTest, GivesUpSendsAndSleepsInTurn) {
    const Case& c = GetParam();
    AwaitedAnswers awaited;
    const AwaitedAnswers::Clock::time_point start{};
    for (size_t i = 0; i < c.Steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = c.Steps[i];
        switch (s.Kind) {
            case Step::Moved:
                awaited.MoveSent(s.Window, s.Sequence, s.ByManager);
                break;
            case Step::Configured:
                awaited.Configured(s.Window, s.Sequence);
                break;
            case Step::Rerouted:
                awaited.Rerouted(s.Window, s.ByManager);
                break;
            case Step::Restacked:
                awaited.RestackAsked();
                if (s.ByManager) awaited.RestackByManager();
                break;
            case Step::Tick: {
                const auto now = start + std::chrono::milliseconds(s.At);
                const AwaitedAnswers::Due due = awaited.Tick(now, c.AnswersFrameRequest);
                EXPECT_EQ(due.MovesUnanswered, s.Unanswered);
                EXPECT_EQ(due.RestacksDone, s.RestacksDone);
                EXPECT_EQ(due.SendRoundTrip, s.Send);
                EXPECT_EQ(due.Sleep ? static_cast<int>(due.Sleep->count()) : kForEver, s.Sleep);
                if (due.SendRoundTrip) awaited.RoundTripSent(c.AnswersFrameRequest, now);
                break;
            }
            case Step::Answered: {
                const AwaitedAnswers::Answers answers = awaited.RoundTripAnswered();
                EXPECT_EQ(answers.MovesUnanswered, s.Unanswered);
                EXPECT_EQ(answers.RestacksDone, s.RestacksDone);
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, AwaitedAnswersTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The sleep is rounded up, so that the loop never wakes before what it waits for is due.
TEST(AwaitedAnswers, SleepsAtLeastUntilTheNextRuleIsDue) {
    AwaitedAnswers awaited;
    awaited.MoveSent(1, 10, true);
    const AwaitedAnswers::Clock::time_point start{};
    awaited.Tick(start, true);
    EXPECT_EQ(awaited.Tick(start + 10100us, true).Sleep, 40ms);
    EXPECT_EQ(awaited.Tick(start + 49500us, true).Sleep, 1ms);
}

// A window gone, or a manager that went away, leaves nothing to wait for: no round trip,
// no sleep, and no late answer for a round trip of the old manager's.
TEST(AwaitedAnswers, WaitsForNothingOfAGoneWindowOrManager) {
    AwaitedAnswers awaited;
    const AwaitedAnswers::Clock::time_point start{};
    awaited.MoveSent(1, 10, true);
    awaited.Forget(1);
    EXPECT_TRUE(awaited.Idle());
    EXPECT_FALSE(awaited.Tick(start, true).Sleep);

    awaited.MoveSent(2, 20, true);
    awaited.RestackAsked();
    awaited.RestackByManager();
    EXPECT_TRUE(awaited.Tick(start, true).SendRoundTrip);
    awaited.RoundTripSent(true, start);
    ASSERT_EQ(awaited.RoundTripOut(), std::optional<bool>(true));
    awaited.Clear();
    EXPECT_TRUE(awaited.Idle());
    EXPECT_FALSE(awaited.RoundTripOut());
    const AwaitedAnswers::Answers late = awaited.RoundTripAnswered();
    EXPECT_TRUE(late.MovesUnanswered.empty());
    EXPECT_FALSE(late.RestacksDone);
    // A restack asked afterwards is not taken for one through the old manager.
    awaited.RestackAsked();
    EXPECT_TRUE(awaited.Tick(start + 10ms, false).SendRoundTrip);
}

}  // namespace
