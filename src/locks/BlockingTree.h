#pragma once
// Who waits on whom as a tree: each head blocker with the sessions it holds up beneath it, through
// every chain, and each loop with its members.

#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace locks {

struct BlockingTreeNode
{
    int depth = 0;        // 0 for a head blocker or a loop, 1 for those waiting on it, ...
    int32_t spid = 0;     // 0 for the node that names a loop
    int32_t waitsFor = 0; // the session of the node above, 0 at the top and for a loop's members
    int firstRow = -1;    // the session's first row in the list; -1 for none
    std::string text;
};

/// The tree in the order it reads, each node after its parent: the head blockers as the summary ranks
/// them, then the loops (a node naming the ring, its members beneath it, each with whoever else
/// waits on it); the sessions that wait on one session by spid. Chains of any depth cost no stack.
/// A session that went quiet with its transaction open says so as the status line does, when
/// transactions holds the answer for it.
std::vector<BlockingTreeNode> blockingTree(const BlockingSummary& summary,
                                           const SessionTransactions* transactions = nullptr);

/// "58 · MUHASEBE-1 · Tolvi Billing · waiting 1 s on LCK_M_IX · 3 locks", its host, program and wait
/// type isolated and shown visibly, and the note after it when there is one; "90 · not in this list"
/// for a blocker without listed locks.
std::string blockingNodeText(const BlockingSession& session, std::string_view note = {});

/// A wait given in milliseconds: "400 ms", "41 s", "2 min 5 s", "3 h 20 min".
std::string waitedText(int64_t milliseconds);

} // namespace locks
