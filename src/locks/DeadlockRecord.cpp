#include "locks/DeadlockRecord.h"

#include "db/Error.h"
#include "db/RequestContext.h"
#include "db/StatementRun.h"

namespace locks {

namespace {

// An event file of weeks on a busy server holds many thousands; more than this are not listed.
constexpr size_t kMostEventRows = 100000;

std::vector<std::string> firstColumn(db::SmallResult result)
{
    std::vector<std::string> rows;
    rows.reserve(result.rows.size());
    for (auto& row : result.rows)
        if (!row.empty() && row.front())
            rows.push_back(std::move(*row.front()));
    return rows;
}

} // namespace

void addDeadlockRows(DeadlockRecord& record, const std::vector<std::string>& rows)
{
    for (const std::string& row : rows)
        appendDeadlockEvents(row, record.entries);
    record.lines.reserve(record.entries.size());
    for (size_t i = record.lines.size(); i < record.entries.size(); ++i)
        record.lines.push_back(deadlockListLine(record.entries[i]));
}

DeadlockRecord readDeadlockRecord(db::RequestContext& context)
{
    DeadlockRecord record;
    db::raiseTextSize(context);
    std::vector<std::string> rows;
    try {
        rows = firstColumn(db::selectRows(context, kDeadlockEventFileStatement, kMostEventRows, db::kLongTextUnits));
    } catch (const db::Error& e) {
        context.checkWanted(); // a cancel is not a server without an event file
        record.source = DeadlockRecord::Source::RingBuffer;
        record.eventFileFailure = e.what();
        rows = firstColumn(db::selectRows(context, kDeadlockRingBufferStatement, 1, db::kLongTextUnits));
    }
    addDeadlockRows(record, rows);
    return record;
}

} // namespace locks
