#include "locks/BlockingCensus.h"

#include <algorithm>

namespace locks {

void BlockingCensus::add(const BlockingRow& row)
{
    const size_t rowIndex = summary_.locks++;
    if (trimmedText(row.status) == "WAIT")
        ++summary_.waiting;
    Session& s = sessions_[static_cast<size_t>(indexOf(row.spid))];
    if (s.firstRow < 0) {
        s.firstRow = static_cast<int>(rowIndex);
        s.host = trimmedText(row.host);
        s.program = trimmedText(row.program);
        ++summary_.sessions;
    }
    // A session's rows agree on Blocked in a consistent snapshot; where they do not, the first one
    // that names another session counts.
    if (s.blocker == 0)
        if (std::optional<int32_t> blocker = blockerOf(row.spid, row.blocked))
            s.blocker = *blocker;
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
    collectHeads();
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

void BlockingCensus::collectHeads()
{
    std::vector<int> inAll(sessions_.size(), 0);
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i].end >= 0 && static_cast<size_t>(sessions_[i].end) != i)
            ++inAll[static_cast<size_t>(sessions_[i].end)];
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
    std::sort(summary_.loops.begin(), summary_.loops.end(),
              [](const BlockingLoop& a, const BlockingLoop& b) { return a.spids.front() < b.spids.front(); });
}

} // namespace locks
