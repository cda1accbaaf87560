// Sessions in sysprocesses, USE and @@spid, and KILL as SQL Server answers it.

#include "ClientProcess.h"
#include "EngineSink.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Drives an in-process engine through logins, batches and closings, and compares what it tells of
// its sessions with SQL Server's rows and messages. A test builds its own engine, gets spids from
// openSession() with a login made here, and sends batches under a spid through run() or scalar();
// the returned sink holds the result sets, messages and database changes to check. Batches sent as
// spid 0 look at the server from outside the opened sessions. The order of logins matters, because
// a new session takes the lowest free spid from 51 up.
standin::SessionInfo login(const std::string& host, const std::string& db = "master")
{
    return standin::SessionInfo{0, host, "Zorvil", "sa", db, 4242};
}

// Fixed-width columns come back filled with blanks, so expected texts are filled to the column's
// width: pad("sa", 128) is "sa" and 126 blanks. A string longer than n would be cut, so n must be
// the full width.
std::string pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

TEST(Sessions, LiveSessionsGetSpidsFrom51AndARowFilledFromTheLogin)
{
    standin::Engine engine("empty", 0);
    // The database is named in lower case on purpose of the lookup: the dbid below must still come
    // out as 7.
    int a = engine.openSession(login("WS-1", "tolvi"));
    int b = engine.openSession(login("WS-2"));
    EXPECT_EQ(a, 51);
    EXPECT_EQ(b, 52);
    EngineSink sink =
        run(engine, 0,
            "select hostname, program_name, loginame, net_library, status, cmd, dbid, hostprocess "
            "from master.dbo.sysprocesses where spid = 51");
    // Stops the test here if the row is not there, since the lines below index into it.
    ASSERT_EQ(sink.results.at(0).rows.size(), 1u);
    // This refers into the sink, so it must not be used once the sink is assigned again below.
    const auto& row = sink.results[0].rows[0];
    EXPECT_EQ(text(row[0]), pad("WS-1", 128));
    EXPECT_EQ(text(row[1]), pad("Zorvil", 128));
    EXPECT_EQ(text(row[2]), pad("sa", 128));
    EXPECT_EQ(text(row[3]), pad("TCP/IP", 12));
    EXPECT_EQ(text(row[4]), pad("sleeping", 30));
    EXPECT_EQ(text(row[5]), pad("AWAITING COMMAND", 16));
    EXPECT_EQ(text(row[6]), "7"); // the database named at login
    // The login's number 4242 comes back as text, filled to ten characters.
    EXPECT_EQ(text(row[7]), pad("4242", 10));

    // While its batch runs, a session shows itself at work.
    sink = run(engine, a, "select status, cmd from master.dbo.sysprocesses where spid = @@spid");
    ASSERT_EQ(sink.results.at(0).rows.size(), 1u);
    EXPECT_EQ(text(sink.results[0].rows[0][0]), pad("runnable", 30));
    // cmd names the statement being run, where the idle session above showed AWAITING COMMAND.
    EXPECT_EQ(text(sink.results[0].rows[0][1]), pad("SELECT", 16));

    // Spid 52 stays open, so closing 51 leaves a gap below it; the next login must fill that gap
    // and not take 53.
    engine.closeSession(a);
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.sysprocesses where spid = 51")), "0");
    EXPECT_EQ(engine.openSession(login("WS-3")), 51); // freed spids are reused, lowest first
}

TEST(Sessions, UseChangesTheSessionsDatabaseAndSaysSo)
{
    standin::Engine engine("empty", 0);
    int spid = engine.openSession(login("WS-1"));
    EXPECT_EQ(text(scalar(engine, spid, "select @@spid")), std::to_string(spid));
    // The name is sent bracketed and in lower case; the answers below must carry the database's
    // own spelling, Tolvi.
    EngineSink sink = run(engine, spid, "USE [tolvi]");
    ASSERT_EQ(sink.databaseChanges.size(), 1u);
    // The pair holds the old database first, then the new one.
    EXPECT_EQ(sink.databaseChanges[0], (std::pair<std::string, std::string>("master", "Tolvi")));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].number, 5701);
    EXPECT_EQ(sink.messages[0].text, "Changed database context to 'Tolvi'.");
    // 5701 is information, so a client that stops on errors must not stop on a USE.
    EXPECT_FALSE(sink.messages[0].isError());
    EXPECT_EQ(text(scalar(engine, spid, "select db_name()")), "Tolvi");
    // Asked as spid 0, so it shows that the change reaches the row other sessions see, and not
    // just the session's own db_name().
    EXPECT_EQ(text(scalar(engine, 0,
                          "select dbid from master.dbo.sysprocesses where spid = " + std::to_string(spid))),
              "7");
    // Two-part names now resolve in Tolvi.
    EXPECT_EQ(text(scalar(engine, spid, "select count(*) from dbo.sysobjects")),
              text(scalar(engine, 0, "select count(*) from Tolvi.dbo.sysobjects")));
    // Gives the comparison above its worth: if master held as many objects as Tolvi, equal counts
    // would not tell which database the name resolved in.
    EXPECT_NE(text(scalar(engine, spid, "select count(*) from dbo.sysobjects")),
              text(scalar(engine, 0, "select count(*) from master.dbo.sysobjects")));
}

// One refused KILL and the single message it must bring.
struct KillCase
{
    const char* statement;
    int number;
    int severity;
    const char* text;
};

TEST(Sessions, KillAnswersAsSqlServer)
{
    standin::Engine engine("empty", 0);
    int self = engine.openSession(login("WS-1"));
    // The numbers separate the checks: 0, -5 and 40000 fall outside 1 to 32767 and get 6101, while
    // 999 lies inside the range but belongs to no session and gets 6106. Spid 3 is a system
    // process. A parameter or a string in place of the number is a syntax error.
    const KillCase cases[] = {
        {"KILL 0", 6101, 16, "Process ID 0 is not a valid process ID. Choose a number between 1 and 32767."},
        {"KILL -5", 6101, 16,
         "Process ID -5 is not a valid process ID. Choose a number between 1 and 32767."},
        {"KILL 40000", 6101, 16,
         "Process ID 40000 is not a valid process ID. Choose a number between 1 and 32767."},
        {"KILL 51", 6104, 16, "Cannot use KILL to kill your own process."},
        {"KILL 3", 6107, 14, "Only user processes can be killed."},
        {"KILL 999", 6106, 16, "Process ID 999 is not an active process ID."},
        {"KILL @P1", 102, 15, "Incorrect syntax near '@P1'."},
        {"KILL 'x'", 102, 15, "Incorrect syntax near 'x'."},
    };
    // The table writes the session's own spid as 51, so the KILL 51 case means nothing unless the
    // login got that number.
    ASSERT_EQ(self, 51);
    for (const KillCase& c : cases) {
        EngineSink sink = run(engine, self, c.statement);
        // The statement is added to the failure text because the cases share these lines.
        ASSERT_EQ(sink.messages.size(), 1u) << c.statement;
        EXPECT_EQ(sink.messages[0].number, c.number) << c.statement;
        EXPECT_EQ(sink.messages[0].severity, c.severity) << c.statement;
        EXPECT_EQ(sink.messages[0].text, c.text) << c.statement;
    }
}

TEST(Sessions, KillOfALiveSessionGoesToTheHandlerAndTakesItsRowAndLocks)
{
    standin::Engine engine("empty", 0);
    std::vector<int> killed;
    // Records the spids handed over, so the check below can tell one call with the right spid from
    // none or several.
    engine.setKillHandler([&](int spid) { killed.push_back(spid); });
    int self = engine.openSession(login("WS-1"));
    int victim = engine.openSession(login("WS-2"));
    // The lock row is put in by hand under the victim's spid, so that the KILL has something to
    // take away.
    run(engine, 0,
        "insert into master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_type, req_mode, req_spid) values (7, "
        "1, 5, 3, " +
            std::to_string(victim) + ")");
    EngineSink sink = run(engine, self, "KILL " + std::to_string(victim));
    EXPECT_TRUE(sink.messages.empty()); // success: no rows, no message
    EXPECT_TRUE(sink.results.empty());
    EXPECT_EQ(killed, std::vector<int>{victim});
    const std::string where = " where spid = " + std::to_string(victim);
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.sysprocesses" + where)), "0");
    EXPECT_EQ(text(scalar(engine, 0,
                          "select count(*) from master.dbo.syslockinfo where req_spid = " +
                              std::to_string(victim))),
              "0");
    // The row is already gone, so a second KILL finds no active process, although the spid itself
    // has not been given back yet.
    EXPECT_EQ(run(engine, self, "KILL " + std::to_string(victim)).messages.at(0).number, 6106);
    // Its spid stays taken until the connection has closed.
    int next = engine.openSession(login("WS-3"));
    // With 51 and 52 handed out, this login must get a spid other than 52; reusing it would give
    // the newcomer the number of a connection still to be closed.
    EXPECT_NE(next, victim);
    engine.closeSession(victim);
    EXPECT_EQ(engine.openSession(login("WS-4")), victim);
}

TEST(Sessions, KillOfAScriptedSessionRemovesItWithItsLocks)
{
    standin::Engine engine("empty", 0);
    bool handlerCalled = false;
    // Set just to show that it is not called: the session below is a row inserted by SQL, with no
    // connection behind it to close.
    engine.setKillHandler([&](int) { handlerCalled = true; });
    // The process and its lock share spid 200, which is what ties them together when the KILL
    // removes both.
    run(engine, 0,
        "insert into master.dbo.sysprocesses (spid, hostname, dbid) values (200, 'BATCH', 7); "
        "insert into master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_type, req_mode, req_spid) values (7, "
        "1, 5, 5, 200)");
    int self = engine.openSession(login("WS-1"));
    EngineSink sink = run(engine, self, "kill 200");
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_FALSE(handlerCalled);
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.sysprocesses where spid = 200")), "0");
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo where req_spid = 200")),
              "0");
}

// DBCC INPUTBUFFER as SQL Server answers it. The numbers, severities and texts are SQL Server's
// sys.messages, as Microsoft lists them:
//   2571 (14) "User '%.*ls' does not have permission to run DBCC %.*ls."
//        https://learn.microsoft.com/sql/relational-databases/errors-events/database-engine-events-and-errors-2000-to-2999
//        (for INPUTBUFFER the command is named "inputbuffer", as dbatools' tests of it record)
//   7955 (16) "Invalid SPID %d specified."
//   7958 (16) "The specified SPID does not process input/output data streams."
//        https://learn.microsoft.com/sql/relational-databases/errors-events/database-engine-events-and-errors-7000-to-7999
// The result set and the permission rule (VIEW SERVER STATE or sysadmin, else only one's own session):
//   https://learn.microsoft.com/sql/t-sql/database-console-commands/dbcc-inputbuffer-transact-sql
TEST(Sessions, InputBufferAnswersAsSqlServer)
{
    const std::string path = standintest::scratchPath("zorvil-inputbuffer.scenario");
    {
        // The inner scope closes the stream, so the text is on disk before the engine reads it.
        std::ofstream out(path);
        // The doubled backslash puts a backslash and an n into the file; the engine must turn them
        // into a line break, as the expected row shows. Session 61 has no batch and so answers "No
        // Event".
        out << "session 60 host=KASSA-01 program=\"Tolvi POS\" login=kassa "
               "batch=\"UPDATE Stock SET Quantity = Quantity - 1\\nWHERE ProductID = 1042\"\n"
               "session 61 host=CRM-01 program=\"Tolvi CRM\" login=musteri\n";
    }
    standin::Engine engine(path, 0);
    // The engine has read the scenario by now, so the file can go before the cases run.
    std::remove(path.c_str());
    const int admin = engine.openSession(login("WS-1"));
    standin::SessionInfo clerkLogin = login("WS-2");
    clerkLogin.loginName = "clerk";
    // Without this right the clerk may see the input of its own session but not that of others.
    clerkLogin.viewServerState = false;
    const int clerk = engine.openSession(clerkLogin);
    // The last input is what noteEvent() was told. Batches sent through run() do not replace it,
    // so both of the clerk's questions about itself get this text back.
    engine.noteEvent(clerk, standin::InputEvent{"Language Event", 0, "DBCC INPUTBUFFER(@@spid)"});
    const int rpc = engine.openSession(login("WS-3"));
    engine.noteEvent(rpc, standin::InputEvent{"RPC Event", 2, "sp_executesql"});
    const std::string ownSpid = std::to_string(clerk);

    struct Case
    {
        int spid;
        std::string batch;
        std::vector<std::string> row; // EventType, Parameters, EventInfo; empty: refused
        int number;                   // the error, or 2528 when the closing information comes
        std::string text;
    };
    // The clerk's question about 999 gets 2571 and not 7955: permission is checked before the
    // spid, so a refused user does not learn whether a session exists. The two questions about
    // spid 60 differ in NO_INFOMSGS, which silences the closing 2528.
    const std::vector<Case> cases = {
        {admin,
         "DBCC INPUTBUFFER(60) WITH NO_INFOMSGS",
         {"Language Event", "0", "UPDATE Stock SET Quantity = Quantity - 1\nWHERE ProductID = 1042"},
         0,
         ""},
        {admin,
         "dbcc inputbuffer (60)",
         {"Language Event", "0", "UPDATE Stock SET Quantity = Quantity - 1\nWHERE ProductID = 1042"},
         2528,
         "DBCC execution completed. If DBCC printed error messages, contact your system administrator."},
        {admin, "DBCC INPUTBUFFER(61) WITH NO_INFOMSGS", {"No Event", "0", ""}, 0, ""},
        {admin,
         "DBCC INPUTBUFFER(" + std::to_string(rpc) + ") WITH NO_INFOMSGS",
         {"RPC Event", "2", "sp_executesql"},
         0,
         ""},
        {clerk,
         "DBCC INPUTBUFFER(@@spid) WITH NO_INFOMSGS",
         {"Language Event", "0", "DBCC INPUTBUFFER(@@spid)"},
         0,
         ""},
        {clerk,
         "DBCC INPUTBUFFER(" + ownSpid + ") WITH NO_INFOMSGS",
         {"Language Event", "0", "DBCC INPUTBUFFER(@@spid)"},
         0,
         ""},
        {clerk,
         "DBCC INPUTBUFFER(60) WITH NO_INFOMSGS",
         {},
         2571,
         "User 'clerk' does not have permission to run DBCC inputbuffer."},
        {clerk,
         "DBCC INPUTBUFFER(999) WITH NO_INFOMSGS",
         {},
         2571,
         "User 'clerk' does not have permission to run DBCC inputbuffer."},
        {admin, "DBCC INPUTBUFFER(999) WITH NO_INFOMSGS", {}, 7955, "Invalid SPID 999 specified."},
        {admin, "DBCC INPUTBUFFER(0) WITH NO_INFOMSGS", {}, 7955, "Invalid SPID 0 specified."},
        {admin,
         "DBCC INPUTBUFFER(3) WITH NO_INFOMSGS",
         {},
         7958,
         "The specified SPID does not process input/output data streams."},
        {admin,
         "DBCC CHECKIDENT(7)",
         {},
         2526,
         "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch + " as " + std::to_string(c.spid));
        EngineSink sink = run(engine, c.spid, c.batch);
        // A refusal must bring no result set at all, not an empty one.
        if (c.row.empty()) {
            EXPECT_TRUE(sink.results.empty());
        } else {
            ASSERT_EQ(sink.results.size(), 1u);
            const Result& r = sink.results[0];
            ASSERT_EQ(r.columns.size(), 3u);
            // Name and type are compared as one text, so that a wrong width shows up as well.
            EXPECT_EQ(r.columns[0].name + " " + typeText(r.columns[0]), "EventType nvarchar(30)");
            EXPECT_EQ(r.columns[1].name + " " + typeText(r.columns[1]), "Parameters smallint");
            EXPECT_EQ(r.columns[2].name + " " + typeText(r.columns[2]), "EventInfo nvarchar(4000)");
            ASSERT_EQ(r.rows.size(), 1u);
            EXPECT_EQ((std::vector<std::string>{text(r.rows[0][0]), text(r.rows[0][1]), text(r.rows[0][2])}),
                      c.row);
        }
        if (c.number == 0) {
            EXPECT_TRUE(sink.messages.empty());
        } else {
            ASSERT_EQ(sink.messages.size(), 1u);
            EXPECT_EQ(sink.messages[0].number, c.number);
            EXPECT_EQ(sink.messages[0].text, c.text);
            // A message that comes beside a row is the closing information; one that comes without
            // a row is an error.
            EXPECT_EQ(sink.messages[0].isError(), c.row.empty());
        }
    }
}

// A session's spid goes to the next login once it has ended, and what sysprocesses and DBCC
// INPUTBUFFER tell of it is the newcomer's: the check before a KILL sees a stranger.
TEST(Sessions, AnEndedSessionsSpidGoesToTheNextLoginWithNothingOfTheOld)
{
    standin::Engine engine("empty", 0);
    const int old = engine.openSession(login("MUHASEBE-1"));
    // Gives the old session an input that would show below if the spid kept it after closing.
    engine.noteEvent(old, standin::InputEvent{"Language Event", 0, "UPDATE Invoices SET Paid = 1"});
    const int other = engine.openSession(login("WS-9"));
    engine.closeSession(old);
    standin::SessionInfo stranger{0, "KASSA-02", "Tolvi POS", "kassa", "Tolvi", 77};
    // Scripted sessions draw on the same spids as logins, so the one just freed, the lowest, is
    // taken here.
    EXPECT_EQ(engine.openScriptedSession(stranger), old);

    const std::string check =
        "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = " +
        std::to_string(old);
    EngineSink sink = run(engine, other, check);
    ASSERT_EQ(sink.results.size(), 1u);
    const Result& r = sink.results[0];
    ASSERT_EQ(r.columns.size(), 3u);
    for (const standin::Column& c : r.columns)
        EXPECT_EQ(typeText(c), "nchar(128)") << c.name;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(text(r.rows[0][0]), pad("KASSA-02", 128));
    EXPECT_EQ(text(r.rows[0][1]), pad("Tolvi POS", 128));
    EXPECT_EQ(text(r.rows[0][2]), pad("kassa", 128));
    // scalar() gives the first column, EventType; "Language Event" here would be the old session's
    // input.
    EXPECT_EQ(text(scalar(engine, other, "DBCC INPUTBUFFER(" + std::to_string(old) + ") WITH NO_INFOMSGS")),
              "No Event");

    // The asking session is now closed itself, so the next question goes out as spid 0.
    engine.closeSession(other);
    sink = run(engine, 0, "SELECT hostname FROM master..sysprocesses WHERE spid = " + std::to_string(other));
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_TRUE(sink.results[0].rows.empty()); // a session gone answers no row
}

} // namespace
