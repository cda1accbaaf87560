// A login without a user name or password goes by the desktop's Kerberos ticket: a real MIT KDC on
// loopback in a realm of the test's own, a user and the stand-in's service principal
// MSSQLSvc/127.0.0.1:<port> with its keytab, kinit for the user, then the FreeTDS driver's login.
//
// FreeTDS forms the service name from the server name it is given: a name holding a dot (127.0.0.1)
// as it is, any other the resolver's canonical name where that holds a dot (localhost stays
// localhost here). The tests name the server 127.0.0.1, which no resolver can change.

#include "EngineFixture.h"
#include "TestKdc.h"
#include "db/LoginHint.h"

namespace {

const std::string kRealm = "TOLVI";

struct KerberosLoginFixture : EngineFixture
{
    std::unique_ptr<testsupport::TestKdc> kdc;

    void SetUp() override
    {
        if (const std::string missing = testsupport::TestKdc::missingProgram(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed (Debian's krb5-kdc, krb5-admin-server, krb5-user)";
        kdc = std::make_unique<testsupport::TestKdc>(kRealm);
        kdc->addUser("ayse", "Parola1");
        startServer("TOLVI\\ayse", kdc->keytab());
    }

    void TearDown() override
    {
        database.reset();
        server.reset();
        kdc.reset();
    }

    /// The stand-in with a Windows login of its own, its service key in `keytab`, and the realm's
    /// service principal for its port.
    void startServer(const std::string& login, const std::string& keytab)
    {
        testsupport::StandinConfig config = standinConfig("empty", 0, login, "Parola1");
        config.keytab = keytab;
        EngineFixture::startServer(config);
        kdc->addService(spn());
    }

    std::string spn() const { return "MSSQLSvc/127.0.0.1:" + std::to_string(server->port()); }

    /// Logs in with no user name and no password.
    std::string tryLogin(const std::string& serverName = {})
    {
        return EngineFixture::tryLogin("", "", serverName);
    }
};

const std::string kDriverGaveUp = "Unable to connect to data source\nAdaptive Server connection failed\n";

} // namespace

TEST_F(KerberosLoginFixture, theTicketLogsInAsTheWindowsLoginOfItsPrincipal)
{
    kdc->kinit("ayse", "Parola1");
    EXPECT_EQ(sessionIdentity("", ""), (std::vector<std::string>{"TOLVI\\ayse", "TOLVI", "ayse"}));
    ASSERT_EQ(server->logins().size(), 1u);
    const standin::LoginRecord l = server->logins().front();
    EXPECT_TRUE(l.succeeded);
    EXPECT_EQ(l.authentication, "Kerberos");
    EXPECT_EQ(l.user, "TOLVI\\ayse");
}

TEST_F(KerberosLoginFixture, withoutATicketTheDriverGivesUpAndTheHintSaysKinit)
{
    EXPECT_EQ(tryLogin(), kDriverGaveUp + "There is no Kerberos ticket to log in with: run kinit, or give a "
                                          "user name and password.");
    EXPECT_TRUE(server->logins().empty()); // no login was sent
}

TEST_F(KerberosLoginFixture, aServerNameWhoseSpnTheRealmDoesNotKnowIsNamedInTheHint)
{
    kdc->kinit("ayse", "Parola1");
    const std::string localhost = db::servicePrincipalName("localhost", server->port());
    ASSERT_NE(localhost, spn());
    EXPECT_EQ(tryLogin("localhost," + std::to_string(server->port())),
              kDriverGaveUp + "The Kerberos realm does not know the server's SPN " + localhost +
                  ": it must be registered to the account SQL Server runs as (setspn), and the server named "
                  "as it is registered.");
    EXPECT_TRUE(server->logins().empty());
    // The server's own name still logs in with the same ticket.
    EXPECT_EQ(tryLogin(), "");
}

// The realm vouches for the account, but the server has no login for it.
TEST_F(KerberosLoginFixture, aPrincipalWithoutALoginIsRefusedByName)
{
    kdc->addUser("zeynep", "Sifre-2");
    kdc->kinit("zeynep", "Sifre-2");
    EXPECT_EQ(tryLogin(), "Login failed for user 'TOLVI\\zeynep'.");
    ASSERT_EQ(server->logins().size(), 1u);
    EXPECT_EQ(server->logins().front().authentication, "Kerberos");
    EXPECT_FALSE(server->logins().front().succeeded);
}

// A server whose keytab lacks the key of its SPN (registered to another account) cannot read the
// ticket: SQL Server's refusal, and the hint names the SPN.
TEST_F(KerberosLoginFixture, aServerWithoutTheSpnsKeyRefusesTheTicket)
{
    startServer("TOLVI\\ayse", kdc->keytab() + ".elsewhere");
    kdc->kinit("ayse", "Parola1");
    EXPECT_EQ(tryLogin(),
              "Login failed. The login is from an untrusted domain and cannot be used with Integrated "
              "authentication.\nThe server could not accept the Kerberos ticket: check that the "
              "server's SPN " +
                  spn() + " is registered to the account SQL Server runs as.");
    ASSERT_EQ(server->logins().size(), 1u);
    EXPECT_EQ(server->logins().front().authentication, "Kerberos");
}
