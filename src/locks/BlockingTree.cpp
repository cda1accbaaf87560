/*
 * Turns a blocking summary into a flat list of tree nodes, each with its depth, in the order they
 * are to be shown. blockingTree() first gathers the direct waiters of each session, then walks
 * down from every head blocker and after that from the members of every loop. blockingNodeText()
 * words each session, using waitedText() for its wait.
 */
#include "locks/BlockingTree.h"

#include "locks/BlockingStatusLine.h"
#include "locks/ServerText.h"

#include <utility>

namespace locks {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

} // namespace

// Remainders are dropped, not rounded: 59,999 ms is "59 s", 125,000 ms is "2 min 5 s" and
// 3,725,000 ms is "1 h 2 min". Negative input reads as "0 ms".
std::string waitedText(int64_t milliseconds)
{
    if (milliseconds < 1000)
        return std::to_string(milliseconds < 0 ? 0 : milliseconds) + " ms";
    const int64_t seconds = milliseconds / 1000;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return groupedNumber(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

std::string blockingNodeText(const BlockingSession& session, std::string_view note)
{
    const std::string separator(kSeparator);
    std::string out = std::to_string(session.spid);
    if (!session.listed())
        return out + separator + "not in this list" + (note.empty() ? "" : separator + std::string(note));
    if (!session.host.empty())
        out += separator + shownName(session.host);
    if (!session.program.empty())
        out += separator + shownName(session.program);
    // The wait appears only when a blocker is known.
    if (session.blocker != 0) {
        out += separator + "waiting " + waitedText(session.waittime);
        if (!session.waitType.empty())
            out += " on " + shownName(session.waitType);
    }
    out += separator + groupedNumber(session.locks) + (session.locks == 1 ? " lock" : " locks");
    return note.empty() ? out : out + separator + std::string(note);
}

std::vector<BlockingTreeNode> blockingTree(const BlockingSummary& summary,
                                           const SessionTransactions* transactions)
{
    const std::vector<BlockingSession>& sessions = summary.bySpid;
    // Subtracts pointers into bySpid, so the spid must be in the summary; each caller checks
    // session() first.
    const auto indexOf = [&](int32_t spid) {
        return static_cast<int>(summary.session(spid) - sessions.data());
    };
    // A loop member waits on the next member, which the loop's own node shows; whoever else waits on
    // a session hangs beneath it. bySpid is in spid order, so each list of waiters is too.
    std::vector<std::vector<int>> waiters(sessions.size());
    // Leaving loop members out also lets the walk end: with 61 and 62 waiting on each other, it
    // would otherwise go round them forever.
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].blocker != 0 && sessions[i].loop < 0)
            if (summary.session(sessions[i].blocker))
                waiters[static_cast<size_t>(indexOf(sessions[i].blocker))].push_back(static_cast<int>(i));

    std::vector<BlockingTreeNode> tree;
    std::vector<std::pair<int, int>> stack; // (session index, depth), the next to write on top
    const auto writeFrom = [&](int root, int depth) {
        stack.emplace_back(root, depth);
        while (!stack.empty()) {
            const auto [at, atDepth] = stack.back();
            stack.pop_back();
            const BlockingSession& s = sessions[static_cast<size_t>(at)];
            // Roots and loop members get 0 as their blocker.
            tree.push_back({atDepth, s.spid, atDepth > 0 && s.loop < 0 ? s.blocker : 0, s.firstRow,
                            blockingNodeText(s, transactions ? transactionClause(transactions->find(s.spid))
                                                             : std::string())});
            const std::vector<int>& below = waiters[static_cast<size_t>(at)];
            // Pushed in reverse so that the lowest spid is popped first: for waiters 52 and 57,
            // everything beneath 52 is written before 57.
            for (auto it = below.rbegin(); it != below.rend(); ++it)
                stack.emplace_back(*it, atDepth + 1);
        }
    };
    for (const HeadBlocker& head : summary.heads)
        if (summary.session(head.spid))
            writeFrom(indexOf(head.spid), 0);
    for (const BlockingLoop& loop : summary.loops) {
        // The loop's own node stands for no session, hence spid 0 and row -1; its members follow
        // at depth 1 and their other waiters deeper.
        tree.push_back({0, 0, 0, -1, blockingLoopText(loop)});
        for (int32_t member : loop.spids)
            if (summary.session(member))
                writeFrom(indexOf(member), 1);
    }
    return tree;
}

} // namespace locks
