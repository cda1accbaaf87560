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
constexpr uint32_t kTds73 = 0x730A0003;
constexpr uint32_t kTds74 = 0x74000004;

// Data types as TYPE_INFO carries them, in column metadata and in RPC parameters.
enum TypeId : uint8_t
{
    kNull = 0x1F,
    kImage = 0x22,
    kText = 0x23,
    kGuid = 0x24,
    kIntN = 0x26,
    kDateN = 0x28,
    kTimeN = 0x29,
    kDateTime2N = 0x2A,
    kDateTimeOffsetN = 0x2B,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTim4 = 0x3A,
    kFloat4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFloat8 = 0x3E,
    kNText = 0x63,
    kBitN = 0x68,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kFloatN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimeN = 0x6F,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
};

} // namespace standin::tds
