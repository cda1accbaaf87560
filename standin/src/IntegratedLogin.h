#pragma once
// A LOGIN7 that carries SSPI data logs a Windows account in: NTLM (the server challenges, the client
// answers with an NTLMv2 response computed from the account's password) or Kerberos (the client's
// GSSAPI token, accepted with the service's keytab). The exchange's further blobs travel as SSPI tokens
// (0xED) to the client and SSPI messages (0x11) from it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/// A Windows login the server knows: "TOLVI\ayse", its password (for NTLM) and its grant.
struct DomainLogin
{
    std::string name;
    std::string password;
    bool viewServerState = true;
};

/// True for a login name of the form DOMAIN\user.
bool isDomainLoginName(const std::string& name);

struct IntegratedResult
{
    enum class Outcome
    {
        Accepted,
        Untrusted,    // the answer does not prove the account: error 18452
        UnknownLogin, // a Kerberos principal proved, without a login on this server: error 18456
        Gone,         // the client left or broke the exchange
    };
    Outcome outcome = Outcome::Gone;
    std::string loginName; // as the server's login names it; the client's own words when refused
    std::string ntDomain;
    std::string ntUser;
    bool viewServerState = false;
    std::string mechanism;           // "NTLMv2" or "Kerberos"
    std::vector<uint8_t> finalToken; // for the client before the login's reply (Kerberos' mutual part)
    std::string reason;              // why it was refused, for the server's record
};

struct IntegratedSettings
{
    /// The Windows login of that name (case ignored), if the server has one.
    std::function<std::optional<DomainLogin>(const std::string& name)> findLogin;
    std::string keytab;       // empty: the GSSAPI library's default
    std::string serverDomain; // the NetBIOS domain the NTLM challenge names
    std::string computerName;
};

/// Sends a blob to the client and returns its answer; nullopt when it left.
using SspiRoundTrip = std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)>;

/// Runs the exchange that `first` (the LOGIN7's SSPI data) opens.
IntegratedResult authenticateIntegrated(const std::vector<uint8_t>& first, const IntegratedSettings& settings,
                                        const SspiRoundTrip& roundTrip);

} // namespace standin
