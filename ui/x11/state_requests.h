// What the program asks of a window's state (minimised or not: its task-bar entry, or one of
// its windows), and how the window manager's answers are told from the user's doing.
// XCB-free, so that it is tested alone.
#pragma once

#include <cstdint>
#include <optional>

namespace ui::x11 {

// NOTE: a request to minimise a window that is already minimised, or to restore (map) one
// the manager has not minimised yet, does nothing and gets no answer. So one request is out
// at a time, only for a state other than the one the manager last said, and each answer is
// then the one WM_STATE change that request makes; what the program wants meanwhile is asked
// for once the answer is in.
class StateRequests {
  public:
    // The program wants the entry in this state; returns the state to ask for now, if any.
    std::optional<uint32_t> Want(uint32_t state) {
        Wanted = state;
        return Next();
    }

    struct Answer {
        bool Report = false;             // the user's (or the manager's own) doing
        std::optional<uint32_t> AskNow;  // what to ask for next
    };
    // The manager says the entry's state.
    Answer Said(uint32_t state) {
        const bool changed = state != Current;
        Current = state;
        if (Asked) {
            if (state == *Asked) {
                Asked.reset();
                return {false, Next()};
            }
            // The same state written again: either the answer is still to come, or the
            // state changed and changed back before it was read (a manager that restores
            // what it activates), and the answer was lost. Asked once more: a second request
            // for a state reached does nothing, and the first answer ends the wait.
            if (!changed) {
                Asked.reset();
                return {false, Next()};
            }
            Asked.reset();
        }
        // Not what was asked: the user or the manager decided, and that stands.
        Wanted.reset();
        return {true, std::nullopt};
    }

    // A minimise is out, its answer not seen yet.
    bool MinimizePending() const { return Asked == kIconic; }

    // The program is minimised: as it last wanted, else as the manager last said.
    bool Minimized() const { return Wanted.value_or(Current) == kIconic; }

    // A new window manager: the old one's answers will never come.
    void Forget() {
        Asked.reset();
        Wanted.reset();
    }

  private:
    std::optional<uint32_t> Next() {
        if (Asked || !Wanted || *Wanted == Current) return std::nullopt;
        Asked = Wanted;
        return Asked;
    }

    static constexpr uint32_t kNormal = 1, kIconic = 3;
    uint32_t Current = kNormal;      // a window is normal from its map until the manager says
    std::optional<uint32_t> Wanted;  // what the program last wanted
    std::optional<uint32_t> Asked;   // the request out, not answered yet
};

}  // namespace ui::x11
