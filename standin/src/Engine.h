#pragma once
// The stand-in's SQL side: a SQL Server-shaped catalog held in SQLite and the T-SQL that runs on it.
// The TDS side (Server) owns the sockets and sessions and talks to the engine only through this header.

#include "LockSpread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin {

/// SQL Server column types as they go out on the wire.
enum class SqlType
{
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Bit,
    Float,
    Char,     // fixed, single-byte (length in bytes)
    VarChar,  // variable, single-byte
    NChar,    // fixed, UCS-2 (length in characters)
    NVarChar, // variable, UCS-2
    Binary,
    VarBinary,
    DateTime,
    UniqueIdentifier,
};

struct Column
{
    std::string name;
    SqlType type = SqlType::Int;
    int length = 0; // characters for text, bytes for binary; 0 for fixed-size types
    bool nullable = false;
};

/// A value: NULL, an integer, a float, a UTF-8 text, bytes, or a datetime as (days since 1900-01-01, 1/300 s
/// ticks).
struct DateTimeValue
{
    int32_t days = 0;
    uint32_t ticks = 0;
};
using Value = std::variant<std::monostate, int64_t, double, std::string, std::vector<uint8_t>, DateTimeValue>;

/// An informational or error message, as SQL Server would send it in an INFO or ERROR token.
struct Message
{
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 0; // 0..10 info, 11+ error
    std::string text;
    int32_t line = 1;
    bool isError() const { return severity > 10; }
};

/// What the engine writes while a batch runs, never while it holds its lock: a result is read in
/// chunks (a few hundred rows, about 1 MB), each handed over with the lock released, so large results
/// stream without being held in memory and a client that reads slowly holds up only its own session.
/// The calls come one at a time, in order, on the thread that called execute or, while the engine
/// reads the next chunk of a long result, on a thread of the engine's; only cancelled() may come from
/// the calling thread meanwhile.
///
/// Text values are never longer than their column. A Char/NChar value may be shorter than its width:
/// the TDS side pads it with blanks, as SQL Server sends fixed-width text.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<Column>& cols) = 0;
    /// One row, values in column order. Returns false when the client asked to stop (attention).
    virtual bool row(const std::vector<Value>& values) = 0;
    /// End of one statement. hasCount: rowCount is valid (SELECT, INSERT, ...).
    virtual void done(bool hasCount, int64_t rowCount, bool error) = 0;
    virtual void message(const Message& msg) = 0;
    /// A session's current database changed (USE): the TDS side sends ENVCHANGE.
    virtual void databaseChanged(const std::string& oldDb, const std::string& newDb) = 0;
    /// True once the client asked to cancel (attention). The engine asks while it holds its lock and
    /// while SQLite works on a statement (every few thousand steps), so the answer must be cheap, must
    /// not block, and must be safe beside a call of the others on another thread. A cancelled SELECT stops quietly: its done comes without an error and without a
    /// message, and the rest of the batch is skipped.
    virtual bool cancelled() const = 0;
};

/// What the engine knows of one live TDS connection.
struct SessionInfo
{
    int spid = 0;
    std::string hostName;
    std::string programName;
    std::string loginName;
    std::string database; // current database
    int hostProcess = 0;
    /// The login holds VIEW SERVER STATE: DBCC INPUTBUFFER reads other sessions too, and the dynamic
    /// management views and functions answer.
    bool viewServerState = true;
    std::string ntDomain{}; // a Windows login's domain and account name, empty for a SQL login
    std::string ntUserName{};
    /// TEXTSIZE when the session starts, in bytes; -1 unlimited (see SET TEXTSIZE).
    int64_t textSize = -1;
};

/// The last request a session sent, as DBCC INPUTBUFFER reports it.
struct InputEvent
{
    std::string type = "No Event"; // "Language Event", "RPC Event" or "No Event"
    int parameters = 0;            // an RPC's parameter count; 0 for a batch
    std::string info;              // the batch's text, or the RPC's procedure name
};

/// A login that a scenario declares beside the server's own.
struct ScenarioLogin
{
    std::string name;
    std::string password;
    bool viewServerState = true;
};

class Engine
{
public:
    /// scenario: "demo", "empty" or a path to a scenario file. locks > 0 stages that many generated
    /// locks on database 7 on top of the scenario, spread as `spread` says.
    Engine(const std::string& scenario, int64_t locks, const LockSpread& spread = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// True when a database of that name exists (case ignored).
    bool databaseExists(const std::string& name) const;
    /// The name of a database as the catalog spells it ("tolvi" -> "Tolvi").
    std::string canonicalDatabaseName(const std::string& name) const;

    /// A new live session: gets the lowest free spid from 51 up (freed spids are reused, as SQL Server
    /// does) and a row in sysprocesses.
    int openSession(const SessionInfo& info);
    /// The connection ended: its sysprocesses row and its locks go.
    void closeSession(int spid);
    /// A session that logs in without a TDS connection, as a scenario's do: it gets the lowest free
    /// spid, as the next login would, or `spid` when that is given and free (throws
    /// std::runtime_error when it is taken), and a sysprocesses row without locks.
    int openScriptedSession(const SessionInfo& info, int spid = 0);
    /// The session's last request, as it arrives and before it runs (a DBCC INPUTBUFFER of one's own
    /// session reads itself). Nothing for a session that has gone.
    void noteEvent(int spid, InputEvent event);
    /// The VIEW SERVER STATE grant of a login that the scenario declared, when the name (case
    /// ignored) and password match one; nullopt otherwise.
    std::optional<bool> scenarioLogin(const std::string& name, const std::string& password) const;
    /// The login the scenario declared under that name (case ignored), whatever its password.
    std::optional<ScenarioLogin> findScenarioLogin(const std::string& name) const;
    /// True when the scenario declared logins of its own.
    bool hasScenarioLogins() const;
    /// Applies the scenario file's next stage (see Scenario.h); false when none is left. Throws
    /// std::runtime_error naming the file and line of a directive that fails.
    bool nextStage();

    /// Runs one T-SQL batch for a session. Never throws for a bad statement: errors go to sink.message
    /// with SQL Server's number and text, followed by done(..., error=true). Every statement ends with
    /// one done (an empty batch gets one too). spid 0 runs as the server itself (in master, outside any
    /// session: Server::exec and staging). Statements of all sessions run one at a time under the
    /// engine's lock, but a long result lets go of it between chunks while the sink takes them: other
    /// sessions' statements, logins, KILLs and the workload run in between, and what they change may
    /// or may not show in the rest of that result. A cancelled sink stops a SELECT promptly, even one
    /// that finds no rows for a long time; INSERT, UPDATE and DELETE run to their end.
    void execute(int spid, std::string_view batch, ResultSink& sink);

    /// Called by KILL for a live session's spid, after its row and locks are gone and outside the
    /// engine's lock; the TDS side closes that connection (and then calls closeSession).
    void setKillHandler(std::function<void(int spid)> handler);

    /// Advances the demo workload by one step (sessions take and release locks). Called by the server
    /// on a timer; does nothing for scenarios without a workload.
    void tick();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
