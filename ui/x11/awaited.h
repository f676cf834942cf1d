// What the X11 backend waits for the window system to answer: moves until their configure,
// restacks until they are done, and the round trips that tell when neither answer is coming.
// XCB-free and told the time, so that its rules are tested alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ui::x11 {

// NOTE: a window manager that ignores a ConfigureRequest, or keeps the window where it is
// without the synthetic ConfigureNotify ICCCM asks for, never answers the move; neither does
// the server for a move of an unmanaged window that changes nothing; and a restack gets no
// answer of its own. A round trip tells: sent after them, through the manager or to the
// server alone, its answer says that they have been handled. A move waits kRoundTripAfter
// for its configure before one is sent (a restack none); anything waits kAnswerWait at most.
class AwaitedAnswers {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRoundTripAfter{50};
    static constexpr std::chrono::milliseconds kAnswerWait{1000};

    struct Move {
        uint32_t Window = 0;
        uint32_t Sequence = 0;
        bool operator==(const Move&) const = default;
    };
    // What is given up, or known done, at once.
    struct Answers {
        std::vector<Move> MovesUnanswered;  // by window
        bool RestacksDone = false;
    };
    struct Due : Answers {
        bool SendRoundTrip = false;
        // How long the loop may sleep; none: until an event comes.
        std::optional<std::chrono::milliseconds> Sleep;
    };

    // A move of the window went out as that request; by_manager: a manager redirects it.
    // It replaces any move of the window still awaited, and is timed from the next Tick.
    void MoveSent(uint32_t window, uint32_t sequence, bool by_manager);
    // The window's configure, caused by that request (full sequence) or a later one.
    void Configured(uint32_t window, uint32_t sequence);
    // The window's moves now go another way (the server's, once it is unmanaged).
    void Rerouted(uint32_t window, bool by_manager);
    void Forget(uint32_t window);  // the window is gone
    // A restack or layer change is asked for; and one of its requests goes to the manager.
    void RestackAsked();
    void RestackByManager() { Restack.ByManager = true; }
    // The manager went or changed: none of its answers is awaited any more.
    void Clear();

    // A round trip went out; by_manager: through the manager, not the server alone.
    void RoundTripSent(bool by_manager, Clock::time_point now);
    // Whether one is out, and if so whether it went through the manager.
    std::optional<bool> RoundTripOut() const {
        return RoundTrip ? std::optional<bool>(RoundTrip->ByManager) : std::nullopt;
    }
    // The round trip out was answered: what was sent before it has been handled.
    Answers RoundTripAnswered();

    // What has waited too long, whether a round trip is due, and how long the loop may
    // sleep; timing starts here for what was sent since the last Tick.
    Due Tick(Clock::time_point now, bool manager_answers_frame_request);
    bool Idle() const { return Moves.empty() && !Restack.Awaited; }

  private:
    struct Pending {
        uint32_t Sequence = 0;
        bool ByManager = false;
        std::optional<Clock::time_point> Since;
        bool Probed = false;  // a round trip sent since will tell that no answer is coming
    };
    struct RoundTripState {
        bool ByManager = false;
        Clock::time_point Since;
    };
    struct RestackState {
        bool Awaited = false;
        bool ByManager = false;  // one of its requests went to the manager
        std::optional<Clock::time_point> Since;
        bool Probed = false;
    };
    std::map<uint32_t, Pending> Moves;  // by window: its last move, until answered
    RestackState Restack;
    std::optional<RoundTripState> RoundTrip;
};

}  // namespace ui::x11
