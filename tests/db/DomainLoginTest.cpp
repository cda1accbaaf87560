// Windows logins through the FreeTDS driver: a user name written DOMAIN\user logs in by NTLMv2 with the
// account's password, checked by the stand-in as a domain controller would check it.

#include "EngineFixture.h"
#include "FreeTdsConfFile.h"

namespace {

struct DomainLoginFixture : EngineFixture
{
    void SetUp() override { startServer(standinConfig("empty", 0, "TOLVI\\ayse", "Parola1")); }
};

// The server's words, then the hint.
const std::string kUntrusted =
    "Login failed. The login is from an untrusted domain and cannot be used with Integrated authentication.\n"
    "The server could not verify this Windows account: check the domain, the user name and the password, and "
    "that the server's domain trusts the account's domain.";

} // namespace

TEST_F(DomainLoginFixture, theRightPasswordLogsInAsTheWindowsLoginInEitherCase)
{
    for (const std::string user : {"TOLVI\\ayse", "tolvi\\AYSE"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(tryLogin(user, "Parola1"), "");
        ASSERT_EQ(server->logins().size(), 1u);
        const standin::LoginRecord l = server->logins().front();
        EXPECT_TRUE(l.succeeded);
        EXPECT_EQ(l.authentication, "NTLMv2");
        EXPECT_EQ(l.user, "TOLVI\\ayse");
    }
}

TEST_F(DomainLoginFixture, theSessionShowsTheLoginItsDomainAndItsAccount)
{
    EXPECT_EQ(sessionIdentity("tolvi\\AYSE", "Parola1"),
              (std::vector<std::string>{"TOLVI\\ayse", "TOLVI", "ayse"}));
}

// As SQL Server refuses them (MSSQLSERVER_18452, https://learn.microsoft.com/en-us/sql/relational-databases/
// errors-events/mssqlserver-18452-database-engine-error: that number and text; severity 14 and state 1 as
// the server's error log shows them), whatever was wrong: the password, the domain or the account.
TEST_F(DomainLoginFixture, aWrongPasswordDomainOrAccountIsAnUntrustedDomain)
{
    struct Case
    {
        std::string user;
        std::string password;
        std::string refusal; // as the server's record tells it
    };
    const std::string wrongPassword = "the response does not prove the password";
    const std::string noAccount = "no such account in a trusted domain";
    for (const Case& c : std::vector<Case>{
             {"TOLVI\\ayse", "parola1", wrongPassword},
             {"TOLVI\\ayse", "", wrongPassword},
             {"OTHER\\ayse", "Parola1", noAccount},
             {"TOLVI\\mehmet", "Parola1", noAccount},
         }) {
        SCOPED_TRACE(c.user + " " + c.password);
        EXPECT_EQ(tryLogin(c.user, c.password), kUntrusted);
        ASSERT_EQ(server->logins().size(), 1u);
        EXPECT_FALSE(server->logins().front().succeeded);
        EXPECT_EQ(server->logins().front().authentication, "NTLMv2");
        EXPECT_EQ(server->logins().front().refusal, c.refusal);
    }
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000)); // each refused connection ends
}

TEST_F(DomainLoginFixture, anNtlmV1AnswerIsRefusedEvenWithTheRightPassword)
{
    testsupport::FreeTdsConfFile conf(
        testsupport::freetdsSection("standin", "127.0.0.1", server->port(), "\tuse ntlmv2 = no\n"));
    EXPECT_EQ(tryLogin("TOLVI\\ayse", "Parola1", "standin"), kUntrusted);
    ASSERT_EQ(server->logins().size(), 1u);
    EXPECT_EQ(server->logins().front().authentication, "NTLMv1");
    EXPECT_EQ(server->logins().front().refusal, "an NTLMv1 response");
}
