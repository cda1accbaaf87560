#pragma once
// The acceptor's side of one GSSAPI (Kerberos) security context, through the system's GSSAPI library:
// the service's key comes from a keytab, which holds MSSQLSvc/<host>:<port> for a SQL Server.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class GssAcceptor
{
public:
    /// keytab: the keytab file; empty for the library's default (KRB5_KTNAME or the system's).
    explicit GssAcceptor(std::string keytab);
    ~GssAcceptor();
    GssAcceptor(const GssAcceptor&) = delete;
    GssAcceptor& operator=(const GssAcceptor&) = delete;

    struct Step
    {
        bool failed = false;
        bool complete = false;
        std::vector<uint8_t> reply; // the token for the client, when there is one
        std::string reason;         // the library's words when failed
    };
    /// Takes the client's next token.
    Step accept(const std::vector<uint8_t>& token);
    /// The client's principal ("ayse@TOLVI") once complete.
    const std::string& principal() const { return principal_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string principal_;
};

/// "ayse@TOLVI" -> "TOLVI\ayse", the form SQL Server names a Windows login in; a name without a realm
/// stays as it is.
std::string windowsLoginName(const std::string& principal);

} // namespace standin
