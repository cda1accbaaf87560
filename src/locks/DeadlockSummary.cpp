/*
 * Turns recorded deadlocks into display text and into the order a list shows them in. One path
 * goes from an entry through its processes and resources to a single list line, dropping repeated
 * names on the way. The order is then worked out from the entries' times together with those
 * finished lines, so the lines must be built first, one per entry at the same index. The other
 * functions give a single process or resource as separate lines of text.
 */
#include "locks/DeadlockSummary.h"

#include "locks/ServerText.h"
#include "locks/TextMatch.h"

#include <algorithm>
#include <numeric>

namespace locks {

namespace {

constexpr std::string_view kDot = " \u00b7 ";

// Compares the finished texts exactly, so two names differing only in case both stay. Empty items
// are dropped here, which is what lets joined() take an empty result to mean that nothing has been
// written yet.
void addOnce(std::vector<std::string>& list, std::string item)
{
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

// Falls back to the resource's kind when it names no object, so an exchange or a thread pool still
// shows up in the list. With neither, the result is empty and addOnce() skips it.
std::string objectOf(const DeadlockResource& r)
{
    if (r.object.empty())
        return r.kind.empty() ? std::string() : shownName(r.kind);
    std::string text = shownName(r.object);
    if (!r.index.empty())
        text += " (" + shownName(r.index) + ")";
    return text;
}

} // namespace

std::string processName(const DeadlockProcess& p)
{
    std::string text = std::to_string(p.spid);
    for (const std::string* part : {&p.host, &p.program, &p.login}) {
        text += kDot;
        text += shownName(*part);
    }
    return text;
}

// An unreadable entry returns early with 0 processes and empty objects and modes, so it still has
// a line to sort by.
DeadlockListLine deadlockListLine(const DeadlockEntry& entry)
{
    DeadlockListLine line;
    if (!entry.deadlock) {
        line.victim = "Unreadable: " + entry.unreadable;
        return line;
    }
    const Deadlock& d = *entry.deadlock;
    std::vector<std::string> victims;
    for (const std::string& id : d.victims) {
        // A victim list may name an id that no process of the report has; the id itself is then
        // shown. Victims whose texts come out equal are listed once.
        const DeadlockProcess* p = findProcess(d, id);
        addOnce(victims, p ? processName(*p) : shownName(id));
    }
    line.victim = victims.empty() ? std::string("no victim named") : joined(victims, "; ");
    line.processes = static_cast<int>(d.processes.size());
    std::vector<std::string> objects;
    std::vector<std::string> modes;
    for (const DeadlockResource& r : d.resources) {
        addOnce(objects, objectOf(r));
        for (const auto* requests : {&r.owners, &r.waiters})
            for (const DeadlockLockRequest& request : *requests)
                addOnce(modes, visibleText(request.mode));
    }
    line.objects = joined(objects, ", ");
    line.modes = joined(modes, ", ");
    return line;
}

// Returns indexes and moves neither vector. lines must hold at least as many elements as entries,
// since both are read with the same index.
std::vector<int> deadlockOrder(const std::vector<DeadlockEntry>& entries,
                               const std::vector<DeadlockListLine>& lines, DeadlockColumn column,
                               SortDirection direction)
{
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Entries without a time come after those with one and are equal among themselves, which keeps
    // this a valid ordering for the sorts below.
    const auto newer = [&entries](int a, int b) {
        const auto& ta = entries[static_cast<size_t>(a)].utcMs;
        const auto& tb = entries[static_cast<size_t>(b)].utcMs;
        if (ta && tb)
            return *ta > *tb;
        return ta.has_value() && !tb.has_value();
    };
    if (direction == SortDirection::None) {
        std::stable_sort(order.begin(), order.end(), newer);
        return order;
    }
    const auto textOf = [&lines, column](int i) -> const std::string& {
        const DeadlockListLine& l = lines[static_cast<size_t>(i)];
        return column == DeadlockColumn::Victim    ? l.victim
               : column == DeadlockColumn::Objects ? l.objects
                                                   : l.modes;
    };
    // Each text is folded once here rather than at every comparison. For the other columns keys
    // stays empty, so compare must not reach its default case with them.
    std::vector<std::string> keys;
    if (column == DeadlockColumn::Victim || column == DeadlockColumn::Objects ||
        column == DeadlockColumn::Modes)
        for (size_t i = 0; i < entries.size(); ++i)
            keys.push_back(foldedText(textOf(static_cast<int>(i))));
    // -1, 0, 1 as a is before, with or after b in ascending order.
    const auto compare = [&](int a, int b) {
        switch (column) {
        case DeadlockColumn::When:
            // Ascending means oldest first, so newer() is asked with its arguments swapped.
            // Entries without a time therefore lead in ascending order and end the list in
            // descending order.
            return newer(b, a) ? -1 : newer(a, b) ? 1 : 0;
        case DeadlockColumn::Processes: {
            const int pa = lines[static_cast<size_t>(a)].processes,
                      pb = lines[static_cast<size_t>(b)].processes;
            return pa < pb ? -1 : pa > pb ? 1 : 0;
        }
        default:
            return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
        }
    };
    // The order of these two sorts matters: the second is stable, so entries equal in the column
    // keep the newest-first order of the first, in both directions.
    std::stable_sort(order.begin(), order.end(), newer);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(a, b);
        return direction == SortDirection::Ascending ? c < 0 : c > 0;
    });
    return order;
}

std::vector<std::string> resourceLines(const DeadlockResource& r)
{
    std::vector<std::string> lines{visibleText(r.kind)};
    if (!r.object.empty())
        lines.push_back(visibleText(r.object));
    if (!r.index.empty())
        lines.push_back(visibleText(r.index));
    // The detail stands in only when neither object nor index names the resource.
    if (r.object.empty() && r.index.empty() && !r.detail.empty())
        lines.push_back(visibleText(r.detail));
    return lines;
}

std::vector<DeadlockDetailLine> processDetails(const DeadlockProcess& p)
{
    // Empty values keep their line. A process with spid 62 and ecid 3 reads "62 (thread 3)"; ecid
    // 0 gives just "62".
    std::vector<DeadlockDetailLine> lines = {
        {"Spid", p.ecid != 0 ? std::to_string(p.spid) + " (thread " + std::to_string(p.ecid) + ")"
                             : std::to_string(p.spid)},
        {"Victim", p.victim ? "yes" : "no"},
        {"Host", p.host},
        {"Login", p.login},
        {"Program", p.program},
        {"Database", p.database},
        {"Isolation level", p.isolationLevel},
        {"Wait time", std::to_string(p.waitTimeMs) + " ms"},
        {"Lock mode", p.lockMode},
        {"Waits for", p.waitResource},
        {"Transaction", p.transactionName},
        {"Transaction started", p.lastTranStarted},
        {"Last batch started", p.lastBatchStarted},
    };
    for (DeadlockDetailLine& line : lines)
        line.value = visibleText(line.value);
    return lines;
}

} // namespace locks
