/*
 * Builds the server's PRELOGIN answer and decodes the client's PRELOGIN and LOGIN7 payloads,
 * keeping no state between calls. Offsets in these messages count from the start of the payload,
 * so parseLogin7 starts a fresh reader for each variable field and skips to it. The decoded
 * password leaves in the returned Login7, and wipe clears it once the caller has compared it.
 */
#include "TdsLogin.h"

#include "Encryption.h"
#include "TdsByteReader.h"
#include "TdsByteWriter.h"
#include "TdsTokenWriter.h"
#include "Ucs2.h"

namespace standin {

std::vector<uint8_t> preloginReply(uint8_t encryption)
{
    // Option table (token, big-endian offset, big-endian length), 0xFF, then the option data.
    struct Option
    {
        uint8_t token;
        std::vector<uint8_t> data;
    };
    const std::vector<Option> options = {
        {0x00,
         {tds::kServerVersion[0], tds::kServerVersion[1], tds::kServerVersion[2], tds::kServerVersion[3], 0,
          0}},
        {0x01, {encryption}},
        {0x02, {0x00}}, // instance: the default one
        {0x03, {}},     // thread id: none
        {0x04, {0x00}}, // MARS off
    };
    TdsByteWriter b;
    // Data starts after five 5-byte entries and the terminator, at 26; the version's six bytes
    // then put the encryption value at 32.
    uint16_t offset = static_cast<uint16_t>(options.size() * 5 + 1);
    for (const Option& o : options) {
        b.u8(o.token);
        b.be16(offset);
        b.be16(static_cast<uint16_t>(o.data.size()));
        offset = static_cast<uint16_t>(offset + o.data.size());
    }
    b.u8(0xFF);
    for (const Option& o : options)
        b.bytes(o.data);
    return b.data();
}

uint8_t preloginEncryption(const std::vector<uint8_t>& payload)
{
    // An entry cut off by the end of the payload ends the scan, which then yields "not supported".
    for (size_t at = 0; at < payload.size() && payload[at] != 0xFF; at += 5) {
        if (at + 5 > payload.size())
            break;
        const size_t offset = (static_cast<size_t>(payload[at + 1]) << 8) | payload[at + 2];
        const size_t length = (static_cast<size_t>(payload[at + 3]) << 8) | payload[at + 4];
        // Only the first data byte is read, so checking the offset alone keeps the access in
        // bounds.
        if (payload[at] == 0x01 && length >= 1 && offset < payload.size())
            return payload[offset];
    }
    return prelogin::kEncryptNotSup;
}

namespace {

// `tableAt` locates an offset/length pair whose length counts UTF-16 units, not bytes. A zero
// length returns before the offset is used, so an empty field may carry any offset.
std::string field(const std::vector<uint8_t>& payload, size_t tableAt)
{
    TdsByteReader table(payload);
    table.skip(tableAt);
    const uint16_t offset = table.u16();
    const uint16_t units = table.u16();
    if (units == 0)
        return {};
    TdsByteReader text(payload);
    text.skip(offset);
    return text.ucs2(units);
}

} // namespace

Login7 parseLogin7(const std::vector<uint8_t>& payload)
{
    // This minimum also covers the direct index of byte 25 and the last table read, four bytes at
    // 90.
    if (payload.size() < 94)
        throw TdsProtocolError("LOGIN7 shorter than its fixed part");
    TdsByteReader r(payload);
    Login7 login;
    r.u32(); // total length
    login.tdsVersion = r.u32();
    login.packetSize = r.u32();
    r.u32(); // client program version
    login.clientPid = r.u32();
    login.odbc = (payload[25] & 0x02) != 0;
    login.hostName = field(payload, 36);
    login.userName = field(payload, 40);
    login.appName = field(payload, 48);
    login.serverName = field(payload, 52);
    login.clientInterface = field(payload, 60);
    login.language = field(payload, 64);
    login.database = field(payload, 68);

    // The password's bytes are each nibble-swapped and xor-ed with 0xA5.
    TdsByteReader table(payload);
    table.skip(44);
    const uint16_t offset = table.u16();
    const uint16_t units = table.u16();
    if (units > 0) {
        TdsByteReader raw(payload);
        raw.skip(offset);
        std::vector<uint8_t> bytes = raw.bytes(2u * units);
        // Decoding xors first, then swaps: 0xB3 becomes 0x16, then 0x61, the letter "a".
        for (uint8_t& c : bytes) {
            const uint8_t x = static_cast<uint8_t>(c ^ 0xA5);
            c = static_cast<uint8_t>((x << 4) | (x >> 4));
        }
        login.password = utf16leToUtf8(bytes.data(), bytes.size());
        // Volatile writes keep the compiler from dropping stores to a buffer about to be freed.
        volatile uint8_t* clear = bytes.data();
        for (size_t i = 0; i < bytes.size(); ++i)
            clear[i] = 0;
    }

    // ibSSPI and cbSSPI follow the six-byte ClientID; cbSSPILong stands in for a length of 0xFFFF.
    TdsByteReader flags(payload);
    flags.skip(25);
    if (flags.u8() & 0x80) {
        TdsByteReader sspi(payload);
        sspi.skip(78);
        const uint16_t sspiOffset = sspi.u16();
        size_t length = sspi.u16();
        if (length == 0xFFFF) {
            TdsByteReader longLength(payload);
            longLength.skip(90);
            length = longLength.u32();
        }
        TdsByteReader data(payload);
        data.skip(sspiOffset);
        login.sspi = data.bytes(length);
    }
    return login;
}

void wipe(std::string& secret) noexcept
{
    // The overwrite must precede clear(), which sets the size to zero and would leave the loop
    // nothing to do.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

} // namespace standin
