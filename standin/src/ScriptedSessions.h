#pragma once
// What scenarios, the demo workload and the lock generator need from the engine: sessions that are not
// TDS connections but appear in sysprocesses beside them, and KILL can end.

#include "Catalog.h"
#include "ExtendedEvents.h"

#include <string>

namespace standin {

class ScriptedSessions
{
public:
    virtual ~ScriptedSessions() = default;
    /// The lowest spid from 51 up that no session holds.
    virtual int freeSpid() const = 0;
    /// Registers a session and inserts its sysprocesses row. system: a server task (KILL answers 6107).
    virtual void addScripted(const ProcessRow& row, bool system) = 0;
    /// The session's row and locks go.
    virtual void removeScripted(int spid) = 0;
    virtual bool sessionExists(int spid) const = 0;
    /// The session's last batch, as DBCC INPUTBUFFER shows it (a Language Event).
    virtual void setLastBatch(int spid, const std::string& text) = 0;
    /// A login the server accepts beside its own (see Scenario.h).
    virtual void addLogin(const ScenarioLogin& login) = 0;
    /// Runs T-SQL as the server itself; throws std::runtime_error with SQL Server's text on an error.
    virtual void runSql(const std::string& tsql) = 0;
    /// The server's Extended Events sessions, where deadlocks are recorded.
    virtual ExtendedEvents& events() = 0;
};

} // namespace standin
