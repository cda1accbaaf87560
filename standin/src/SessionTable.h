#pragma once
// The engine's sessions: TDS connections, scripted sessions and server tasks, each with its row in
// sysprocesses (rows staged there by INSERT count as sessions too). The caller holds the engine's lock.

#include "Catalog.h"
#include "Session.h"

#include <map>

namespace standin {

class SessionTable
{
public:
    explicit SessionTable(Catalog& catalog);

    /// The lowest spid from 51 up that neither a session nor a staged sysprocesses row holds: a spid
    /// is free again once its session has ended, as on SQL Server.
    int freeSpid() const;
    /// A new session with its sysprocesses row: a TDS connection's, or a scripted one that logs in as a
    /// connection would. It gets the lowest free spid, or `spid` when that is given and free (throws
    /// std::runtime_error when it is taken).
    int open(const SessionInfo& info, SessionKind kind = SessionKind::Live, int spid = 0);
    /// A live session's connection ended: its session goes, and its row and locks unless KILL took them.
    void close(int spid);
    void addScripted(const ProcessRow& row, bool system);
    /// A session of any kind goes, with its row and locks.
    void remove(int spid);
    bool exists(int spid) const { return sessions_.count(spid) > 0 || hasProcessRow(spid); }
    bool hasProcessRow(int spid) const;
    /// The session of that spid; 0 is the server itself. Null when there is none.
    Session* find(int spid);
    Session& server() { return server_; }

    /// A session's sysprocesses row and locks go; those blocked by it are blocked no more.
    void dropRows(int spid);
    /// What a live session's sysprocesses row says it is doing: its status, command and open
    /// transactions, and with batchStarts, that its last batch began now.
    void setActivity(const Session& s, const char* status, const char* cmd, bool batchStarts = false);

private:
    Catalog& catalog_;
    std::map<int, Session> sessions_;
    Session server_; // spid 0: the server itself (Server::exec, scenario files)
};

} // namespace standin
