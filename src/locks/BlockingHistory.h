#pragma once
// The run's blocking over time: one moment for every complete list (the watch's and the user's
// alike) with its blocked sessions, waiting locks, longest wait and head blocker, and one for every
// Refresh that failed, which is a gap and never a zero. Kept in memory only, small: a moment is 24
// bytes and a head blocker's host and program are kept once however often it comes back, so a day
// at one list every 2 s (43,200 moments) is about 1 MB.

#include "locks/BlockingSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace locks {

/// One moment as it is kept.
struct BlockingMoment
{
    static constexpr uint32_t kNoHead = 0;
    static constexpr uint32_t kGap = UINT32_MAX;

    int64_t atMs = 0; // when the list was complete (or the Refresh failed), ms since 1970 UTC
    uint32_t blockedSessions = 0;
    uint32_t waitingLocks = 0;
    uint32_t longestWaitMs = 0;
    uint32_t head = kNoHead; // 1 + the head blocker's place in the history's names, or kGap

    bool gap() const { return head == kGap; }
};

/// A head blocker as the history names it.
struct HistoryHead
{
    int32_t spid = 0;
    std::string host;
    std::string program;
};

/// What one moment says, for the hover and the summary.
struct MomentFigures
{
    int64_t atMs = 0;
    bool gap = false;
    uint32_t blockedSessions = 0;
    uint32_t waitingLocks = 0;
    uint32_t longestWaitMs = 0;
    const HistoryHead* head = nullptr; // nullptr when nothing blocks (or a gap)
};

/// One pixel column of a drawn span: the largest figures of the moments in it, or those of the
/// moment before it while that still holds.
struct HistoryColumn
{
    enum class Kind : uint8_t
    {
        Nothing, // no list says anything here
        Gap,     // a Refresh failed here
        Figures,
    };
    Kind kind = Kind::Nothing;
    uint32_t blockedSessions = 0;
    uint32_t waitingLocks = 0;
    uint32_t longestWaitMs = 0;
};

/// The figures of a span, for the summary a screen reader reads.
struct HistorySpan
{
    size_t lists = 0;
    size_t gaps = 0;
    uint32_t mostBlocked = 0;
    uint32_t mostWaiting = 0;
    uint32_t longestWaitMs = 0;
    int64_t longestWaitAtMs = 0;
    const HistoryHead* longestWaitHead = nullptr;
    size_t listsWithBlocking = 0;
};

class BlockingHistory
{
public:
    /// A complete list's picture at atMs. Moments are expected in time order; one that comes earlier
    /// than the last (the desktop's clock was set back) is kept at the last one's time.
    void addList(int64_t atMs, const BlockingSummary& summary);
    /// A Refresh that failed at atMs: a gap.
    void addGap(int64_t atMs);

    size_t size() const { return moments_.size(); }
    bool empty() const { return moments_.empty(); }
    const BlockingMoment& moment(size_t i) const { return moments_[i]; }
    MomentFigures figures(size_t i) const;
    /// The first moment at or after atMs (size() for none).
    size_t firstAtOrAfter(int64_t atMs) const;
    /// The moment nearest to atMs, no farther than withinMs; nothing when there is none.
    std::optional<size_t> nearest(int64_t atMs, int64_t withinMs) const;

    /// The span [fromMs, toMs) drawn in `width` columns. A column without a moment of its own shows
    /// the moment before it for at most holdMs; a gap holds nothing.
    std::vector<HistoryColumn> columns(int64_t fromMs, int64_t toMs, int width, int64_t holdMs) const;
    /// The figures of the moments in [fromMs, toMs).
    HistorySpan span(int64_t fromMs, int64_t toMs) const;

    /// What the history holds in memory, in bytes (moments and names).
    size_t memoryBytes() const;

private:
    uint32_t nameHead(const HeadBlocker& head);
    void push(BlockingMoment moment);

    std::vector<BlockingMoment> moments_;
    std::vector<HistoryHead> heads_;
    std::unordered_map<std::string, uint32_t> headIndex_; // "spid\x1fhost\x1fprogram" -> place
};

/// The longest wait in the picture: the longest waittime of a session that some session blocks or
/// that waits for a lock.
uint32_t longestWaitMs(const BlockingSummary& summary);

/// The hover's text: "14:02:10 · 3 sessions blocked · 5 waiting locks · longest wait 45 s · head
/// blocker 66 (MUHASEBE-3, Tolvi Billing)", or "14:02:10 · the Refresh failed"; timeLabel is the
/// moment's time as the desktop shows it.
std::string momentText(const MomentFigures& figures, std::string_view timeLabel);

/// The summary for a screen reader ("no list." for a span without any): "Blocking over the last
/// hour: 120 lists, 2 failed; at most 3
/// sessions blocked and 5 locks waiting; longest wait 45 s at 14:02:10, head blocker 66 (...). Last
/// list: ...", with the longest wait's time as the desktop shows it.
std::string historySummary(const BlockingHistory& history, const HistorySpan& span, std::string_view spanName,
                           std::string_view longestWaitTime);

} // namespace locks
