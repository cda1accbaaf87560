/*
 * Records one moment per complete lock list or failed Refresh and answers questions about
 * stretches of that record. addList() and addGap() both end in push(), which keeps moments_ in
 * time order; firstAtOrAfter() searches it by halves, and nearest(), columns() and span() start
 * from its answer. Head blockers are stored once in heads_ and moments refer to them by number,
 * which figures() turns back into a pointer. momentText() and historySummary() put the results
 * into words. Those pointers lead into heads_, so use them before the next addList(), which may
 * move its elements.
 */
#include "locks/BlockingHistory.h"

#include "locks/BlockingStatusLine.h"
#include "locks/BlockingTree.h"
#include "locks/ServerText.h"

#include <algorithm>
#include <limits>

namespace locks {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

// Caps a count at 4,294,967,294, one below UINT32_MAX, where a plain cast would wrap a larger one
// round to a small number.
uint32_t clamped(size_t n)
{
    return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max() - 1));
}

std::string counted(uint64_t n, std::string_view one, std::string_view many)
{
    return groupedNumber(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

std::string headNamed(const HistoryHead& head)
{
    std::string details;
    if (!head.host.empty())
        details = visibleText(head.host);
    // The comma goes in only when a host came before it: "66 (WS1, App)", "66 (App)" without a
    // host, plain "66" with neither.
    if (!head.program.empty())
        details += (details.empty() ? "" : ", ") + visibleText(head.program);
    return std::to_string(head.spid) + (details.empty() ? "" : " (" + details + ")");
}

} // namespace

uint32_t longestWaitMs(const BlockingSummary& summary)
{
    // Starting at 0 drops negative wait times, and waittime is an int32_t, so the result always
    // fits the cast below.
    int64_t longest = 0;
    for (const BlockingSession& s : summary.bySpid)
        if (s.blocker != 0 || s.waitingLocks > 0)
            longest = std::max<int64_t>(longest, s.waittime);
    return static_cast<uint32_t>(longest);
}

uint32_t BlockingHistory::nameHead(const HeadBlocker& head)
{
    // The \x1f between the parts keeps host "ab" with program "c" apart from host "a" with program
    // "bc". A spid that comes back with another host or program gets a new name.
    std::string key = std::to_string(head.spid);
    key += '\x1f';
    key += head.host;
    key += '\x1f';
    key += head.program;
    // Offers the next free place; when the key is already known, try_emplace keeps the old place
    // and heads_ does not grow. The number returned is one higher because 0 means no head, so the
    // first name gets 1.
    const auto [it, added] = headIndex_.try_emplace(std::move(key), static_cast<uint32_t>(heads_.size()));
    if (added)
        heads_.push_back(HistoryHead{head.spid, head.host, head.program});
    return it->second + 1;
}

void BlockingHistory::push(BlockingMoment moment)
{
    // The binary search needs ascending times: after a moment at 5000, one given as 4000 is stored
    // at 5000.
    if (!moments_.empty())
        moment.atMs = std::max(moment.atMs, moments_.back().atMs);
    moments_.push_back(moment);
}

void BlockingHistory::addList(int64_t atMs, const BlockingSummary& summary)
{
    BlockingMoment m;
    m.atMs = atMs;
    m.blockedSessions = clamped(summary.blockedSessions);
    m.waitingLocks = clamped(summary.waiting);
    m.longestWaitMs = longestWaitMs(summary);
    // The front head is the one that blocks the most. A picture with loops alone has no heads and
    // keeps kNoHead.
    if (!summary.heads.empty())
        m.head = nameHead(summary.heads.front());
    push(m);
}

void BlockingHistory::addGap(int64_t atMs)
{
    BlockingMoment m;
    m.atMs = atMs;
    m.head = BlockingMoment::kGap;
    push(m);
}

MomentFigures BlockingHistory::figures(size_t i) const
{
    const BlockingMoment& m = moments_[i];
    MomentFigures f;
    f.atMs = m.atMs;
    f.gap = m.gap();
    f.blockedSessions = m.blockedSessions;
    f.waitingLocks = m.waitingLocks;
    f.longestWaitMs = m.longestWaitMs;
    // A gap's head is UINT32_MAX and no place in heads_, so it must be ruled out before the
    // lookup. The caller must keep i below size().
    if (!m.gap() && m.head != BlockingMoment::kNoHead)
        f.head = &heads_[m.head - 1];
    return f;
}

size_t BlockingHistory::firstAtOrAfter(int64_t atMs) const
{
    return static_cast<size_t>(
        std::lower_bound(moments_.begin(), moments_.end(), atMs,
                         [](const BlockingMoment& m, int64_t t) { return m.atMs < t; }) -
        moments_.begin());
}

std::optional<size_t> BlockingHistory::nearest(int64_t atMs, int64_t withinMs) const
{
    const size_t after = firstAtOrAfter(atMs);
    std::optional<size_t> best;
    int64_t bestDistance = withinMs;
    for (size_t i : {after, after - 1}) // after - 1 wraps for 0, which the bound check refuses
        if (i < moments_.size()) {
            const int64_t distance =
                moments_[i].atMs > atMs ? moments_[i].atMs - atMs : atMs - moments_[i].atMs;
            // The bound itself still counts, and a tie goes to the earlier moment, which is tried
            // second. With moments at 1000 and 3000, atMs 2000 and withinMs 1000, both are 1000
            // away and the one at 1000 is returned.
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
    return best;
}

std::vector<HistoryColumn> BlockingHistory::columns(int64_t fromMs, int64_t toMs, int width,
                                                    int64_t holdMs) const
{
    std::vector<HistoryColumn> out(static_cast<size_t>(std::max(width, 0)));
    // A negative width gives no columns; an empty or reversed span gives columns that all stay
    // Nothing.
    if (out.empty() || toMs <= fromMs)
        return out;
    const int64_t spanMs = toMs - fromMs;
    // The moment before the span may still hold its first columns.
    size_t i = firstAtOrAfter(fromMs);
    const BlockingMoment* held = i > 0 && !moments_[i - 1].gap() ? &moments_[i - 1] : nullptr;
    for (size_t column = 0; column < out.size(); ++column) {
        // Column k covers [from + span * k / width, from + span * (k + 1) / width).
        const int64_t end = fromMs + spanMs * static_cast<int64_t>(column + 1) / static_cast<int64_t>(out.size());
        HistoryColumn& c = out[column];
        bool own = false;
        // i runs on from column to column, so one pass over the moments serves them all. A span of
        // 10 ms in 3 columns has its ends at 3, 6 and 10 ms after fromMs.
        for (; i < moments_.size() && moments_[i].atMs < end && moments_[i].atMs < toMs; ++i) {
            const BlockingMoment& m = moments_[i];
            // A gap marks the column only if no list falls in it; a list before or after it in the
            // same column wins. Either way the gap ends the hold until the next list.
            if (m.gap()) {
                if (!own)
                    c.kind = HistoryColumn::Kind::Gap;
                held = nullptr;
                continue;
            }
            if (!own) {
                c = HistoryColumn{HistoryColumn::Kind::Figures, 0, 0, 0};
                own = true;
            }
            // Each maximum is taken by itself, so a column may combine figures from different
            // moments.
            c.blockedSessions = std::max(c.blockedSessions, m.blockedSessions);
            c.waitingLocks = std::max(c.waitingLocks, m.waitingLocks);
            c.longestWaitMs = std::max(c.longestWaitMs, m.longestWaitMs);
            held = &m;
        }
        // Age is measured at the column's start: with holdMs 5000, a moment at 1000 fills empty
        // columns that start no later than 6000. Starts never go back, so a moment that is too old
        // can be dropped for good.
        if (!own && c.kind == HistoryColumn::Kind::Nothing && held) {
            const int64_t start = fromMs + spanMs * static_cast<int64_t>(column) / static_cast<int64_t>(out.size());
            if (start - held->atMs <= holdMs)
                c = HistoryColumn{HistoryColumn::Kind::Figures, held->blockedSessions, held->waitingLocks,
                                  held->longestWaitMs};
            else
                held = nullptr;
        }
    }
    return out;
}

HistorySpan BlockingHistory::span(int64_t fromMs, int64_t toMs) const
{
    HistorySpan s;
    for (size_t i = firstAtOrAfter(fromMs); i < moments_.size() && moments_[i].atMs < toMs; ++i) {
        const BlockingMoment& m = moments_[i];
        if (m.gap()) {
            ++s.gaps;
            continue;
        }
        ++s.lists;
        s.listsWithBlocking += m.blockedSessions > 0;
        s.mostBlocked = std::max(s.mostBlocked, m.blockedSessions);
        s.mostWaiting = std::max(s.mostWaiting, m.waitingLocks);
        // The strict comparison keeps the earliest of equal waits, and a span without any wait
        // leaves the time at 0 and the head null. The head is the one stored for that moment, the
        // session blocking the most then.
        if (m.longestWaitMs > s.longestWaitMs) {
            s.longestWaitMs = m.longestWaitMs;
            s.longestWaitAtMs = m.atMs;
            s.longestWaitHead = figures(i).head;
        }
    }
    return s;
}

size_t BlockingHistory::memoryBytes() const
{
    // Counts capacity rather than size, since reserved room is held too, and adds one pointer for
    // each map entry.
    size_t bytes = moments_.capacity() * sizeof(BlockingMoment) + heads_.capacity() * sizeof(HistoryHead);
    for (const HistoryHead& h : heads_)
        bytes += h.host.capacity() + h.program.capacity();
    for (const auto& entry : headIndex_)
        bytes += sizeof(entry) + entry.first.capacity() + sizeof(void*);
    return bytes;
}

std::string momentText(const MomentFigures& figures, std::string_view timeLabel)
{
    const std::string separator(kSeparator);
    std::string out(timeLabel);
    // A gap's counts are all 0 and would read as nothing blocked, so it returns before they are
    // written.
    if (figures.gap)
        return out + separator + "the Refresh failed";
    out += separator + counted(figures.blockedSessions, "session blocked", "sessions blocked");
    out += separator + counted(figures.waitingLocks, "waiting lock", "waiting locks");
    if (figures.longestWaitMs > 0)
        out += separator + "longest wait " + waitedText(figures.longestWaitMs);
    if (figures.head)
        out += separator + "head blocker " + headNamed(*figures.head);
    return out;
}

std::string historySummary(const BlockingHistory& history, const HistorySpan& span, std::string_view spanName,
                           std::string_view longestWaitTime)
{
    std::string out = "Blocking over " + std::string(spanName) + ": ";
    if (span.lists == 0 && span.gaps == 0)
        return out + "no list.";
    out += counted(span.lists, "list", "lists");
    if (span.gaps > 0)
        out += ", " + counted(span.gaps, "Refresh failed", "Refreshes failed");
    if (span.listsWithBlocking == 0) {
        out += "; nothing blocked.";
    } else {
        out += "; " + counted(span.listsWithBlocking, "list", "lists") + " with blocking, at most " +
               counted(span.mostBlocked, "session", "sessions") + " blocked and " +
               counted(span.mostWaiting, "lock", "locks") + " waiting";
        // longestWaitTime is used only here and is inserted as given, so it must be worded from
        // this same span's longestWaitAtMs.
        if (span.longestWaitMs > 0) {
            out += "; longest wait " + waitedText(span.longestWaitMs) + " at " + std::string(longestWaitTime);
            if (span.longestWaitHead)
                out += ", head blocker " + headNamed(*span.longestWaitHead);
        }
        out += ".";
    }
    // Tells the newest moment of the whole history, even when it lies outside the span.
    if (!history.empty()) {
        const MomentFigures last = history.figures(history.size() - 1);
        out += " Last: ";
        if (last.gap)
            out += "the Refresh failed.";
        else
            out += counted(last.blockedSessions, "session", "sessions") + " blocked, " +
                   counted(last.waitingLocks, "lock", "locks") + " waiting.";
    }
    return out;
}

} // namespace locks
