#pragma once
// The two messages that open a TDS connection: PRELOGIN, which settles the encryption, and LOGIN7.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

/// The PRELOGIN answer: version 16.0.1000, the given ENCRYPTION value, no instance, no MARS.
std::vector<uint8_t> preloginReply(uint8_t encryption);

/// The ENCRYPTION value of a client's PRELOGIN: "not supported" when it has none or its option
/// table is broken.
uint8_t preloginEncryption(const std::vector<uint8_t>& payload);

/// What a LOGIN7 carries. The password is decoded so the server can compare it; the caller wipes it.
struct Login7
{
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 0;
    uint32_t clientPid = 0;
    /// OptionFlags2's fODBC: the server starts the session as for an ODBC client, TEXTSIZE unlimited
    /// among its settings (MS-TDS LOGIN7). FreeTDS sets it, its ODBC driver and tsql alike.
    bool odbc = false;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string clientInterface;
    std::string language;
    std::string database;
    /// The SSPI data of an integrated login (fIntSecurity): an NTLM NEGOTIATE or a GSSAPI token.
    std::vector<uint8_t> sspi;
};

/// Throws TdsProtocolError when the message is too short or a field lies outside it.
Login7 parseLogin7(const std::vector<uint8_t>& payload);

/// Overwrites a secret before its memory goes back to the allocator.
void wipe(std::string& secret) noexcept;

} // namespace standin
