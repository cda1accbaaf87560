/*
 * Finds the waits above a limit in a blocking summary, words a notice about them and decides when
 * one is due. longWaits() keeps spids and not pointers, so waitNotice() looks the sessions up
 * again and needs the same summary. WaitEpisodes remembers the last head between lists.
 */
#include "locks/WaitNotice.h"

#include "locks/BlockingStatusLine.h"
#include "locks/BlockingTree.h"
#include "locks/ServerText.h"

namespace locks {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

// The end of a session's chain: the head blocker it waits for in the end, 0 for a loop or when it
// waits for nobody. Each step goes one session up; more steps than sessions means a ring.
int32_t headOf(const BlockingSummary& summary, const BlockingSession& from)
{
    const BlockingSession* at = &from;
    for (size_t steps = 0; steps <= summary.bySpid.size(); ++steps) {
        if (at->loop >= 0)
            return 0;
        if (at->blocker == 0)
            return at == &from ? 0 : at->spid;
        const BlockingSession* up = summary.session(at->blocker);
        // A blocker without an entry of its own ends the walk and is still named by its spid.
        if (!up)
            return at->blocker;
        at = up;
    }
    return 0;
}

} // namespace

LongWaits longWaits(const BlockingSummary& summary, int64_t limitMs)
{
    LongWaits out;
    const BlockingSession* longest = nullptr;
    for (const BlockingSession& s : summary.bySpid) {
        // A wait of exactly limitMs does not count yet.
        if ((s.blocker == 0 && s.waitingLocks == 0) || s.waittime <= limitMs)
            continue;
        ++out.sessions;
        // On a tie the session that comes first in bySpid stays the longest.
        if (!longest || s.waittime > longest->waittime)
            longest = &s;
    }
    if (longest) {
        out.longestMs = longest->waittime;
        out.longestWaiter = longest->spid;
        out.head = headOf(summary, *longest);
    }
    return out;
}

WaitNotice waitNotice(const BlockingSummary& summary, const LongWaits& waits,
                      const SessionTransactions* transactions)
{
    const std::string separator(kSeparator);
    WaitNotice notice;
    notice.summary = groupedNumber(static_cast<long long>(waits.sessions)) +
                     (waits.sessions == 1 ? " session" : " sessions") + " blocked for " +
                     waitedText(waits.longestMs);
    const BlockingSession* longest = summary.session(waits.longestWaiter);
    // A loop has no head to name, so its text is the whole body and notice.head is left unset.
    if (longest && longest->loop >= 0 && static_cast<size_t>(longest->loop) < summary.loops.size()) {
        notice.body = blockingLoopText(summary.loops[static_cast<size_t>(longest->loop)]);
        return notice;
    }
    // Without a head the longest waiter is named itself, and the body says below that it waits for
    // a lock.
    const int32_t named = waits.head != 0 ? waits.head : waits.longestWaiter;
    notice.head = named;
    notice.body = std::to_string(named);
    if (const BlockingSession* s = summary.session(named); s && s->listed()) {
        if (!s->host.empty())
            notice.body += separator + visibleText(s->host);
        if (!s->program.empty())
            notice.body += separator + visibleText(s->program);
    }
    if (waits.head == 0)
        notice.body += separator + "waits for a lock";
    else if (const std::string clause = transactionClause(transactions ? transactions->find(named) : nullptr);
             !clause.empty())
        notice.body += separator + clause;
    return notice;
}

bool WaitEpisodes::listComplete(const LongWaits& waits)
{
    if (waits.sessions == 0) {
        inEpisode_ = false;
        return false;
    }
    // Due when an episode starts and when its head changes: heads 61, 61, 63 give true, false,
    // true. A list without long waits ends the episode, so 63 would be due again after it.
    const bool due = !inEpisode_ || waits.head != head_;
    inEpisode_ = true;
    head_ = waits.head;
    return due;
}

} // namespace locks
