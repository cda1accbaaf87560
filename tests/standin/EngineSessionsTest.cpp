// Sessions in sysprocesses, USE and @@spid, and KILL as SQL Server answers it.

#include "EngineSink.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

standin::SessionInfo login(const std::string& host, const std::string& db = "master")
{
    return standin::SessionInfo{0, host, "Zorvil", "sa", db, 4242};
}

std::string pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

TEST(Sessions, LiveSessionsGetSpidsFrom51AndARowFilledFromTheLogin)
{
    standin::Engine engine("empty", 0);
    int a = engine.openSession(login("WS-1", "tolvi"));
    int b = engine.openSession(login("WS-2"));
    EXPECT_EQ(a, 51);
    EXPECT_EQ(b, 52);
    EngineSink sink =
        run(engine, 0,
            "select hostname, program_name, loginame, net_library, status, cmd, dbid, hostprocess "
            "from master.dbo.sysprocesses where spid = 51");
    ASSERT_EQ(sink.results.at(0).rows.size(), 1u);
    const auto& row = sink.results[0].rows[0];
    EXPECT_EQ(text(row[0]), pad("WS-1", 128));
    EXPECT_EQ(text(row[1]), pad("Zorvil", 128));
    EXPECT_EQ(text(row[2]), pad("sa", 128));
    EXPECT_EQ(text(row[3]), pad("TCP/IP", 12));
    EXPECT_EQ(text(row[4]), pad("sleeping", 30));
    EXPECT_EQ(text(row[5]), pad("AWAITING COMMAND", 16));
    EXPECT_EQ(text(row[6]), "7"); // the database named at login
    EXPECT_EQ(text(row[7]), pad("4242", 10));

    // While its batch runs, a session shows itself at work.
    sink = run(engine, a, "select status, cmd from master.dbo.sysprocesses where spid = @@spid");
    ASSERT_EQ(sink.results.at(0).rows.size(), 1u);
    EXPECT_EQ(text(sink.results[0].rows[0][0]), pad("runnable", 30));
    EXPECT_EQ(text(sink.results[0].rows[0][1]), pad("SELECT", 16));

    engine.closeSession(a);
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.sysprocesses where spid = 51")), "0");
    EXPECT_EQ(engine.openSession(login("WS-3")), 51); // freed spids are reused, lowest first
}

TEST(Sessions, UseChangesTheSessionsDatabaseAndSaysSo)
{
    standin::Engine engine("empty", 0);
    int spid = engine.openSession(login("WS-1"));
    EXPECT_EQ(text(scalar(engine, spid, "select @@spid")), std::to_string(spid));
    EngineSink sink = run(engine, spid, "USE [tolvi]");
    ASSERT_EQ(sink.databaseChanges.size(), 1u);
    EXPECT_EQ(sink.databaseChanges[0], (std::pair<std::string, std::string>("master", "Tolvi")));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].number, 5701);
    EXPECT_EQ(sink.messages[0].text, "Changed database context to 'Tolvi'.");
    EXPECT_FALSE(sink.messages[0].isError());
    EXPECT_EQ(text(scalar(engine, spid, "select db_name()")), "Tolvi");
    EXPECT_EQ(text(scalar(engine, 0,
                          "select dbid from master.dbo.sysprocesses where spid = " + std::to_string(spid))),
              "7");
    // Two-part names now resolve in Tolvi.
    EXPECT_EQ(text(scalar(engine, spid, "select count(*) from dbo.sysobjects")),
              text(scalar(engine, 0, "select count(*) from Tolvi.dbo.sysobjects")));
    EXPECT_NE(text(scalar(engine, spid, "select count(*) from dbo.sysobjects")),
              text(scalar(engine, 0, "select count(*) from master.dbo.sysobjects")));
}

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
    ASSERT_EQ(self, 51);
    for (const KillCase& c : cases) {
        EngineSink sink = run(engine, self, c.statement);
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
    engine.setKillHandler([&](int spid) { killed.push_back(spid); });
    int self = engine.openSession(login("WS-1"));
    int victim = engine.openSession(login("WS-2"));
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
    EXPECT_EQ(run(engine, self, "KILL " + std::to_string(victim)).messages.at(0).number, 6106);
    // Its spid stays taken until the connection has closed.
    int next = engine.openSession(login("WS-3"));
    EXPECT_NE(next, victim);
    engine.closeSession(victim);
    EXPECT_EQ(engine.openSession(login("WS-4")), victim);
}

TEST(Sessions, KillOfAScriptedSessionRemovesItWithItsLocks)
{
    standin::Engine engine("empty", 0);
    bool handlerCalled = false;
    engine.setKillHandler([&](int) { handlerCalled = true; });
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

} // namespace
