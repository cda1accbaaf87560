// The stand-in through python-tds, a TDS client written by others: the lock statement with its
// column types, login failures, the KILL cases and other errors, 50 sessions at once, and clients
// that abandon or cancel a large result.

#include "ClientProcess.h"
#include "LockFixture.h"
#include "TestStandin.h"
#include "locks/LockQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace standintest;

namespace {

/// python-tds's TLS: none, or a trusted certificate file and whether only the login is encrypted.
struct PytdsTls
{
    // Path of a PEM file. Empty means that python-tds runs without TLS.
    std::string cafile;
    // Matters only together with a cafile. False asks for the whole connection to be encrypted.
    bool loginOnly = false;
};

// Runs the Python driver script once and returns its JSON answer. The arguments are a command word
// such as "query" or "login" followed by its operands. The settings that apply to every command
// travel as environment variables.
QJsonValue runPytds(const standin::Server& server, const std::vector<std::string>& args,
                    int packetSize = 4096, const PytdsTls& tls = {})
{
    std::vector<std::string> argv = {"/usr/bin/python3", ZORVIL_PYTDS_DRIVER, std::to_string(server.port())};
    argv.insert(argv.end(), args.begin(), args.end());
    // All three variables are set on every run, so a value in the environment of the test program
    // cannot slip in.
    const ProcessResult result = runProcess(argv, {},
                                            {{"PACKET_SIZE", std::to_string(packetSize)},
                                             {"CAFILE", tls.cafile},
                                             {"ENC_LOGIN_ONLY", tls.loginOnly ? "1" : "0"}});
    // A non-fatal check, because GoogleTest's fatal assertions work only in functions that return
    // void. The caller's own checks then fail on the missing answer.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The JSON answer is the driver's last line; python-tds may warn before it.
    const std::vector<std::string> lines = splitLines(result.output);
    // With no output at all the text stays empty, the array below is empty and the value returned
    // is undefined, not null. A lost answer is therefore not mistaken for a successful login.
    const QByteArray last = lines.empty() ? QByteArray() : QByteArray::fromStdString(lines.back());
    QJsonParseError error{};
    // QJsonDocument was made for an object or an array at the top level, but the driver may answer
    // a bare null. The brackets turn any answer into a one-element array, which is unpacked again
    // at the end.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + last + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << result.output;
    return doc.array().at(0);
}

// Expects JSON strings. Any other element becomes an empty string, and a value that is not an
// array gives an empty list, so a malformed answer shows up as a mismatch in the comparison.
std::vector<std::string> strings(const QJsonValue& v)
{
    std::vector<std::string> out;
    for (const QJsonValue& e : v.toArray())
        out.push_back(e.toString().toStdString());
    return out;
}

// Keeps the order of the array. An element that is not a number becomes 0.
std::vector<int> ints(const QJsonValue& v)
{
    std::vector<int> out;
    for (const QJsonValue& e : v.toArray())
        out.push_back(e.toInt());
    return out;
}

} // namespace

TEST(TdsPytds, LockStatementReturnsStagedLocksWithServerTypes)
{
    auto server = testsupport::startStandin();
    stageLocks(*server);
    TempDir dir;
    // The statement goes to the driver as a file, which keeps its line ends. The recorded batch
    // can therefore be compared with the statement text as it is.
    const std::string file = dir.write("locks.sql", locks::lockStatementText());

    const std::string cafile = dir.write("server.pem", server->certificatePem());

    // 512 is the smallest packet a client may ask for; every lock row then spans several packets.
    // With the server's certificate python-tds encrypts everything, so the rows come as TLS records.
    for (int packetSize : {4096, 512})
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(std::to_string(packetSize) + (encrypted ? " encrypted" : " in the clear"));
            // One server serves all four rounds. Without this the counts of one request and one
            // login would hold in the first round only.
            server->clearRecords();
            const QJsonValue answer =
                runPytds(*server, {"query", file}, packetSize, {encrypted ? cafile : "", false});

            // Names, types and widths are compared in one go, as whole "name type" strings.
            EXPECT_EQ(strings(answer["columns"]), kLockColumns);
            std::vector<std::vector<std::string>> rows;
            for (const QJsonValue& row : answer["rows"].toArray())
                rows.push_back(strings(row));
            // Compared with the padding in place and in order, so a fixed-width column sent too
            // short fails here.
            EXPECT_EQ(rows, expectedLockRows());

            const std::vector<standin::RequestRecord> requests = server->requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].kind, "batch");
            EXPECT_EQ(requests[0].text, locks::lockStatementText());
            ASSERT_EQ(server->logins().size(), 1u);
            // The size recorded at the login shows that the setting really reached the server, so
            // the round with 512 did run with small packets.
            EXPECT_EQ(server->logins()[0].packetSize, static_cast<uint32_t>(packetSize));
            EXPECT_EQ(server->logins()[0].tdsVersion, 0x74000004u);
            EXPECT_EQ(server->logins()[0].encryption, encrypted ? "full" : "clear");
        }
}

TEST(TdsPytds, EncryptionAsTheServerAndTheClientAgree)
{
    TempDir dir;
    struct Case
    {
        standin::Encryption mode;
        std::string trust; // "": no cafile (python-tds cannot encrypt); "server"; "other"
        bool loginOnly;
        std::string record; // how the login came; empty: refused
        std::string error;  // what python-tds says when refused
    };
    // Each outcome depends on both sides. A client that trusts the server and asks for login-only
    // encryption gets it from a Login server, while a Force server turns the same request into
    // full encryption. Without a cafile a Login server still accepts a login in the clear, but a
    // Force server does not.
    const std::vector<Case> cases = {
        {standin::Encryption::Login, "", false, "clear", ""},
        {standin::Encryption::Login, "server", false, "full", ""},
        {standin::Encryption::Login, "server", true, "login-only", ""},
        {standin::Encryption::Force, "server", true, "full", ""},
        {standin::Encryption::Force, "", false, "", "encryption enabled but it is required by server"},
        // A server without a certificate: python-tds gives up before any certificate is shown.
        {standin::Encryption::None, "other", false, "", "requested encryption but it is not supported"},
        {standin::Encryption::Login, "other", false, "", "certificate verify failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(standin::encryptionName(c.mode)) + " / trusts " +
                     (c.trust.empty() ? "nothing" : c.trust) + (c.loginOnly ? " / login only" : ""));
        auto server = testsupport::startStandin(c.mode);
        // The "other" certificate does not match the one this server shows, so python-tds breaks
        // off during the handshake.
        const std::string cafile = trustedCertificate(c.trust, *server, dir);
        const QJsonValue answer =
            runPytds(*server, {"login", "sa", "", "Tolvi"}, 4096, {cafile, c.loginOnly});
        const std::vector<standin::LoginRecord> logins = server->logins();
        if (c.record.empty()) {
            EXPECT_NE(answer["message"].toString().toStdString().find(c.error), std::string::npos)
                << QJsonDocument(answer.toObject()).toJson().toStdString();
            // The refusal must come before a login is recorded, so no user name or password was
            // taken in from that connection.
            EXPECT_TRUE(logins.empty());
            continue;
        }
        // The driver answers null for a successful login and an object with the message for a
        // failed one. The object is printed only when this check fails.
        EXPECT_TRUE(answer.isNull()) << QJsonDocument(answer.toObject()).toJson().toStdString();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_TRUE(logins[0].succeeded);
        EXPECT_EQ(logins[0].encryption, c.record);
    }
}

TEST(TdsPytds, TextOutsideTheBasicPlaneSurvivesBothWays)
{
    auto server = testsupport::startStandin();
    TempDir dir;
    // In the batch text (UTF-16 from the client) and as a parameter value (an nvarchar RPC parameter).
    const std::string sql =
        "select N'Bağlantıyı Kes \xF0\x9F\x98\x80' as t, convert(nchar(4), N'\xF0\x9F\x98\x80') as u, "
        "%s as p";
    // The third argument is a JSON list of values for the %s marks. The apostrophe in the value
    // would break the statement if it were pasted into the text without doubling.
    const QJsonValue answer =
        runPytds(*server, {"query", dir.write("q.sql", sql), "[\"it's \xF0\x9F\x90\x8D\"]"});
    ASSERT_EQ(answer["rows"].toArray().size(), 1);
    // The emoji takes two UTF-16 units, and nchar(4) counts units. Two are left, which is why the
    // second value ends in two blanks and not three.
    EXPECT_EQ(strings(answer["rows"][0]),
              (std::vector<std::string>{"Bağlantıyı Kes \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80  ",
                                        "it's \xF0\x9F\x90\x8D"}));
    const std::vector<standin::RequestRecord> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // Passing a value turns the request from a plain batch into a call of sp_executesql, and the
    // mark appears as @P1 in the recorded text.
    EXPECT_EQ(requests[0].kind, "sp_executesql");
    EXPECT_NE(requests[0].text.find("@P1 as p"), std::string::npos) << requests[0].text;
}

TEST(TdsPytds, LoginsAnswerAsSqlServerAndNeverKeepThePassword)
{
    testsupport::StandinConfig config;
    config.password = "Tolvi-7s3cret";
    auto server = testsupport::startStandin(config);

    struct Case
    {
        // What the client sends. The same three values are compared with the login record
        // afterwards, including the letter case of "SA".
        std::string user, password, database;
        int number; // 0: the login succeeds
        std::string text;
    };
    // The password and the user name are varied separately, so a right password with an unknown
    // user must fail with the same number as a wrong password. The user "SA" must be accepted as
    // "sa".
    const std::vector<Case> cases = {
        {"sa", "Tolvi-7s3cret", "Tolvi", 0, ""},
        {"SA", "Tolvi-7s3cret", "master", 0, ""},
        {"sa", "wrong", "Tolvi", 18456, "Login failed for user 'sa'."},
        {"sa", "", "Tolvi", 18456, "Login failed for user 'sa'."},
        {"mallory", "Tolvi-7s3cret", "Tolvi", 18456, "Login failed for user 'mallory'."},
        // SQL Server sends 4060 and then 18456; python-tds joins the texts and reports the last number.
        {"sa", "Tolvi-7s3cret", "Nowhere", 18456,
         "Cannot open database \"Nowhere\" requested by the login. The login failed. Login failed for user "
         "'sa'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.database + "/" + std::to_string(c.number));
        const QJsonValue answer = runPytds(*server, {"login", c.user, c.password, c.database});
        if (c.number == 0) {
            EXPECT_TRUE(answer.isNull());
        } else {
            EXPECT_EQ(answer["number"].toInt(), c.number)
                << QJsonDocument(answer.toObject()).toJson().toStdString();
            EXPECT_NE(answer["message"].toString().toStdString().find(c.text), std::string::npos)
                << answer["message"].toString().toStdString();
        }
    }

    const std::vector<standin::LoginRecord> logins = server->logins();
    // Failed logins are recorded as well, one record for each case. The driver runs one after the
    // other, so the records stand in the order of the cases and can be matched by index.
    ASSERT_EQ(logins.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logins[i].user, cases[i].user);
        EXPECT_EQ(logins[i].database, cases[i].database);
        EXPECT_EQ(logins[i].appName, "zorvil-test");
        // Kept apart from the success of the login: "mallory" and the unknown database both come
        // with the right password and are still refused.
        EXPECT_EQ(logins[i].passwordMatched, cases[i].password == config.password);
        EXPECT_EQ(logins[i].succeeded, cases[i].number == 0);
        // Ties two facts together: a login that succeeded has a spid from 51 up, and one that
        // failed has none in that range.
        EXPECT_EQ(logins[i].succeeded, logins[i].spid >= 51);
        EXPECT_EQ(logins[i].packetSize, 4096u);
        // Goes through each text of the record and looks for the configured password anywhere
        // inside it, not only for an equal value.
        for (const std::string* field :
             {&logins[i].user, &logins[i].database, &logins[i].hostName, &logins[i].appName,
              &logins[i].serverName, &logins[i].clientInterface})
            EXPECT_EQ(field->find(config.password), std::string::npos);
    }
}

// A Windows login's name and password sent as a SQL login's (python-tds without NTLM sends them so):
// SQL Server refuses it as it refuses an unknown SQL login, so the stand-in does.
TEST(TdsPytds, AWindowsLoginIsNoSqlLogin)
{
    testsupport::StandinConfig config;
    config.user = "TOLVI\\ayse";
    config.password = "Parola1";
    auto server = testsupport::startStandin(config);
    const QJsonValue answer = runPytds(*server, {"login", "TOLVI\\ayse", "Parola1", "Tolvi"});
    EXPECT_EQ(answer["number"].toInt(), 18456) << QJsonDocument(answer.toObject()).toJson().toStdString();
    EXPECT_EQ(answer["message"].toString().toStdString(), "Login failed for user 'TOLVI\\ayse'.");
    ASSERT_EQ(server->logins().size(), 1u);
    EXPECT_EQ(server->logins()[0].authentication, "SQL");
    EXPECT_FALSE(server->logins()[0].succeeded);
}

TEST(TdsPytds, KillCasesAndSyntaxErrorsGetSqlServersErrors)
{
    auto server = testsupport::startStandin();
    struct Case
    {
        // The {own} mark stands for the spid of the asking session, which is not known before the
        // login. The driver has to fill it in for error 6104 to come back.
        std::string sql;
        int param; // < 0: no parameter; else sent through sp_executesql as @P1
        int number;
        std::string text;
    };
    // The texts for 6101 stop before the upper limit, so the comparison does not depend on that
    // number. KILL takes no variable, which makes the case with a parameter a syntax error near
    // @P1 and not an attempt to kill session 77.
    const std::vector<Case> cases = {
        {"KILL 0", -1, 6101, "Process ID 0 is not a valid process ID. Choose a number between 1 and "},
        {"KILL -5", -1, 6101, "Process ID -5 is not a valid process ID. Choose a number between 1 and "},
        {"KILL 999", -1, 6106, "Process ID 999 is not an active process ID."},
        {"KILL {own}", -1, 6104, "Cannot use KILL to kill your own process."},
        {"KILL 1", -1, 6107, "Only user processes can be killed."},
        {"KILL %s", 77, 102, "Incorrect syntax near '@P1'."},
        {"select 1 +", -1, 102, "Incorrect syntax near '+'."},
    };
    QJsonArray table;
    // Each entry is a pair of the statement and its list of parameters. An empty list makes the
    // driver send a plain batch, and [77] makes it send the value separately.
    for (const Case& c : cases)
        table.append(
            QJsonArray{QString::fromStdString(c.sql), c.param < 0 ? QJsonArray{} : QJsonArray{c.param}});
    const QJsonValue answer =
        runPytds(*server, {"errors", QJsonDocument(table).toJson(QJsonDocument::Compact).toStdString()});

    // One answer is expected for each statement, in the same order, so the loop can match them by
    // index.
    ASSERT_EQ(answer.toArray().size(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].sql);
        const QJsonValue got = answer.toArray().at(static_cast<int>(i));
        ASSERT_TRUE(got.isObject());
        EXPECT_EQ(got["number"].toInt(), cases[i].number);
        EXPECT_NE(got["message"].toString().toStdString().find(cases[i].text), std::string::npos)
            << got["message"].toString().toStdString();
    }
    // The parameter reached the engine as a parameter, not written into the text.
    bool sawKillParameter = false;
    // All the records are searched, because the other cases leave requests in the same list.
    for (const standin::RequestRecord& r : server->requests())
        sawKillParameter |= r.kind == "sp_executesql" && r.text == "KILL @P1";
    EXPECT_TRUE(sawKillParameter);
}

TEST(TdsPytds, KillClosesTheLiveConnection)
{
    auto server = testsupport::startStandin();
    // The driver plays both sides, the session that is killed and the one that kills it, and
    // reports what each of them saw.
    const QJsonValue answer = runPytds(*server, {"kill-live"});
    EXPECT_GE(answer["victim"].toInt(), 51);
    // The killed session must also be gone from the list of sessions. A closed connection that was
    // still listed would fail here.
    EXPECT_FALSE(answer["victimListed"].toBool());
    EXPECT_TRUE(answer["victimWorksAfterLoggingInAgain"].toBool());
    // The victim had to log in a second time: the server closed its first connection.
    int victimLogins = 0;
    // Adds 1 for each successful login under the victim's application name. The total of 2 is its
    // first login and the one after the kill.
    for (const standin::LoginRecord& login : server->logins())
        victimLogins += login.appName == "zorvil-victim" && login.succeeded;
    EXPECT_EQ(victimLogins, 2);
    bool sawKill = false;
    // The spid is given out at the login, so the expected text is built from the number the driver
    // reported.
    for (const standin::RequestRecord& r : server->requests())
        sawKill |= r.kind == "batch" && r.text == "KILL " + std::to_string(answer["victim"].toInt());
    EXPECT_TRUE(sawKill);
}

TEST(TdsPytds, FiftySessionsAtOnce)
{
    auto server = testsupport::startStandin();
    const QJsonValue answer = runPytds(*server, {"many", "50"});
    const std::vector<int> spids = ints(answer["spids"]);
    ASSERT_EQ(spids.size(), 50u);
    // A set drops duplicates, so 50 entries mean that no two sessions open at the same time shared
    // a spid.
    EXPECT_EQ(std::set<int>(spids.begin(), spids.end()).size(), 50u);
    // Compares order as well as content: what the server lists must be the same spids in the same
    // sequence.
    EXPECT_EQ(ints(answer["listed"]), spids);
    // The server learns of the closed connections only after the client has ended, so the test
    // waits for the count to reach zero and does not read it at once.
    EXPECT_TRUE(server->waitForLiveConnections(0, 30000));
}

TEST(TdsPytds, AbandonedAndCancelledResultsLeaveTheServerServing)
{
    auto server = testsupport::startStandin();

    // The client takes 10 rows of a large result and goes away. The server is then still sending
    // and has to give up the connection by itself.
    const QJsonValue abandoned = runPytds(*server, {"abandon"});
    EXPECT_EQ(abandoned["fetched"].toInt(), 10);
    EXPECT_TRUE(server->waitForLiveConnections(0, 30000));

    // Here the client stays and cancels the rest of the result, then uses the connection again.
    // The value in "after" comes from that later request.
    const QJsonValue cancelled = runPytds(*server, {"cancel"});
    EXPECT_EQ(cancelled["fetched"].toInt(), 10);
    EXPECT_GE(cancelled["after"].toInt(), 51);

    TempDir dir;
    // An ordinary query from a new client shows that the server still answers after both
    // interruptions.
    const QJsonValue next = runPytds(
        *server, {"query", dir.write("q.sql", "select name from master.dbo.sysdatabases where dbid = 7")});
    ASSERT_EQ(next["rows"].toArray().size(), 1);
    EXPECT_EQ(next["rows"][0][0].toString(), "Tolvi");
}

// DBCC INPUTBUFFER through python-tds: a batch is a Language Event, an RPC (sp_executesql with its
// two parameters, the statement and its declarations, and the value) an RPC Event with the
// procedure's name only.
TEST(TdsPytds, InputBufferTellsALanguageEventFromAnRpc)
{
    auto server = testsupport::startStandin();
    const QJsonValue answer = runPytds(*server, {"inputbuffer-rpc"});
    ASSERT_EQ(answer["batch"].toArray().size(), 1);
    // A batch is reported with its whole text. For the RPC below only the procedure name appears,
    // so the statement itself cannot be read from there.
    EXPECT_EQ(strings(answer["batch"][0]),
              (std::vector<std::string>{"Language Event", "0", "select @@spid"}));
    ASSERT_EQ(answer["rpc"].toArray().size(), 1);
    EXPECT_EQ(strings(answer["rpc"][0]), (std::vector<std::string>{"RPC Event", "3", "sp_executesql"}));
}

// The check before a KILL, exactly as Zorvil sends it: three nchar(128) columns, padded, of the
// session that holds the spid now.
TEST(TdsPytds, SessionCheckBeforeAKillAnswersAsSqlServer)
{
    TempDir dir;
    testsupport::StandinConfig config;
    // The server takes its sessions from this file when it starts, so the file has to be written
    // before startStandin is called.
    config.scenario =
        dir.write("check.scenario", "session 60 host=MUHASEBE-1 program=\"Tolvi Billing\" login=fatura\n");
    auto server = testsupport::startStandin(config);
    // The same text is used for all three queries, so a different answer can only come from a
    // change on the server.
    const std::string check =
        "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = 60";
    // The columns are nchar(128), so the server sends each value with blanks up to that length:
    // "fatura" arrives as 6 letters and 122 blanks. The parameter is a copy that can be changed
    // and returned.
    auto pad = [](std::string s) {
        s.resize(128, ' ');
        return s;
    };

    QJsonValue answer = runPytds(*server, {"query", dir.write("check.sql", check)});
    EXPECT_EQ(
        strings(answer["columns"]),
        (std::vector<std::string>{"hostname nchar(128)", "program_name nchar(128)", "loginame nchar(128)"}));
    ASSERT_EQ(answer["rows"].toArray().size(), 1);
    EXPECT_EQ(strings(answer["rows"][0]),
              (std::vector<std::string>{pad("MUHASEBE-1"), pad("Tolvi Billing"), pad("fatura")}));

    // Between two requests the session ends and its spid goes to a stranger.
    testsupport::giveSpidToStranger(*server, 60,
                                    standin::SessionInfo{0, "KASSA-02", "Tolvi POS", "kassa", "Tolvi", 77});
    // The spid is the same but the answer names another host, program and login. Comparing these
    // three values is what lets a client notice that a spid has changed hands before it kills the
    // wrong session.
    answer = runPytds(*server, {"query", dir.write("check.sql", check)});
    ASSERT_EQ(answer["rows"].toArray().size(), 1);
    EXPECT_EQ(strings(answer["rows"][0]),
              (std::vector<std::string>{pad("KASSA-02"), pad("Tolvi POS"), pad("kassa")}));
    // A spid that a session holds is no one else's; one that no session holds answers no row.
    EXPECT_THROW(server->openScriptedSession(standin::SessionInfo{0, "X", "Y", "Z", "Tolvi", 1}, 60),
                 std::runtime_error);
    // Frees the spid without giving it to anyone, which is the third state the check can meet
    // after the first session and the stranger.
    server->exec("KILL 60");
    answer = runPytds(*server, {"query", dir.write("check.sql", check)});
    // A free spid gives an empty result and not an error, so a client has to look at the row
    // count.
    EXPECT_TRUE(answer["rows"].toArray().isEmpty());
}

// (max) values as python-tds, an independent reader, takes the PLP chunks: long, empty, NULL, text and
// bytes. It logs in as an ODBC client does (fODBC), so the session starts with TEXTSIZE unlimited.
TEST(TdsPytds, MaxValuesComeAsPartiallyLengthPrefixedChunks)
{
    auto server = testsupport::startStandin();
    TempDir dir;
    const std::string select =
        "select REPLICATE(CAST(N'\xC3\xA7" "ay ' AS nvarchar(max)), 5000) as n, CAST(N'' AS nvarchar(max)) as e, "
        "CAST(NULL AS nvarchar(max)) as z, REPLICATE(CAST('ab' AS varchar(max)), 3000) as v, "
        "CAST(0x0102 AS varbinary(max)) as b";
    std::string whole;
    for (int i = 0; i < 5000; ++i)
        whole += "\xC3\xA7" "ay ";
    const QJsonValue answer = runPytds(*server, {"query", dir.write("q.sql", select)});
    ASSERT_EQ(answer["rows"].toArray().size(), 1) << QJsonDocument(answer.toObject()).toJson().toStdString();
    const std::vector<std::string> row = strings(answer["rows"][0]);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0], whole);
    EXPECT_EQ(row[1], "");
    EXPECT_EQ(row[2], "None");
    std::string letters;
    for (int i = 0; i < 3000; ++i)
        letters += "ab";
    EXPECT_EQ(row[3], letters);
    EXPECT_EQ(row[4], "b'\\x01\\x02'");
    // The wire's types (0xE7, 0xA7, 0xA5 with the length 0xFFFF), with the sizes python-tds gives a
    // (max) column: -1 for nvarchar, 0 for the others.
    EXPECT_EQ(strings(answer["columns"]), (std::vector<std::string>{"n nvarchar(-1)", "e nvarchar(-1)",
                                                                     "z nvarchar(-1)", "v varchar(0)",
                                                                     "b varbinary(0)"}));
}
