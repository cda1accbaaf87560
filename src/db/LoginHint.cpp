/*
 * Picks the extra sentence by elimination from the account form, the error number, the SQLSTATE
 * and the Kerberos state. A server refusal for an untrusted domain is settled first, and the
 * Kerberos state counts only when the driver failed by itself. The function asks nothing of the
 * system, so its caller must have filled in the Kerberos state.
 */
#include "db/LoginHint.h"

namespace db {

namespace {

constexpr long kUntrustedDomain = 18452;

} // namespace

std::string loginHint(const LoginFailure& f)
{
    const bool windowsAccount = f.user.find('\\') != std::string::npos;
    const bool kerberos = f.user.empty();
    const std::string spn = f.servicePrincipal.empty() ? "MSSQLSvc/<server>:<port>" : f.servicePrincipal;
    // A plain user name such as "sa" is neither a Windows account nor Kerberos, so it gets no hint
    // even with this error number.
    if (f.nativeError == kUntrustedDomain && windowsAccount)
        return "The server could not verify this Windows account: check the domain, the user name and the "
               "password, and that the server's domain trusts the account's domain.";
    if (f.nativeError == kUntrustedDomain && kerberos)
        return "The server could not accept the Kerberos ticket: check that the server's SPN " + spn +
               " is registered to the account SQL Server runs as.";
    // The driver gives up before the login when it has no Kerberos token to send; a server that could
    // not be reached reads otherwise (08S01).
    if (!kerberos || f.nativeError != 0 || f.sqlState != "08001")
        return {};
    switch (f.kerberos) {
    case KerberosState::NoTicket:
        return "There is no Kerberos ticket to log in with: run kinit, or give a user name and password.";
    case KerberosState::UnknownService:
        return "The Kerberos realm does not know the server's SPN " + spn +
               ": it must be registered to the account SQL Server runs as (setspn), and the server named "
               "as it is registered.";
    // Neither state names a cause, so the message stays without a hint.
    case KerberosState::NotAsked:
    case KerberosState::Ticket:
        break;
    }
    return {};
}

} // namespace db
