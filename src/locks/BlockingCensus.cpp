#include "locks/BlockingCensus.h"

#include "locks/TrimmedText.h"

#include <algorithm>

namespace locks {

void BlockingCensus::add(const BlockingRow& row)
{
    const size_t rowIndex = summary_.locks++;
    const bool waits = trimmedText(row.status) == "WAIT";
    if (waits)
        ++summary_.waiting;
    Session& s = sessions_[static_cast<size_t>(indexOf(row.spid))];
    if (s.firstRow < 0) {
        s.firstRow = static_cast<int>(rowIndex);
        s.host = trimmedText(row.host);
        s.program = trimmedText(row.program);
        s.waitType = trimmedText(row.waitType);
        s.waittime = row.waittime;
        ++summary_.sessions;
    }
    ++s.locks;
    if (waits)
        ++s.waitingLocks;
    // A session's rows agree on Blocked in a consistent snapshot; where they do not, the first one
    // that names another session counts.
    if (s.blocker == 0)
        if (std::optional<int32_t> blocker = blockerOf(row.spid, row.blocked))
            s.blocker = *blocker;
}

bool BlockingCensus::knows(int32_t spid) const
{
    int index = -1;
    if (spid >= INT16_MIN && spid <= INT16_MAX) {
        if (!bySmallint_.empty())
            index = bySmallint_[static_cast<size_t>(spid - INT16_MIN)];
    } else if (const auto it = byWiderSpid_.find(spid); it != byWiderSpid_.end()) {
        index = it->second;
    }
    return index >= 0 && sessions_[static_cast<size_t>(index)].firstRow >= 0;
}

BlockingSummary BlockingCensus::finish()
{
    // Blockers are linked only now, so a blocker whose rows come further down is not taken for one
    // without any.
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].blocker != 0) {
            const int target = indexOf(sessions_[i].blocker);
            sessions_[i].next = target;
            sessions_[static_cast<size_t>(target)].named = true;
            ++sessions_[static_cast<size_t>(target)].direct;
            ++summary_.blockedSessions;
        }
    resolveChains();
    collectSessions();
    BlockingSummary done = std::move(summary_);
    *this = BlockingCensus();
    return done;
}

int BlockingCensus::indexOf(int32_t spid)
{
    // spid is a smallint: a flat table finds it without hashing, which is most of the work over
    // hundreds of thousands of rows; anything wider goes to the map.
    int* slot = nullptr;
    if (spid >= INT16_MIN && spid <= INT16_MAX) {
        if (bySmallint_.empty())
            bySmallint_.assign(size_t{1} << 16, -1);
        slot = &bySmallint_[static_cast<size_t>(spid - INT16_MIN)];
    } else {
        slot = &byWiderSpid_.try_emplace(spid, -1).first->second;
    }
    if (*slot < 0) {
        *slot = static_cast<int>(sessions_.size());
        Session s;
        s.spid = spid;
        sessions_.push_back(std::move(s));
    }
    return *slot;
}

// Walks every chain once: each session is entered at most twice (on its walk, and when its end is
// written back), so a chain of any length or a loop costs linear time and no stack.
void BlockingCensus::resolveChains()
{
    std::vector<int> path;
    std::vector<char> onPath(sessions_.size(), 0);
    for (size_t start = 0; start < sessions_.size(); ++start) {
        if (sessions_[start].end != -1)
            continue;
        path.clear();
        int at = static_cast<int>(start);
        int end = -1;
        while (true) {
            Session& s = sessions_[static_cast<size_t>(at)];
            if (s.end != -1) {
                end = s.end;
                break;
            }
            if (onPath[static_cast<size_t>(at)]) {
                end = recordLoop(path, at);
                break;
            }
            if (s.next < 0) {
                s.end = at;
                end = at;
                break;
            }
            onPath[static_cast<size_t>(at)] = 1;
            path.push_back(at);
            at = s.next;
        }
        for (int i : path) {
            onPath[static_cast<size_t>(i)] = 0;
            if (sessions_[static_cast<size_t>(i)].end == -1)
                sessions_[static_cast<size_t>(i)].end = end;
        }
    }
    for (const Session& s : sessions_)
        if (s.end <= -2 && !s.inLoop)
            ++summary_.loops[static_cast<size_t>(-2 - s.end)].waitingOnLoop;
}

// The ring is the part of the path from `at` on; its members end in the loop itself.
int BlockingCensus::recordLoop(const std::vector<int>& path, int at)
{
    const int loopEnd = -2 - static_cast<int>(summary_.loops.size());
    std::vector<int32_t> ring;
    for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it) {
        Session& member = sessions_[static_cast<size_t>(*it)];
        member.end = loopEnd;
        member.inLoop = true;
        ring.push_back(member.spid);
    }
    std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
    summary_.loops.push_back(BlockingLoop{std::move(ring), 0});
    return loopEnd;
}

// How many sessions each one holds up in all. Every chain outside a loop is a tree growing down from
// its head; counts flow up from the sessions nobody waits for, each edge once. In a loop everyone
// ending in it, ring and hangers-on alike, waits for every member.
std::vector<int> BlockingCensus::countHeldUp() const
{
    std::vector<int> inAll(sessions_.size(), 0);
    std::vector<int> pending(sessions_.size(), 0);
    for (const Session& s : sessions_)
        if (s.next >= 0)
            ++pending[static_cast<size_t>(s.next)];
    std::vector<int> ready;
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (pending[i] == 0)
            ready.push_back(static_cast<int>(i));
    while (!ready.empty()) {
        const Session& s = sessions_[static_cast<size_t>(ready.back())];
        const int count = inAll[static_cast<size_t>(ready.back())];
        ready.pop_back();
        if (s.next < 0 || s.inLoop)
            continue;
        const auto up = static_cast<size_t>(s.next);
        inAll[up] += count + 1;
        if (--pending[up] == 0)
            ready.push_back(s.next);
    }
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].inLoop) {
            const BlockingLoop& loop = summary_.loops[static_cast<size_t>(-2 - sessions_[i].end)];
            inAll[i] = static_cast<int>(loop.spids.size()) - 1 + loop.waitingOnLoop;
        }
    return inAll;
}

void BlockingCensus::collectSessions()
{
    const std::vector<int> inAll = countHeldUp();
    for (size_t i = 0; i < sessions_.size(); ++i) {
        const Session& s = sessions_[i];
        if (s.named || s.next >= 0)
            summary_.chained.push_back(s.spid);
        if (s.named && s.next < 0)
            summary_.heads.push_back(HeadBlocker{s.spid, s.firstRow, s.host, s.program, s.direct, inAll[i]});
    }
    std::sort(summary_.heads.begin(), summary_.heads.end(), [](const HeadBlocker& a, const HeadBlocker& b) {
        return a.blocksInAll != b.blocksInAll ? a.blocksInAll > b.blocksInAll : a.spid < b.spid;
    });
    std::sort(summary_.chained.begin(), summary_.chained.end());
    // Loops are numbered by their lowest spid; the members learn their loop's place once it is sorted.
    std::vector<size_t> loopOrder(summary_.loops.size());
    for (size_t i = 0; i < loopOrder.size(); ++i)
        loopOrder[i] = i;
    std::sort(loopOrder.begin(), loopOrder.end(), [&](size_t a, size_t b) {
        return summary_.loops[a].spids.front() < summary_.loops[b].spids.front();
    });
    std::vector<int> loopPlace(loopOrder.size());
    std::vector<BlockingLoop> loops;
    for (size_t place = 0; place < loopOrder.size(); ++place) {
        loopPlace[loopOrder[place]] = static_cast<int>(place);
        loops.push_back(std::move(summary_.loops[loopOrder[place]]));
    }
    summary_.loops = std::move(loops);

    summary_.bySpid.reserve(sessions_.size());
    for (size_t i = 0; i < sessions_.size(); ++i) {
        Session& s = sessions_[i];
        BlockingSession out;
        out.spid = s.spid;
        out.firstRow = s.firstRow;
        out.host = std::move(s.host);
        out.program = std::move(s.program);
        out.waitType = std::move(s.waitType);
        out.waittime = s.waittime;
        out.locks = s.locks;
        out.waitingLocks = s.waitingLocks;
        out.blocker = s.blocker;
        out.blocksDirectly = s.direct;
        out.blocksInAll = inAll[i];
        out.loop = s.inLoop ? loopPlace[static_cast<size_t>(-2 - s.end)] : -1;
        summary_.bySpid.push_back(std::move(out));
    }
    std::sort(summary_.bySpid.begin(), summary_.bySpid.end(),
              [](const BlockingSession& a, const BlockingSession& b) { return a.spid < b.spid; });
}

} // namespace locks
