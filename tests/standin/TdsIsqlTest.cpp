// The stand-in through unixODBC's isql and the FreeTDS ODBC driver, configured DSN by DSN in a
// temporary odbc.ini. isql prepares and executes every line (sp_prepexec, then sp_unprepare) and
// turns line ends into blanks, so the lock statement goes out as one line.

#include "ClientProcess.h"
#include "LockFixture.h"
#include "TestStandin.h"
#include "locks/LockQuery.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace standintest;

namespace {

/// `encryption` is the DSN's Encryption (off, request, require); empty: the driver's default, request.
ProcessResult runIsql(const standin::Server& server, const std::string& input,
                      const std::string& password = "", const std::string& database = "Tolvi",
                      const std::string& encryption = "")
{
    // Holds both ini files, so it has to stay in scope until isql has finished.
    TempDir dir;
    // The section name must equal the Driver entry of the DSN below, since unixODBC finds the
    // library through it. The path is that of a 64-bit Debian or Ubuntu system.
    dir.write("odbcinst.ini", "[FreeTDS]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n");
    // Written anew for each run, because the port belongs to the server just started. The
    // Encryption line is left out when no setting is given, so that the driver's own default
    // applies.
    const std::string odbcIni =
        dir.write("odbc.ini", "[standin]\nDriver = FreeTDS\nServer = " + server.host() +
                                  "\nPort = " + std::to_string(server.port()) + "\nDatabase = " + database +
                                  "\nTDS_Version = 7.4\n" +
                                  (encryption.empty() ? "" : "Encryption = " + encryption + "\n"));
    // Batch mode drops the prompts, -v prints the driver's error texts and -d sets the column
    // separator. The two environment variables point unixODBC at the temporary files in place of
    // the machine's own configuration.
    return runProcess({"isql", "standin", "sa", password, "-b", "-v", "-d|"}, input,
                      {{"ODBCSYSINI", dir.path()}, {"ODBCINI", odbcIni}});
}

// Each character is replaced by one blank, so a CR LF pair becomes two blanks and the text keeps
// its length.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

// Against a server that encrypts the login only, and one that forces encryption on everything, so
// that the rows come as TLS records.
TEST(TdsIsql, LockStatementThroughPrepareAndExecute)
{
    for (standin::Encryption mode : {standin::Encryption::Login, standin::Encryption::Force}) {
        SCOPED_TRACE(standin::encryptionName(mode));
        // A new server for each mode, so that its login and request records hold this run only.
        auto server = testsupport::startStandin(mode);
        stageLocks(*server);
        // isql would take each line of the statement for a statement of its own. The blanks left
        // by the final line ends are cut off so that the text can be compared exactly with what
        // the server recorded.
        const std::string statement = rtrim(oneLine(locks::lockStatementText()));

        const ProcessResult result = runIsql(*server, statement + "\n");

        std::vector<std::vector<std::string>> rows;
        for (const std::string& line : splitLines(result.output)) {
            std::vector<std::string> fields = split(line, '|');
            // The output also holds lines that are not rows. Only lines that split into as many
            // fields as the lock statement has columns are taken.
            if (fields.size() == kLockColumns.size()) {
                for (std::string& f : fields)
                    f = rtrim(f);
                rows.push_back(fields);
            }
        }
        // The fields read from isql were trimmed, so the padding is taken off the expected rows
        // too. The widths themselves are checked through python-tds.
        std::vector<std::vector<std::string>> expected = expectedLockRows();
        for (auto& row : expected)
            for (std::string& f : row)
                f = rtrim(f);
        EXPECT_EQ(rows, expected) << result.output;

        const std::vector<standin::RequestRecord> requests = server->requests();
        ASSERT_FALSE(requests.empty());
        // Only the first request is looked at, since isql sends another one afterwards to release
        // the prepared statement.
        EXPECT_EQ(requests.front().kind, "sp_prepexec");
        EXPECT_EQ(requests.front().text, statement);
        ASSERT_EQ(server->logins().size(), 1u);
        // The same DSN gives two outcomes: the driver asks for encryption, and the server's mode
        // decides whether it covers the login or the whole connection.
        EXPECT_EQ(server->logins()[0].encryption, mode == standin::Encryption::Force ? "full" : "login-only");
    }
}

TEST(TdsIsql, ErrorsAndFailedLoginsReachTheDriver)
{
    testsupport::StandinConfig config;
    config.password = "Tolvi-7s3cret";
    auto server = testsupport::startStandin(config);
    struct Case
    {
        std::string password, database, input, expected;
    };
    // The first two cases log in and fail on the statement, the last two already fail at the
    // login. The select in those two never gets to run.
    const std::vector<Case> cases = {
        {"Tolvi-7s3cret", "Tolvi", "KILL 999\n", "Process ID 999 is not an active process ID."},
        {"Tolvi-7s3cret", "Tolvi", "select 1 +\n", "Incorrect syntax near '+'."},
        {"wrong", "Tolvi", "select 1\n", "Login failed for user 'sa'."},
        {"Tolvi-7s3cret", "Nowhere", "select 1\n",
         "Cannot open database \"Nowhere\" requested by the login."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + c.database);
        const ProcessResult result = runIsql(*server, c.input, c.password, c.database);
        // Searched for as a part of the output, because the driver puts its own prefixes around
        // the server's text.
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    }
}

// The DSN's own Encryption setting against each server.
TEST(TdsIsql, EncryptionByTheServersModeAndTheDsnsSetting)
{
    struct Case
    {
        standin::Encryption mode;
        std::string setting;
        std::string record; // how the login came; empty: refused before any login
    };
    // The DSN's setting can move the result either way: against the same Login mode, "off" leaves
    // the login in the clear and "require" encrypts everything. A server that offers no encryption
    // is usable until the DSN insists on it.
    const std::vector<Case> cases = {
        {standin::Encryption::Login, "off", "clear"},
        {standin::Encryption::Login, "require", "full"},
        {standin::Encryption::None, "", "clear"},
        {standin::Encryption::None, "require", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(standin::encryptionName(c.mode)) + " / " + c.setting);
        auto server = testsupport::startStandin(c.mode);
        const ProcessResult result = runIsql(*server, "select 6 * 7\n", "", "Tolvi", c.setting);
        const std::vector<standin::LoginRecord> logins = server->logins();
        if (c.record.empty()) {
            EXPECT_NE(result.output.find("Unable to connect to data source"), std::string::npos)
                << result.output;
            EXPECT_TRUE(logins.empty());
            // A refused connection leaves no login record, so the checks below would have nothing
            // to index.
            continue;
        }
        // The answer is computed by the server. The input holds only 6 * 7, so an echo of the
        // statement would not satisfy this.
        EXPECT_NE(result.output.find("42"), std::string::npos) << result.output;
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].encryption, c.record);
    }
}
