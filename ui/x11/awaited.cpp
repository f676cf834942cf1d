/*
 * Tracks moves and restacks that have no answer yet and decides when to stop waiting for them.
 * What is asked starts untimed and unprobed; Tick starts its clock and says when a round trip is
 * due, and RoundTripSent then marks what that trip covers. Unless Clear or Forget drops it first,
 * a move ends with its configure, and a move or restack ends with the answer to a covering round
 * trip or when Tick finds kAnswerWait used up.
 */
#include "ui/x11/awaited.h"

#include <algorithm>

#include "ui/backend.h"

namespace ui::x11 {

void AwaitedAnswers::MoveSent(uint32_t window, uint32_t sequence, bool by_manager) {
    // Timed when the loop next waits: no clock read per move.
    Moves[window] = Pending{sequence, by_manager, std::nullopt, false};
}

void AwaitedAnswers::Configured(uint32_t window, uint32_t sequence) {
    const auto it = Moves.find(window);
    // A configure caused by an earlier request leaves the entry alone: with request 120 awaited,
    // one from 110 says nothing about the newest move.
    if (it != Moves.end() && SequenceAtOrAfter(sequence, it->second.Sequence)) Moves.erase(it);
}

void AwaitedAnswers::Rerouted(uint32_t window, bool by_manager) {
    if (const auto it = Moves.find(window); it != Moves.end()) it->second.ByManager = by_manager;
}

void AwaitedAnswers::Forget(uint32_t window) {
    Moves.erase(window);
}

void AwaitedAnswers::RestackAsked() {
    // Asking again while a restack is awaited keeps the first clock, so repeated requests cannot
    // put off the limit. Probed is cleared because a round trip already out does not cover the new
    // request.
    if (!Restack.Awaited) Restack.Since.reset();
    Restack.Awaited = true;
    Restack.Probed = false;
}

void AwaitedAnswers::Clear() {
    Moves.clear();
    RoundTrip.reset();
    Restack.Awaited = Restack.ByManager = false;
}

void AwaitedAnswers::RoundTripSent(bool by_manager, Clock::time_point now) {
    RoundTrip = RoundTripState{by_manager, now};
    // A round trip through the manager comes after whatever was sent before it; one to the
    // server alone only after what the server handles itself.
    for (auto& [window, move] : Moves)
        if (by_manager || !move.ByManager) move.Probed = true;
    if (Restack.Awaited && (by_manager || !Restack.ByManager)) Restack.Probed = true;
}

AwaitedAnswers::Answers AwaitedAnswers::RoundTripAnswered() {
    Answers answers;
    // An answer arriving after Clear or Tick dropped the round trip settles nothing.
    if (!RoundTrip) return answers;
    RoundTrip.reset();
    for (auto it = Moves.begin(); it != Moves.end();) {
        // A move sent after the round trip has a fresh, unprobed entry, so it stays awaited.
        if (it->second.Probed) {
            answers.MovesUnanswered.push_back({it->first, it->second.Sequence});
            it = Moves.erase(it);
        } else {
            ++it;
        }
    }
    if (Restack.Awaited && Restack.Probed) {
        Restack.Awaited = Restack.ByManager = false;
        answers.RestacksDone = true;
    }
    return answers;
}

AwaitedAnswers::Due AwaitedAnswers::Tick(Clock::time_point now,
                                         bool manager_answers_frame_request) {
    Due due;
    if (Idle()) return due;
    // While a round trip is out no other is asked for, so an overdue one must be dropped here.
    if (RoundTrip && now >= RoundTrip->Since + kAnswerWait) RoundTrip.reset();
    Clock::time_point wake = now + kAnswerWait;
    bool waiting = false;
    // Whether what was asked at `since` has waited too long; otherwise when it is next due.
    // Coverable: a round trip that would go now comes after it.
    const auto expired = [&](std::optional<Clock::time_point>& since, bool probed, bool coverable,
                             std::chrono::milliseconds after) {
        if (!since) since = now;
        if (now >= *since + kAnswerWait) return true;
        waiting = true;
        wake = std::min(wake, *since + kAnswerWait);
        // For a move timed from t, a Tick at t+20 ms sets the wake to t+50, a sleep of 30 ms; from
        // t+50 a round trip is due instead.
        if (!probed && coverable && !RoundTrip) {
            if (now >= *since + after)
                due.SendRoundTrip = true;
            else
                wake = std::min(wake, *since + after);
        }
        return false;
    };
    for (auto it = Moves.begin(); it != Moves.end();) {
        Pending& move = it->second;
        if (expired(move.Since, move.Probed, manager_answers_frame_request || !move.ByManager,
                    kRoundTripAfter)) {
            due.MovesUnanswered.push_back({it->first, move.Sequence});
            it = Moves.erase(it);
        } else {
            ++it;
        }
    }
    if (Restack.Awaited &&
        expired(Restack.Since, Restack.Probed, manager_answers_frame_request || !Restack.ByManager,
                std::chrono::milliseconds(0))) {
        Restack.Awaited = Restack.ByManager = false;
        due.RestacksDone = true;
    }
    if (!waiting) return due;
    // Rounded up, so that the loop does not wake just short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    due.Sleep =
        std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(1), kAnswerWait);
    return due;
}

}  // namespace ui::x11
