#include "Engine.h"

#include "Catalog.h"
#include "FirstErrorSink.h"
#include "LockGenerator.h"
#include "Parser.h"
#include "Prepared.h"
#include "Relay.h"
#include "Scenario.h"
#include "ScriptedSessions.h"
#include "SqlError.h"
#include "SqlFunctions.h"
#include "Translator.h"
#include "Workload.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <sqlite3.h>
#include <stdexcept>

namespace standin {

namespace {

enum class SessionKind
{
    Live,     // a TDS connection
    Scripted, // from a scenario, the workload or the generator
    System,   // a server task (spids 1..50)
};

struct Session
{
    int spid = 0;
    SessionKind kind = SessionKind::Live;
    SessionInfo info;
    std::string database = "master";
    bool killed = false; // KILLed; the spid stays taken until the connection has closed
    bool nocount = false;
    int tranCount = 0;
    int64_t rowCount = 0;
    int lastError = 0;
    int64_t textSize = 2147483647;
};

enum class Outcome
{
    Continue,
    AbortBatch,
};

constexpr int kMaxSpid = 32767;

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
    }
    return "SELECT";
}

// SET options SQL Server knows; they are accepted and, except NOCOUNT and TEXTSIZE, change nothing here.
bool knownSetOption(const std::string& o)
{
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

// SQLite virtual machine steps between two looks at whether the client asked to stop.
constexpr int kProgressSteps = 4000;

} // namespace

struct Engine::Impl : ScriptedSessions
{
    mutable std::mutex mutex;
    // Threads waiting for the mutex: a long result lets them have it between two of its chunks.
    mutable std::atomic<int> contenders{0};

    std::unique_lock<std::mutex> lockEngine() const
    {
        ++contenders;
        std::unique_lock lock(mutex);
        --contenders;
        return lock;
    }
    Catalog catalog;
    std::map<int, Session> sessions;
    Session systemSession; // spid 0: the server itself (Server::exec, scenario files)
    std::function<void(int)> killHandler;
    std::unique_ptr<Workload> workload;
    // The sink of the statement being stepped, for SQLite's progress handler; set under the lock.
    const ResultSink* watched = nullptr;

    Impl()
    {
        systemSession.spid = 0;
        systemSession.kind = SessionKind::System;
        systemSession.info.loginName = "sa";
    }

    // ---- ScriptedSessions ----
    // Rows staged into sysprocesses by INSERT count as sessions too.
    int freeSpid() const override
    {
        std::vector<int> taken;
        for (auto it = sessions.lower_bound(51); it != sessions.end(); ++it)
            taken.push_back(it->first);
        Prepared staged(catalog.db(), "SELECT spid FROM db1.sysprocesses WHERE spid >= 51");
        while (staged.next())
            taken.push_back(sqlite3_column_int(staged.get(), 0));
        std::sort(taken.begin(), taken.end());
        int spid = 51;
        for (int t : taken)
            if (t == spid)
                ++spid;
            else if (t > spid)
                break;
        if (spid > kMaxSpid)
            throw std::runtime_error("no free session id");
        return spid;
    }

    bool hasProcessRow(int spid) const
    {
        Prepared row(catalog.db(), "SELECT 1 FROM db1.sysprocesses WHERE spid = ?1");
        row.integer(1, spid);
        return row.next();
    }

    void addScripted(const ProcessRow& row, bool system) override
    {
        Session s;
        s.spid = row.spid;
        s.kind = system ? SessionKind::System : SessionKind::Scripted;
        s.info.spid = row.spid;
        s.info.hostName = row.hostName;
        s.info.programName = row.programName;
        s.info.loginName = row.loginName;
        const DatabaseInfo* db = catalog.findDatabase(row.dbid);
        s.database = db ? db->name : "master";
        sessions[row.spid] = s;
        catalog.insertProcess(row);
    }

    void removeScripted(int spid) override
    {
        sessions.erase(spid);
        dropSessionRows(spid);
    }

    bool sessionExists(int spid) const override { return sessions.count(spid) > 0 || hasProcessRow(spid); }

    void runSql(const std::string& tsql) override
    {
        FirstErrorSink sink;
        int pendingKill = 0;
        Relay relay(sink, nullptr);
        runBatch(systemSession, tsql, relay, pendingKill);
        relay.deliver();
        sink.raise();
    }

    // ---- sessions ----
    void dropSessionRows(int spid)
    {
        catalog.deleteProcess(spid);
        catalog.deleteLocksOf(spid);
        catalog.exec("UPDATE db1.sysprocesses SET blocked = 0 WHERE blocked = " + std::to_string(spid));
    }

    Session* find(int spid)
    {
        if (spid == 0)
            return &systemSession;
        auto it = sessions.find(spid);
        return it == sessions.end() ? nullptr : &it->second;
    }

    void setActivity(const Session& s, const char* status, const char* cmd)
    {
        if (s.kind != SessionKind::Live || s.killed)
            return;
        Prepared p(catalog.db(), "UPDATE db1.sysprocesses SET status = ?1, cmd = ?2, last_batch = ?3, "
                                 "open_tran = ?4, dbid = ?5 WHERE spid = ?6");
        const DatabaseInfo* db = catalog.findDatabase(s.database);
        p.text(1, fixedText(status, 30));
        p.text(2, fixedText(cmd, 16));
        p.text(3, nowText());
        p.integer(4, s.tranCount);
        p.integer(5, db ? db->dbid : 1);
        p.integer(6, s.spid);
        p.run();
    }

    TranslationContext contextFor(const Session& s) const
    {
        TranslationContext ctx;
        ctx.catalog = &catalog;
        ctx.database = catalog.findDatabase(s.database);
        if (!ctx.database)
            ctx.database = &catalog.databases().front();
        ctx.spid = s.spid;
        ctx.loginName = s.info.loginName;
        ctx.hostName = s.info.hostName;
        ctx.programName = s.info.programName;
        ctx.tranCount = s.tranCount;
        ctx.rowCount = s.rowCount;
        ctx.lastError = s.lastError;
        ctx.textSize = s.textSize;
        return ctx;
    }

    // ---- batches ----
    // Runs a batch; the caller holds the mutex, which a long result releases between chunks (see Relay).
    // A KILL of a live session is left in pendingKill for the caller to hand to the kill handler once
    // the mutex is released.
    void runBatch(Session& session, std::string_view text, Relay& sink, int& pendingKill)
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
            sink.done(false, 0, false);
            return;
        }
        for (const Statement& st : statements) {
            setActivity(session, "runnable", commandOf(st));
            Outcome outcome = Outcome::Continue;
            try {
                session.lastError = 0;
                outcome = runStatement(session, st, sink, pendingKill);
            } catch (const SqlError& e) {
                session.lastError = e.message.number;
                Message m = e.message;
                sink.message(m);
                sink.done(false, 0, true);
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
            if (outcome == Outcome::AbortBatch || session.killed || sink.cancelled())
                break;
        }
        setActivity(session, "sleeping", "AWAITING COMMAND");
    }

    Outcome runStatement(Session& s, const Statement& st, Relay& sink, int& pendingKill)
    {
        switch (st.kind) {
        case StmtKind::Select: {
            SelectPlan plan = Translator(contextFor(s)).select(*st.select, st.line);
            return runQuery(s, plan, st, sink);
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
            if (s.tranCount == 0) {
                bool commit = st.kind == StmtKind::Commit;
                throw sqlError(commit ? 3902 : 3903, 16,
                               std::string("The ") + (commit ? "COMMIT" : "ROLLBACK") +
                                   " TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                               st.line, ErrorScope::Statement);
            }
            s.tranCount = st.kind == StmtKind::Commit ? s.tranCount - 1 : 0;
            sink.done(false, 0, false);
            return Outcome::Continue;
        case StmtKind::Print:
            return runPrint(s, st, sink);
        case StmtKind::Exec:
            throw sqlError(2812, 16, "Could not find stored procedure '" + st.name + "'.", st.line,
                           ErrorScope::Statement);
        }
        return Outcome::Continue;
    }

    // Turns a failed SQLite step into SQL Server's message for that failure.
    [[noreturn]] static void stepFailed(const std::string& text, const Statement& st, const char* verb)
    {
        if (std::optional<Message> m = decodeSqlServerError(text)) {
            m->line = st.line;
            throw SqlError{*m, ErrorScope::Statement};
        }
        const std::string notNull = "NOT NULL constraint failed: ";
        if (text.rfind(notNull, 0) == 0) {
            std::string what = text.substr(notNull.size());
            std::string column = what.substr(what.find('.') + 1);
            std::string table = st.insert   ? st.insert->table.written()
                                : st.update ? st.update->table.written()
                                            : what;
            throw sqlError(515, 16,
                           "Cannot insert the value NULL into column '" + column + "', table '" + table +
                               "'; column does not allow nulls. " + verb + " fails.",
                           st.line, ErrorScope::Statement);
        }
        throw sqlError(50000, 16, "The stand-in could not run the statement: " + text, st.line,
                       ErrorScope::Statement);
    }

    [[noreturn]] void stepFailed(const Statement& st, const char* verb) const
    {
        stepFailed(std::string(sqlite3_errmsg(catalog.db())), st, verb);
    }

    // A statement's SQLite form, prepared; what SQLite refuses fails as a step would.
    Prepared prepare(const std::string& sql, const Statement& st, const char* verb) const
    {
        try {
            return Prepared(catalog.db(), sql);
        } catch (const PrepareError& e) {
            stepFailed(e.sqliteMessage(), st, verb);
        }
    }

    // Steps a statement; a read-only one stops with SQLITE_INTERRUPT once the client asks to cancel.
    // (A write is never interrupted: SQLite answers that by rolling back every open transaction,
    // pending reads of other sessions included.)
    int step(sqlite3_stmt* stmt, const ResultSink& sink)
    {
        watched = sqlite3_stmt_readonly(stmt) ? &sink : nullptr;
        int rc = sqlite3_step(stmt);
        watched = nullptr;
        return rc;
    }

    static int onProgress(void* self)
    {
        const ResultSink* sink = static_cast<Impl*>(self)->watched;
        return sink && sink->cancelled() ? 1 : 0;
    }

    // Reads the result in chunks and hands each to the client with the lock released (Relay): other
    // sessions run between two chunks, and changes they make meanwhile may or may not show in the rest
    // of this result, as SQLite promises for a connection that writes while it reads.
    Outcome runQuery(Session& s, const SelectPlan& plan, const Statement& st, Relay& sink)
    {
        Prepared query = prepare(plan.sql, st, "SELECT");
        sqlite3_stmt* stmt = query.get();
        sink.columns(plan.columns);
        // The client gets the columns before a statement that takes long to find its first row.
        sink.release();
        int64_t count = 0;
        const size_t width = plan.columns.size();
        while (!s.killed && !sink.cancelled()) {
            int rc = step(stmt, sink);
            if (rc == SQLITE_DONE || (rc == SQLITE_INTERRUPT && sink.cancelled()))
                break; // a cancel ends the statement quietly, as SQL Server does on attention
            if (rc != SQLITE_ROW) {
                try {
                    stepFailed(st, "SELECT");
                } catch (SqlError& e) {
                    s.rowCount = count;
                    throw;
                }
            }
            std::vector<Value>& row = sink.nextRow(width);
            size_t bytes = 0;
            for (size_t i = 0; i < width; ++i)
                bytes += readValue(stmt, static_cast<int>(i), plan.columns[i], row[i]);
            sink.countBytes(bytes);
            ++count;
            if (sink.full())
                sink.release();
        }
        s.rowCount = count;
        sink.done(!s.nocount, count, false);
        return Outcome::Continue;
    }

    Outcome runChange(Session& s, const std::string& sql, const Statement& st, ResultSink& sink,
                      const char* verb)
    {
        std::optional<std::string> failure;
        {
            Prepared change = prepare(sql, st, verb);
            catalog.exec("SAVEPOINT zv_statement");
            if (change.step() != SQLITE_DONE)
                failure = sqlite3_errmsg(catalog.db());
        }
        if (failure) {
            // A statement that fails changes nothing, as on SQL Server.
            catalog.exec("ROLLBACK TO zv_statement");
            catalog.exec("RELEASE zv_statement");
            stepFailed(*failure, st, verb);
        }
        catalog.exec("RELEASE zv_statement");
        int64_t n = sqlite3_changes64(catalog.db());
        s.rowCount = n;
        sink.done(!s.nocount, n, false);
        return Outcome::Continue;
    }

    Outcome runSet(Session& s, const Statement& st, ResultSink& sink)
    {
        for (const std::string& o : st.setOptions)
            if (!knownSetOption(o))
                throw sqlError(195, 15, "'" + o + "' is not a recognized SET option.", st.line);
        if (st.setOptions.size() == 1 && st.setOptions[0] == "nocount")
            s.nocount = st.setValue == "on";
        if (st.setOptions.size() == 1 && st.setOptions[0] == "textsize") {
            try {
                long long v = std::stoll(st.setValue);
                s.textSize = v <= 0 ? 4096 : std::min<long long>(v, 2147483647);
            } catch (const std::exception&) {
                throw sqlError(102, 15, "Incorrect syntax near '" + st.setValue + "'.", st.line);
            }
        }
        sink.done(false, 0, false);
        return Outcome::Continue;
    }

    Outcome runUse(Session& s, const Statement& st, ResultSink& sink)
    {
        const DatabaseInfo* db = catalog.findDatabase(st.name);
        if (!db)
            throw sqlError(911, 16,
                           "Database '" + st.name +
                               "' does not exist. Make sure that the name is entered correctly.",
                           st.line);
        std::string old = s.database;
        s.database = db->name;
        sink.databaseChanged(old, db->name);
        Message m;
        m.number = 5701;
        m.severity = 10;
        m.text = "Changed database context to '" + db->name + "'.";
        m.line = st.line;
        sink.message(m);
        setActivity(s, "runnable", "SET OPTION");
        sink.done(false, 0, false);
        return Outcome::Continue;
    }

    Outcome runKill(Session& s, const Statement& st, ResultSink& sink, int& pendingKill)
    {
        int64_t n = st.killSpid;
        auto fail = [&](int number, int severity, const std::string& text) {
            throw sqlError(number, severity, text, st.line, ErrorScope::Statement);
        };
        if (n <= 0 || n > kMaxSpid)
            fail(6101, 16,
                 "Process ID " + std::to_string(n) +
                     " is not a valid process ID. Choose a number between 1 and " + std::to_string(kMaxSpid) +
                     ".");
        int spid = static_cast<int>(n);
        if (s.tranCount > 0)
            fail(6115, 16, "KILL command cannot be used inside user transactions.");
        if (spid == s.spid)
            fail(6104, 16, "Cannot use KILL to kill your own process.");
        Session* target = find(spid);
        if (spid <= 50 || (target && target->kind == SessionKind::System))
            fail(6107, 14, "Only user processes can be killed.");
        // A session staged by INSERT into sysprocesses is as killable as a scripted one.
        bool staged = !target && hasProcessRow(spid);
        if ((!target && !staged) || (target && target->killed))
            fail(6106, 16, "Process ID " + std::to_string(spid) + " is not an active process ID.");
        if (st.statusOnly)
            fail(6120, 16,
                 "Status report cannot be obtained. Rollback operation for Process ID " +
                     std::to_string(spid) + " is not in progress.");
        if (target && target->kind == SessionKind::Live) {
            target->killed = true;
            dropSessionRows(spid);
            pendingKill = spid;
        } else {
            sessions.erase(spid);
            dropSessionRows(spid);
            if (workload)
                workload->forget(spid);
        }
        sink.done(false, 0, false);
        return Outcome::Continue;
    }

    Outcome runPrint(Session& s, const Statement& st, ResultSink& sink)
    {
        SelectPlan plan = Translator(contextFor(s)).constant(*st.printExpr, st.line);
        Prepared value = prepare(plan.sql, st, "PRINT");
        if (value.step() != SQLITE_ROW)
            stepFailed(st, "PRINT");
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

    // Reads a column into v, reusing the text or bytes it already holds; returns the bytes of text or
    // binary read (to size the chunk). Fixed-width text goes out without its padding: the TDS side pads
    // it (Engine.h). Nothing is longer than its column.
    static size_t readValue(sqlite3_stmt* stmt, int i, const Column& c, Value& v)
    {
        int kind = sqlite3_column_type(stmt, i);
        if (kind == SQLITE_NULL) {
            v = std::monostate{};
            return 0;
        }
        switch (c.type) {
        case SqlType::TinyInt:
        case SqlType::SmallInt:
        case SqlType::Int:
        case SqlType::BigInt:
        case SqlType::Bit:
            v = static_cast<int64_t>(sqlite3_column_int64(stmt, i));
            return 0;
        case SqlType::Float:
            v = sqlite3_column_double(stmt, i);
            return 0;
        case SqlType::Char:
        case SqlType::NChar:
        case SqlType::VarChar:
        case SqlType::NVarChar: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
            auto* text = std::get_if<std::string>(&v);
            if (!text)
                text = &v.emplace<std::string>();
            auto width = static_cast<size_t>(c.length);
            // ASCII text, by far the most common, needs no decoding to be cut.
            if (std::all_of(p, p + n, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
                text->assign(p, std::min(n, width));
            } else {
                text->assign(p, n);
                if (textLength(*text) > c.length)
                    *text = cutText(*text, c.length);
            }
            return text->size();
        }
        case SqlType::Binary:
        case SqlType::VarBinary:
        case SqlType::UniqueIdentifier: {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
            auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
            auto* bytes = std::get_if<std::vector<uint8_t>>(&v);
            if (!bytes)
                bytes = &v.emplace<std::vector<uint8_t>>();
            bytes->assign(p, p + n);
            size_t width = c.type == SqlType::UniqueIdentifier ? 16 : static_cast<size_t>(c.length);
            if (c.type != SqlType::VarBinary || bytes->size() > width)
                bytes->resize(width, 0);
            return bytes->size();
        }
        case SqlType::DateTime: {
            const unsigned char* p = sqlite3_column_text(stmt, i);
            DateTimeValue dt;
            if (parseDateTime(reinterpret_cast<const char*>(p), dt))
                v = dt;
            else
                v = std::monostate{};
            return 0;
        }
        }
        v = std::monostate{};
        return 0;
    }
};

Engine::Engine(const std::string& scenario, int64_t locks) : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    sqlite3_progress_handler(d.catalog.db(), kProgressSteps, &Impl::onProgress, &d);
    loadBaseScenario(d.catalog, d);
    if (scenario == "demo") {
        d.workload = std::make_unique<Workload>(d.catalog, d);
        d.workload->start();
    } else if (scenario != "empty") {
        loadScenarioFile(scenario, d.catalog, d);
    }
    // No ANALYZE: with its statistics the planner started from the spt_values copies and walked
    // syslockinfo once per pair of their rows; without, it takes the indexes the joins name.
    if (locks > 0)
        generateLocks(d.catalog, d, locks);
}

Engine::~Engine() = default;

bool Engine::databaseExists(const std::string& name) const
{
    const auto lock = impl_->lockEngine();
    return impl_->catalog.findDatabase(name) != nullptr;
}

std::string Engine::canonicalDatabaseName(const std::string& name) const
{
    const auto lock = impl_->lockEngine();
    const DatabaseInfo* db = impl_->catalog.findDatabase(name);
    return db ? db->name : name;
}

int Engine::openSession(const SessionInfo& info)
{
    const auto lock = impl_->lockEngine();
    Impl& d = *impl_;
    Session s;
    s.spid = d.freeSpid();
    s.kind = SessionKind::Live;
    s.info = info;
    s.info.spid = s.spid;
    const DatabaseInfo* db = d.catalog.findDatabase(info.database.empty() ? "master" : info.database);
    if (!db)
        db = &d.catalog.databases().front();
    s.database = db->name;
    s.info.database = db->name;
    ProcessRow row;
    row.spid = s.spid;
    row.kpid = 1000 + s.spid;
    row.dbid = db->dbid;
    row.hostName = info.hostName;
    row.programName = info.programName;
    row.loginName = info.loginName;
    row.hostProcess = info.hostProcess ? std::to_string(info.hostProcess) : "";
    row.netLibrary = "TCP/IP";
    row.netAddress = "000000000000";
    row.status = "sleeping";
    row.cmd = "AWAITING COMMAND";
    d.sessions[s.spid] = s;
    d.catalog.insertProcess(row);
    return s.spid;
}

void Engine::closeSession(int spid)
{
    const auto lock = impl_->lockEngine();
    auto it = impl_->sessions.find(spid);
    if (it == impl_->sessions.end() || it->second.kind != SessionKind::Live)
        return;
    bool killed = it->second.killed;
    impl_->sessions.erase(it);
    if (!killed)
        impl_->dropSessionRows(spid);
}

void Engine::execute(int spid, std::string_view batch, ResultSink& sink)
{
    int pendingKill = 0;
    std::function<void(int)> handler;
    auto lock = impl_->lockEngine();
    Relay relay(sink, &lock, &impl_->contenders);
    Session* s = impl_->find(spid);
    if (!s || s->killed) {
        Message m;
        m.number = 6106;
        m.severity = 16;
        m.text = "Process ID " + std::to_string(spid) + " is not an active process ID.";
        relay.message(m);
        relay.done(false, 0, true);
    } else {
        impl_->runBatch(*s, batch, relay, pendingKill);
        handler = impl_->killHandler;
    }
    lock.unlock();
    // The handler closes a connection, whose thread then calls closeSession: never under the mutex.
    if (pendingKill && handler)
        handler(pendingKill);
    relay.deliver();
}

void Engine::setKillHandler(std::function<void(int spid)> handler)
{
    const auto lock = impl_->lockEngine();
    impl_->killHandler = std::move(handler);
}

void Engine::tick()
{
    const auto lock = impl_->lockEngine();
    if (impl_->workload)
        impl_->workload->step();
}

} // namespace standin
