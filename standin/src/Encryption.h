#pragma once
// How the server encrypts its connections, as SQL Server is configured: with a certificate it
// encrypts at least the login (`Login`, every SQL Server since 2005 does so at the least), with
// Force Encryption it encrypts everything, and without a certificate nothing (an old server).

#include <cstdint>
#include <string>

namespace standin {

enum class Encryption
{
    Login, // the client's choice, the login packet at the least
    Force, // everything, whatever the client asks
    None,  // nothing: the server has no certificate
};

/// "login", "force" or "none"; throws std::runtime_error for anything else.
Encryption parseEncryption(const std::string& text);
/// The mode's name as parseEncryption takes it.
const char* encryptionName(Encryption mode);

/// The PRELOGIN ENCRYPTION values (MS-TDS 2.2.6.5).
namespace prelogin {
constexpr uint8_t kEncryptOff = 0x00;    // available, used for the login only
constexpr uint8_t kEncryptOn = 0x01;     // available and used for everything
constexpr uint8_t kEncryptNotSup = 0x02; // not available
constexpr uint8_t kEncryptReq = 0x03;    // required by the server
} // namespace prelogin

/// What the server does with a client's encryption value.
struct EncryptionAnswer
{
    enum class Then
    {
        Clear,     // log in and go on in the clear
        LoginOnly, // TLS handshake, the login packet encrypted, the rest in the clear
        Full,      // TLS handshake, every later byte encrypted
        Close,     // the client cannot encrypt and the server insists: hang up after the answer
    };
    uint8_t reply = prelogin::kEncryptNotSup;
    Then then = Then::Clear;
};

/// SQL Server's answer, by its configuration and the client's value.
EncryptionAnswer answerEncryption(Encryption mode, uint8_t client);

} // namespace standin
