/*
 * Builds and reads the NTLM messages of a server and checks an NTLMv2 answer against a known
 * password. challengeMessage() sends the server's random bytes, parseAuthenticate() takes the
 * client's answer apart, and verifyNtlmV2() recomputes the proof from the password and compares.
 * The same challenge must go into the message and into the check, or no answer matches. Names and
 * passwords are handled as UTF-8 here and as UTF-16LE on the wire and in the hashes.
 */
#include "Ntlm.h"

#include "TdsByteReader.h"
#include "TdsByteWriter.h"
#include "Ucs2.h"

#include <algorithm>
#include <cstring>
#include <nettle/hmac.h>
#include <nettle/md4.h>

namespace standin::ntlm {

namespace {

constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// NEGOTIATE_UNICODE, REQUEST_TARGET, NEGOTIATE_NTLM, ALWAYS_SIGN, TARGET_TYPE_DOMAIN,
// NEGOTIATE_EXTENDED_SESSIONSECURITY, NEGOTIATE_TARGET_INFO, NEGOTIATE_VERSION.
constexpr uint32_t kChallengeFlags =
    0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000 | 0x02000000;

constexpr size_t kNtProofSize = 16;
constexpr size_t kNtlmV1ResponseSize = 24;

void wipeBytes(void* data, size_t size)
{
    // Through a volatile pointer the writes must happen; a plain memset on memory that is about to
    // die may be optimized away.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size--)
        *p++ = 0;
}

// Reads the 8-byte descriptor at the given position (length, maximum length, offset from the
// message's start) and copies out the bytes it points to.
std::vector<uint8_t> field(const std::vector<uint8_t>& message, size_t at)
{
    TdsByteReader table(message);
    table.skip(at);
    const uint16_t length = table.u16();
    table.u16(); // the maximum length, always the same
    const uint32_t offset = table.u32();
    // The offset is tested first so that the subtraction can't wrap, and no sum is formed that
    // could overflow. In a message of 100 bytes, offset 90 with length 10 passes and length 11
    // throws; offset 100 with length 0 is a valid empty field.
    if (offset > message.size() || length > message.size() - offset)
        throw TdsProtocolError("NTLM field outside its message");
    return {message.begin() + offset, message.begin() + offset + length};
}

std::string text(const std::vector<uint8_t>& utf16le)
{
    return utf16leToUtf8(utf16le.data(), utf16le.size());
}

std::string upperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

bool isNtlm(const std::vector<uint8_t>& blob)
{
    return blob.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), blob.begin());
}

std::vector<uint8_t> challengeMessage(const Challenge& challenge, std::string_view domain,
                                      std::string_view computer)
{
    const std::vector<uint8_t> target = utf8ToUtf16le(domain);
    TdsByteWriter info;
    // Each entry is an id, a length in bytes (not characters) and the value in UTF-16LE.
    auto pair = [&info](uint16_t id, std::string_view value) {
        const std::vector<uint8_t> v = utf8ToUtf16le(value);
        info.u16(id);
        info.u16(static_cast<uint16_t>(v.size()));
        info.bytes(v);
    };
    pair(2, domain);   // MsvAvNbDomainName
    pair(1, computer); // MsvAvNbComputerName
    info.u16(0);       // MsvAvEOL
    info.u16(0);

    // The size of the fixed part: signature 8, type 4, target descriptor 8, flags 4, challenge 8,
    // reserved 8, info descriptor 8, version 8. A field added or removed below must change this
    // number. For the domain TOLVI (10 bytes) the info block starts at 66.
    constexpr uint32_t kPayloadAt = 56;
    TdsByteWriter m;
    m.bytes(kSignature, sizeof kSignature);
    m.u32(2); // CHALLENGE
    m.u16(static_cast<uint16_t>(target.size()));
    m.u16(static_cast<uint16_t>(target.size()));
    m.u32(kPayloadAt);
    m.u32(kChallengeFlags);
    m.bytes(challenge.data(), challenge.size());
    m.u32(0); // reserved
    m.u32(0);
    m.u16(static_cast<uint16_t>(info.size()));
    m.u16(static_cast<uint16_t>(info.size()));
    m.u32(kPayloadAt + static_cast<uint32_t>(target.size()));
    const uint8_t version[8] = {10, 0, 0x63, 0x45, 0, 0, 0, 15}; // Windows 10.0.17763, NTLM revision 15
    m.bytes(version, sizeof version);
    m.bytes(target);
    m.bytes(info.data());
    return m.data();
}

Authenticate parseAuthenticate(const std::vector<uint8_t>& message)
{
    // The 64 bytes are the fixed part through the flags, so the descriptors read below, which end
    // at byte 52, lie inside the message.
    if (!isNtlm(message) || message.size() < 64)
        throw TdsProtocolError("not an NTLM AUTHENTICATE message");
    TdsByteReader r(message);
    r.skip(8);
    if (r.u32() != 3)
        throw TdsProtocolError("not an NTLM AUTHENTICATE message");
    Authenticate a;
    // The descriptor at 12, the LM response, isn't read. field() throws the same TdsProtocolError
    // as above if a descriptor points outside the message.
    a.ntResponse = field(message, 20);
    a.domain = text(field(message, 28));
    a.user = text(field(message, 36));
    a.workstation = text(field(message, 44));
    return a;
}

std::array<uint8_t, 16> md4(const uint8_t* data, size_t size)
{
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, size, data);
    std::array<uint8_t, 16> digest{};
    md4_digest(&ctx, digest.size(), digest.data());
    wipeBytes(&ctx, sizeof ctx);
    return digest;
}

std::array<uint8_t, 16> hmacMd5(const uint8_t* key, size_t keySize, const uint8_t* data, size_t size)
{
    hmac_md5_ctx ctx;
    hmac_md5_set_key(&ctx, keySize, key);
    hmac_md5_update(&ctx, size, data);
    std::array<uint8_t, 16> digest{};
    hmac_md5_digest(&ctx, digest.size(), digest.data());
    // The context holds state derived from the key, so it is wiped like the key itself.
    wipeBytes(&ctx, sizeof ctx);
    return digest;
}

bool verifyNtlmV2(std::string_view password, const Authenticate& answer, const Challenge& challenge)
{
    const std::vector<uint8_t>& response = answer.ntResponse;
    // An NTLMv2 response is a 16-byte proof followed by the client's data. With 16 bytes or fewer
    // there is no data to check, and 24 is the NTLMv1 length.
    if (response.size() <= kNtProofSize || response.size() == kNtlmV1ResponseSize)
        return false;
    std::vector<uint8_t> secret = utf8ToUtf16le(password);
    // The steps build on each other: MD4 of the password keys an HMAC over user and domain, and
    // its result keys the HMAC that gives the proof. Each secret is wiped as soon as the next is
    // made.
    std::array<uint8_t, 16> ntHash = md4(secret.data(), secret.size());
    wipeBytes(secret.data(), secret.size());
    // The user name is upper-cased, the domain is taken as the client sent it.
    const std::vector<uint8_t> identity = utf8ToUtf16le(upperAscii(answer.user) + answer.domain);
    std::array<uint8_t, 16> key = hmacMd5(ntHash.data(), ntHash.size(), identity.data(), identity.size());
    wipeBytes(ntHash.data(), ntHash.size());

    // The proof covers the server's challenge followed by the client's data. A response of 60
    // bytes has 44 after its proof, so 52 bytes are signed.
    std::vector<uint8_t> signedPart(challenge.begin(), challenge.end());
    signedPart.insert(signedPart.end(), response.begin() + kNtProofSize, response.end());
    const std::array<uint8_t, 16> proof =
        hmacMd5(key.data(), key.size(), signedPart.data(), signedPart.size());
    wipeBytes(key.data(), key.size());
    // Gathers the differences of all 16 bytes instead of stopping at the first, so the time taken
    // doesn't tell how much of a proof was right.
    uint8_t difference = 0;
    for (size_t i = 0; i < kNtProofSize; ++i)
        difference |= static_cast<uint8_t>(proof[i] ^ response[i]);
    return difference == 0;
}

} // namespace standin::ntlm
