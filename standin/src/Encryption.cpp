/*
 * Turns a configured encryption mode and the encryption value from a client's PRELOGIN into the
 * value to reply and what happens to the connection next. The mode comes from text through
 * parseEncryption, which accepts three exact lower-case words that encryptionName gives back. All
 * the functions are pure and share no state.
 */
#include "Encryption.h"

#include <stdexcept>

namespace standin {

Encryption parseEncryption(const std::string& text)
{
    if (text == "login")
        return Encryption::Login;
    if (text == "force")
        return Encryption::Force;
    if (text == "none")
        return Encryption::None;
    throw std::runtime_error("unknown encryption \"" + text + "\" (login, force or none)");
}

const char* encryptionName(Encryption mode)
{
    switch (mode) {
    case Encryption::Login:
        return "login";
    case Encryption::Force:
        return "force";
    case Encryption::None:
        return "none";
    }
    return "?";
}

EncryptionAnswer answerEncryption(Encryption mode, uint8_t client)
{
    using Then = EncryptionAnswer::Then;
    // A client that asks for encryption (ON, or REQ as some send it) always gets everything
    // encrypted: answering OFF would leave it in the clear against its will.
    const bool clientWants = client == prelogin::kEncryptOn || client == prelogin::kEncryptReq;
    // Any value other than off, on or required counts as unable to encrypt. Such a client goes on
    // in the clear under Login and is closed under Force, while one sending 0x00 gets 0x00 with
    // LoginOnly, or 0x03 with Full.
    const bool clientCan = clientWants || client == prelogin::kEncryptOff;
    switch (mode) {
    case Encryption::None:
        return {prelogin::kEncryptNotSup, Then::Clear};
    case Encryption::Login:
        if (clientWants)
            return {prelogin::kEncryptOn, Then::Full};
        if (clientCan)
            return {prelogin::kEncryptOff, Then::LoginOnly};
        return {prelogin::kEncryptNotSup, Then::Clear};
    case Encryption::Force:
        if (clientWants)
            return {prelogin::kEncryptOn, Then::Full};
        if (clientCan)
            return {prelogin::kEncryptReq, Then::Full};
        return {prelogin::kEncryptReq, Then::Close};
    }
    return {prelogin::kEncryptNotSup, Then::Clear};
}

} // namespace standin
