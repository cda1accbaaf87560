#pragma once
// A deadlock as a graph to draw: a node for each process and each resource, an arrow from each
// resource to its owner ("holds X") and from each waiter to the resource ("wants S"). The nodes are
// laid out too: each set of nodes linked among themselves (a cycle, as a rule) on a circle of its
// own in the order its arrows go round, the sets apart from each other in rows, so that a report of
// several small cycles shows them apart.

#include "locks/DeadlockReport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace locks {

struct DeadlockGraphNode
{
    static constexpr size_t kUnlisted = static_cast<size_t>(-1);

    bool process = false; // else a resource
    size_t item = 0;      // into the report's processes or resources; kUnlisted for a process that a
                          // resource names and the process list lacks
    std::string id;       // a process's id in the report
    int group = 0;        // the set of linked nodes it belongs to
    double x = 0;         // its centre
    double y = 0;
};

struct DeadlockGraphArrow
{
    size_t from = 0; // nodes
    size_t to = 0;
    bool holds = false; // a resource to its owner; else a waiter to the resource
    std::string label;  // "holds X", "wants S"; the mode is server text made visible
};

struct DeadlockGraph
{
    /// How far apart the centres of two neighbours on a circle are at least; a node's box fits in
    /// about two thirds of it.
    static constexpr double kSpacing = 260;

    std::vector<DeadlockGraphNode> nodes; // the processes first, in the report's order
    std::vector<DeadlockGraphArrow> arrows;
    int groups = 0;
};

DeadlockGraph deadlockGraph(const Deadlock& deadlock);

} // namespace locks
