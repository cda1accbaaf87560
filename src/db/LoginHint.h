#pragma once
// One plain sentence after a refused login's own message, where the cause of a Windows login's
// failure is known and common: the server's or driver's words alone rarely tell an administrator
// what to do about an untrusted domain or a missing Kerberos ticket.

#include <string>

namespace db {

/// What the desktop's Kerberos knows, asked only for a login without a user name that failed.
enum class KerberosState
{
    NotAsked,
    NoTicket,       // no ticket in the cache, or only an expired one
    UnknownService, // a ticket, but the realm has no such service name as the driver asks for
    Ticket,         // a ticket, and nothing of the above in the way
};

struct LoginFailure
{
    std::string user;     // as typed: DOMAIN\user for NTLM, empty for Kerberos
    long nativeError = 0; // the server's error number; 0 when the driver alone failed
    std::string sqlState;
    KerberosState kerberos = KerberosState::NotAsked;
    std::string servicePrincipal; // the service name the driver asks for, MSSQLSvc/host:port
};

/// The sentence to add to the failure's message; empty where no common cause is known.
std::string loginHint(const LoginFailure& failure);

/// The service name FreeTDS asks the realm for: MSSQLSvc/<host>:<port>, the host as given when it
/// holds a dot, else its canonical name from the resolver where that holds one.
std::string servicePrincipalName(const std::string& host, int port);

/// Asks the desktop's Kerberos (the ticket cache, then the realm for `servicePrincipal`, when given)
/// what stands in the way of a Kerberos login.
KerberosState probeKerberos(const std::string& servicePrincipal);

} // namespace db
