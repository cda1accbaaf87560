// The stand-in through tedious, a TDS client for Node.js that shares nothing with FreeTDS, in each
// encryption its server and it can agree on. tedious either encrypts everything (encrypt: true) or
// nothing; it has no login-only mode. Optional: it skips where Node.js or tedious is missing
// (scripts/node-clients installs tedious into the build tree).

#include "ClientProcess.h"
#include "TestStandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>

using namespace standintest;

namespace {

const std::string kModules = ZORVIL_NODE_CLIENTS "/node_modules";

struct Answer
{
    QJsonValue error; // null when the statement ran
    QJsonArray rows;
    std::string output;
};

Answer runTedious(const standin::Server& server, const std::string& sql, bool encrypt,
                  const std::string& cafile)
{
    const ProcessResult result =
        runProcess({"node", STANDIN_TEST_DIR "/tedious_driver.js", std::to_string(server.port()), sql}, {},
                   {{"NODE_PATH", kModules},
                    {"ENCRYPT", encrypt ? "1" : "0"},
                    {"CAFILE", cafile},
                    {"NODE_NO_WARNINGS", "1"}});
    Answer answer;
    answer.output = result.output;
    for (const std::string& line : splitLines(result.output)) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (doc.isObject()) {
            answer.error = doc.object()["error"];
            answer.rows = doc.object()["rows"].toArray();
            return answer;
        }
    }
    answer.error = QStringLiteral("no answer");
    return answer;
}

bool tediousInstalled()
{
    return std::filesystem::exists(kModules + "/tedious/package.json") &&
           runProcess({"node", "--version"}, {}, {}, 30).exitCode == 0;
}

} // namespace

TEST(TdsTedious, EncryptionAsTheServerAndTheClientAgree)
{
    if (!tediousInstalled())
        GTEST_SKIP() << "Node.js or tedious is missing; scripts/node-clients installs tedious";
    TempDir dir;
    struct Case
    {
        standin::Encryption mode;
        bool encrypt;
        std::string trust;  // "server", "other" or "" (nothing trusted)
        std::string record; // how the login came; empty: refused before any login
        std::string error;  // what tedious says when refused
    };
    const std::vector<Case> cases = {
        {standin::Encryption::Login, true, "server", "full", ""},
        {standin::Encryption::Login, false, "", "clear", ""},
        {standin::Encryption::Force, true, "server", "full", ""},
        {standin::Encryption::Force, false, "", "", "Server requires encryption"},
        {standin::Encryption::Login, true, "other", "", "self-signed certificate"},
        // tedious goes on in the clear when the server cannot encrypt, encrypt: true or not.
        {standin::Encryption::None, true, "", "clear", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(standin::encryptionName(c.mode)) +
                     (c.encrypt ? " / encrypt" : " / no encrypt") + " / trusts " +
                     (c.trust.empty() ? "nothing" : c.trust));
        auto server = testsupport::startStandin(c.mode);
        const std::string cafile = trustedCertificate(c.trust, *server, dir);
        const Answer answer = runTedious(
            *server, "select number, name from master.dbo.spt_values where type = 'L' order by number",
            c.encrypt, cafile);
        const std::vector<standin::LoginRecord> logins = server->logins();
        if (c.record.empty()) {
            EXPECT_NE(answer.error.toString().toStdString().find(c.error), std::string::npos)
                << answer.output;
            EXPECT_TRUE(logins.empty());
            continue;
        }
        EXPECT_TRUE(answer.error.isNull()) << answer.output;
        // The 23 lock modes, several 512-byte packets of rows.
        ASSERT_EQ(answer.rows.size(), 23) << answer.output;
        EXPECT_EQ(answer.rows[0].toArray()[1].toString(), "LOCK TYPES");
        EXPECT_EQ(answer.rows[22].toArray()[1].toString(), "RangeX-X");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].encryption, c.record);
        EXPECT_EQ(logins[0].packetSize, 512u);
    }
}
