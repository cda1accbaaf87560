/*
 * Turns a deadlock report into nodes and arrows with positions to draw them at. Builder works in
 * two steps on one shared graph: build() adds the nodes and arrows, then layOut() takes the linked
 * groups from groupsInOrder() and puts each on its own circle. Arrows refer to nodes by index, so
 * nodes are only appended and keep their places, and layOut() has to run once all of them are in.
 */
#include "locks/DeadlockGraph.h"

#include "locks/ServerText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace locks {

namespace {

struct Builder
{
    const Deadlock& deadlock;
    DeadlockGraph graph;

    // Finds the process with this id or appends an unlisted one. Resource nodes keep an empty id,
    // so without the process test a request with an empty id would match one of them. The result
    // is an index because appending may move the nodes in memory.
    size_t processNode(const std::string& id)
    {
        for (size_t i = 0; i < graph.nodes.size(); ++i)
            if (graph.nodes[i].process && graph.nodes[i].id == id)
                return i;
        DeadlockGraphNode node;
        node.process = true;
        node.item = DeadlockGraphNode::kUnlisted;
        node.id = id;
        graph.nodes.push_back(std::move(node));
        return graph.nodes.size() - 1;
    }

    void addArrow(size_t from, size_t to, bool holds, const std::string& mode)
    {
        std::string label = holds ? "holds" : "wants";
        if (!mode.empty())
            label += " " + visibleText(mode);
        // A request repeated in the same mode adds no second arrow, while an owner listed once
        // with S and once with X gets both.
        for (const DeadlockGraphArrow& a : graph.arrows)
            if (a.from == from && a.to == to && a.label == label)
                return;
        graph.arrows.push_back({from, to, holds, std::move(label)});
    }

    void build()
    {
        for (size_t i = 0; i < deadlock.processes.size(); ++i) {
            DeadlockGraphNode node;
            node.process = true;
            node.item = i;
            node.id = deadlock.processes[i].id;
            graph.nodes.push_back(std::move(node));
        }
        for (size_t i = 0; i < deadlock.resources.size(); ++i) {
            DeadlockGraphNode node;
            node.item = i;
            graph.nodes.push_back(std::move(node));
            const size_t resource = graph.nodes.size() - 1;
            for (const DeadlockLockRequest& owner : deadlock.resources[i].owners)
                addArrow(resource, processNode(owner.process), true, owner.mode);
            for (const DeadlockLockRequest& waiter : deadlock.resources[i].waiters)
                addArrow(processNode(waiter.process), resource, false, waiter.mode);
        }
    }

    // Each group's nodes in the order a walk along the arrows meets them, from its first process.
    std::vector<std::vector<size_t>> groupsInOrder()
    {
        const size_t n = graph.nodes.size();
        // Both directions are kept, since a group is whatever hangs together, whichever way its
        // arrows point.
        std::vector<std::vector<size_t>> out(n), in(n);
        for (const DeadlockGraphArrow& a : graph.arrows) {
            out[a.from].push_back(a.to);
            in[a.to].push_back(a.from);
        }
        std::vector<bool> seen(n, false);
        std::vector<std::vector<size_t>> groups;
        for (size_t start = 0; start < n; ++start) {
            if (seen[start])
                continue;
            std::vector<size_t> order;
            std::vector<size_t> stack{start};
            while (!stack.empty()) {
                const size_t v = stack.back();
                stack.pop_back();
                // A node can be stacked several times before its first visit.
                if (seen[v])
                    continue;
                seen[v] = true;
                order.push_back(v);
                // The arrows going out are followed first: a cycle comes out in its own order.
                for (auto it = in[v].rbegin(); it != in[v].rend(); ++it)
                    if (!seen[*it])
                        stack.push_back(*it);
                // Pushed last, so popped first; going backwards lets the earliest arrow come off
                // before the later ones. If A wants R1, held by B, and B wants R2, held by A, the
                // order is A, R1, B, R2.
                for (auto it = out[v].rbegin(); it != out[v].rend(); ++it)
                    if (!seen[*it])
                        stack.push_back(*it);
            }
            groups.push_back(std::move(order));
        }
        return groups;
    }

    void layOut()
    {
        const std::vector<std::vector<size_t>> groups = groupsInOrder();
        graph.groups = static_cast<int>(groups.size());
        std::vector<double> radius;
        double area = 0;
        for (const std::vector<size_t>& g : groups) {
            const double count = static_cast<double>(g.size());
            // Neighbours come out kSpacing apart: two nodes need a radius of 130, four need 130 /
            // sin(pi / 4), about 184. A lone node gets 0, because sin(pi) would put nearly nothing
            // under the division.
            const double r =
                g.size() < 2 ? 0 : DeadlockGraph::kSpacing / 2 / std::sin(std::numbers::pi / count);
            radius.push_back(r);
            area += (2 * r + DeadlockGraph::kSpacing) * (2 * r + DeadlockGraph::kSpacing);
        }
        // Rows about as wide as the whole is tall.
        const double rowWidth = std::max(std::sqrt(area) * 1.3, DeadlockGraph::kSpacing);
        double x = 0, y = 0, rowHeight = 0;
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            const double size = 2 * radius[gi] + DeadlockGraph::kSpacing;
            // Two groups of four take about 628 each against a row width of about 1154, so the
            // second one starts a new row below the tallest group of the first.
            if (x > 0 && x + size > rowWidth) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            const double cx = x + size / 2, cy = y + size / 2;
            const std::vector<size_t>& g = groups[gi];
            for (size_t k = 0; k < g.size(); ++k) {
                const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * static_cast<double>(k) /
                                                                 static_cast<double>(g.size());
                DeadlockGraphNode& node = graph.nodes[g[k]];
                node.group = static_cast<int>(gi);
                node.x = cx + radius[gi] * std::cos(angle);
                node.y = cy + radius[gi] * std::sin(angle);
            }
            x += size;
            rowHeight = std::max(rowHeight, size);
        }
    }
};

} // namespace

DeadlockGraph deadlockGraph(const Deadlock& deadlock)
{
    Builder builder{deadlock, {}};
    builder.build();
    builder.layOut();
    // A plain return would copy the graph, since a member of a local object is not moved out by
    // itself.
    return std::move(builder.graph);
}

} // namespace locks
