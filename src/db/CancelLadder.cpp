/*
 * Keeps a time-sorted list of rungs that the begin, cancel and stop calls fill and due() empties.
 * Rungs of a step's deadline are marked, so endStep() drops them while a cancel's rungs outlive
 * the step. The caller supplies the time and carries out the actions.
 */
#include "db/CancelLadder.h"

#include <algorithm>

namespace db {

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadlineCancel = 1000ms;
constexpr auto kDeadlineShut = 1500ms;
constexpr auto kLoginShut = 1000ms;
constexpr auto kDeadlineGiveUp = 2000ms;
constexpr auto kCancelShut = 400ms;
constexpr auto kCancelGiveUp = 800ms;
constexpr auto kStopGiveUp = 250ms;

} // namespace

void CancelLadder::add(Clock::time_point at, Action action, bool deadline)
{
    rungs_.push_back({at, action, deadline});
    // A stable sort hands out rungs with equal times in the order they were added.
    std::stable_sort(rungs_.begin(), rungs_.end(), [](const Rung& a, const Rung& b) { return a.at < b.at; });
}

void CancelLadder::beginStatement(Clock::time_point now, int seconds)
{
    endStep();
    if (seconds <= 0)
        return;
    // With 300 seconds the rungs fall at 301, 301.5 and 302 seconds.
    const auto limit = now + std::chrono::seconds(seconds);
    add(limit + kDeadlineCancel, Action::CancelStatement, true);
    add(limit + kDeadlineShut, Action::ShutSocket, true);
    add(limit + kDeadlineGiveUp, Action::GiveUp, true);
}

void CancelLadder::beginLogin(Clock::time_point now, int seconds)
{
    endStep();
    // Unlike a statement, a login gets a deadline even for 0 or less; 15 seconds gives rungs at 16
    // and 17.
    const auto limit = now + std::chrono::seconds(std::max(seconds, 0));
    add(limit + kLoginShut, Action::ShutSocket, true);
    add(limit + kDeadlineGiveUp, Action::GiveUp, true);
}

bool CancelLadder::endStep()
{
    rungs_.erase(std::remove_if(rungs_.begin(), rungs_.end(), [](const Rung& r) { return r.deadline; }),
                 rungs_.end());
    const bool acted = stepDeadlineActed_;
    // Only the step's flag is reset; deadlineActed_ stays set for the whole request.
    stepDeadlineActed_ = false;
    return acted;
}

void CancelLadder::cancel(Clock::time_point now, bool loggingIn)
{
    if (cancelled_ || stopped_)
        return;
    cancelled_ = true;
    add(now, loggingIn ? Action::ShutSocket : Action::CancelStatement, false);
    add(now + kCancelShut, Action::ShutSocket, false);
    add(now + kCancelGiveUp, Action::GiveUp, false);
}

void CancelLadder::stop(Clock::time_point now)
{
    if (stopped_)
        return;
    // A stop overrides an earlier cancel: cancelled at 0 ms and stopped at 100 ms, the request is
    // given up at 350 ms, not 800.
    stopped_ = cancelled_ = true;
    rungs_.clear();
    add(now, Action::ShutSocket, false);
    add(now + kStopGiveUp, Action::GiveUp, false);
}

std::vector<CancelLadder::Action> CancelLadder::due(Clock::time_point now)
{
    std::vector<Action> actions;
    // Relies on the sorted order; a late call returns several actions at once.
    auto firstLater = std::find_if(rungs_.begin(), rungs_.end(), [now](const Rung& r) { return r.at > now; });
    for (auto it = rungs_.begin(); it != firstLater; ++it) {
        actions.push_back(it->action);
        if (it->deadline)
            deadlineActed_ = stepDeadlineActed_ = true;
    }
    rungs_.erase(rungs_.begin(), firstLater);
    return actions;
}

} // namespace db
