/*
 * Writes a fixed set of sessions, objects and locks into a running server and holds, as text, the
 * columns and rows the lock statement must then return. A test calls stageLocks first, runs the
 * statement through its client and compares the answer with kLockColumns and expectedLockRows. The
 * expected rows are written out by hand and not derived from the INSERT statements, so a change to
 * one side needs the same change on the other. Their fields are matched by position, which makes
 * the order of kLockColumns binding for lockRow as well.
 */
#include "LockFixture.h"

#include "standin/Server.h"

#include <stdexcept>

namespace standintest {

// Meant to run once on a newly started server, because the session and object numbers are fixed
// and a second call would insert them all again.
void stageLocks(standin::Server& server)
{
    // Locks refer to sessions by req_spid and to objects by rsc_objid, so these numbers must agree
    // across the statements. The last two locks must not be listed. The one in database 5 uses
    // object number 1001 on purpose: a join on the object number alone would show it as a lock on
    // Orders.
    const char* const statements[] = {
        "INSERT INTO master.dbo.sysprocesses (spid, status, hostname, program_name, cmd, nt_username, "
        "net_library, "
        "loginame, blocked, waittime, lastwaittype, memusage, dbid) VALUES (200, 'sleeping', 'WS-ALPHA', "
        "'Tolvi Desk', 'AWAITING COMMAND', 'alice', 'TCP/IP', 'alice', 0, 0, 'MISCELLANEOUS', 12, 7)",
        "INSERT INTO master.dbo.sysprocesses (spid, status, hostname, program_name, cmd, nt_username, "
        "net_library, "
        "loginame, blocked, waittime, lastwaittype, memusage, dbid) VALUES (201, 'suspended', 'WS-BETA', "
        "'Tolvi Batch', 'UPDATE', 'bob', 'TCP/IP', 'bob', 200, 1500, 'LCK_M_X', 30, 7)",
        "INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Orders', 1001, 'U')",
        "INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Customers', 1002, 'U')",
        // rsc_type: 2 DB, 5 TAB, 6 PAG, 7 KEY; req_mode is the spt_values 'L' number minus one.
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('', 7, 0, 1001, 5, 8, 1, 1, 200, 1)",
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('1:153', 7, 1, 1001, 6, 5, 3, 1, 201, 1)",
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('(8194443284a0)', 7, 1, 1002, 7, 3, 1, 2, 200, 3)",
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('(ab12cd34ef56)', 7, 1, 1002, 7, 15, 1, 1, 201, 1)",
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('', 7, 0, 0, 2, 3, 1, 1, 200, 3)",
        "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
        "req_status, "
        "req_refcnt, req_spid, req_ownertype) VALUES ('', 5, 0, 1001, 5, 8, 1, 1, 201, 1)",
    };
    for (const char* sql : statements)
        server.exec(sql);
}

// The name ends at the first blank and the type follows it. lockColumn cuts there, while the
// python-tds test compares the whole strings. Adding or moving a column means changing lockRow at
// the same position.
const std::vector<std::string> kLockColumns = {
    "spid smallint",          "dbid smallint",           "ObjId int",
    "IndId smallint",         "Type nvarchar(4)",        "Resource nvarchar(16)",
    "Mode nvarchar(8)",       "Status nvarchar(5)",      "DataBases nvarchar(128)",
    "ProsesStatus nchar(30)", "HostName nchar(128)",     "nt_username nchar(128)",
    "net_library nchar(12)",  "waittime bigint",         "lastwaittype nchar(32)",
    "memusage int",           "program_name nchar(128)", "LoginName nvarchar(128)",
    "Blocked char(5)",        "cmd nchar(16)",           "LockReqMode tinyint",
    "LockRefCount smallint",  "req_ownertype smallint",  "name nvarchar(128)",
};

namespace {

// Fills up with blanks to the width, so pad("200", 5) gives "200" and two blanks. A longer text
// would be cut to the width. Lengths are counted in bytes, which equals characters for the plain
// ASCII values used here.
std::string pad(const std::string& s, size_t width)
{
    std::string out = s;
    out.resize(width, ' ');
    return out;
}

std::vector<std::string> lockRow(const std::string& spid, const std::string& objId, const std::string& indId,
                                 const std::string& type, const std::string& resource,
                                 const std::string& mode, const std::string& status, const std::string& mine,
                                 const std::string& reqMode, const std::string& refCount,
                                 const std::string& ownerType, const std::string& object)
{
    // Picks which of the two staged sessions fills the session columns. Any text other than
    // "alpha" selects the second one, spid 201, so a misspelling is not noticed here.
    const bool alpha = mine == "alpha";
    // Only the nchar and char columns are padded. The same login therefore appears twice in
    // different forms: padded to 128 as nt_username and bare as LoginName, which is nvarchar.
    return {spid,
            "7",
            objId,
            indId,
            type,
            pad(resource, 16),
            mode,
            status,
            "Tolvi",
            pad(alpha ? "sleeping" : "suspended", 30),
            pad(alpha ? "WS-ALPHA" : "WS-BETA", 128),
            pad(alpha ? "alice" : "bob", 128),
            pad("TCP/IP", 12),
            alpha ? "0" : "1500",
            pad(alpha ? "MISCELLANEOUS" : "LCK_M_X", 32),
            alpha ? "12" : "30",
            pad(alpha ? "Tolvi Desk" : "Tolvi Batch", 128),
            alpha ? "alice" : "bob",
            pad(alpha ? "0" : "200", 5),
            pad(alpha ? "AWAITING COMMAND" : "UPDATE", 16),
            reqMode,
            refCount,
            ownerType,
            object};
}

} // namespace

// Six locks are staged and four are expected. Customers sorts before Orders, and within each
// object WS-ALPHA before WS-BETA, so the spids run 200, 201, 200, 201. A req_status of 1 reads
// GRANT and 3 reads WAIT; the modes 3, 5 and 8 read S, X and IX.
std::vector<std::vector<std::string>> expectedLockRows()
{
    // ORDER BY o.name, p.HostName.
    return {
        lockRow("200", "1002", "1", "KEY", "(8194443284a0)", "S", "GRANT", "alpha", "3", "2", "3",
                "Customers"),
        lockRow("201", "1002", "1", "KEY", "(ab12cd34ef56)", "RangeIn-", "GRANT", "beta", "15", "1", "1",
                "Customers"),
        lockRow("200", "1001", "0", "TAB", "", "IX", "GRANT", "alpha", "8", "1", "1", "Orders"),
        lockRow("201", "1001", "1", "PAG", "1:153", "X", "WAIT", "beta", "5", "1", "1", "Orders"),
    };
}

int lockColumn(const std::string& name)
{
    // Compares the part before the blank, with letter case, so "Blocked" finds "Blocked char(5)"
    // at index 18.
    for (size_t i = 0; i < kLockColumns.size(); ++i)
        if (kLockColumns[i].substr(0, kLockColumns[i].find(' ')) == name)
            return static_cast<int>(i);
    // An unknown name throws, so a misspelled column stops the test instead of yielding an index
    // that reads some other field.
    throw std::invalid_argument("no lock column " + name);
}

} // namespace standintest
