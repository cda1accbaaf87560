/*
 * Turns one lock row into the captioned lines of the details pane. sessionRowOf() copies the
 * session's columns out of the query; sessionDetails() then combines that copy with the blocking
 * summary and, if there is one, the answer about the session's transaction. Each source may be
 * behind the others, so a line whose source is not there yet keeps its caption and shows a
 * placeholder or nothing, and the pane has the same lines in the same order each time.
 */
#include "locks/SessionDetails.h"

#include "db/Field.h"
#include "db/Query.h"
#include "locks/BlockingStatusLine.h"
#include "locks/BlockingTree.h"
#include "locks/ServerText.h"
#include "locks/TrimmedText.h"

namespace locks {

namespace {

constexpr int kPageKilobytes = 8;
const std::string kNotYet = "when the list is complete";

// Picks the singular for exactly 1, so 0 reads "0 pages".
std::string counted(int n, const char* one, const char* many)
{
    return groupedNumber(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::optional<SessionRow> sessionRowOf(const db::Query& query, int row)
{
    const db::Record record = query.record(row);
    if (!record.exists())
        return std::nullopt;
    // Makes a string of its own from the trimmed value, so the finished row does not depend on the
    // query's storage.
    const auto text = [&](const char* field) {
        return std::string(trimmedText(record.asString(query.fieldByName(field))));
    };
    SessionRow out;
    out.spid = record.asInteger(query.fieldByName("spid"));
    out.login = text("LoginName");
    out.ntUser = text("nt_username");
    out.host = text("HostName");
    out.program = text("program_name");
    out.netLibrary = text("net_library");
    out.status = text("ProsesStatus");
    out.cmd = text("cmd");
    out.waitType = text("lastwaittype");
    out.waittime = record.asInteger(query.fieldByName("waittime"));
    out.memusage = record.asInteger(query.fieldByName("memusage"));
    // A NULL leaves blocked without a value instead of an empty text. Unlike the other texts it is
    // kept untrimmed; blockerOf() gets it as it came.
    if (const db::Field& blocked = query.fieldByName("Blocked"); !record.isNull(blocked))
        out.blocked = record.asString(blocked);
    return out;
}

std::vector<DetailLine> sessionDetails(const SessionRow& row, const BlockingSummary& blocking, bool complete,
                                       const SessionTransaction* transaction)
{
    std::vector<DetailLine> lines;
    // A link of 0 stands for no session to go to, which is what every line but a blocker's has.
    const auto add = [&](std::string caption, std::string value, int32_t link = 0) {
        lines.push_back({std::move(caption), std::move(value), link});
    };
    add("Session", std::to_string(row.spid));
    add("Login", visibleText(row.login));
    add("NT user", visibleText(row.ntUser));
    add("Host", visibleText(row.host));
    add("Program", visibleText(row.program));
    add("Net library", visibleText(row.netLibrary));
    if (const std::string clause = transactionClause(transaction); !clause.empty())
        add("Status", visibleText(row.status) + " \u00b7 " + clause);
    else
        add("Status", visibleText(row.status));
    add("Command", visibleText(row.cmd));
    // The wait type is isolated as well as made visible, because our own words about the time
    // follow it on the same line. With a waittime of 0 the line is the type alone.
    std::string wait = row.waitType.empty() ? std::string("none") : shownName(row.waitType);
    if (row.waittime > 0)
        wait += ", " + waitedText(row.waittime) + " (" + groupedNumber(row.waittime) + " ms)";
    add("Wait", std::move(wait));
    // Widened before multiplying: 300,000,000 pages make 2,400,000,000 KB, more than 32 bits with
    // a sign can hold.
    add("Memory", counted(row.memusage, "page", "pages") + " (" +
                      groupedNumber(static_cast<long long>(row.memusage) * kPageKilobytes) + " KB)");
    // The summary is consulted only for a complete list, as counts from part of the rows would
    // look final.
    const BlockingSession* session = complete ? blocking.session(row.spid) : nullptr;
    if (std::optional<int32_t> blocker = blockerOf(row.spid, row.blocked)) {
        // A blocker without listed locks has no row to go to.
        const BlockingSession* by = complete ? blocking.session(*blocker) : nullptr;
        // Until the list is complete, by is nullptr and the link is given anyway, since it cannot
        // yet be told whether the blocker has a row.
        if (by && !by->listed())
            add("Blocked", "blocked by " + std::to_string(*blocker) + " (not in this list)");
        else
            add("Blocked", "blocked by " + std::to_string(*blocker), *blocker);
    } else {
        add("Blocked", "not blocked");
    }

    if (!session) {
        add("Holds up", kNotYet);
        add("Locks", kNotYet);
    } else {
        if (session->blocksInAll == 0)
            add("Holds up", "nobody");
        else
            add("Holds up", counted(session->blocksInAll, "session", "sessions") + " in all, " +
                                groupedNumber(session->blocksDirectly) + " directly");
        // The count of locks includes those still waited for, so they are taken off: 12 locks with
        // 3 waiting read "9 held, 3 waited for".
        add("Locks", groupedNumber(session->locks - session->waitingLocks) + " held, " +
                         groupedNumber(session->waitingLocks) + " waited for");
    }

    // The captions are added even without values, so the pane keeps its height when the answer
    // comes in. Everything below may use transaction freely.
    if (!transaction) {
        add("Open transactions", {});
        add("Last batch at", {});
        add("Idle for", {});
        return lines;
    }
    add("Open transactions",
        transaction->openTransactions == 0 ? std::string("none") : groupedNumber(transaction->openTransactions));
    add("Last batch at", visibleText(transaction->lastBatch) + " (the server's time)");
    // The idle time is shown only for the exact status "sleeping"; any other status is shown
    // itself in its place.
    if (transaction->status == "sleeping")
        add("Idle for", idleText(transaction->idleMs));
    else
        add("Idle for", "not idle: " + visibleText(transaction->status));
    return lines;
}

} // namespace locks
