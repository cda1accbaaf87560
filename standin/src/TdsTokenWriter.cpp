/*
 * Turns result columns, values, messages and statuses into the bytes of TDS tokens. A
 * TdsTokenWriter method builds one token in buf_ and ends with flush, which passes the bytes to
 * out_ and empties the buffer, so no half-built token stays between calls. The conversion helpers
 * bring a value to the kind its column needs, and writeTypeInfo and writeValue encode the column
 * and the value. Those two must choose the same form from the type, length, nullable flag and TDS
 * version, because a client reads the rows by the metadata sent before them. Therefore columns
 * goes before row, with the same column list and version.
 */
#include "TdsTokenWriter.h"

#include "TdsPacket.h"
#include "SqlTypes.h"
#include "TdsPacketWriter.h"
#include "Ucs2.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

using namespace tds;

// The declared length capped at what a sized type can hold: characters for nchar and nvarchar,
// bytes for the rest, binary included. A length of 0 or less gives the cap itself. The 4000 cap
// keeps the doubled byte count of nvarchar at 8000, within its 16-bit field.
int textLength(const Column& col)
{
    switch (col.type) {
    case SqlType::NChar:
    case SqlType::NVarChar:
        return col.length <= 0 ? 4000 : std::min(col.length, 4000);
    default:
        return col.length <= 0 ? 8000 : std::min(col.length, 8000);
    }
}

// Bytes on the wire for an integer type. The default stands for bigint; bit must not come here, so
// writeValue gives it size 1 itself.
int integerSize(SqlType t)
{
    switch (t) {
    case SqlType::TinyInt:
        return 1;
    case SqlType::SmallInt:
        return 2;
    case SqlType::Int:
        return 4;
    default:
        return 8;
    }
}

// Gives nullopt for NULL alone, so callers can tell NULL from a value that does not convert, which
// becomes 0. A double loses its fraction: 2.9 gives 2.
std::optional<int64_t> asInteger(const Value& v)
{
    if (const auto* i = std::get_if<int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        int64_t out = 0;
        // from_chars takes no leading blanks, so they are skipped first. It stops at the first
        // character that is no digit: "  42abc" gives 42, while "abc" or a number too large for 64
        // bits gives 0.
        const char* b = s->data();
        while (b < s->data() + s->size() && *b == ' ')
            ++b;
        if (std::from_chars(b, s->data() + s->size(), out).ec == std::errc())
            return out;
        return 0;
    }
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return 0;
}

// Follows the rule of asInteger: nullopt for NULL alone, and 0.0 for text without a leading number
// or for a kind that does not convert.
std::optional<double> asFloat(const Value& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v))
        return std::strtod(s->c_str(), nullptr);
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return 0.0;
}

// 1900-01-01 based day number of a civil date.
int32_t daysFrom1900(int y, unsigned m, unsigned d)
{
    // The year is counted from March, so that a leap day is the last day of its year. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years too.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. For 1900-01-01 the year is 1899, era 4, yoe 299, doy
    // 306 and doe 109513, so the result is 584388 + 109513 - 719468 + 25567 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468 + 25567; // 25567 days from 1900 to 1970
}

// Text is read as year-month-day with an optional time after a blank or a T. NULL gives nullopt;
// other kinds give a default DateTimeValue.
std::optional<DateTimeValue> asDateTime(const Value& v)
{
    if (const auto* dt = std::get_if<DateTimeValue>(&v))
        return *dt;
    if (const auto* s = std::get_if<std::string>(&v)) {
        int y = 1900, mo = 1, d = 1, h = 0, mi = 0, sec = 0, ms = 0;
        // Only the three date fields are required. The skipped separator does not count in the
        // result, so "2024-01-15" yields 3 and keeps the time at midnight.
        if (std::sscanf(s->c_str(), "%d-%d-%d%*[ T]%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &sec, &ms) < 3)
            return DateTimeValue{};
        DateTimeValue out;
        out.days = daysFrom1900(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        const double seconds = h * 3600.0 + mi * 60.0 + sec + ms / 1000.0;
        // A tick is 1/300 of a second, so the time is rounded to the nearest one: 7 ms is 2.1
        // ticks and becomes 2, which asText shows as .007 again.
        out.ticks = static_cast<uint32_t>(std::lround(seconds * 300.0));
        return out;
    }
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return DateTimeValue{};
}

// Fifteen significant digits hide the binary rounding error of a double: 0.1 prints as 0.1 and not
// as 0.10000000000000001.
std::string formatFloat(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Text for character columns, whatever kind the value has. The nullopt at the end is what NULL
// reaches, and callers send it as NULL.
std::optional<std::string> asText(const Value& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v))
        return formatFloat(*d);
    if (const auto* b = std::get_if<std::vector<uint8_t>>(&v)) {
        // Binary reads as a T-SQL literal: the bytes 10 and 255 give 0x0AFF, and an empty value
        // gives 0x.
        static const char* hex = "0123456789ABCDEF";
        std::string s = "0x";
        for (uint8_t c : *b) {
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
        return s;
    }
    if (const auto* dt = std::get_if<DateTimeValue>(&v)) {
        // Inverse of daysFrom1900 for display as text.
        const int z = dt->days - 25567 + 719468;
        // Rounds down for days before the first era as well, which keeps doe within 0 to 146096.
        const int era = (z >= 0 ? z : z - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(z - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        // mp counts months from March as 0, so 10 and 11 are January and February, and the next
        // line moves those two into the following calendar year.
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        const int y = static_cast<int>(yoe) + era * 400 + (m <= 2);
        // Ticks to milliseconds with rounding: 1, 2 and 3 ticks give 3, 7 and 10 ms, the steps a
        // datetime shows.
        const uint64_t ms = (static_cast<uint64_t>(dt->ticks) * 10 + 1) / 3;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", y, m, d,
                      static_cast<unsigned>(ms / 3600000), static_cast<unsigned>(ms / 60000 % 60),
                      static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000));
        return std::string(buf);
    }
    return std::nullopt;
}

// Text gives its bytes as they are held, without a change of encoding. NULL gives nullopt, while a
// kind without a conversion here, such as a double, gives an empty value.
std::optional<std::vector<uint8_t>> asBytes(const Value& v)
{
    if (const auto* b = std::get_if<std::vector<uint8_t>>(&v))
        return *b;
    if (const auto* s = std::get_if<std::string>(&v))
        return std::vector<uint8_t>(s->begin(), s->end());
    if (const auto* i = std::get_if<int64_t>(&v)) {
        // SQL Server converts an int to binary as its big-endian bytes.
        std::vector<uint8_t> out(4);
        // The highest of the four low bytes goes first: 258 gives 00 00 01 02. Bits above the low
        // 32 are not carried over.
        for (int k = 0; k < 4; ++k)
            out[static_cast<size_t>(k)] = static_cast<uint8_t>(*i >> (8 * (3 - k)));
        return out;
    }
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return std::vector<uint8_t>{};
}

// A GUID's text into its wire form: the first three groups little-endian, the rest as written.
std::vector<uint8_t> guidBytes(const std::string& text)
{
    // Only hex digits are kept, so dashes and braces around or inside the text do not matter.
    std::vector<uint8_t> hex;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            hex.push_back(static_cast<uint8_t>(c - '0'));
        else if (c >= 'a' && c <= 'f')
            hex.push_back(static_cast<uint8_t>(c - 'a' + 10));
        else if (c >= 'A' && c <= 'F')
            hex.push_back(static_cast<uint8_t>(c - 'A' + 10));
    }
    // The result has 16 bytes whatever the text: missing digits leave zeros, and digits after the
    // 32nd are ignored.
    std::vector<uint8_t> raw(16, 0);
    for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        raw[i] = static_cast<uint8_t>((hex[2 * i] << 4) | hex[2 * i + 1]);
    // Text starting 00112233-4455-6677 goes out as 33 22 11 00 55 44 77 66.
    return {raw[3], raw[2], raw[1],  raw[0],  raw[5],  raw[4],  raw[7],  raw[6],
            raw[8], raw[9], raw[10], raw[11], raw[12], raw[13], raw[14], raw[15]};
}

// Writes the low bytes of v, lowest first. The cast to unsigned keeps the two's complement
// pattern, so -1 in two bytes is FF FF.
void writeIntegerBytes(TdsByteWriter& b, int64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        b.u8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

void writeDouble(TdsByteWriter& b, double d)
{
    // Copies the bit pattern instead of converting the number; a cast to uint64_t would send 2.5
    // as the integer 2.
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    b.u64(bits);
}

// The bytes of a (max) value as they go out: UTF-16LE for nvarchar, single bytes for varchar.
std::vector<uint8_t> largeValueBytes(const Column& col, const Value& value)
{
    // Binary must leave before the text path, since asText would turn the bytes into hex digits.
    // writeValue deals with NULL before it calls this, as an empty result here means an empty
    // value.
    if (col.type == SqlType::VarBinary)
        return asBytes(value).value_or(std::vector<uint8_t>{});
    const std::string text = asText(value).value_or(std::string());
    if (col.type == SqlType::NVarChar)
        return utf8ToUtf16le(text);
    const std::string bytes = utf8ToLatin1(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A PLP chunk carries at most this much of a (max) value (the sender chooses the chunks).
constexpr size_t kPlpChunk = 8000;

} // namespace

void writeTypeInfo(TdsByteWriter& b, const Column& col, bool partial)
{
    // Tested before the switch, whose branches cap the length at 4000 or 8000 and write a sized
    // type.
    if (isMax(col.type, col.length)) {
        const bool text = col.type != SqlType::VarBinary;
        if (partial) {
            // varchar(max), nvarchar(max), varbinary(max): the type with the length 0xFFFF.
            b.u8(col.type == SqlType::VarChar ? kBigVarChar : col.type == SqlType::NVarChar ? kNVarChar : kBigVarBinary);
            b.u16(0xFFFF);
        } else {
            // TDS 7.1 has no (max) types: SQL Server sends them as text, ntext and image.
            b.u8(col.type == SqlType::VarChar ? kText : col.type == SqlType::NVarChar ? kNText : kImage);
            // The limit is in bytes, so ntext, with two bytes to a character unit, takes the even
            // number.
            b.u32(col.type == SqlType::NVarChar ? 0x7FFFFFFE : 0x7FFFFFFF);
        }
        // A collation follows character types only. Five extra bytes after a binary type would be
        // read as the next field.
        if (text)
            b.bytes(tds::kCollation, sizeof tds::kCollation);
        if (!partial)
            b.u16(0); // the table's name, of which there is none
        return;
    }
    switch (col.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
        // The nullable form announces a maximum size, and a length byte then precedes the values,
        // with 0 for NULL. The fixed form has no such byte, so writeValue must test the same flag.
        if (col.nullable) {
            b.u8(kIntN);
            b.u8(static_cast<uint8_t>(integerSize(col.type)));
        } else {
            const uint8_t ids[] = {kInt1, kInt2, kInt4, kInt8};
            const int size = integerSize(col.type);
            // Maps the size to its place in the table above: 4 bytes give index 2, kInt4.
            b.u8(ids[size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3]);
        }
        return;
    case SqlType::Bit:
        if (col.nullable) {
            b.u8(kBitN);
            b.u8(1);
        } else {
            b.u8(kBit);
        }
        return;
    case SqlType::Float:
        if (col.nullable) {
            b.u8(kFloatN);
            b.u8(8);
        } else {
            b.u8(kFloat8);
        }
        return;
    case SqlType::DateTime:
        if (col.nullable) {
            b.u8(kDateTimeN);
            b.u8(8);
        } else {
            b.u8(kDateTime);
        }
        return;
    // A GUID has a single wire form, with a length byte, so the nullable flag makes no difference
    // here.
    case SqlType::UniqueIdentifier:
        b.u8(kGuid);
        b.u8(16);
        return;
    case SqlType::Char:
    case SqlType::VarChar:
        b.u8(col.type == SqlType::Char ? kBigChar : kBigVarChar);
        b.u16(static_cast<uint16_t>(textLength(col)));
        b.bytes(tds::kCollation, sizeof tds::kCollation);
        return;
    case SqlType::NChar:
    case SqlType::NVarChar:
        b.u8(col.type == SqlType::NChar ? kNChar : kNVarChar);
        // The client expects bytes, while the column counts characters: nvarchar(50) is announced
        // as 100.
        b.u16(static_cast<uint16_t>(2 * textLength(col)));
        b.bytes(tds::kCollation, sizeof tds::kCollation);
        return;
    case SqlType::Binary:
    case SqlType::VarBinary:
        b.u8(col.type == SqlType::Binary ? kBigBinary : kBigVarBinary);
        b.u16(static_cast<uint16_t>(textLength(col)));
        return;
    }
}

void writeValue(TdsByteWriter& b, const Column& col, const Value& value, bool partial)
{
    if (isMax(col.type, col.length)) {
        const bool null = std::holds_alternative<std::monostate>(value);
        if (!partial) {
            // A text pointer and a timestamp before the value; a NULL has no text pointer.
            if (null) {
                // A zero pointer length is the whole NULL; no timestamp or data length may follow
                // it.
                b.u8(0);
                return;
            }
            // The pointer is filler, but its length must not be 0, which would mean NULL. The
            // order is pointer, 8-byte timestamp, 32-bit data length, data.
            b.u8(16);
            static const std::vector<uint8_t> kTextPointer(16, 0xEE);
            b.bytes(kTextPointer);
            b.u64(0);
            const std::vector<uint8_t> bytes = largeValueBytes(col, value);
            b.u32(static_cast<uint32_t>(bytes.size()));
            b.bytes(bytes);
            return;
        }
        // PLP: the total length, the value in chunks each with its length, then a chunk of length 0.
        if (null) {
            // All bits set in the total length mean NULL, and neither chunks nor a terminator
            // follow.
            b.u64(0xFFFFFFFFFFFFFFFFULL);
            return;
        }
        const std::vector<uint8_t> bytes = largeValueBytes(col, value);
        b.u64(bytes.size());
        // 20000 bytes go as chunks of 8000, 8000 and 4000. An empty value skips the loop and sends
        // just the total 0 and the terminator, which keeps it distinct from NULL. The even chunk
        // size does not split a UTF-16 unit.
        for (size_t at = 0; at < bytes.size(); at += kPlpChunk) {
            const size_t n = std::min(kPlpChunk, bytes.size() - at);
            b.u32(static_cast<uint32_t>(n));
            b.bytes(bytes.data() + at, n);
        }
        b.u32(0);
        return;
    }
    switch (col.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit: {
        const int size = col.type == SqlType::Bit ? 1 : integerSize(col.type);
        std::optional<int64_t> v = asInteger(value);
        // Any number but 0 becomes 1. Without this step 256 would be sent as 0, since just its low
        // byte goes out.
        if (col.type == SqlType::Bit && v)
            v = *v != 0;
        if (col.nullable) {
            if (!v) {
                b.u8(0);
                return;
            }
            b.u8(static_cast<uint8_t>(size));
        }
        // A NULL in a column declared NOT NULL cannot be sent; 0 is what the client gets instead.
        writeIntegerBytes(b, v.value_or(0), size);
        return;
    }
    case SqlType::Float: {
        const std::optional<double> v = asFloat(value);
        if (col.nullable) {
            if (!v) {
                b.u8(0);
                return;
            }
            b.u8(8);
        }
        writeDouble(b, v.value_or(0.0));
        return;
    }
    case SqlType::DateTime: {
        const std::optional<DateTimeValue> v = asDateTime(value);
        if (col.nullable) {
            if (!v) {
                b.u8(0);
                return;
            }
            b.u8(8);
        }
        // Days go first and keep their sign in the cast, so a date before 1900 is a negative day
        // number. Together with the ticks they make up the 8 bytes announced.
        const DateTimeValue dt = v.value_or(DateTimeValue{});
        b.u32(static_cast<uint32_t>(dt.days));
        b.u32(dt.ticks);
        return;
    }
    case SqlType::UniqueIdentifier: {
        std::vector<uint8_t> bytes;
        if (const auto* raw = std::get_if<std::vector<uint8_t>>(&value))
            bytes = *raw;
        else if (const auto* s = std::get_if<std::string>(&value))
            bytes = guidBytes(*s);
        // NULL and kinds that are neither binary nor text leave bytes empty and go out as NULL.
        // Text gets past this test even without a hex digit, as guidBytes then returns 16 zeros.
        if (bytes.empty()) {
            b.u8(0);
            return;
        }
        // Binary is taken to be in wire order already and is cut or zero-filled to the 16 bytes
        // announced.
        bytes.resize(16, 0);
        b.u8(16);
        b.bytes(bytes);
        return;
    }
    case SqlType::Char:
    case SqlType::VarChar: {
        const std::optional<std::string> text = asText(value);
        if (!text) {
            // Types with a 16-bit length mark NULL with 0xFFFF, because 0 is the empty string.
            b.u16(0xFFFF);
            return;
        }
        std::string bytes = utf8ToLatin1(*text);
        const size_t width = static_cast<size_t>(textLength(col));
        // Cut after the conversion, so the width counts the single bytes sent and not the longer
        // UTF-8 form.
        if (bytes.size() > width)
            bytes.resize(width);
        // Fixed width is filled with blanks: 'ab' in a char(5) goes out as five bytes.
        if (col.type == SqlType::Char)
            bytes.resize(width, ' ');
        b.u16(static_cast<uint16_t>(bytes.size()));
        b.bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return;
    }
    case SqlType::NChar:
    case SqlType::NVarChar: {
        // Text already held as a string is passed on directly, which spares the copy asText would
        // make.
        if (const auto* direct = std::get_if<std::string>(&value)) {
            b.columnText(*direct, static_cast<size_t>(textLength(col)), col.type == SqlType::NChar);
            return;
        }
        const std::optional<std::string> text = asText(value);
        if (!text) {
            b.u16(0xFFFF);
            return;
        }
        b.columnText(*text, static_cast<size_t>(textLength(col)), col.type == SqlType::NChar);
        return;
    }
    case SqlType::Binary:
    case SqlType::VarBinary: {
        std::optional<std::vector<uint8_t>> bytes = asBytes(value);
        if (!bytes) {
            b.u16(0xFFFF);
            return;
        }
        const size_t width = static_cast<size_t>(textLength(col));
        if (bytes->size() > width)
            bytes->resize(width);
        // binary(n) is filled with zero bytes up to its width; varbinary keeps its own length.
        if (col.type == SqlType::Binary)
            bytes->resize(width, 0);
        b.u16(static_cast<uint16_t>(bytes->size()));
        b.bytes(*bytes);
        return;
    }
    }
}

// Decides each field width that depends on the version. It reads version_ at the time of the call,
// so setVersion must not come between columns and the rows that belong to it.
bool TdsTokenWriter::wide() const
{
    return version_ >= tds::kTds72;
}

// The user type is 0 in both framings; only its width differs, 4 bytes or 2.
void TdsTokenWriter::userType(TdsByteWriter& b) const
{
    if (wide())
        b.u32(0);
    else
        b.u16(0);
}

// Clearing matters as much as writing: bytes left in buf_ would be sent again in front of the next
// token.
void TdsTokenWriter::flush()
{
    out_.write(buf_);
    buf_.clear();
}

void TdsTokenWriter::envChange(uint8_t type, const std::string& newValue, const std::string& oldValue)
{
    buf_.u8(tds::kEnvChange);
    // The length is known only once the strings are encoded, so a placeholder is patched
    // afterwards. It does not count its own two bytes, hence the 2 subtracted below.
    const size_t at = buf_.size();
    buf_.u16(0);
    buf_.u8(type);
    buf_.bVarchar(newValue);
    buf_.bVarchar(oldValue);
    buf_.patch16(at, static_cast<uint16_t>(buf_.size() - at - 2));
    flush();
}

void TdsTokenWriter::envChangeCollation()
{
    buf_.u8(tds::kEnvChange);
    // Type, length byte, five collation bytes and an empty old value: 8 in all, so no patching is
    // needed.
    buf_.u16(1 + 1 + sizeof tds::kCollation + 1);
    buf_.u8(tds::kEnvCollation);
    buf_.u8(sizeof tds::kCollation);
    buf_.bytes(tds::kCollation, sizeof tds::kCollation);
    buf_.u8(0);
    flush();
}

void TdsTokenWriter::envChangeTransaction(uint8_t type, const std::vector<uint8_t>& newValue,
                                          const std::vector<uint8_t>& oldValue)
{
    buf_.u8(tds::kEnvChange);
    // The values are raw bytes here, not text, each behind a one-byte length. A new value of 8
    // bytes with an empty old one gives 11.
    buf_.u16(static_cast<uint16_t>(1 + 1 + newValue.size() + 1 + oldValue.size()));
    buf_.u8(type);
    buf_.u8(static_cast<uint8_t>(newValue.size()));
    buf_.bytes(newValue);
    buf_.u8(static_cast<uint8_t>(oldValue.size()));
    buf_.bytes(oldValue);
    flush();
}

void TdsTokenWriter::message(const Message& msg, const std::string& serverName, const std::string& procName)
{
    // Errors and informational messages share one layout, and the token alone tells the client
    // which it has.
    buf_.u8(msg.isError() ? tds::kError : tds::kInfo);
    const size_t at = buf_.size();
    buf_.u16(0);
    buf_.u32(static_cast<uint32_t>(msg.number));
    buf_.u8(msg.state);
    buf_.u8(msg.severity);
    buf_.usVarchar(msg.text);
    buf_.bVarchar(serverName);
    buf_.bVarchar(procName);
    if (wide())
        buf_.u32(static_cast<uint32_t>(msg.line));
    else
        buf_.u16(static_cast<uint16_t>(msg.line));
    buf_.patch16(at, static_cast<uint16_t>(buf_.size() - at - 2));
    flush();
}

void TdsTokenWriter::loginAck(uint32_t tdsVersion)
{
    buf_.u8(tds::kLoginAck);
    const size_t at = buf_.size();
    buf_.u16(0);
    buf_.u8(1); // interface: SQL
    // The version goes out high byte first, unlike the other numbers. It comes from the argument
    // and does not alter version_, which governs the framing.
    buf_.be32(tdsVersion);
    buf_.bVarchar("Microsoft SQL Server");
    buf_.bytes(tds::kServerVersion, sizeof tds::kServerVersion);
    buf_.patch16(at, static_cast<uint16_t>(buf_.size() - at - 2));
    flush();
}

void TdsTokenWriter::sspi(const std::vector<uint8_t>& blob)
{
    buf_.u8(tds::kSspiToken);
    buf_.u16(static_cast<uint16_t>(blob.size()));
    buf_.bytes(blob);
    flush();
}

// DONE, DONEPROC and DONEINPROC share this layout, so the caller picks the token. A client heeds
// the row count only if status includes kDoneCount.
void TdsTokenWriter::done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount)
{
    buf_.u8(token);
    buf_.u16(status);
    buf_.u16(curCmd);
    if (wide())
        buf_.u64(rowCount);
    else
        buf_.u32(static_cast<uint32_t>(rowCount));
    flush();
}

void TdsTokenWriter::columns(const std::vector<Column>& cols)
{
    buf_.u8(tds::kColMetadata);
    buf_.u16(static_cast<uint16_t>(cols.size()));
    for (const Column& col : cols) {
        userType(buf_);
        // Bit 0 says that NULL may occur. A GUID column sets it regardless of its declaration,
        // because writeValue can send it as NULL either way.
        buf_.u16(col.nullable || col.type == SqlType::UniqueIdentifier ? 0x0001 : 0x0000);
        writeTypeInfo(buf_, col, wide());
        buf_.bVarchar(col.name);
    }
    flush();
}

void TdsTokenWriter::row(const std::vector<Column>& cols, const std::vector<Value>& values)
{
    buf_.u8(tds::kRow);
    static const Value kNull;
    // The client expects one value for each column announced, so a short row is filled up with
    // kNull and surplus values are dropped.
    for (size_t i = 0; i < cols.size(); ++i)
        writeValue(buf_, cols[i], i < values.size() ? values[i] : kNull, wide());
    flush();
}

// This token has a fixed size and so carries no length field.
void TdsTokenWriter::returnStatus(int32_t status)
{
    buf_.u8(tds::kReturnStatus);
    buf_.u32(static_cast<uint32_t>(status));
    flush();
}

void TdsTokenWriter::returnValueInt(uint16_t ordinal, const std::string& name, std::optional<int32_t> value)
{
    buf_.u8(tds::kReturnValue);
    buf_.u16(ordinal);
    buf_.bVarchar(name);
    buf_.u8(0x01); // output parameter
    userType(buf_);
    // Marked nullable and typed as a 4-byte kIntN, so that a missing value can be sent as length
    // 0.
    buf_.u16(0x0001);
    buf_.u8(kIntN);
    buf_.u8(4);
    if (value) {
        buf_.u8(4);
        buf_.u32(static_cast<uint32_t>(*value));
    } else {
        buf_.u8(0);
    }
    flush();
}

} // namespace standin
