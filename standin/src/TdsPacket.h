#pragma once
// TDS packet framing: an 8-byte header (type, status, big-endian length, big-endian SPID, packet id,
// window) before each piece of a message.

#include <cstdint>

namespace standin::tds {

constexpr size_t kHeaderSize = 8;
constexpr uint32_t kDefaultPacketSize = 4096;
constexpr uint32_t kMinPacketSize = 512;
constexpr uint32_t kMaxPacketSize = 32767;

enum PacketType : uint8_t
{
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kBulkLoad = 0x07,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kSspi = 0x11,
    kPrelogin = 0x12,
};

constexpr uint8_t kStatusEndOfMessage = 0x01;

// TDS versions as LOGIN7 carries them (read little-endian) and LOGINACK echoes them (big-endian).
constexpr uint32_t kTds71 = 0x71000001;
constexpr uint32_t kTds72 = 0x72090002;
constexpr uint32_t kTds74 = 0x74000004;

} // namespace standin::tds
