// The stand-in through FreeTDS's tsql: the lock statement sent byte for byte from a file, the
// server's errors for KILL and bad syntax, and failed logins.

#include "ClientProcess.h"
#include "LockFixture.h"
#include "TestStandin.h"
#include "locks/LockQuery.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace standintest;

namespace {

// Names the server by host and port on the command line, so no freetds.conf section is needed.
// TDSVER in the environment picks the protocol version. A test judges the run by the text that
// comes back, since tsql's messages and rows arrive in one output.
ProcessResult runTsql(const standin::Server& server, const std::string& input,
                      const std::string& password = "", const std::string& database = "Tolvi",
                      const std::string& tdsVersion = "7.4", const std::string& user = "sa")
{
    // The '|' given to -t stands between the columns of a row. Checks such as "Tolvi|7" and the
    // split in the lock test depend on it.
    return runProcess({"tsql", "-H", server.host(), "-p", std::to_string(server.port()), "-U", user, "-P",
                       password, "-D", database, "-t", "|", "-o", "q"},
                      input, {{"TDSVER", tdsVersion}});
}

} // namespace

// Follows one statement both ways: the rows tsql prints must equal the staged ones, and the text
// the server recorded must equal the text that was sent.
TEST(TdsTsql, LockStatementFromAFileReturnsTheStagedLocksInOrder)
{
    auto server = testsupport::startStandin();
    stageLocks(*server);

    // Here "go" is appended without a line break of its own, so the statement has to end with one:
    // tsql takes "go" as the end of a batch only on a separate line. The end of the input ends the
    // session.
    const ProcessResult result = runTsql(*server, locks::lockStatementText() + "go\r\n");

    std::vector<std::vector<std::string>> table;
    for (const std::string& line : splitLines(result.output)) {
        std::vector<std::string> fields = split(line, '|');
        // Only lines with as many fields as there are lock columns belong to the table. Whatever
        // else tsql prints is passed over, and so is a row whose value holds a '|', which then
        // shows as a difference below.
        if (fields.size() == kLockColumns.size()) {
            for (std::string& f : fields)
                f = rtrim(f);
            table.push_back(fields);
        }
    }
    ASSERT_FALSE(table.empty()) << result.output;
    std::vector<std::string> names;
    // An entry's name ends at its first blank, so "a b" gives "a". Without a blank, find returns
    // npos and substr keeps the whole entry.
    for (const std::string& c : kLockColumns)
        names.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(table.front(), names);
    // Both sides lose their trailing blanks, so the padding of fixed-width columns does not count,
    // while the order of the rows still does.
    std::vector<std::vector<std::string>> expected = expectedLockRows();
    for (auto& row : expected)
        for (std::string& f : row)
            f = rtrim(f);
    // The first table line is the header, compared above. The assertion that the table is not
    // empty is what makes begin() + 1 valid.
    EXPECT_EQ(std::vector<std::vector<std::string>>(table.begin() + 1, table.end()), expected)
        << result.output;

    // Exactly one request shows that tsql added no batch of its own, and the equal text shows that
    // "go" stayed in the client.
    const std::vector<standin::RequestRecord> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "batch");
    EXPECT_EQ(requests[0].text, locks::lockStatementText());
}

TEST(TdsTsql, ErrorsComeWithSqlServersNumbersAndTexts)
{
    auto server = testsupport::startStandin();
    struct Case
    {
        std::string sql;
        std::string number;
        // A part of the message is enough. The text for KILL 0 stops before the upper limit, so
        // the case does not depend on that number.
        std::string text;
    };
    const std::vector<Case> cases = {
        {"KILL 0", "Msg 6101", "Process ID 0 is not a valid process ID. Choose a number between 1 and "},
        {"KILL 999", "Msg 6106", "Process ID 999 is not an active process ID."},
        {"KILL 1", "Msg 6107", "Only user processes can be killed."},
        {"KILL 51", "Msg 6104", "Cannot use KILL to kill your own process."}, // the first session is 51
        {"select 1 +", "Msg 102", "Incorrect syntax near '+'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case's tsql is the only session, so its spid is 51 once the previous one is released.
        ASSERT_TRUE(server->waitForLiveConnections(0, 30000));
        // "go" has to be on a line of its own to send the batch, and "quit" ends the session,
        // which lets the next case's wait reach zero connections.
        const ProcessResult result = runTsql(*server, c.sql + "\ngo\nquit\n");
        EXPECT_NE(result.output.find(c.number), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
    }
}

TEST(TdsTsql, FailedLoginsAnswer18456And4060)
{
    testsupport::StandinConfig config;
    // With a password set, the first case fails on the password alone, and the second gets past it
    // and fails on the database.
    config.password = "Tolvi-7s3cret";
    auto server = testsupport::startStandin(config);
    struct Case
    {
        std::string password, database;
        std::vector<std::string> expected;
    };
    // A database that cannot be opened brings two messages, 4060 for the reason and 18456 for the
    // failed login. The second case wants both.
    const std::vector<Case> cases = {
        {"wrong", "Tolvi", {"Msg 18456", "Login failed for user 'sa'."}},
        {"Tolvi-7s3cret",
         "Nowhere",
         {"Msg 4060", "Cannot open database \"Nowhere\" requested by the login. The login failed.",
          "Msg 18456"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const ProcessResult result = runTsql(*server, "select 1\ngo\nquit\n", c.password, c.database);
        for (const std::string& e : c.expected)
            EXPECT_NE(result.output.find(e), std::string::npos) << result.output;
    }
    for (const standin::LoginRecord& login : server->logins())
        EXPECT_FALSE(login.succeeded);
    // The loop above would pass on an empty list. The count shows that each attempt left one
    // record.
    EXPECT_EQ(server->logins().size(), cases.size());
}

// Windows logins, the server's own and one a scenario declares, by NTLMv2: tsql sends a user name
// written DOMAIN\\user as SSPI data, and its session carries the login and its two parts. Refusals read
// as SQL Server's (https://learn.microsoft.com/en-us/sql/relational-databases/errors-events/
// mssqlserver-18452-database-engine-error gives the number and the text, LOGON_INVALID_CONNECT;
// severity 14 and state 1 are what SQL Server's error log shows with it: "Error: 18452, Severity: 14,
// State: 1.").
TEST(TdsTsql, WindowsLoginsByNtlmV2AndTheirRefusals)
{
    const std::string scenario = standintest::scratchPath("windows-logins.scenario");
    {
        // The inner block closes the stream, so the login line is in the file before startStandin
        // is given its path.
        std::ofstream file(scenario);
        file << "login TOLVI\\mehmet Sifre-2 viewserverstate=no\n";
    }
    testsupport::StandinConfig config;
    config.scenario = scenario;
    // The server's own login is a Windows name here, so both sources of logins, the configuration
    // and the scenario, go through the same cases.
    config.user = "TOLVI\\ayse";
    config.password = "Parola1";
    auto server = testsupport::startStandin(config);
    // The session describes itself through @@spid. rtrim removes the padding of the three columns,
    // so they print as TOLVI\ayse|TOLVI|ayse with nothing before the '|'.
    const std::string who = "select rtrim(loginame), rtrim(nt_domain), rtrim(nt_username) from "
                            "master..sysprocesses where spid = @@spid\ngo\nquit\n";
    struct Case
    {
        std::string user, password;
        std::vector<std::string> expected;
        bool succeeds;
    };
    // The severity and state are part of the expected text, so a refusal with the right number but
    // another severity fails.
    const std::string refusal = "Msg 18452 (severity 14, state 1) from ZORVIL";
    const std::string untrusted = "Login failed. The login is from an untrusted domain and cannot be used "
                                  "with Integrated authentication.";
    // tolvi\MEHMET gets in and is reported as TOLVI\mehmet: the name matches in any case, and the
    // session carries the declared spelling. The refusals vary one thing at a time: another
    // login's password, an empty one, another domain, and a user nobody declared.
    const std::vector<Case> cases = {
        {"TOLVI\\ayse", "Parola1", {"TOLVI\\ayse|TOLVI|ayse"}, true},
        {"tolvi\\MEHMET", "Sifre-2", {"TOLVI\\mehmet|TOLVI|mehmet"}, true},
        {"TOLVI\\ayse", "Sifre-2", {refusal, untrusted}, false},
        {"TOLVI\\mehmet", "", {refusal, untrusted}, false},
        {"KOLVI\\ayse", "Parola1", {refusal, untrusted}, false},
        {"TOLVI\\zeynep", "Parola1", {refusal, untrusted}, false},
        // A Windows login's name is no SQL login, whatever the password.
        {"ayse", "Parola1", {"Msg 18456", "Login failed for user 'ayse'."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.password);
        // The server is shared by all cases. Without clearing, the count of one login would fail
        // from the second case on.
        server->clearRecords();
        const ProcessResult result = runTsql(*server, who, c.password, "Tolvi", "7.4", c.user);
        for (const std::string& e : c.expected)
            EXPECT_NE(result.output.find(e), std::string::npos) << result.output;
        ASSERT_EQ(server->logins().size(), 1u);
        EXPECT_EQ(server->logins()[0].succeeded, c.succeeds);
        // The backslash in the user name decides how tsql logs in, and the record must name that
        // method for a refused login as well.
        EXPECT_EQ(server->logins()[0].authentication,
                  c.user.find('\\') == std::string::npos ? "SQL" : "NTLMv2");
    }
}

TEST(TdsTsql, EveryTdsVersionFreeTdsFallsBackToWorks)
{
    auto server = testsupport::startStandin();
    struct Case
    {
        std::string version;
        uint32_t wire; // what LOGIN7 carries
    };
    // The wire value is more than the version's two digits: 7.2 travels as 0x72090002. Comparing
    // all 32 bits shows that the login used the version asked for and not a neighbouring one.
    const std::vector<Case> cases = {
        {"7.1", 0x71000001}, {"7.2", 0x72090002}, {"7.3", 0x730B0003}, {"7.4", 0x74000004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        server->clearRecords();
        const ProcessResult result =
            runTsql(*server, "select name, dbid from master.dbo.sysdatabases where dbid = 7\ngo\nquit\n", "",
                    "Tolvi", c.version);
        // The name and the dbid joined by the delimiter make up the one row that is wanted, so the
        // version has to carry a query and its result as well as the login.
        EXPECT_NE(result.output.find("Tolvi|7"), std::string::npos) << result.output;
        ASSERT_EQ(server->logins().size(), 1u);
        EXPECT_EQ(server->logins()[0].tdsVersion, c.wire);
        EXPECT_TRUE(server->logins()[0].succeeded);
    }
}

// tsql reaches the server through a freetds.conf section, which carries its encryption setting.
TEST(TdsTsql, EncryptionByTheServersModeAndTheSectionsSetting)
{
    struct Case
    {
        standin::Encryption mode;
        std::string setting; // the section's `encryption`; empty: the driver's default, request
        std::string record;  // how the login came; empty: refused before any login
    };
    // The outcome depends on the pair. With Login, the default setting encrypts the login alone
    // and "require" the whole session. Force makes the default "full" too. The two contradictions,
    // Force with "off" and None with "require", end before a login is sent.
    const std::vector<Case> cases = {
        {standin::Encryption::Login, "", "login-only"}, {standin::Encryption::Login, "require", "full"},
        {standin::Encryption::Force, "", "full"},       {standin::Encryption::Force, "off", ""},
        {standin::Encryption::None, "", "clear"},       {standin::Encryption::None, "require", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(standin::encryptionName(c.mode)) + " / " + c.setting);
        // The encryption mode is given at the start, so every case needs its own server, and the
        // section is written afterwards because it holds that server's port.
        auto server = testsupport::startStandin(c.mode);
        TempDir dir;
        const std::string conf = dir.write(
            "freetds.conf", "[standin]\n\thost = 127.0.0.1\n\tport = " + std::to_string(server->port()) +
                                "\n\ttds version = 7.4\n" +
                                (c.setting.empty() ? "" : "\tencryption = " + c.setting + "\n"));
        // -S names the section, where runTsql's -H and -p would go to the address directly and
        // leave the section's encryption setting unread. FREETDSCONF points the driver at the file
        // of this case.
        const ProcessResult result =
            runProcess({"tsql", "-S", "standin", "-U", "sa", "-P", "", "-D", "Tolvi", "-t", "|", "-o", "q"},
                       "select name, dbid from master.dbo.sysdatabases where dbid = 7\ngo\nquit\n",
                       {{"FREETDSCONF", conf}});
        const std::vector<standin::LoginRecord> logins = server->logins();
        if (c.record.empty()) {
            // The message is the client's own. The empty login list shows that the connection
            // ended before any login reached the server.
            EXPECT_NE(result.output.find("There was a problem connecting to the server"), std::string::npos)
                << result.output;
            EXPECT_TRUE(logins.empty());
            continue;
        }
        EXPECT_NE(result.output.find("Tolvi|7"), std::string::npos) << result.output;
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].encryption, c.record);
        // A "login-only" session is in the clear afterwards, but its login went through TLS, so
        // its record still names a TLS version. Only "clear" leaves it empty.
        EXPECT_EQ(logins[0].tlsVersion, c.record == "clear" ? "" : "TLSv1.2");
    }
}

// DBCC INPUTBUFFER through tsql: a session's own batch as it runs, a scenario session's batch, the
// closing information unless WITH NO_INFOMSGS, and the refusals (numbers and sources in
// EngineSessionsTest.cpp) for a login without VIEW SERVER STATE and for a spid no session holds.
TEST(TdsTsql, InputBufferShowsTheLastBatchAndRefusesAsSqlServer)
{
    // The directory is declared before the server, so it is destroyed after it and the scenario
    // file exists as long as the server does.
    TempDir dir;
    testsupport::StandinConfig config;
    config.scenario =
        dir.write("ib.scenario", "login clerk Kasa-2026 viewserverstate=no\n"
                                 "session 60 host=KASSA-01 program=\"Tolvi POS\" "
                                 "batch=\"SELECT Quantity FROM Stock WHERE ProductID = 1042\"\n");
    auto server = testsupport::startStandin(config);
    struct Case
    {
        std::string user, password, batch;
        // Texts the output must hold and texts it must not. The second list catches a closing
        // message that should be suppressed, or a buffer shown next to a refusal.
        std::vector<std::string> present, absent;
    };
    const std::string completed =
        "DBCC execution completed. If DBCC printed error messages, contact your system administrator.";
    // Session 60 exists only in the scenario, so its batch is the declared one. The clerk is
    // refused that session but may read the own one, which shows that the missing permission
    // concerns other sessions. In the cases on @@spid the statement finds its own text, options
    // included.
    const std::vector<Case> cases = {
        {"sa",
         "",
         "DBCC INPUTBUFFER(@@spid) WITH NO_INFOMSGS",
         {"EventType|Parameters|EventInfo", "Language Event|0|DBCC INPUTBUFFER(@@spid) WITH NO_INFOMSGS"},
         {completed}},
        {"sa",
         "",
         "DBCC INPUTBUFFER(60)",
         {"Language Event|0|SELECT Quantity FROM Stock WHERE ProductID = 1042", "Msg 2528", completed},
         {}},
        {"sa", "", "DBCC INPUTBUFFER(999) WITH NO_INFOMSGS", {"Msg 7955", "Invalid SPID 999 specified."}, {}},
        {"clerk",
         "Kasa-2026",
         "DBCC INPUTBUFFER(60) WITH NO_INFOMSGS",
         {"Msg 2571", "User 'clerk' does not have permission to run DBCC inputbuffer."},
         {"Language Event"}},
        {"clerk",
         "Kasa-2026",
         "DBCC INPUTBUFFER(@@spid) WITH NO_INFOMSGS",
         {"Language Event|0|DBCC INPUTBUFFER(@@spid) WITH NO_INFOMSGS"},
         {"Msg 2571"}},
        {"clerk", "wrong", "select 1", {"Msg 18456", "Login failed for user 'clerk'."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + ": " + c.batch);
        const ProcessResult result =
            runTsql(*server, c.batch + "\ngo\nquit\n", c.password, "Tolvi", "7.4", c.user);
        for (const std::string& p : c.present)
            EXPECT_NE(result.output.find(p), std::string::npos) << result.output;
        for (const std::string& a : c.absent)
            EXPECT_EQ(result.output.find(a), std::string::npos) << result.output;
    }
}

// A scenario with logins of its own is served on loopback only: their passwords are in a file.
TEST(TdsTsql, ScenarioLoginsAreForLoopbackOnly)
{
    TempDir dir;
    testsupport::StandinConfig config;
    // This address means all interfaces, so it is beyond loopback. A password is set as well, so
    // the lack of one cannot be the reason for the refusal.
    config.host = "0.0.0.0";
    config.password = "Tolvi-7s3cret";
    config.scenario = dir.write("logins.scenario", "login clerk Kasa-2026\n");
    try {
        // The exception has to come from the start itself. One that is not a runtime_error passes
        // the handler and fails the test.
        testsupport::startStandin(config);
        ADD_FAILURE() << "served a scenario's logins beyond loopback";
    } catch (const std::runtime_error& e) {
        // Other start failures could throw the same type, so the message has to name the loopback
        // rule.
        EXPECT_NE(std::string(e.what()).find("loopback only"), std::string::npos) << e.what();
    }
}

// An nvarchar(max) of 360,000 characters reaches tsql whole: as PLP chunks from TDS 7.2 on, as ntext to
// TDS 7.1. The driver's "text size" goes to the server as SET TEXTSIZE right after the login, and the
// server cuts a (max) value at that many bytes until the connection raises it.
TEST(TdsTsql, LongMaxValuesArriveWholeUnlessTheConnectionsTextSizeCutsThem)
{
    auto server = testsupport::startStandin();
    // The literal is split after \xA7 because a hex escape takes every hex digit that follows, and
    // the "a" would become part of it. The piece is 16 bytes of UTF-8.
    const std::string piece = "Tolvi \xC3\xA7" "a\xC4\x9F \xE2\x82\xAC|"; // 12 characters, 3 not ASCII
    // The cast matters: REPLICATE cuts its result at 8,000 bytes unless its argument is a (max)
    // type. The column n after the value marks where the value ends.
    const std::string select = "SELECT REPLICATE(CAST(N'" + piece + "' AS nvarchar(max)), 30000) AS v, 7 AS n\ngo\n";
    std::string whole;
    for (int i = 0; i < 30000; ++i)
        whole += piece;
    struct Case
    {
        std::string version;
        std::string textSize; // the freetds.conf's "text size"; empty: none
        std::string first;    // sent before the select in the same session
        // The limit counts bytes and nvarchar takes two for each of these characters, so 4096
        // leaves 2048. An odd limit of 21 leaves 10, since half a character is not sent.
        size_t characters;
    };
    const std::vector<Case> cases = {
        {"7.4", "", "", 360000},
        {"7.1", "", "", 360000},
        {"7.4", "4096", "", 2048},
        {"7.1", "4096", "", 2048},
        {"7.4", "4096", "SET TEXTSIZE 2147483647\ngo\n", 360000},
        {"7.4", "", "SET TEXTSIZE 21\ngo\n", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " text size " + c.textSize + " " + c.first);
        server->clearRecords();
        TempDir dir;
        const std::string conf = dir.write(
            "freetds.conf", "[global]\n" + (c.textSize.empty() ? "" : "\ttext size = " + c.textSize + "\n") +
                                "[standin]\n\thost = 127.0.0.1\n\tport = " + std::to_string(server->port()) +
                                "\n\ttds version = " + c.version + "\n");
        // The columns are separated by '#' here because the value itself is full of '|'.
        const ProcessResult result =
            runProcess({"tsql", "-S", "standin", "-U", "sa", "-P", "", "-D", "Tolvi", "-t", "#", "-o", "q"},
                       c.first + select + "quit\n", {{"FREETDSCONF", conf}});
        size_t units = 0;
        std::string expected;
        // Builds the expected start of the value in UTF-8, counting characters and not bytes. A
        // byte of the form 10xxxxxx continues a character and adds 0, any other adds 1, so the two
        // bytes of ç count once.
        for (size_t i = 0; i < whole.size() && units < c.characters; ++i) {
            expected += whole[i];
            units += (static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80;
        }
        // The loop above stops at the first byte of the last character. If that character has more
        // bytes, they are added here. At the end of the string, whole[size()] is a zero byte,
        // which ends this loop.
        while (!expected.empty() && (static_cast<unsigned char>(whole[expected.size()]) & 0xC0) == 0x80)
            expected += whole[expected.size()];
        // The line break before and "#7" after the value pin both of its ends, so a value that is
        // too long fails as surely as one that is too short.
        EXPECT_NE(result.output.find("\n" + expected + "#7"), std::string::npos)
            << result.output.substr(0, 300) << " ... " << result.output.size() << " bytes";
        const std::vector<standin::RequestRecord> sent = server->requests();
        ASSERT_FALSE(sent.empty());
        // The driver's request comes before the case's own batches, in lower case and with a blank
        // at the end.
        if (!c.textSize.empty())
            EXPECT_EQ(sent.front().text, "set textsize " + c.textSize + " ");
        else
            EXPECT_EQ(sent.front().text.find("TEXTSIZE 4096"), std::string::npos) << sent.front().text;
    }
}
