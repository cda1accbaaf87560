/*
 * Turns the bytes of an RPC request into named parameters with T-SQL literals, and puts such
 * literals into SQL text. parseRpc reads the procedure, then calls readParam until the payload or
 * the first request ends; readParam reads the type details and passes the value bytes to
 * numericLiteral, decimalLiteral or textValue. Reads must follow the wire order exactly, because
 * nothing marks where a field starts: one missed byte shifts all that follow. The last two
 * functions work on plain text and need no request: one lists declared names, the other replaces
 * names while walking the SQL once.
 */
#include "TdsRpc.h"

#include "CivilDate.h"
#include "TdsByteReader.h"
#include "TdsPacket.h"
#include "Ucs2.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Doubling each quote keeps the value from ending its own literal: O'Brien becomes 'O''Brien'. The
// N prefix keeps characters outside the server's code page.
std::string quoted(std::string_view text, bool unicode)
{
    std::string out = unicode ? "N'" : "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

std::string hexLiteral(const std::vector<uint8_t>& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "0x";
    for (uint8_t c : bytes) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// Takes 1 to 8 bytes, low byte first; an empty vector would make the shift below invalid. For FE
// FF the value is 0xFFFE, its bit 15 is set, and filling the bits above gives -2.
int64_t signExtend(const std::vector<uint8_t>& le)
{
    uint64_t v = 0;
    for (size_t i = le.size(); i-- > 0;)
        v = (v << 8) | le[i];
    const size_t bits = le.size() * 8;
    // Eight bytes already fill the value, and shifting by 64 is undefined, hence the test on bits.
    if (bits < 64 && (v >> (bits - 1)) & 1)
        v |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(v);
}

std::string formatDouble(double d)
{
    char buf[64];
    // Seventeen significant digits are enough for the text to be read back as the same double.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

std::string dateText(int64_t daysFromYear1)
{
    int y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(daysFromYear1 - 719162, y, m, d); // 719162 days from 0001-01-01 to 1970-01-01
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

// Time of day from a count of 10^-scale seconds.
std::string timeText(uint64_t units, int scale)
{
    // Limits the power of ten to 10^7. For example, 45015500 units at scale 3 are 45015 seconds
    // and a fraction of 500, giving 12:30:15.500.
    scale = scale < 0 ? 0 : scale > 7 ? 7 : scale;
    uint64_t pow = 1;
    for (int i = 0; i < scale; ++i)
        pow *= 10;
    const uint64_t seconds = units / pow;
    const uint64_t fraction = units % pow;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    std::string out = buf;
    if (scale > 0) {
        // The fraction is padded to the full scale, as 5 thousandths must read .005 and not .5.
        std::snprintf(buf, sizeof buf, ".%0*llu", scale, static_cast<unsigned long long>(fraction));
        out += buf;
    }
    return out;
}

// Reads count bytes from the given offset, low byte first. The caller must have checked that the
// range lies inside the vector.
uint64_t leUnsigned(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    uint64_t v = 0;
    for (size_t i = from + count; i-- > from;)
        v = (v << 8) | bytes[i];
    return v;
}

// Reads a PLP value (varchar(max) and the like): total length, then chunks up to a zero chunk.
std::optional<std::vector<uint8_t>> readPlp(TdsByteReader& r)
{
    const uint64_t total = r.u64();
    // All ones in the total means NULL, and no chunks follow. Any other total is not used further:
    // the zero chunk ends the value, and if it comes first the result is empty rather than NULL.
    if (total == ~uint64_t{0})
        return std::nullopt;
    std::vector<uint8_t> out;
    for (;;) {
        const uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        const std::vector<uint8_t> part = r.bytes(chunk);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

using namespace tds;

// A fixed-size or length-prefixed number/date in its wire bytes, as a literal.
// The lengths each fixed-size type can take on the wire; a nullable type's length byte comes from
// the client and must be one of them before a value is decoded.
bool lengthFits(uint8_t type, size_t n)
{
    // This runs before any byte is decoded, so the fixed indexes and offsets in numericLiteral
    // stay inside the vector. Types not listed here pass with any length.
    switch (type) {
    case kInt1:
    case kBit:
    case kBitN:
        return n == 1;
    case kInt2:
        return n == 2;
    case kInt4:
    case kFloat4:
    case kDateTim4:
    case kMoney4:
        return n == 4;
    case kInt8:
    case kFloat8:
    case kDateTime:
    case kMoney:
        return n == 8;
    case kIntN:
        return n == 1 || n == 2 || n == 4 || n == 8;
    case kFloatN:
    case kMoneyN:
    case kDateTimeN:
        return n == 4 || n == 8;
    case kGuid:
        return n == 16;
    case kDateN:
        return n == 3;
    case kTimeN:
        return n >= 3 && n <= 5;
    case kDateTime2N:
        return n >= 6 && n <= 8;
    case kDateTimeOffsetN:
        // The ranges build on each other: a time takes 3 to 5 bytes by scale, a date adds 3, and
        // an offset adds 2 more, so 8 to 10 here.
        return n >= 8 && n <= 10;
    default:
        return true;
    }
}

// Integer and bit types set p.integer and leave the switch, and their literal is written at the
// end. The others write their literal themselves and return, leaving p.integer empty.
void numericLiteral(RpcParam& p, uint8_t type, const std::vector<uint8_t>& v, int scale)
{
    if (!lengthFits(type, v.size()))
        throw TdsProtocolError("RPC parameter of type 0x" + std::to_string(type) + " with a length of " +
                               std::to_string(v.size()));
    p.null = false;
    switch (type) {
    case kInt1:
        p.integer = v[0];
        break;
    case kBit:
    case kBitN:
        p.integer = v[0] != 0;
        break;
    case kInt2:
    case kInt4:
    case kInt8:
    case kIntN:
        // A one-byte integer is a tinyint, which is unsigned: 0xFF is 255, not -1. The wider ones
        // are signed.
        p.integer = v.size() == 1 ? int64_t{v[0]} : signExtend(v);
        break;
    case kFloat4:
    case kFloat8:
    case kFloatN:
        if (v.size() == 4) {
            float f = 0;
            // The bytes are copied as they are, which fits the wire's low-byte-first order on a
            // little-endian host.
            std::memcpy(&f, v.data(), 4);
            p.literal = formatDouble(f);
        } else {
            double d = 0;
            std::memcpy(&d, v.data(), 8);
            p.literal = formatDouble(d);
        }
        return;
    case kMoney:
    case kMoney4:
    case kMoneyN: {
        int64_t units = 0;
        if (v.size() == 4)
            units = signExtend(v);
        else
            units = static_cast<int64_t>((leUnsigned(v, 0, 4) << 32) | leUnsigned(v, 4, 4));
        char buf[48];
        // Money counts ten-thousandths. The sign is written on its own because the whole part can
        // be 0: -5000 units give -0.5000, where the division alone would lose the minus.
        std::snprintf(buf, sizeof buf, "%s%lld.%04lld", units < 0 ? "-" : "", std::llabs(units / 10000),
                      std::llabs(units % 10000));
        p.literal = buf;
        return;
    }
    case kDateTime:
    case kDateTim4:
    case kDateTimeN: {
        int64_t days = 0;
        uint64_t ms = 0;
        if (v.size() == 4) {
            // The four-byte form holds unsigned days since 1900 and then minutes of the day, two
            // bytes each.
            days = static_cast<int64_t>(leUnsigned(v, 0, 2));
            ms = leUnsigned(v, 2, 2) * 60000;
        } else {
            days = signExtend(std::vector<uint8_t>(v.begin(), v.begin() + 4));
            // The time counts 1/300 seconds, and adding 1 before dividing by 3 rounds to the
            // nearest millisecond: 1, 2 and 3 ticks give 3, 7 and 10. The days are signed, as
            // dates before 1900 are negative.
            ms = (leUnsigned(v, 4, 4) * 10 + 1) / 3;
        }
        // There are 693595 days from 0001-01-01 to 1900-01-01, so day 0 becomes 1900-01-01. The T
        // between date and time makes the server read it the same way under any date format
        // setting.
        p.literal = "'" + dateText(days + 693595) + "T" + timeText(ms, 3) + "'";
        return;
    }
    case kDateN:
        p.literal = "'" + dateText(static_cast<int64_t>(leUnsigned(v, 0, 3))) + "'";
        return;
    case kTimeN:
        p.literal = "'" + timeText(leUnsigned(v, 0, v.size()), scale) + "'";
        return;
    case kDateTime2N:
    case kDateTimeOffsetN: {
        // The date starts right after the time, whose width depends on the scale, so a wrong width
        // would misread both.
        const size_t timeBytes = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
        // lengthFits knows nothing of the scale: it accepts 6 bytes for a datetime2, but scale 7
        // needs 5 + 3 = 8.
        if (v.size() < timeBytes + 3)
            throw TdsProtocolError("date/time parameter of the wrong length");
        std::string lit = dateText(static_cast<int64_t>(leUnsigned(v, timeBytes, 3))) + "T" +
                          timeText(leUnsigned(v, 0, timeBytes), scale);
        if (type == kDateTimeOffsetN && v.size() >= timeBytes + 5) {
            const auto offset = static_cast<int16_t>(leUnsigned(v, timeBytes + 3, 2));
            char buf[16];
            // The offset is in signed minutes. The sign is taken apart from the hours and minutes,
            // so -330 gives -05:30 and -30 gives -00:30.
            std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                          std::abs(offset) % 60);
            lit += buf;
        }
        p.literal = "'" + lit + "'";
        return;
    }
    case kGuid: {
        static const char* hex = "0123456789ABCDEF";
        // The first three groups arrive low byte first and are turned round: 33 22 11 00 is
        // written as 00112233. The last eight bytes keep their order.
        const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        std::string s = "'";
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                s.push_back('-');
            const uint8_t c = v[static_cast<size_t>(order[i])];
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
        p.literal = s + "'";
        return;
    }
    default:
        break;
    }
    if (p.integer)
        p.literal = std::to_string(*p.integer);
}

// The magnitude can be wider than 64 bits, so it is divided by 10 again and again, each remainder
// giving the next digit from the right. The bytes 01 39 30 are +12345, which at scale 2 becomes
// 123.45.
void decimalLiteral(RpcParam& p, const std::vector<uint8_t>& v, int scale)
{
    p.null = false;
    // Sign byte, then the magnitude little-endian; written out digit by digit (up to 38 digits).
    std::vector<uint32_t> words;
    for (size_t i = 1; i < v.size(); i += 4) {
        uint32_t w = 0;
        // The last word may have fewer than four bytes; those missing count as zero.
        for (size_t k = 0; k < 4 && i + k < v.size(); ++k)
            w |= static_cast<uint32_t>(v[i + k]) << (8 * k);
        words.push_back(w);
    }
    std::string digits;
    auto isZero = [&] {
        for (uint32_t w : words)
            if (w)
                return false;
        return true;
    };
    while (!isZero()) {
        uint64_t rem = 0;
        for (size_t i = words.size(); i-- > 0;) {
            // The remainder of the higher word is carried down above the next one. It is at most
            // 9, so the quotient fits in 32 bits again.
            const uint64_t cur = (rem << 32) | words[i];
            words[i] = static_cast<uint32_t>(cur / 10);
            rem = cur % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rem));
    }
    // Leaves at least one digit before the point: 5 at scale 2 becomes 005 and then 0.05. It also
    // gives zero its digit, since the loop above writes none for it.
    while (digits.size() <= static_cast<size_t>(scale))
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.end() - scale, '.');
    // A sign byte of 1 means positive.
    p.literal = (v.empty() || v[0] == 1 ? "" : "-") + digits;
}

// No bytes at all means NULL and leaves p untouched, while an empty vector is an empty string or
// 0x. Only character types set p.text, so a binary value can be told apart by its absence.
void textValue(RpcParam& p, const std::optional<std::vector<uint8_t>>& bytes, bool unicode, bool binary)
{
    if (!bytes)
        return;
    p.null = false;
    if (binary) {
        p.literal = hexLiteral(*bytes);
        return;
    }
    const std::string text = unicode ? utf16leToUtf8(bytes->data(), bytes->size())
                                     : latin1ToUtf8(std::string(bytes->begin(), bytes->end()));
    p.literal = quoted(text, unicode);
    p.text = text;
}

RpcParam readParam(TdsByteReader& r)
{
    RpcParam p;
    p.name = r.ucs2(r.u8());
    p.output = (r.u8() & 0x01) != 0;
    const uint8_t type = r.u8();
    switch (type) {
    case kNull:
        break;
    case kInt1:
    case kBit:
        numericLiteral(p, type, r.bytes(1), 0);
        break;
    case kInt2:
        numericLiteral(p, type, r.bytes(2), 0);
        break;
    case kInt4:
    case kFloat4:
    case kDateTim4:
    case kMoney4:
        numericLiteral(p, type, r.bytes(4), 0);
        break;
    case kInt8:
    case kFloat8:
    case kDateTime:
    case kMoney:
        numericLiteral(p, type, r.bytes(8), 0);
        break;
    case kIntN:
    case kBitN:
    case kFloatN:
    case kMoneyN:
    case kDateTimeN:
    case kGuid: {
        // This byte has no use here but must be read to bring the reader to the length.
        r.u8(); // maximum size
        const uint8_t len = r.u8();
        // For these types a length of 0 means NULL, so p keeps its null default and numericLiteral
        // never sees an empty value.
        if (len > 0)
            numericLiteral(p, type, r.bytes(len), 0);
        break;
    }
    case kDateN: {
        const uint8_t len = r.u8();
        if (len > 0)
            numericLiteral(p, type, r.bytes(len), 0);
        break;
    }
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN: {
        // The scale comes before the length and gives both the width of the time part and the
        // number of fraction digits.
        const int scale = r.u8();
        const uint8_t len = r.u8();
        if (len > 0)
            numericLiteral(p, type, r.bytes(len), scale);
        break;
    }
    case kDecimalN:
    case kNumericN: {
        r.u8(); // size
        r.u8(); // precision
        const int scale = r.u8();
        const uint8_t len = r.u8();
        if (len > 0)
            decimalLiteral(p, r.bytes(len), scale);
        break;
    }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
        const bool binary = type == kBigVarBinary || type == kBigBinary;
        const uint16_t maxLength = r.u16();
        if (!binary)
            r.skip(5); // collation
        std::optional<std::vector<uint8_t>> bytes;
        // A maximum of 0xFFFF announces a (max) type, whose value comes in chunks. Otherwise a
        // two-byte length follows, where 0xFFFF is NULL and 0 an empty value.
        if (maxLength == 0xFFFF) {
            bytes = readPlp(r);
        } else {
            const uint16_t len = r.u16();
            if (len != 0xFFFF)
                bytes = r.bytes(len);
        }
        textValue(p, bytes, type == kNVarChar || type == kNChar, binary);
        break;
    }
    case kText:
    case kNText:
    case kImage: {
        r.u32(); // maximum size
        if (type != kImage)
            r.skip(5); // collation
        const uint32_t len = r.u32();
        std::optional<std::vector<uint8_t>> bytes;
        if (len != 0xFFFFFFFF)
            bytes = r.bytes(len);
        textValue(p, bytes, type == kNText, type == kImage);
        break;
    }
    default:
        // The length of an unknown type's value cannot be told, so there is no way to skip it and
        // go on with the next parameter.
        throw TdsProtocolError("RPC parameter of type 0x" + std::to_string(type) + " is not supported");
    }
    if (p.null)
        p.literal = "NULL";
    return p;
}

// A number outside the list gives an empty name; the request still carries the number in procId.
const char* wellKnownName(uint16_t procId)
{
    switch (procId) {
    case 1:
        return "sp_cursor";
    case 2:
        return "sp_cursoropen";
    case 3:
        return "sp_cursorprepare";
    case 4:
        return "sp_cursorexecute";
    case 5:
        return "sp_cursorprepexec";
    case 6:
        return "sp_cursorunprepare";
    case 7:
        return "sp_cursorfetch";
    case 8:
        return "sp_cursoroption";
    case 9:
        return "sp_cursorclose";
    case 10:
        return "sp_executesql";
    case 11:
        return "sp_prepare";
    case 12:
        return "sp_execute";
    case 13:
        return "sp_prepexec";
    case 14:
        return "sp_prepexecrpc";
    case 15:
        return "sp_unprepare";
    default:
        return "";
    }
}

} // namespace

RpcRequest parseRpc(const std::vector<uint8_t>& payload, bool hasAllHeaders)
{
    TdsByteReader r(payload);
    // The headers stand before the procedure name, so leaving them in would make their first bytes
    // the name length.
    if (hasAllHeaders)
        r.skipAllHeaders();
    RpcRequest req;
    const uint16_t nameLength = r.u16();
    // This value in place of a name length says that a two-byte procedure number follows.
    if (nameLength == 0xFFFF) {
        req.procId = r.u16();
        req.procName = wellKnownName(req.procId);
    } else {
        req.procName = r.ucs2(nameLength);
    }
    r.u16(); // option flags
    while (!r.atEnd()) {
        // The byte is only looked at, because for a further parameter it is the length of its
        // name, which readParam has to read itself.
        const uint8_t next = r.peek();
        if (next == 0x80 || next == 0xFF || next == 0xFE)
            break; // batch separator: the next RPC of a batch, which this server does not take
        req.params.push_back(readParam(r));
    }
    return req;
}

// A name is taken at the start of the list and after each comma outside parentheses. In "@P1
// decimal(10,2), @P2 int" the comma at depth 1 is passed over, and the result is @P1, @P2, each
// with its @ sign.
std::vector<std::string> declaredParameterNames(std::string_view declarations)
{
    std::vector<std::string> names;
    int depth = 0;
    bool expectName = true;
    for (size_t i = 0; i < declarations.size(); ++i) {
        const char c = declarations[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
            expectName = true;
        else if (c == '@' && expectName) {
            size_t j = i + 1;
            while (j < declarations.size() &&
                   (std::isalnum(static_cast<unsigned char>(declarations[j])) || declarations[j] == '_' ||
                    declarations[j] == '@' || declarations[j] == '#' || declarations[j] == '$'))
                ++j;
            names.emplace_back(declarations.substr(i, j - i));
            expectName = false;
            // The loop adds one, so it goes on with the character after the name.
            i = j - 1;
        }
    }
    return names;
}

// Copies the SQL piece by piece: quoted text, comment, word or single character. With @P1 as 5,
// "select @P1, '@P1'" becomes "select 5, '@P1'". Inserted literals are never scanned again, so a
// value that contains @P2 stays as it is. Names are compared without regard to case.
std::string substituteParameters(std::string_view sql,
                                 const std::vector<std::pair<std::string, std::string>>& literals)
{
    auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$';
    };
    std::string out;
    out.reserve(sql.size() + 32);
    std::string previousWord;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        size_t end = i + 1;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            while (end < sql.size()) {
                if (sql[end] == close) {
                    // A doubled closing sign stands for the sign itself, so 'it''s @P1' remains
                    // one piece. Text that is never closed runs to the end of the SQL.
                    if (end + 1 < sql.size() && sql[end + 1] == close) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            previousWord.clear();
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            end = sql.find('\n', i);
            end = end == std::string_view::npos ? sql.size() : end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (isWordChar(c)) {
            // Taking the whole word keeps @P1 from matching the start of @P10.
            while (end < sql.size() && isWordChar(sql[end]))
                ++end;
            const std::string_view word = sql.substr(i, end - i);
            const std::string* literal = nullptr;
            // Words starting with @@, such as @@ROWCOUNT, are server functions and not parameters.
            if (c == '@' && word.size() > 1 && word[1] != '@' && lower(previousWord) != "kill") {
                const std::string key = lower(word);
                // The search does not stop at a match, so the last of several entries with the
                // same name wins.
                for (const auto& entry : literals)
                    if (lower(entry.first) == key)
                        literal = &entry.second;
            }
            previousWord = std::string(word);
            if (literal) {
                out += *literal;
                i = end;
                continue;
            }
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            // Any other sign, such as a semicolon, comes between KILL and what follows.
            previousWord.clear();
        }
        out.append(sql.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace standin
