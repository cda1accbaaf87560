// The server's record of deadlocks: system_health's event file and ring buffer read by the two
// statements a reader sends, the events a scenario gives them, a login without VIEW SERVER STATE, a
// server without an event file, TEXTSIZE on (max) values, and the demo's own deadlocks.
//
// Error numbers and texts are SQL Server's, from Microsoft's documentation:
//   300 (14) "%ls permission was denied on object '%.*ls', database '%.*ls'." and
//   297 (16) "The user does not have permission to perform this action.": "Database engine events and
//     errors (0 to 999)", learn.microsoft.com/sql/relational-databases/errors-events/
//     database-engine-events-and-errors-0-to-999; the DMVs and sys.fn_xe_file_target_read_file require
//     VIEW SERVER STATE (their pages' Permissions).
//   25718 (16) "The log file name "%s" is invalid. Verify that the file exists and that the SQL Server
//     service account has access to it.": "Database engine events and errors (23000 to 25999)".
//   40538 (16, state 3) "A valid URL beginning with 'https://' is required as value for any filepath
//     specified.": sys.fn_xe_file_target_read_file's page, Azure SQL Database.
//   SET TEXTSIZE: "-1 indicates unlimited size. A value of 0 resets the size to the default value of
//     4 KB": SET TEXTSIZE's page.

#include "ClientProcess.h"
#include "EngineSink.h"
#include "standin/Catalog.h"
#include "standin/DemoDeadlocks.h"
#include "standin/ExtendedEvents.h"
#include "standin/Prepared.h"

#include <QXmlStreamReader>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace enginetest;

namespace {

const char* const kEventFile =
    "SELECT CAST(event_data AS nvarchar(max)) FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, "
    "NULL, NULL) WHERE object_name = N'xml_deadlock_report'";
const char* const kRingBuffer =
    "SELECT CAST(t.target_data AS nvarchar(max)) FROM sys.dm_xe_session_targets AS t JOIN sys.dm_xe_sessions AS "
    "s ON s.address = t.event_session_address WHERE s.name = N'system_health' AND t.target_name = "
    "N'ring_buffer'";

// A scenario file of the test's own, gone with it.
struct ScenarioFile
{
    std::string path;
    explicit ScenarioFile(const std::string& text, const std::string& name = "zorvil-xe.scenario")
        : path(standintest::scratchPath(name))
    {
        std::ofstream(path) << text;
    }
    ~ScenarioFile() { std::remove(path.c_str()); }
};

std::vector<std::string> column0(const EngineSink& sink)
{
    std::vector<std::string> out;
    if (!sink.results.empty())
        for (const auto& row : sink.results[0].rows)
            out.push_back(text(row[0]));
    return out;
}

// Events in the shapes the field has seen: a report as SQL Server 2012 and later write it, one as SQL
// Server 2008 wrote it (no </victim-list>), one whose index name nobody escaped, a text that is not
// XML, and an event of another kind. The '#' line is part of the event, not a comment.
const char* const kEvents = R"(# comment
event xml_deadlock_report <<END
<event name="xml_deadlock_report" package="sqlserver" timestamp="2026-12-30T08:26:24.698Z"><data name="xml_report"><value><deadlock><victim-list><victimProcess id="p1"/></victim-list></deadlock></value></data></event>
END
event wait_info <<END
<event name="wait_info" package="sqlos" timestamp="2026-12-30T08:27:00.000Z"/>
END
event xml_deadlock_report target=ring_buffer <<END
<event name="xml_deadlock_report" package="sqlserver" timestamp="2026-12-30T08:30:00.000Z"><deadlock><victim-list><victimProcess id="p9"/><process-list/></deadlock></event>
END
event xml_deadlock_report target=event_file <<TEXT
<event name="xml_deadlock_report"><deadlock><resource-list><keylock indexname="<Name of Missing Index, sysname,>"/></resource-list></deadlock></event>
# still the event's
TEXT
event xml_deadlock_report <<END
<event name="xml_deadlock_report" timestamp="2026-12-30T09:00:00.000Z"><deadlock><victim-list>
END
)";

TEST(ExtendedEvents, BothStatementsAnswerTheScenariosEventsAsWritten)
{
    ScenarioFile file(kEvents);
    standin::Engine engine(file.path, 0);

    EngineSink fromFile = run(engine, 0, kEventFile);
    ASSERT_FALSE(fromFile.anyError()) << fromFile.messages.at(0).text;
    ASSERT_EQ(fromFile.results.size(), 1u);
    const standin::Column& c = fromFile.results[0].columns.at(0);
    EXPECT_EQ(c.type, standin::SqlType::NVarChar);
    EXPECT_GT(c.length, 4000); // nvarchar(max)
    EXPECT_EQ(c.name, "");
    const std::vector<std::string> events = column0(fromFile);
    ASSERT_EQ(events.size(), 3u); // deadlocks only, the ring buffer's own not among them, in order
    EXPECT_EQ(events[0].substr(0, 61), "<event name=\"xml_deadlock_report\" package=\"sqlserver\" timesta");
    EXPECT_EQ(events[1], "<event name=\"xml_deadlock_report\"><deadlock><resource-list><keylock "
                         "indexname=\"<Name of Missing Index, sysname,>\"/></resource-list></deadlock></event>\n"
                         "# still the event's");
    EXPECT_EQ(events[2], "<event name=\"xml_deadlock_report\" timestamp=\"2026-12-30T09:00:00.000Z\"><deadlock>"
                         "<victim-list>");

    EngineSink fromRing = run(engine, 0, kRingBuffer);
    ASSERT_FALSE(fromRing.anyError()) << fromRing.messages.at(0).text;
    const std::vector<std::string> ring = column0(fromRing);
    ASSERT_EQ(ring.size(), 1u);
    const std::string& buffer = ring[0];
    EXPECT_EQ(buffer.rfind("<RingBufferTarget truncated=\"0\" ", 0), 0u) << buffer.substr(0, 200);
    EXPECT_NE(buffer.find("eventCount=\"7\""), std::string::npos); // 3 everyday events and 4 of the scenario
    EXPECT_EQ(buffer.substr(buffer.size() - 19), "</RingBufferTarget>");
    // The scenario's events after the everyday ones, in order; the file-only one is not there.
    const size_t first = buffer.find("timestamp=\"2026-12-30T08:26:24.698Z\"");
    const size_t wait = buffer.find("<event name=\"wait_info\"");
    const size_t ringOnly = buffer.find("<victimProcess id=\"p9\"/>");
    const size_t broken = buffer.find("2026-12-30T09:00:00.000Z");
    EXPECT_NE(buffer.find("error_reported"), std::string::npos);
    EXPECT_LT(buffer.find("error_reported"), first);
    EXPECT_LT(first, wait);
    EXPECT_LT(wait, ringOnly);
    EXPECT_LT(ringOnly, broken);
    EXPECT_NE(broken, std::string::npos);
    EXPECT_EQ(buffer.find("Name of Missing Index"), std::string::npos);
}

TEST(ExtendedEvents, TheDmvsAndTheFileReaderAnswerAsSqlServer)
{
    standin::Engine engine("empty", 0);
    // Other sessions and targets beside system_health's.
    EXPECT_EQ(column0(run(engine, 0, "SELECT name FROM sys.dm_xe_sessions ORDER BY name")),
              (std::vector<std::string>{"AlwaysOn_health", "sp_server_diagnostics session", "system_health",
                                        "telemetry_xevents"}));
    EngineSink targets = run(engine, 0,
                             "SELECT t.target_name FROM sys.dm_xe_session_targets t JOIN sys.dm_xe_sessions s ON "
                             "s.address = t.event_session_address WHERE s.name = 'system_health' ORDER BY 1");
    EXPECT_EQ(column0(targets), (std::vector<std::string>{"event_file", "ring_buffer"}));
    // The event file's rows: every event of the file, its name, the file in the LOG folder.
    EngineSink rows = run(engine, 0,
                          "SELECT object_name, file_name, file_offset FROM "
                          "sys.fn_xe_file_target_read_file('/var/opt/mssql/log/system_health_*.xel', NULL, NULL, "
                          "NULL)");
    ASSERT_FALSE(rows.anyError()) << rows.messages.at(0).text;
    ASSERT_EQ(rows.results.at(0).rows.size(), 3u);
    const std::string fileName = text(rows.results[0].rows[0][1]);
    EXPECT_EQ(fileName.rfind("/var/opt/mssql/log/system_health_0_", 0), 0u) << fileName;
    EXPECT_EQ(fileName.substr(fileName.size() - 4), ".xel");
    // Read on after an event: initial_file_name and initial_offset together.
    EngineSink after = run(engine, 0,
                           "SELECT count(*) FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, N'" +
                               fileName + "', 4096)");
    EXPECT_EQ(column0(after), (std::vector<std::string>{"0"}));

    struct Case
    {
        const char* statement;
        int number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM sys.fn_xe_file_target_read_file(N'nothing*.xel', NULL, NULL, NULL)", 25718,
         "The log file name \"nothing*.xel\" is invalid. Verify that the file exists and that the SQL Server "
         "service account has access to it."},
        {"SELECT * FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL)", 313,
         "An insufficient number of arguments were supplied for the procedure or function "
         "fn_xe_file_target_read_file."},
        {"SELECT * FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, NULL, NULL, 1)", 8144,
         "Procedure or function fn_xe_file_target_read_file has too many arguments specified."},
        {"SELECT * FROM sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, N'x.xel', NULL)", 25719,
         "Initial file name and initial offset must be specified as a pair. Please correct the parameters and "
         "retry your query."},
        {"SELECT * FROM sys.fn_xe_file_target_read_file", 216,
         "Parameters were not supplied for the function 'sys.fn_xe_file_target_read_file'."},
        {"SELECT * FROM sys.dm_xe_sessions(1)", 215,
         "Parameters supplied for object 'sys.dm_xe_sessions' which is not a function. If the parameters are "
         "intended as a table hint, a WITH keyword is required."},
        {"SELECT * FROM dm_xe_sessions", 208, "Invalid object name 'dm_xe_sessions'."},
        {"SELECT * FROM dbo.dm_xe_session_targets", 208, "Invalid object name 'dbo.dm_xe_session_targets'."},
        {"DELETE FROM sys.dm_xe_sessions", 259, "Ad hoc updates to system catalogs are not allowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EngineSink sink = run(engine, 0, c.statement);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].number, c.number);
        EXPECT_EQ(sink.messages[0].severity, 16);
        EXPECT_EQ(sink.messages[0].text, c.text);
        EXPECT_TRUE(sink.results.empty());
    }
}

TEST(ExtendedEvents, ALoginWithoutViewServerStateIsRefusedBothAsSqlServerRefusesIt)
{
    standin::Engine engine("empty", 0);
    standin::SessionInfo watcher;
    watcher.loginName = "izleyici";
    watcher.viewServerState = false;
    const int spid = engine.openScriptedSession(watcher);
    for (const char* statement : {kEventFile, kRingBuffer, "SELECT count(*) FROM sys.dm_xe_sessions"}) {
        SCOPED_TRACE(statement);
        EngineSink sink = run(engine, spid, statement);
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0].number, 300);
        EXPECT_EQ(sink.messages[0].severity, 14);
        EXPECT_EQ(sink.messages[0].text, "VIEW SERVER STATE permission was denied on object 'server', database "
                                         "'master'.");
        EXPECT_EQ(sink.messages[1].number, 297);
        EXPECT_EQ(sink.messages[1].severity, 16);
        EXPECT_EQ(sink.messages[1].text, "The user does not have permission to perform this action.");
        EXPECT_TRUE(sink.results.empty());
    }
    // The lock list's views stay open to it.
    EXPECT_FALSE(run(engine, spid, "select count(*) from master.dbo.sysprocesses").anyError());
    // The same login with the grant reads both.
    watcher.viewServerState = true;
    const int granted = engine.openScriptedSession(watcher);
    EXPECT_FALSE(run(engine, granted, kRingBuffer).anyError());
}

TEST(ExtendedEvents, AServerWithoutAnEventFileOrRingBufferAnswersAsTheOnesThatHaveNone)
{
    struct Case
    {
        const char* directive;
        int fileError; // 0: the event file reads
        uint8_t state;
        std::string fileText;
        size_t ringRows;
        const char* ringCount;
    };
    const std::vector<Case> cases = {
        {"system_health eventfile=none", 25718, 1,
         "The log file name \"system_health*.xel\" is invalid. Verify that the file exists and that the SQL "
         "Server service account has access to it.",
         1, "eventCount=\"4\""},
        {"system_health eventfile=url", 40538, 3,
         "A valid URL beginning with 'https://' is required as value for any filepath specified.", 1,
         "eventCount=\"4\""},
        {"system_health ringbuffer=no", 0, 0, "", 0, ""},
        {"system_health events=clear", 0, 0, "", 1, "eventCount=\"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directive);
        ScenarioFile file(std::string(c.directive) +
                          "\nevent xml_deadlock_report <<END\n<event name=\"xml_deadlock_report\"/>\nEND\n");
        standin::Engine engine(file.path, 0);
        EngineSink fromFile = run(engine, 0, kEventFile);
        if (c.fileError) {
            ASSERT_EQ(fromFile.messages.size(), 1u);
            EXPECT_EQ(fromFile.messages[0].number, c.fileError);
            EXPECT_EQ(fromFile.messages[0].state, c.state);
            EXPECT_EQ(fromFile.messages[0].severity, 16);
            EXPECT_EQ(fromFile.messages[0].text, c.fileText);
            EXPECT_TRUE(fromFile.results.empty());
        } else {
            EXPECT_EQ(column0(fromFile), (std::vector<std::string>{"<event name=\"xml_deadlock_report\"/>"}));
        }
        EngineSink fromRing = run(engine, 0, kRingBuffer);
        EXPECT_FALSE(fromRing.anyError());
        const std::vector<std::string> ring = column0(fromRing);
        ASSERT_EQ(ring.size(), c.ringRows);
        if (c.ringRows) {
            EXPECT_NE(ring[0].find("<event name=\"xml_deadlock_report\"/></RingBufferTarget>"), std::string::npos);
            EXPECT_NE(ring[0].find(c.ringCount), std::string::npos) << ring[0].substr(0, 200);
        }
    }
}

// A later stage changes what its line names and leaves the rest.
TEST(ExtendedEvents, ALaterStageTakesAwayTheRingBufferAndLeavesTheEventFileAway)
{
    ScenarioFile file("system_health eventfile=none\nstage\nsystem_health ringbuffer=no\n");
    standin::Engine engine(file.path, 0);
    EXPECT_EQ(column0(run(engine, 0, kRingBuffer)).size(), 1u);
    ASSERT_TRUE(engine.nextStage());
    EXPECT_TRUE(column0(run(engine, 0, kRingBuffer)).empty());
    EngineSink fromFile = run(engine, 0, kEventFile);
    ASSERT_EQ(fromFile.messages.size(), 1u);
    EXPECT_EQ(fromFile.messages[0].number, 25718);
}

TEST(ExtendedEvents, TextSizeCutsMaxValuesAtItsBytesAndNothingElse)
{
    standin::Engine engine("empty", 0);
    standin::SessionInfo client;
    client.textSize = 4096; // a client that is not ODBC starts at the default
    const int spid = engine.openScriptedSession(client);
    const std::string letters = "SELECT REPLICATE(CAST(N'abcdefghij' AS nvarchar(max)), 1000), "
                                "REPLICATE(CAST('abcdefghij' AS varchar(max)), 1000), "
                                "CAST(N'\u00e9t\u00e9\u00e9t\u00e9' AS nvarchar(max)), "
                                "CAST(REPLICATE(N'abcdefghij', 100) AS nvarchar(4000))";
    struct Case
    {
        const char* set; // before the select; empty: as the session starts
        size_t nvarcharChars;
        size_t varcharChars;
        std::string accented;
    };
    const std::vector<Case> cases = {
        {"", 2048, 4096, "\u00e9t\u00e9\u00e9t\u00e9"},
        {"SET TEXTSIZE 10", 5, 10, "\u00e9t\u00e9\u00e9t"},
        {"SET TEXTSIZE 7", 3, 7, "\u00e9t\u00e9"},
        {"SET TEXTSIZE 0", 2048, 4096, "\u00e9t\u00e9\u00e9t\u00e9"},
        {"SET TEXTSIZE 2147483647", 10000, 10000, "\u00e9t\u00e9\u00e9t\u00e9"},
        {"SET TEXTSIZE -1", 10000, 10000, "\u00e9t\u00e9\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        if (*c.set) {
            ASSERT_FALSE(run(engine, spid, c.set).anyError());
        }
        EngineSink sink = run(engine, spid, letters);
        ASSERT_FALSE(sink.anyError()) << sink.messages.at(0).text;
        const auto& row = sink.results.at(0).rows.at(0);
        EXPECT_EQ(text(row[0]).size(), c.nvarcharChars);
        EXPECT_EQ(text(row[1]).size(), c.varcharChars);
        EXPECT_EQ(text(row[2]), c.accented);
        EXPECT_EQ(text(row[3]).size(), 1000u); // not a (max) type: TEXTSIZE leaves it alone
        EXPECT_EQ(sink.results[0].columns[3].length, 4000);
        std::string repeated;
        while (repeated.size() < c.nvarcharChars)
            repeated += "abcdefghij";
        EXPECT_EQ(text(row[0]), repeated.substr(0, c.nvarcharChars));
    }
    EXPECT_EQ(text(scalar(engine, spid, "SELECT @@TEXTSIZE")), "-1");
    // Whatever the session's TEXTSIZE, (max) types stay (max) through the functions that keep a type.
    EngineSink types = run(engine, spid,
                           "SELECT CAST('a' AS varchar(max)) + 'b', LTRIM(CAST(N'x' AS nvarchar(max))), "
                           "CAST(0x01 AS varbinary(max)), CAST(N'a' AS nvarchar(10)) + N'b'");
    ASSERT_FALSE(types.anyError());
    EXPECT_EQ(typeText(types.results.at(0).columns[0]), "varchar(1073741823)");
    EXPECT_EQ(typeText(types.results[0].columns[1]), "nvarchar(1073741823)");
    EXPECT_EQ(typeText(types.results[0].columns[2]), "varbinary(1073741823)");
    EXPECT_EQ(typeText(types.results[0].columns[3]), "nvarchar(11)");
    EngineSink refused = run(engine, spid, "SELECT CAST('a' AS char(max))");
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0].number, 131);
}

TEST(ExtendedEvents, AFaultyEventDirectiveNamesItsLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"event xml_deadlock_report <<END\n<event/>\n", ":1: no line END ends the event"},
        {"stage\nevent xml_deadlock_report target=nowhere <<END\n<event/>\nEND\n",
         ":2: target is both, ring_buffer or event_file"},
        {"event xml_deadlock_report\n", ":1: event needs its text as a block"},
        {"event <<END\nx\nEND\n", ":1: event needs the event's name"},
        {"system_health eventfile=maybe\n", ":1: eventfile is yes, none or url"},
        {"system_health ringbuffer=yes colour=red\n", ":1: unknown key 'colour'"},
    };
    for (const auto& [scenario, error] : cases) {
        SCOPED_TRACE(scenario);
        ScenarioFile file(scenario, "zorvil-xe-bad.scenario");
        try {
            standin::Engine engine(file.path, 0);
            while (engine.nextStage()) {
            }
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.path + error), std::string::npos) << e.what();
        }
    }
}

} // namespace

namespace {

struct Report
{
    std::string timestamp;
    std::set<std::string> processes;
    std::vector<std::string> victims;
    std::vector<std::string> resources;
    std::vector<std::string> hosts;
    std::vector<std::string> spids;
    std::vector<std::string> processTimes;
    std::set<std::string> named; // process ids the owner and waiter lists name
    bool wellFormed = false;
};

Report readReport(const std::string& xml)
{
    Report r;
    QXmlStreamReader reader(QString::fromStdString(xml));
    bool inResources = false;
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.isEndElement() && reader.name() == QStringLiteral("resource-list"))
            inResources = false;
        if (!reader.isStartElement())
            continue;
        const QString name = reader.name().toString();
        const auto attr = [&](const char* a) { return reader.attributes().value(QString::fromLatin1(a)).toString().toStdString(); };
        if (name == "event")
            r.timestamp = attr("timestamp");
        else if (name == "victimProcess")
            r.victims.push_back(attr("id"));
        else if (name == "process") {
            r.processes.insert(attr("id"));
            r.hosts.push_back(attr("hostname"));
            r.spids.push_back(attr("spid"));
            r.processTimes.push_back(attr("lasttranstarted"));
            r.processTimes.push_back(attr("lastbatchstarted"));
        } else if (name == "resource-list")
            inResources = true;
        else if (inResources && (name == "owner" || name == "waiter"))
            r.named.insert(attr("id"));
        else if (inResources && name != "owner-list" && name != "waiter-list")
            r.resources.push_back(name.toStdString());
    }
    r.wellFormed = !reader.hasError();
    return r;
}

} // namespace

// The demo has deadlocks of its shop on record from the start: cycles of two and of three, on keys,
// a page and whole tables, each with one victim among its processes, the sessions of the workload's
// workstations, the event's time in UTC and the processes' times in the server's local time.
TEST(ExtendedEvents, TheDemoRecordsBelievableDeadlocksOfItsShop)
{
    standin::Engine engine("demo", 0);
    EngineSink sink = run(engine, 0, kEventFile);
    ASSERT_FALSE(sink.anyError());
    const std::vector<std::string> events = column0(sink);
    ASSERT_EQ(events.size(), 4u);
    std::set<std::string> kinds;
    std::set<size_t> sizes;
    std::string previous;
    for (const std::string& xml : events) {
        SCOPED_TRACE(xml.substr(0, 300));
        const Report r = readReport(xml);
        ASSERT_TRUE(r.wellFormed);
        sizes.insert(r.processes.size());
        EXPECT_EQ(r.resources.size(), r.processes.size()); // one cycle: as many resources as processes
        kinds.insert(r.resources.begin(), r.resources.end());
        ASSERT_EQ(r.victims.size(), 1u);
        EXPECT_EQ(r.processes.count(r.victims[0]), 1u);
        EXPECT_EQ(r.named, r.processes); // every process holds one resource and waits for another
        ASSERT_EQ(r.timestamp.size(), 24u);
        EXPECT_EQ(r.timestamp.back(), 'Z');
        EXPECT_GT(r.timestamp, previous); // oldest first
        previous = r.timestamp;
        for (const std::string& t : r.processTimes)
            EXPECT_EQ(t.size(), 23u) << t; // local time, no zone
        for (size_t i = 0; i < r.hosts.size(); ++i) {
            // The workstation's session is the one the lock list shows for that host.
            EngineSink who = run(engine, 0,
                                 "select rtrim(hostname) from master.dbo.sysprocesses where spid = " + r.spids[i]);
            EXPECT_EQ(column0(who), (std::vector<std::string>{r.hosts[i]}));
        }
    }
    EXPECT_EQ(sizes, (std::set<size_t>{2, 3}));
    EXPECT_EQ(kinds, (std::set<std::string>{"keylock", "objectlock", "pagelock"}));
    // The ring buffer has them too, after the everyday events.
    const std::vector<std::string> ring = column0(run(engine, 0, kRingBuffer));
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_NE(ring[0].find("eventCount=\"7\""), std::string::npos);
    EXPECT_NE(ring[0].find(events.back()), std::string::npos);
}

// While the demo runs, one more deadlock every few minutes, none before.
TEST(ExtendedEvents, TheDemoRecordsOneMoreDeadlockEveryFewMinutes)
{
    standin::Catalog catalog;
    standin::ExtendedEvents events(catalog);
    const auto start = std::chrono::system_clock::now();
    events.start(start);
    standin::DemoDeadlocks deadlocks(events);
    const auto seats = [](const std::string& host) {
        return standin::DemoDeadlocks::Seat{host == "KASSA-01" ? 53 : 60, 4000};
    };
    deadlocks.start(start, seats);
    EXPECT_EQ(deadlocks.recorded(), 4);
    deadlocks.step(start + standin::DemoDeadlocks::kInterval - std::chrono::seconds(1), seats);
    EXPECT_EQ(deadlocks.recorded(), 4);
    deadlocks.step(start + standin::DemoDeadlocks::kInterval, seats);
    EXPECT_EQ(deadlocks.recorded(), 5);
    deadlocks.step(start + standin::DemoDeadlocks::kInterval + std::chrono::minutes(1), seats);
    EXPECT_EQ(deadlocks.recorded(), 5);
    deadlocks.step(start + 2 * standin::DemoDeadlocks::kInterval, seats);
    EXPECT_EQ(deadlocks.recorded(), 6);
    standin::Prepared count(catalog.db(), "SELECT event_data FROM db1.fn_xe_file_target_read_file "
                                          "WHERE object_name = 'xml_deadlock_report'");
    std::vector<std::string> recorded;
    while (count.next())
        recorded.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(count.get(), 0)));
    ASSERT_EQ(recorded.size(), 6u);
    // The fifth is the first kind again, with other rows and times: two tills over two stock rows.
    const Report fifth = readReport(recorded[4]);
    EXPECT_TRUE(fifth.wellFormed);
    EXPECT_EQ(fifth.resources, (std::vector<std::string>{"keylock", "keylock"}));
    EXPECT_EQ(fifth.timestamp, standin::ExtendedEvents::utcText(start + standin::DemoDeadlocks::kInterval));
    EXPECT_NE(recorded[4], recorded[0]);
}

// The example file of odd shapes loads as written: which events each statement finds, and which of
// them no XML parser takes.
TEST(ExtendedEvents, TheExampleFileGivesEveryShapeToBothStatements)
{
    standin::Engine engine(std::string(ZORVIL_SOURCE_DIR) + "/standin/scenarios/deadlocks.scenario", 0);
    const std::vector<std::string> events = column0(run(engine, 0, kEventFile));
    ASSERT_EQ(events.size(), 10u);
    std::vector<size_t> broken;
    for (size_t i = 0; i < events.size(); ++i)
        if (!readReport(events[i]).wellFormed)
            broken.push_back(i);
    // The unescaped index name, SQL Server 2008's missing </victim-list>, the text that is not XML.
    EXPECT_EQ(broken, (std::vector<size_t>{2, 3, 8}));
    EXPECT_EQ(readReport(events[5]).victims.size(), 2u);
    EXPECT_TRUE(readReport(events[4]).victims.empty());
    EXPECT_EQ(readReport(events[6]).resources,
              (std::vector<std::string>{"rowgrouplock", "exchangeEvent", "threadpool"}));
    const std::vector<std::string> ring = column0(run(engine, 0, kRingBuffer));
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_NE(ring[0].find("eventCount=\"14\""), std::string::npos) << ring[0].substr(0, 200);
    EXPECT_NE(ring[0].find("<event name=\"wait_info\""), std::string::npos);
    EXPECT_EQ(ring[0].find("2026-12-01T17:45:00.000Z"), std::string::npos); // the file's alone
    EXPECT_NE(ring[0].find("2026-12-30T09:05:00.000Z"), std::string::npos); // the ring buffer's alone
}
