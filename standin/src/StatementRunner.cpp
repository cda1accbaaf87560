/*
 * Runs a batch of T-SQL for one session and reports rows, messages and completions to a sink. The
 * whole text is parsed first, then each statement is dispatched by kind: queries and changes are
 * translated to SQLite SQL, while SET, USE, KILL and the transaction statements mostly act on
 * session state. Handlers signal failure by throwing SqlError, and the batch loop turns it into
 * messages and decides from its scope whether the next statement runs. The session carries state
 * such as the database, transaction count and row count from one statement to the next, so each
 * translation starts from a fresh copy of it.
 */
#include "StatementRunner.h"

#include "Parser.h"
#include "Prepared.h"
#include "SqlError.h"
#include "StepFailure.h"
#include "Workload.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace standin {

namespace {

// Gives the command text that runBatch records as the session's activity. Several kinds share a
// text: USE counts as SET OPTION, and PRINT as EXECUTE.
const char* commandOf(const Statement& s)
{
    switch (s.kind) {
    case StmtKind::Select:
        return "SELECT";
    case StmtKind::Insert:
        return "INSERT";
    case StmtKind::Update:
        return "UPDATE";
    case StmtKind::Delete:
        return "DELETE";
    case StmtKind::Kill:
        return "KILL";
    case StmtKind::Use:
    case StmtKind::Set:
        return "SET OPTION";
    case StmtKind::BeginTran:
        return "BEGIN TRANSACTION";
    case StmtKind::Commit:
        return "COMMIT TRAN";
    case StmtKind::Rollback:
        return "ROLLBACK TRAN";
    case StmtKind::Print:
    case StmtKind::Exec:
        return "EXECUTE";
    case StmtKind::Dbcc:
        return "DBCC";
    }
    return "SELECT";
}

// SET options SQL Server knows; they are accepted and, except NOCOUNT and TEXTSIZE, change nothing here.
bool knownSetOption(const std::string& o)
{
    // The comparison is exact, so a name must arrive in lower case, and "transaction isolation
    // level" as one string with single spaces.
    static const char* const options[] = {"ansi_defaults",
                                          "ansi_null_dflt_off",
                                          "ansi_null_dflt_on",
                                          "ansi_nulls",
                                          "ansi_padding",
                                          "ansi_warnings",
                                          "arithabort",
                                          "arithignore",
                                          "concat_null_yields_null",
                                          "context_info",
                                          "cursor_close_on_commit",
                                          "datefirst",
                                          "dateformat",
                                          "deadlock_priority",
                                          "fips_flagger",
                                          "fmtonly",
                                          "forceplan",
                                          "implicit_transactions",
                                          "language",
                                          "lock_timeout",
                                          "nocount",
                                          "noexec",
                                          "numeric_roundabort",
                                          "offsets",
                                          "parseonly",
                                          "query_governor_cost_limit",
                                          "quoted_identifier",
                                          "remote_proc_transactions",
                                          "rowcount",
                                          "showplan_all",
                                          "showplan_text",
                                          "showplan_xml",
                                          "statistics",
                                          "textsize",
                                          "transaction isolation level",
                                          "xact_abort",
                                          "no_browsetable",
                                          "identity_insert",
                                          "ansi_null_dflt"};
    for (const char* k : options)
        if (o == k)
            return true;
    return false;
}

} // namespace

StatementRunner::StatementRunner(Catalog& catalog, SessionTable& sessions, ResultStreamer& streamer)
    : catalog_(catalog), sessions_(sessions), streamer_(streamer)
{
}

// Parsing comes before any execution, so a syntax error in the last statement keeps the first from
// running too. pendingKill is written only when a KILL hits a live session; otherwise the caller's
// value stays as it was.
void StatementRunner::runBatch(Session& session, std::string_view text, Relay& sink, int& pendingKill)
{
    std::vector<Statement> statements;
    try {
        statements = parseBatch(text);
    } catch (const SqlError& e) {
        session.lastError = e.message.number;
        sink.message(e.message);
        sink.done(false, 0, true);
        return;
    }
    if (statements.empty()) {
        // An empty batch still gets one completion, without a count or an error.
        sink.done(false, 0, false);
        return;
    }
    for (const Statement& st : statements) {
        // The last argument is true for the first statement only. The address comparison works
        // because st is a reference into the vector; a copy would never match.
        sessions_.setActivity(session, "runnable", commandOf(st), &st == &statements.front());
        Outcome outcome = Outcome::Continue;
        try {
            session.lastError = 0;
            outcome = runStatement(session, st, sink, pendingKill);
        } catch (const SqlError& e) {
            // An error can carry several messages. All are sent in order, and the number of the
            // last one is what the session keeps.
            session.lastError = (e.more.empty() ? e.message : e.more.back()).number;
            sink.message(e.message);
            for (const Message& m : e.more)
                sink.message(m);
            sink.done(false, 0, true);
            // With statement scope the loop goes on: after a COMMIT without a transaction, the
            // next statement still runs. Batch scope drops the rest.
            outcome = e.scope == ErrorScope::Batch ? Outcome::AbortBatch : Outcome::Continue;
        } catch (const std::exception& e) {
            // A fault of the stand-in itself: say so rather than fall silent.
            Message m;
            m.number = 50000;
            m.severity = 16;
            m.text = std::string("The stand-in could not run the statement: ") + e.what();
            m.line = st.line;
            sink.message(m);
            sink.done(false, 0, true);
            outcome = Outcome::AbortBatch;
        }
        // Checked after each statement, so a kill or cancel seen here lets the current statement
        // finish reporting but starts no further one.
        if (outcome == Outcome::AbortBatch || session.killed || sink.cancelled())
            break;
    }
    // Reached after a break as well, so an aborted batch also leaves the session sleeping. The
    // early returns above come before the activity is first set to runnable.
    sessions_.setActivity(session, "sleeping", "AWAITING COMMAND");
}

// Each handler sends its own completion on success and throws on failure, leaving the error
// completion to runBatch. Sending both would end one statement twice.
StatementRunner::Outcome StatementRunner::runStatement(Session& s, const Statement& st, Relay& sink,
                                                       int& pendingKill)
{
    switch (st.kind) {
    case StmtKind::Select: {
        // The context is built anew for each statement, so a SELECT after USE in the same batch is
        // translated against the new database.
        SelectPlan plan = Translator(contextFor(s)).select(*st.select, st.line);
        streamer_.run(s, plan, st, sink);
        return Outcome::Continue;
    }
    case StmtKind::Insert:
        return runChange(s, Translator(contextFor(s)).insert(*st.insert, st.line), st, sink, "INSERT");
    case StmtKind::Update:
        return runChange(s, Translator(contextFor(s)).update(*st.update, st.line), st, sink, "UPDATE");
    case StmtKind::Delete:
        return runChange(s, Translator(contextFor(s)).remove(*st.remove, st.line), st, sink, "DELETE");
    case StmtKind::Set:
        return runSet(s, st, sink);
    case StmtKind::Use:
        return runUse(s, st, sink);
    case StmtKind::Kill:
        return runKill(s, st, sink, pendingKill);
    case StmtKind::BeginTran:
        ++s.tranCount;
        sink.done(false, 0, false);
        return Outcome::Continue;
    case StmtKind::Commit:
    case StmtKind::Rollback:
        // Tested before the count changes, so it can't go below zero.
        if (s.tranCount == 0) {
            bool commit = st.kind == StmtKind::Commit;
            throw sqlError(commit ? 3902 : 3903, 16,
                           std::string("The ") + (commit ? "COMMIT" : "ROLLBACK") +
                               " TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                           st.line, ErrorScope::Statement);
        }
        // COMMIT closes one level and ROLLBACK closes them all: from a count of 3, COMMIT leaves 2
        // and ROLLBACK leaves 0.
        s.tranCount = st.kind == StmtKind::Commit ? s.tranCount - 1 : 0;
        sink.done(false, 0, false);
        return Outcome::Continue;
    case StmtKind::Print:
        return runPrint(s, st, sink);
    case StmtKind::Dbcc:
        return runDbcc(s, st, sink);
    case StmtKind::Exec:
        // No procedure is ever found, so EXEC fails whatever its name. The statement scope lets
        // the rest of the batch run.
        throw sqlError(2812, 16, "Could not find stored procedure '" + st.name + "'.", st.line,
                       ErrorScope::Statement);
    }
    return Outcome::Continue;
}

// Copies the session's values as they are now; later changes to the session don't reach a context
// already built. The catalog and database are passed as pointers and must outlive its use.
TranslationContext StatementRunner::contextFor(const Session& s) const
{
    TranslationContext ctx;
    ctx.catalog = &catalog_;
    ctx.database = catalog_.findDatabase(s.database);
    // A session whose database the catalog can't find falls back to the first one, so the catalog
    // must hold at least one database.
    if (!ctx.database)
        ctx.database = &catalog_.databases().front();
    ctx.spid = s.spid;
    ctx.loginName = s.info.loginName;
    ctx.hostName = s.info.hostName;
    ctx.programName = s.info.programName;
    ctx.tranCount = s.tranCount;
    ctx.rowCount = s.rowCount;
    ctx.lastError = s.lastError;
    ctx.textSize = s.textSize;
    ctx.viewServerState = s.info.viewServerState;
    return ctx;
}

// Runs one translated INSERT, UPDATE or DELETE inside a savepoint, so that it takes effect as a
// whole or not at all. The verb is only passed along for preparing and for reporting a failure.
StatementRunner::Outcome StatementRunner::runChange(Session& s, const std::string& sql, const Statement& st,
                                                    ResultSink& sink, const char* verb)
{
    // The error text is copied here because the savepoint commands that follow run on the same
    // connection and would overwrite SQLite's message.
    std::optional<std::string> failure;
    {
        // Prepared before the savepoint opens, so a statement that fails to prepare throws without
        // leaving a savepoint behind.
        Prepared change = prepareStatement(catalog_, sql, st, verb);
        catalog_.exec("SAVEPOINT zv_statement");
        if (change.step() != SQLITE_DONE)
            failure = sqlite3_errmsg(catalog_.db());
    }
    if (failure) {
        // A statement that fails changes nothing, as on SQL Server.
        catalog_.exec("ROLLBACK TO zv_statement");
        // ROLLBACK TO undoes the changes but keeps the savepoint on SQLite's stack, so it must be
        // released as well. The code below relies on stepFailed not returning, since the savepoint
        // is gone by then.
        catalog_.exec("RELEASE zv_statement");
        stepFailed(*failure, st, verb);
    }
    catalog_.exec("RELEASE zv_statement");
    // SAVEPOINT and RELEASE don't alter SQLite's change count, so this is still the count of the
    // statement just run.
    int64_t n = sqlite3_changes64(catalog_.db());
    s.rowCount = n;
    // NOCOUNT only withholds the count from the completion; the session's row count is set either
    // way.
    sink.done(!s.nocount, n, false);
    return Outcome::Continue;
}

StatementRunner::Outcome StatementRunner::runSet(Session& s, const Statement& st, ResultSink& sink)
{
    // All names are checked before any is applied, so a list with one unknown option changes
    // nothing.
    for (const std::string& o : st.setOptions)
        if (!knownSetOption(o))
            throw sqlError(195, 15, "'" + o + "' is not a recognized SET option.", st.line);
    if (st.setOptions.size() == 1 && st.setOptions[0] == "nocount")
        s.nocount = st.setValue == "on";
    if (st.setOptions.size() == 1 && st.setOptions[0] == "textsize") {
        try {
            // -1 unlimited, 0 the default of 4 KB (SET TEXTSIZE's page).
            long long v = std::stoll(st.setValue);
            // Other negatives also become -1, and large values are capped: 3000000000 becomes
            // 2147483647.
            s.textSize = v < 0 ? -1 : v == 0 ? 4096 : std::min<long long>(v, 2147483647);
        } catch (const std::exception&) {
            // std::stoll throws both for text that isn't a number and for one too large for long
            // long; either ends as a syntax error.
            throw sqlError(102, 15, "Incorrect syntax near '" + st.setValue + "'.", st.line);
        }
    }
    sink.done(false, 0, false);
    return Outcome::Continue;
}

StatementRunner::Outcome StatementRunner::runUse(Session& s, const Statement& st, ResultSink& sink)
{
    // Looked up before anything changes, so a failed USE leaves the session in its old database.
    const DatabaseInfo* db = catalog_.findDatabase(st.name);
    if (!db)
        throw sqlError(911, 16,
                       "Database '" + st.name +
                           "' does not exist. Make sure that the name is entered correctly.",
                       st.line);
    // Saved before the next line overwrites it, because the sink is told both names. The session
    // takes the catalog's spelling of the name, not the one typed.
    std::string old = s.database;
    s.database = db->name;
    sink.databaseChanged(old, db->name);
    Message m;
    m.number = 5701;
    m.severity = 10;
    m.text = "Changed database context to '" + db->name + "'.";
    m.line = st.line;
    sink.message(m);
    // runBatch made the same call before the switch; this one runs with the session already in the
    // new database.
    sessions_.setActivity(s, "runnable", "SET OPTION");
    sink.done(false, 0, false);
    return Outcome::Continue;
}

// The order of the checks decides which error is reported: killing one's own process inside a
// transaction gives 6115, not 6104.
StatementRunner::Outcome StatementRunner::runKill(Session& s, const Statement& st, ResultSink& sink,
                                                  int& pendingKill)
{
    int64_t n = st.killSpid;
    // Always throws, so each check below can rely on the earlier ones having passed.
    auto fail = [&](int number, int severity, const std::string& text) {
        throw sqlError(number, severity, text, st.line, ErrorScope::Statement);
    };
    if (n <= 0 || n > kMaxSpid)
        fail(6101, 16,
             "Process ID " + std::to_string(n) +
                 " is not a valid process ID. Choose a number between 1 and " + std::to_string(kMaxSpid) +
                 ".");
    // Narrowed only after the range check, as the parsed number is 64 bits wide.
    int spid = static_cast<int>(n);
    if (s.tranCount > 0)
        fail(6115, 16, "KILL command cannot be used inside user transactions.");
    if (spid == s.spid)
        fail(6104, 16, "Cannot use KILL to kill your own process.");
    Session* target = sessions_.find(spid);
    // Numbers up to 50 are refused whether or not a session holds them, so KILL 30 gives 6107
    // rather than 6106.
    if (spid <= 50 || (target && target->kind == SessionKind::System))
        fail(6107, 14, "Only user processes can be killed.");
    // A session staged by INSERT into sysprocesses is as killable as a scripted one.
    bool staged = !target && sessions_.hasProcessRow(spid);
    // A live session stays in the table with its killed flag set, so a second KILL while it is
    // still there ends here.
    if ((!target && !staged) || (target && target->killed))
        fail(6106, 16, "Process ID " + std::to_string(spid) + " is not an active process ID.");
    if (st.statusOnly)
        fail(6120, 16,
             "Status report cannot be obtained. Rollback operation for Process ID " + std::to_string(spid) +
                 " is not in progress.");
    // A live session is only marked and its rows dropped; its number goes back to the caller
    // through pendingKill, and its own batch loop stops on the flag. Scripted and staged sessions
    // are removed at once. The target pointer must not be used after that removal.
    if (target && target->kind == SessionKind::Live) {
        target->killed = true;
        sessions_.dropRows(spid);
        pendingKill = spid;
    } else {
        sessions_.remove(spid);
        if (workload_)
            workload_->forget(spid);
    }
    sink.done(false, 0, false);
    return Outcome::Continue;
}

// Evaluates the expression as a one-row query in SQLite, so PRINT follows the same expression
// rules as other translated SQL.
StatementRunner::Outcome StatementRunner::runPrint(Session& s, const Statement& st, ResultSink& sink)
{
    SelectPlan plan = Translator(contextFor(s)).constant(*st.printExpr, st.line);
    Prepared value = prepareStatement(catalog_, plan.sql, st, "PRINT");
    if (value.step() != SQLITE_ROW)
        stepFailed(sqlite3_errmsg(catalog_.db()), st, "PRINT");
    // SQLite owns this text and it lasts only as long as the statement's current row, so it is
    // copied into the message while value is alive. A null result prints as an empty message.
    const unsigned char* t = sqlite3_column_text(value.get(), 0);
    Message m;
    m.number = 0;
    m.severity = 0;
    m.text = t ? reinterpret_cast<const char*>(t) : "";
    m.line = st.line;
    sink.message(m);
    sink.done(false, 0, false);
    return Outcome::Continue;
}

// DBCC INPUTBUFFER(spid) [WITH NO_INFOMSGS], with SQL Server's numbers and texts (sys.messages):
// 2571 without VIEW SERVER STATE for another's session, 7955 for a spid no session holds, 7958 for a
// server task, 2526 for a DBCC the stand-in lacks, and 2528 as its closing information.
StatementRunner::Outcome StatementRunner::runDbcc(Session& s, const Statement& st, ResultSink& sink)
{
    auto fail = [&](int number, int severity, const std::string& text) {
        throw sqlError(number, severity, text, st.line, ErrorScope::Statement);
    };
    if (st.name != "inputbuffer")
        fail(2526, 16,
             "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options.");
    // For the session's own buffer the number is its own spid, which also passes the permission
    // check below.
    const int64_t n = st.ownSession ? s.spid : st.killSpid;
    // Comes before the lookup, so a login without the permission gets 2571 even for a number no
    // session holds.
    if (n != s.spid && !s.info.viewServerState)
        fail(2571, 14, "User '" + s.info.loginName + "' does not have permission to run DBCC inputbuffer.");
    // The range is tested before the cast to int. A number outside it yields no target and ends as
    // 7955.
    Session* target = n > 0 && n <= kMaxSpid ? sessions_.find(static_cast<int>(n)) : nullptr;
    // A session staged by INSERT into sysprocesses has sent nothing.
    const bool staged = !target && n > 0 && n <= kMaxSpid && sessions_.hasProcessRow(static_cast<int>(n));
    if ((!target && !staged) || (target && target->killed))
        fail(7955, 16, "Invalid SPID " + std::to_string(n) + " specified.");
    if (target && target->kind == SessionKind::System)
        fail(7958, 16, "The specified SPID does not process input/output data streams.");
    // A staged session has no event to show, so it reports a default InputEvent as its row.
    const InputEvent event = target ? target->lastEvent : InputEvent{};
    sink.columns({Column{"EventType", SqlType::NVarChar, 30, true},
                  Column{"Parameters", SqlType::SmallInt, 0, true},
                  Column{"EventInfo", SqlType::NVarChar, 4000, true}});
    // The text is cut to 4000 to fit the width declared for EventInfo above.
    sink.row(
        {Value{event.type}, Value{static_cast<int64_t>(event.parameters)}, Value{cutText(event.info, 4000)}});
    s.rowCount = 1;
    // NO_INFOMSGS drops only this closing message; the row and the completion are sent regardless.
    if (!st.noInfoMessages) {
        Message m;
        m.number = 2528;
        m.severity = 10;
        m.text =
            "DBCC execution completed. If DBCC printed error messages, contact your system administrator.";
        m.line = st.line;
        sink.message(m);
    }
    sink.done(!s.nocount, 1, false);
    return Outcome::Continue;
}

} // namespace standin
