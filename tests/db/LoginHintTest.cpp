// The sentence a refused login gets after the server's or driver's own words.

#include "db/LoginHint.h"

#include <gtest/gtest.h>
#include <vector>

using db::KerberosState;
using db::LoginFailure;

TEST(LoginHint, namesTheCommonCauseOfAWindowsLoginsFailureAndNothingElse)
{
    const std::string untrusted =
        "The server could not verify this Windows account: check the domain, the user "
        "name and the password, and that the server's domain trusts the account's "
        "domain.";
    const std::string badTicket =
        "The server could not accept the Kerberos ticket: check that the server's SPN "
        "MSSQLSvc/db1.tolvi.local:1433 is registered to the account SQL Server runs as.";
    const std::string kinit =
        "There is no Kerberos ticket to log in with: run kinit, or give a user name and "
        "password.";
    const std::string noSpn =
        "The Kerberos realm does not know the server's SPN MSSQLSvc/db1.tolvi.local:1433: it "
        "must be registered to the account SQL Server runs as (setspn), and the server "
        "named as it is registered.";
    const std::string spn = "MSSQLSvc/db1.tolvi.local:1433";
    struct Case
    {
        LoginFailure failure;
        std::string hint;
    };
    const std::vector<Case> cases = {
        // NTLM: the server's refusal of the account.
        {{"TOLVI\\ayse", 18452, "28000", KerberosState::NotAsked, ""}, untrusted},
        // A SQL login's refusals have words enough of their own.
        {{"sa", 18456, "28000", KerberosState::NotAsked, ""}, ""},
        {{"sa", 18452, "28000", KerberosState::NotAsked, ""}, ""},
        {{"TOLVI\\ayse", 18456, "28000", KerberosState::NotAsked, ""}, ""},
        {{"TOLVI\\ayse", 4060, "42000", KerberosState::NotAsked, ""}, ""},
        // Kerberos: the server turned the ticket down.
        {{"", 18452, "28000", KerberosState::NotAsked, spn}, badTicket},
        {{"", 18452, "28000", KerberosState::NotAsked, ""},
         "The server could not accept the Kerberos ticket: check that the server's SPN "
         "MSSQLSvc/<server>:<port> is registered to the account SQL Server runs as."},
        // Kerberos: the driver had nothing to send.
        {{"", 0, "08001", KerberosState::NoTicket, spn}, kinit},
        {{"", 0, "08001", KerberosState::UnknownService, spn}, noSpn},
        {{"", 0, "08001", KerberosState::Ticket, spn}, ""},
        {{"", 0, "08001", KerberosState::NotAsked, spn}, ""},
        // A server out of reach is no Kerberos matter, nor a login of the server's own refusal.
        {{"", 20009, "08S01", KerberosState::NoTicket, spn}, ""},
        {{"", 0, "08S01", KerberosState::NoTicket, spn}, ""},
        {{"", 18456, "28000", KerberosState::Ticket, spn}, ""},
        // A Windows account with a password never goes by the ticket.
        {{"TOLVI\\ayse", 0, "08001", KerberosState::NoTicket, spn}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.user + " " + std::to_string(c.failure.nativeError) + " " + c.failure.sqlState);
        EXPECT_EQ(db::loginHint(c.failure), c.hint);
    }
}

TEST(LoginHint, theServiceNameIsFormedAsTheDriverFormsIt)
{
    EXPECT_EQ(db::servicePrincipalName("127.0.0.1", 1433), "MSSQLSvc/127.0.0.1:1433");
    EXPECT_EQ(db::servicePrincipalName("db1.tolvi.local", 50123), "MSSQLSvc/db1.tolvi.local:50123");
}
