// A window's states kept through its maps: what the manager dropped is asked for again once a
// map, and the attention flag is taken off each time it is set, up to a bound that no manager
// setting it again and again can turn into a loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/x11/kept_states.h"

namespace {

using ui::x11::KeptStates;

// Stand-ins for the atoms: on top, out of task bars, out of pagers, demanding attention.
constexpr uint32_t A = 1, T = 2, P = 3, D = 9;

struct Step {
    enum { Map, Activation, Changing, Said } Kind;
    std::vector<uint32_t> Held = {};  // Said: the states the manager says
    bool OnTop = true;                // Said: the program wants the window on top
    // What the step asks for.
    std::vector<uint32_t> Add = {}, Remove = {};
    bool Drop = false, Kept = false;
};

Step Map() {
    return {Step::Map};
}
Step Activation() {
    return {Step::Activation};
}
Step Said(std::vector<uint32_t> held, std::vector<uint32_t> add = {},
          std::vector<uint32_t> remove = {}, bool drop = false, bool kept = false,
          bool on_top = true) {
    return {Step::Said, std::move(held), on_top, std::move(add), std::move(remove), drop, kept};
}
Step SaidDemoted(std::vector<uint32_t> held, std::vector<uint32_t> remove) {
    return Said(std::move(held), {}, std::move(remove), false, false, false);
}
Step Flagged(bool drop, bool kept = false) {
    return Said({A, T, P, D}, {}, {}, drop, kept);
}
Step Unflagged() {
    return Said({A, T, P});
}

struct Case {
    const char* Name;
    std::vector<Step> Steps;
};

const Case kCases[] = {
    // The manager deleted the property while the window was withdrawn, or lost some of it
    // across a minimise: asked for once, not again however often it says the same.
    {"WhatTheManagerDroppedIsAskedForOnceAMap",
     {Map(), Said({}, {A, T, P}), Said({}), Said({T}), Map(), Said({T, P}, {A}), Said({T, P})}},
    {"WhatIsHeldAndWantedAsksNothing", {Map(), Said({A, T, P}), Said({P, A, T})}},
    // Demoted while minimised, and the manager kept it on top.
    {"AnUnwantedStateHeldIsAskedOffOnce",
     {Map(), SaidDemoted({A, T, P}, {A}), SaidDemoted({A, T, P}, {})}},
    // The program's own layer change makes the state its to ask for again.
    {"TheProgramsOwnChangeMayBeAskedForAgain",
     {Map(), Said({T, P}, {A}), Said({T, P}), {Step::Changing}, Said({T, P}, {A})}},
    {"TheFlagIsTakenOffOnceEachTimeItIsSet",
     {Map(), Flagged(true), Flagged(false), Unflagged(), Flagged(true), Unflagged()}},
    // A manager that ignores the request: tried again after the next map, not before.
    {"AFlagTheManagerKeepsIsTakenOffAgainAfterAMap",
     {Map(), Flagged(true), Flagged(false), Flagged(false), Map(), Flagged(true)}},
    {"AManagerThatFlagsAgainEachTimeIsLeftPastTheBound",
     {Map(), Flagged(true), Unflagged(), Flagged(true), Unflagged(), Flagged(true), Unflagged(),
      Flagged(false, true), Unflagged(), Flagged(false, true)}},
    // An activation, or a map, is a reason for a manager to flag a window anew.
    {"AnActivationStartsTheBoundAgain",
     {Map(), Flagged(true), Unflagged(), Flagged(true), Unflagged(), Flagged(true), Unflagged(),
      Flagged(false, true), Activation(), Flagged(true)}},
    {"AMapStartsTheBoundAgain",
     {Map(), Flagged(true), Unflagged(), Flagged(true), Unflagged(), Flagged(true), Unflagged(),
      Flagged(false, true), Map(), Flagged(true)}},
};

class KeptStatesTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeptStatesTest, AsksOnlyWhatIsDueThen) {
    KeptStates kept;
    const std::vector<Step>& steps = GetParam().Steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& s = steps[i];
        switch (s.Kind) {
            case Step::Map:
                kept.Mapped();
                break;
            case Step::Activation:
                kept.ActivationChanged();
                break;
            case Step::Changing:
                kept.Changing(A);
                break;
            case Step::Said: {
                const std::vector<uint32_t> wanted =
                    s.OnTop ? std::vector<uint32_t>{A, T, P} : std::vector<uint32_t>{T, P};
                const std::vector<uint32_t> unwanted =
                    s.OnTop ? std::vector<uint32_t>{} : std::vector<uint32_t>{A};
                const KeptStates::Asks asks = kept.Said(s.Held, wanted, unwanted, D);
                EXPECT_EQ(asks.Add, s.Add);
                EXPECT_EQ(asks.Remove, s.Remove);
                EXPECT_EQ(asks.DropAttention, s.Drop);
                EXPECT_EQ(asks.AttentionKept, s.Kept);
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Window, KeptStatesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
