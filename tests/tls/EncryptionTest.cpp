// The engine against each way a server encrypts, with each encryption setting the FreeTDS driver can
// be given: what happens, and how the server's record says the login came. Zorvil's own setting is
// the server name as typed (Encryption=request); the driver's others come from a freetds.conf
// section named as the server.

#include "FreeTdsConfFile.h"
#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Query.h"

#include <gtest/gtest.h>

namespace {

using standin::Encryption;

/// Logs in through the engine and runs one statement; the error text, empty when it worked.
std::string connectAndQuery(const std::string& serverName)
{
    db::Database database;
    database.setDatabaseName("dbTls");
    database.setKeepConnection(false);
    for (const std::string& line : db::buildParamList({serverName, "tolvi", "sa", ""}))
        database.addParam(line);
    db::Query query;
    query.setDatabaseName("dbTls");
    query.addSql("select @@spid as spid");
    try {
        query.open();
        const int rows = query.recordCount();
        query.close();
        return rows == 1 ? std::string() : "no row";
    } catch (const db::Error& e) {
        return e.what();
    }
}

} // namespace

TEST(Encryption, EveryServerModeWithEveryDriverSetting)
{
    struct Case
    {
        Encryption mode;
        std::string setting; // the section's `encryption`; empty: Zorvil's own, the server name as typed
        std::string record;  // how the login came; empty: it failed before any login reached the server
    };
    const std::vector<Case> cases = {
        {Encryption::Login, "", "login-only"},
        {Encryption::Login, "off", "clear"},
        {Encryption::Login, "request", "login-only"},
        {Encryption::Login, "require", "full"},
        {Encryption::Force, "", "full"},
        {Encryption::Force, "off", ""},
        {Encryption::Force, "request", "full"},
        {Encryption::Force, "require", "full"},
        {Encryption::None, "", "clear"},
        {Encryption::None, "off", "clear"},
        {Encryption::None, "request", "clear"},
        {Encryption::None, "require", ""},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::string(standin::encryptionName(c.mode)) + " / " + (c.setting.empty() ? "own" : c.setting);
        SCOPED_TRACE(name);
        auto server = testsupport::startStandin(c.mode);
        testsupport::FreeTdsConfFile conf(
            testsupport::freetdsSection("zorvil-tls", "127.0.0.1", server->port(),
                                        c.setting.empty() ? "" : "\tencryption = " + c.setting + "\n"));

        const std::string error =
            connectAndQuery(c.setting.empty() ? testsupport::serverName(*server) : "Zorvil-TLS");

        const std::vector<standin::LoginRecord> logins = server->logins();
        if (c.record.empty()) {
            // The driver's own text for a connection that ended before any login, then its details.
            EXPECT_EQ(error.substr(0, error.find('\n')), "Unable to connect to data source") << error;
            EXPECT_TRUE(logins.empty()) << logins.front().encryption;
            continue;
        }
        EXPECT_EQ(error, "");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_TRUE(logins[0].succeeded);
        EXPECT_EQ(logins[0].encryption, c.record);
        EXPECT_EQ(logins[0].tlsVersion, c.record == "clear" ? "" : "TLSv1.2");
    }
}
