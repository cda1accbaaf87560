#pragma once
// Scenarios seed the catalog. Every scenario starts from the base: master (1), tempdb (2), model (3),
// msdb (4), the user databases Warehouse (5), Accounting (6), Tolvi (7) and Archive (8) with their tables
// in sysobjects (Tolvi's are a shop's: Customers, Orders, OrderLines, Products, Invoices, Stock, Payments,
// Suppliers, Shipments, PriceLists), and the server's own background sessions (spids 1..12). "empty" is
// the base alone; "demo" adds the moving workload (Workload.h); any other name is a scenario file.
//
// A scenario file holds one directive per line. Blank lines and lines starting with '#' are skipped.
// Words are separated by blanks or tabs; a word with blanks is written in double quotes. key=value
// words are optional and may come in any order.
//
//   database NAME DBID
//       a user database (with its own sysobjects)
//   object DATABASE NAME ID [XTYPE]
//       a row in that database's sysobjects; XTYPE defaults to U (user table)
//   session SPID [host=..] [program=..] [login=..] [ntuser=..] [ntdomain=..] [db=NAME] [status=..]
//           [cmd=..] [blocked=SPID] [waittime=MS] [lastwaittype=..] [waitresource=..] [memusage=N]
//           [cpu=N] [io=N] [opentran=N] [idle=SECONDS] [hostprocess=..] [netlib=..] [batch=T-SQL]
//       a scripted session (defaults: status sleeping, cmd AWAITING COMMAND, db Tolvi, netlib TCP/IP);
//       batch is its last batch as DBCC INPUTBUFFER shows it ("\n" a line break; without it, No Event);
//       opentran its open transactions; idle how long before now (on the server's clock) its last batch
//       began, and it logged in then (without it, both are now)
//   clock SECONDS
//       the server's clock (GETDATE(), the times in sysprocesses) runs that far ahead of the machine's,
//       behind it when negative; sessions declared before it keep the times they were given
//   login NAME PASSWORD [viewserverstate=yes|no]
//       a login the server accepts beside its own (--login); viewserverstate=no: DBCC INPUTBUFFER
//       reads only its own session, and the dynamic management views and functions refuse it (300,
//       then 297). A scenario with logins is served on loopback only. A NAME written DOMAIN\user is
//       a Windows login: it logs in by NTLMv2 with PASSWORD, or by Kerberos with a ticket for the
//       account user@DOMAIN, never with PASSWORD sent as a SQL login's.
//   lock SPID DATABASE OBJECT MODE TYPE [status=GRANT|CNVT|WAIT|n] [resource=..] [indid=N]
//        [owner=transaction|cursor|session|exsession|1..4] [refcnt=N] [ecid=N]
//       a lock of that session. OBJECT is a name from the database's sysobjects, a number (an object id
//       that need not exist), or "-" for the database itself (object id 0). MODE is a lock mode as
//       spt_values names it (S, U, X, IS, IU, IX, SIX, Sch-S, Sch-M, RangeS-S, ...) or req_mode as a
//       number; TYPE a resource type (DB, TAB, PAG, KEY, RID, EXT, APP, ...) or rsc_type as a number.
//   sql T-SQL...
//       the rest of the line runs as the server itself (INSERT, UPDATE, DELETE on the catalog)
//   end SPID
//       the session ends: its sysprocesses row and its locks go, and its spid is free again
//   event NAME [target=both|ring_buffer|event_file] <<WORD
//   ...
//   WORD
//       an event recorded by the system_health session, named NAME (the event file's object_name, e.g.
//       xml_deadlock_report); its text is the lines up to the one that is WORD alone, kept exactly as
//       written, '#' lines and all, and need not be XML. By default it goes to both targets: the ring
//       buffer (sys.dm_xe_session_targets' target_data, after the events of the scenario so far) and
//       the event file (a row of sys.fn_xe_file_target_read_file). Every scenario starts with a few
//       everyday events of other kinds in both.
//   system_health [eventfile=yes|none|url] [ringbuffer=yes|no] [events=keep|clear]
//       eventfile=none: no event file, as SQL Server 2008 (reading system_health*.xel fails with 25718);
//       url: event files only from https URLs, as Azure SQL Database (40538); ringbuffer=no: no ring
//       buffer target (the DMV's statement finds no row); events=clear: the events so far are dropped.
//       What the line does not name stays as it was; a later stage may give the file or ring back.
//   stage
//       what follows waits for the next stage: Server::nextStage() (a test between two Refreshes) or
//       SIGUSR1 to zorvil-standin applies it, so that locks come, go and sessions end as a test wants
//
// An error names the file and line and stops the stand-in from starting.

#include "Catalog.h"
#include "ScriptedSessions.h"

#include <string>
#include <utility>
#include <vector>

namespace standin {

struct ShopTable
{
    const char* name;
    int id;
};

/// Tolvi's tables and their object ids.
const std::vector<ShopTable>& tolviTables();

/// Databases, their tables and the background sessions that every scenario has.
void loadBaseScenario(Catalog& catalog, ScriptedSessions& sessions);

/// The directives of one stage of a scenario file, each with its file and line.
struct ScenarioStage
{
    std::vector<std::pair<std::string, std::string>> lines; // (file:line, directive)
};

/// Applies a scenario file's first stage on top of the base and returns its later stages. Throws
/// std::runtime_error naming the file and line.
std::vector<ScenarioStage> loadScenarioFile(const std::string& path, Catalog& catalog,
                                            ScriptedSessions& sessions);
/// Applies one later stage; throws as loadScenarioFile does.
void applyScenarioStage(const ScenarioStage& stage, Catalog& catalog, ScriptedSessions& sessions);

/// req_mode of a lock mode name (spt_values type L, number - 1), or -1.
int lockModeCode(const std::string& name);
/// spt_values type L name of a req_mode.
std::string lockModeName(int mode);

} // namespace standin
