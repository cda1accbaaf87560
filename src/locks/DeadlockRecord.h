#pragma once
// Asking the server for the deadlocks it recorded: its system_health session's event file first,
// which keeps weeks, and its ring buffer when the server has no event file to read (SQL Server 2008
// has none, Azure SQL Database wants a URL), which keeps hours. The events are read as they come, on
// the request's own thread.

#include "locks/DeadlockReport.h"
#include "locks/DeadlockSummary.h"

#include <string>
#include <vector>

namespace db {
class RequestContext;
}

namespace locks {

/// One xml_deadlock_report event's XML a row.
inline constexpr const char* kDeadlockEventFileStatement =
    "SELECT CAST(event_data AS nvarchar(max)) FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', "
    "NULL, NULL, NULL) WHERE object_name = N'xml_deadlock_report'";
/// One row: the whole ring buffer, its deadlock reports among events of other kinds.
inline constexpr const char* kDeadlockRingBufferStatement =
    "SELECT CAST(t.target_data AS nvarchar(max)) FROM sys.dm_xe_session_targets AS t JOIN sys.dm_xe_sessions "
    "AS "
    "s ON s.address = t.event_session_address WHERE s.name = N'system_health' AND t.target_name = "
    "N'ring_buffer'";
/// What db::raiseTextSize() sends first: the driver cuts a long text at the connection's TEXTSIZE
/// unless the connection asks for all of it.
inline constexpr const char* kWholeTextsStatement = "SET TEXTSIZE 2147483647";

struct DeadlockRecord
{
    enum class Source
    {
        EventFile,
        RingBuffer,
    };
    Source source = Source::EventFile;
    std::string eventFileFailure; // the server's answer to the event file, when the ring buffer was read
    std::vector<DeadlockEntry> entries;  // as the server gave them
    std::vector<DeadlockListLine> lines; // the list's line of each entry
};

/// The record as the server gives it, on the request's connection; throws db::Error with the ring
/// buffer's failure when neither can be read, and when the request is no longer wanted.
DeadlockRecord readDeadlockRecord(db::RequestContext& context);

/// The entries and their list lines from the statements' rows, as readDeadlockRecord() makes them.
void addDeadlockRows(DeadlockRecord& record, const std::vector<std::string>& rows);

} // namespace locks
