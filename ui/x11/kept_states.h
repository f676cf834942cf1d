// What one window of ours says in _NET_WM_STATE, kept through every map: the states the
// program wants are asked for again where the manager dropped them (it deletes the property
// when it withdraws a window, and managers differ in what they keep across a minimise), and
// the attention flag, which nothing of the program ever asks for, is taken off. XCB-free, so
// that it is tested alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace ui::x11 {

// NOTE: every request here goes to a window manager that may refuse it or undo it at once.
// So a state is asked for at most once a map, and the attention flag is taken off once each
// time the manager sets it, at most kMaxAttentionDrops times between two maps or changes of
// the active window (after which a manager may flag a window anew): never a loop with it.
class KeptStates {
  public:
    static constexpr int kMaxAttentionDrops = 3;

    struct Asks {
        std::vector<uint32_t> Add, Remove;  // states to ask the manager for, or to take off
        bool DropAttention = false;         // ask it to take the attention flag off
        bool AttentionKept = false;         // it flagged the window again past the bound: left so
    };

    // The manager has mapped the window: whatever it lacks may be asked for once more.
    void Mapped() {
        Asked.clear();
        Drops = 0;
        Flagged = false;
    }
    // Another window became active, or ours: a manager may flag a window anew.
    void ActivationChanged() {
        Drops = 0;
        Flagged = false;
    }
    // The program itself asks for a state change now: the state may be asked for again.
    void Changing(uint32_t state) { Asked.erase(state); }

    // The manager says the window's states (held); the program wants those of `wanted` on it
    // and those of `unwanted` off it. attention: the atom of the attention flag.
    Asks Said(const std::vector<uint32_t>& held, const std::vector<uint32_t>& wanted,
              const std::vector<uint32_t>& unwanted, uint32_t attention) {
        Asks asks;
        const auto holds = [&](uint32_t a) {
            return std::find(held.begin(), held.end(), a) != held.end();
        };
        for (uint32_t a : wanted)
            if (!holds(a) && Asked.insert(a).second) asks.Add.push_back(a);
        for (uint32_t a : unwanted)
            if (holds(a) && Asked.insert(a).second) asks.Remove.push_back(a);
        const bool flagged = holds(attention);
        if (flagged && !Flagged) {
            if (Drops < kMaxAttentionDrops) {
                ++Drops;
                asks.DropAttention = true;
            } else {
                asks.AttentionKept = true;
            }
        }
        Flagged = flagged;
        return asks;
    }

  private:
    std::set<uint32_t> Asked;  // asked for (on or off) since the last map
    int Drops = 0;             // attention flags taken off since the last map or activation
    bool Flagged = false;      // the flag as last said; a change is what is answered
};

}  // namespace ui::x11
