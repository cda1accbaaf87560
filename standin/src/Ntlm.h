#pragma once
// The server's half of NTLM as a domain controller would play it for SQL Server: the CHALLENGE it sends
// after a client's NEGOTIATE, and the check of the client's AUTHENTICATE against the account's password.
// Only NTLMv2 answers pass; an NTLMv1 answer (24 bytes) is refused, as current servers refuse it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin::ntlm {

using Challenge = std::array<uint8_t, 8>;

/// True when the blob is an NTLM message (it opens with "NTLMSSP\0").
bool isNtlm(const std::vector<uint8_t>& blob);

/// The CHALLENGE message for a client's NEGOTIATE: the server challenge, Unicode and NTLM flags, and
/// target information naming the NetBIOS domain and computer.
std::vector<uint8_t> challengeMessage(const Challenge& challenge, std::string_view domain,
                                      std::string_view computer);

/// What an AUTHENTICATE message carries (the names as UTF-8).
struct Authenticate
{
    std::string domain;
    std::string user;
    std::string workstation;
    std::vector<uint8_t> ntResponse;
};

/// Throws TdsProtocolError when the message is not an AUTHENTICATE or a field lies outside it.
Authenticate parseAuthenticate(const std::vector<uint8_t>& message);

/// The NTLMv2 check of MS-NLMP 3.3.2: HMAC-MD5 keyed with NTOWFv2(password, user, domain) over the
/// server challenge and the client's blob must equal the NTProofStr that opens the response. False
/// for an NTLMv1 response.
bool verifyNtlmV2(std::string_view password, const Authenticate& answer, const Challenge& challenge);

/// MD4 (RFC 1320) and HMAC-MD5, as NTLM uses them.
std::array<uint8_t, 16> md4(const uint8_t* data, size_t size);
std::array<uint8_t, 16> hmacMd5(const uint8_t* key, size_t keySize, const uint8_t* data, size_t size);

} // namespace standin::ntlm
