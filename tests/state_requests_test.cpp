// The task-bar entry's state as the program asks for it: the manager's answers are not the
// user's doing, however late they come, and what the user does still is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/x11/state_requests.h"

namespace {

using ui::x11::StateRequests;

constexpr uint32_t N = 1, I = 3;  // WM_STATE's normal and iconic

// One step: the program wants a state (Want), or the manager says one (Said).
struct Step {
    enum { Want, Said } Kind;
    uint32_t State;
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    // For each step: what is asked of the manager then (0: nothing), and whether a Said step
    // is reported as the user's doing.
    std::vector<uint32_t> Asks;
    std::vector<bool> Reports;
};

const Case kCases[] = {
    {"TheAnswerToAMinimiseIsNotReported",
     {{Step::Want, I}, {Step::Said, I}},
     {I, 0},
     {false, false}},
    {"TheUserRestoringAfterwardsIsReported",
     {{Step::Want, I}, {Step::Said, I}, {Step::Said, N}},
     {I, 0, 0},
     {false, false, true}},
    // The board minimised and back before the manager answered: the restore is asked for
    // only once the minimise is answered, since a map before it would do nothing.
    {"ALateAnswerIsFollowedByTheStateWantedLast",
     {{Step::Want, I}, {Step::Want, N}, {Step::Said, I}, {Step::Said, N}},
     {I, 0, N, 0},
     {false, false, false, false}},
    {"ThreePairsBackToBackEndNormalWithNothingReported",
     {{Step::Want, I},
      {Step::Want, N},
      {Step::Want, I},
      {Step::Want, N},
      {Step::Want, I},
      {Step::Want, N},
      {Step::Said, I},
      {Step::Said, N}},
     {I, 0, 0, 0, 0, 0, N, 0},
     {false, false, false, false, false, false, false, false}},
    {"NothingIsAskedForTheStateTheEntryHas",
     {{Step::Want, N}, {Step::Said, I}, {Step::Want, I}},
     {0, 0, 0},
     {false, true, false}},
    // Written again, or changed and changed back before it was read (a manager that restores
    // what it activates): asked once more, and whichever answer comes ends the wait.
    {"TheSameStateWrittenAgainIsAskedOnceMore",
     {{Step::Want, I}, {Step::Said, N}, {Step::Said, I}},
     {I, I, 0},
     {false, false, false}},
    {"AnAnswerLostToAChangeBackIsAskedAgainAndTheLastWantedEnds",
     {{Step::Want, I}, {Step::Want, N}, {Step::Said, N}, {Step::Want, I}, {Step::Said, I}},
     {I, 0, 0, I, 0},
     {false, false, false, false, false}},
    // A manager that does otherwise than asked (withdraws the entry): its state stands, and
    // what it says after that is not taken for an answer.
    {"AnotherStateThanAskedIsReported",
     {{Step::Want, I}, {Step::Said, 0}, {Step::Said, I}},
     {I, 0, 0},
     {false, true, true}},
};

class StateRequestsTest : public ::testing::TestWithParam<Case> {};

TEST_P(StateRequestsTest, AsksAndReportsInTurn) {
    const Case& c = GetParam();
    StateRequests entry;
    for (size_t i = 0; i < c.Steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = c.Steps[i];
        if (s.Kind == Step::Want) {
            EXPECT_EQ(entry.Want(s.State).value_or(0), c.Asks[i]);
        } else {
            const StateRequests::Answer a = entry.Said(s.State);
            EXPECT_EQ(a.AskNow.value_or(0), c.Asks[i]);
            EXPECT_EQ(a.Report, c.Reports[i]);
        }
    }
}

// What the program wants counts until the manager says otherwise; a late answer to an older
// request does not make the program minimised again.
TEST(StateRequests, IsMinimisedAsLastWantedUntilTheManagerSaysOtherwise) {
    StateRequests entry;
    EXPECT_FALSE(entry.Minimized());
    entry.Want(I);
    EXPECT_TRUE(entry.Minimized());  // before the manager has answered
    entry.Said(I);
    EXPECT_TRUE(entry.Minimized());
    entry.Said(N);  // the user restored it
    EXPECT_FALSE(entry.Minimized());
    entry.Want(I);
    entry.Want(N);
    entry.Said(I);  // the late answer to the minimise
    EXPECT_FALSE(entry.Minimized());
    entry.Said(N);
    EXPECT_FALSE(entry.Minimized());
    entry.Said(I);  // the manager minimised it on its own
    EXPECT_TRUE(entry.Minimized());
}

INSTANTIATE_TEST_SUITE_P(Entry, StateRequestsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
