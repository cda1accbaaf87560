/*
 * Keeps a map of sessions by spid in step with the rows of db1.sysprocesses: opening or adding a
 * session writes both, and ending one removes both along with its locks. Free spids are worked out
 * from the two together, since a row may be staged without a session. A killed session is the
 * exception: its map entry holds the spid until close, which then leaves the rows alone.
 */
#include "SessionTable.h"

#include "Prepared.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace standin {

SessionTable::SessionTable(Catalog& catalog) : catalog_(catalog)
{
    server_.spid = 0;
    server_.kind = SessionKind::System;
    server_.info.loginName = "sa";
}

// Collects the spids in use from both sources, sorts them and walks up from 51 to the first gap.
// With 51, 51, 52 and 54 taken, the second 51 is passed over as lower than the candidate, 52 moves
// it to 53, and 54 ends the walk.
int SessionTable::freeSpid() const
{
    std::vector<int> taken;
    for (auto it = sessions_.lower_bound(51); it != sessions_.end(); ++it)
        taken.push_back(it->first);
    Prepared staged(catalog_.db(), "SELECT spid FROM db1.sysprocesses WHERE spid >= 51");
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

int SessionTable::open(const SessionInfo& info, SessionKind kind, int spid)
{
    // Checked before anything is written, so a refusal leaves the map and the catalog as they
    // were. 0 asks for the lowest free spid; 1 to 50 are refused because they belong to server
    // tasks.
    if (spid != 0 && (spid < 51 || spid > kMaxSpid || exists(spid)))
        throw std::runtime_error("session id " + std::to_string(spid) + " is not free");
    Session s;
    s.spid = spid != 0 ? spid : freeSpid();
    s.kind = kind;
    s.info = info;
    s.info.spid = s.spid;
    s.textSize = info.textSize;
    // No name means master, and an unknown one falls back to the catalog's first database. The
    // session records the database found, not the one asked for.
    const DatabaseInfo* db = catalog_.findDatabase(info.database.empty() ? "master" : info.database);
    if (!db)
        db = &catalog_.databases().front();
    s.database = db->name;
    s.info.database = db->name;
    ProcessRow row;
    row.spid = s.spid;
    row.kpid = 1000 + s.spid;
    row.dbid = db->dbid;
    row.hostName = info.hostName;
    row.programName = info.programName;
    row.loginName = info.loginName;
    row.ntDomain = info.ntDomain;
    row.ntUserName = info.ntUserName;
    row.hostProcess = info.hostProcess ? std::to_string(info.hostProcess) : "";
    row.netLibrary = "TCP/IP";
    row.netAddress = "000000000000";
    row.status = "sleeping";
    row.cmd = "AWAITING COMMAND";
    sessions_[s.spid] = s;
    catalog_.insertProcess(row);
    return s.spid;
}

void SessionTable::close(int spid)
{
    auto it = sessions_.find(spid);
    // Scripted and system sessions have no connection to lose, so they stay.
    if (it == sessions_.end() || it->second.kind != SessionKind::Live)
        return;
    // Read before the erase, which invalidates the iterator.
    const bool killed = it->second.killed;
    sessions_.erase(it);
    if (!killed)
        dropRows(spid);
}

void SessionTable::addScripted(const ProcessRow& row, bool system)
{
    Session s;
    s.spid = row.spid;
    s.kind = system ? SessionKind::System : SessionKind::Scripted;
    s.info.spid = row.spid;
    s.info.hostName = row.hostName;
    s.info.programName = row.programName;
    s.info.loginName = row.loginName;
    const DatabaseInfo* db = catalog_.findDatabase(row.dbid);
    s.database = db ? db->name : "master";
    sessions_[row.spid] = s;
    catalog_.insertProcess(row);
}

void SessionTable::remove(int spid)
{
    sessions_.erase(spid);
    dropRows(spid);
}

bool SessionTable::hasProcessRow(int spid) const
{
    Prepared row(catalog_.db(), "SELECT 1 FROM db1.sysprocesses WHERE spid = ?1");
    row.integer(1, spid);
    return row.next();
}

Session* SessionTable::find(int spid)
{
    if (spid == 0)
        return &server_;
    // Map entries do not move, so the pointer holds until this session is erased.
    auto it = sessions_.find(spid);
    return it == sessions_.end() ? nullptr : &it->second;
}

void SessionTable::dropRows(int spid)
{
    catalog_.deleteProcess(spid);
    catalog_.deleteLocksOf(spid);
    catalog_.exec("UPDATE db1.sysprocesses SET blocked = 0 WHERE blocked = " + std::to_string(spid));
}

void SessionTable::setActivity(const Session& s, const char* status, const char* cmd, bool batchStarts)
{
    if (s.kind != SessionKind::Live || s.killed)
        return;
    // last_batch is when the last batch began, not when its last statement ran or ended: a session
    // that went quiet after a batch shows how long ago that was.
    Prepared p(catalog_.db(), "UPDATE db1.sysprocesses SET status = ?1, cmd = ?2, "
                              "last_batch = coalesce(?3, last_batch), open_tran = ?4, dbid = ?5 WHERE spid = ?6");
    const DatabaseInfo* db = catalog_.findDatabase(s.database);
    p.text(1, fixedText(status, 30));
    p.text(2, fixedText(cmd, 16));
    // A null third parameter makes the coalesce keep the last_batch already stored.
    if (batchStarts)
        p.text(3, catalog_.now());
    else
        p.null(3);
    p.integer(4, s.tranCount);
    p.integer(5, db ? db->dbid : 1);
    p.integer(6, s.spid);
    p.run();
}

} // namespace standin
