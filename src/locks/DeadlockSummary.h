#pragma once
// What the list of recorded deadlocks says of each: its victim, how many processes, the objects and
// lock modes involved, all read from the report itself (never a second question to the server).
// Every name in these texts is server text made safe to stand among ours (ServerText.h).

#include "locks/DeadlockReport.h"
#include "locks/LockListOrder.h"

#include <array>
#include <string>
#include <vector>

namespace locks {

struct DeadlockListLine
{
    std::string victim; // "spid · host · program · login", one for each victim, "; " apart
    int processes = 0;
    std::string objects; // "object (index)" of each resource, once each, ", " apart
    std::string modes;   // the lock modes held and wanted, once each, ", " apart
};

/// The list's line of an entry; an unreadable one says so in the victim's place.
DeadlockListLine deadlockListLine(const DeadlockEntry& entry);

/// The list's columns, in their order.
enum class DeadlockColumn
{
    When,
    Victim,
    Processes,
    Objects,
    Modes,
};
inline constexpr std::array<const char*, 5> kDeadlockColumnTitles = {"When", "Victim", "Processes", "Objects",
                                                                     "Lock modes"};

/// The order the list shows entries in, as indexes into them: newest first when it is not sorted
/// (events without a time they can be read by last, as they came); else by the column, texts
/// without regard to case, equal ones newest first. lines are the entries' deadlockListLine()s.
std::vector<int> deadlockOrder(const std::vector<DeadlockEntry>& entries,
                               const std::vector<DeadlockListLine>& lines, DeadlockColumn column,
                               SortDirection direction);

/// "62 · APP-01 · Tolvi Billing · tolvi": how a process is named in the list and the drawing.
std::string processName(const DeadlockProcess& process);

/// "keylock", then the object and index, or what else names the resource: a drawing's node.
std::vector<std::string> resourceLines(const DeadlockResource& resource);

/// The details of a process as caption and value; the times are the server's local time.
struct DeadlockDetailLine
{
    std::string caption;
    std::string value;
};
std::vector<DeadlockDetailLine> processDetails(const DeadlockProcess& process);

} // namespace locks
