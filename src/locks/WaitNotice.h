#pragma once
// When to tell the desktop that someone has waited too long: once for each episode. An episode
// begins with a list in which some session has waited longer than the limit, and ends with a list in
// which none has; another head blocker taking over begins a new one. A Refresh that failed says
// nothing either way.

#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace locks {

/// The limit's choices, in seconds, as the drop-down lists them; 0 is off.
constexpr std::array<int, 5> kWaitLimits{10, 30, 60, 300, 0};
constexpr int kFirstWaitLimit = 1; // index into kWaitLimits: 30 s

/// The sessions of a list whose wait has passed the limit.
struct LongWaits
{
    size_t sessions = 0;
    int64_t longestMs = 0;
    int32_t longestWaiter = 0; // the session that has waited longest
    int32_t head = 0;          // the head of its chain; 0 for none (a loop, or no blocker)
};

/// The sessions that some session blocks or that wait for a lock, and have waited longer than
/// limitMs.
LongWaits longWaits(const BlockingSummary& summary, int64_t limitMs);

/// What the notice says.
struct WaitNotice
{
    std::string summary; // "3 sessions blocked for 45 s"
    std::string body;    // "66 · MUHASEBE-3 · Tolvi Billing · idle 12 min with 1 open transaction"
    int32_t head = 0;    // the session "Show" makes current; 0 for none
};

/// The notice for the long waits of a list: the head blocker with its host, program and, when
/// transactions has it, its transaction left open; a loop by its ring; a wait without a blocker by
/// its session.
WaitNotice waitNotice(const BlockingSummary& summary, const LongWaits& waits,
                      const SessionTransactions* transactions);

class WaitEpisodes
{
public:
    /// The long waits of a complete list seen while watching with a limit: true when a notice is due
    /// (the first list of an episode, or another head blocker has taken over).
    bool listComplete(const LongWaits& waits);
    /// The watch stopped, or the limit changed or was turned off: whatever comes next begins an
    /// episode.
    void reset() { inEpisode_ = false; }
    bool inEpisode() const { return inEpisode_; }

private:
    bool inEpisode_ = false;
    int32_t head_ = 0;
};

} // namespace locks
