// Arbitrary text as the server's record of its deadlocks: every event is read or listed as
// unreadable, and what is read makes a list line, the process details and a drawing whose arrows
// all join nodes that are there; its .xdl text reads back as well-formed, with as many processes and
// resources.
#include "locks/DeadlockGraph.h"
#include "locks/DeadlockReport.h"
#include "locks/DeadlockSummary.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const locks::DeadlockEntry& entry : locks::readDeadlockEvents(text)) {
        const locks::DeadlockListLine line = locks::deadlockListLine(entry);
        if (!entry.deadlock) {
            if (entry.unreadable.empty() || line.processes != 0)
                __builtin_trap();
            continue;
        }
        const locks::Deadlock& d = *entry.deadlock;
        if (d.processes.empty() || !d.xml.starts_with("<deadlock"))
            __builtin_trap();
        for (const locks::DeadlockProcess& p : d.processes)
            locks::processDetails(p);
        for (const locks::DeadlockResource& r : d.resources)
            locks::resourceLines(r);
        const locks::DeadlockGraph graph = locks::deadlockGraph(d);
        for (const locks::DeadlockGraphArrow& a : graph.arrows)
            if (a.from >= graph.nodes.size() || a.to >= graph.nodes.size())
                __builtin_trap();
        for (const locks::DeadlockGraphNode& n : graph.nodes)
            if (n.group < 0 || n.group >= graph.groups)
                __builtin_trap();
        const std::vector<locks::DeadlockEntry> back = locks::readDeadlockEvents(d.fileXml());
        if (back.size() != 1 || !back[0].deadlock || !back[0].deadlock->xdl.empty() ||
            back[0].deadlock->processes.size() != d.processes.size() ||
            back[0].deadlock->resources.size() != d.resources.size() ||
            back[0].deadlock->victims != d.victims)
            __builtin_trap();
    }
    return 0;
}
