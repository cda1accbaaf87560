/*
 * Gives SQLite the conversions, string functions, arithmetic and clock of T-SQL, as functions that
 * registerSqlFunctions attaches to a connection. zv_convert picks a converter by target type,
 * which then reads the value by its SQLite storage class and the source type passed along.
 * Datetimes travel as text in one fixed format, written by dateTimeText and read back by
 * parseDate. A failure is packed into SQLite's error text as number, severity and message, and
 * decodeSqlServerError unpacks it from there.
 */
#include "SqlFunctions.h"

#include "Catalog.h"
#include "CivilDate.h"
#include "SqlTypes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace standin {

namespace {

using T = SqlType;

// True for text in which one byte is one character, so that callers may use byte counts as
// character counts and skip the UTF-8 decoding. Empty text counts as ASCII.
bool isAscii(const unsigned char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

// Builds "zv:245:16:text", the form decodeSqlServerError takes apart. It does not end the calling
// function, so callers return right after it.
void fail(sqlite3_context* ctx, int number, int severity, const std::string& text)
{
    std::string encoded = "zv:" + std::to_string(number) + ":" + std::to_string(severity) + ":" + text;
    sqlite3_result_error(ctx, encoded.c_str(), static_cast<int>(encoded.size()));
}

std::string textOf(sqlite3_value* v)
{
    // The text must be fetched before its size: the first call may convert the value, and the byte
    // count then belongs to the converted form. Taking the size from SQLite also keeps embedded
    // zero bytes.
    const unsigned char* p = sqlite3_value_text(v);
    int n = sqlite3_value_bytes(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::vector<uint8_t> bytesOf(sqlite3_value* v)
{
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(v));
    int n = sqlite3_value_bytes(v);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// Day 0 of a datetime is 1900-01-01. Subtracting this turns a civil day number into that count,
// adding it turns the count back.
const int64_t kDay1900 = daysFromCivil(1900, 1, 1);

// Writes the form in which zv_convert returns datetimes: day 0 with 54060000 ms gives "1900-01-01
// 15:01:00.000". Zero-padded fields of fixed width make text order the same as time order.
std::string dateTimeText(int64_t days1900, int64_t msOfDay)
{
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days1900 + kDay1900, y, m, d);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", y, m, d,
                  static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                  static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
    return buf;
}

// Accepts "YYYY-MM-DD[( |T)HH:MM[:SS[.fff]]]" and "YYYYMMDD[ HH:MM[:SS[.fff]]]".
bool parseDate(const std::string& raw, int64_t& days, int64_t& ms)
{
    std::string s = raw;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return false;
    s = s.substr(b);
    int y = 0;
    int mo = 0;
    int d = 0;
    int h = 0;
    int mi = 0;
    int sec = 0;
    int frac = 0;
    int used = 0;
    size_t pos = 0;
    // The dashed form is tried first. "20261218" fails it at the missing dash and falls to the
    // compact form, where used == 8 demands that the three fields filled all eight characters.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3) {
        pos = static_cast<size_t>(used);
    } else if (s.size() >= 8 && std::sscanf(s.c_str(), "%4d%2d%2d%n", &y, &mo, &d, &used) == 3 && used == 8) {
        pos = 8;
    } else {
        return false;
    }
    if (pos < s.size()) {
        if (s[pos] != ' ' && s[pos] != 'T')
            return false;
        std::string rest = s.substr(pos + 1);
        int n = std::sscanf(rest.c_str(), "%2d:%2d%n", &h, &mi, &used);
        if (n != 2)
            return false;
        size_t p = static_cast<size_t>(used);
        if (p < rest.size() && rest[p] == ':') {
            int u2 = 0;
            if (std::sscanf(rest.c_str() + p, ":%2d%n", &sec, &u2) != 1)
                return false;
            p += static_cast<size_t>(u2);
            if (p < rest.size() && rest[p] == '.') {
                ++p;
                int digits = 0;
                while (p < rest.size() && rest[p] >= '0' && rest[p] <= '9') {
                    // Digits past the third are read but dropped, and missing ones are made up
                    // with zeros below: ".5" becomes 500 ms and ".1239" becomes 123 ms.
                    if (digits < 3) {
                        frac = frac * 10 + (rest[p] - '0');
                        ++digits;
                    }
                    ++p;
                }
                while (digits++ < 3)
                    frac *= 10;
            }
        }
        if (p != rest.size())
            return false;
    }
    // 1753 is the first year a datetime holds. The day is compared only with 31 here; the round
    // trip through the day number catches the shorter months.
    if (y < 1753 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59)
        return false;
    int yy = 0;
    unsigned mm = 0;
    unsigned dd = 0;
    int64_t z = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    civilFromDays(z, yy, mm, dd);
    if (static_cast<int>(dd) != d)
        return false; // 31 April and the like
    // The outputs are written only once everything has passed, so a refusal leaves the caller's
    // values alone.
    days = z - kDay1900;
    ms = ((h * 60 + mi) * 60 + sec) * 1000LL + frac;
    return true;
}

// CONVERT's style 0 for datetime to text: "Dec 18 2026  3:01PM".
std::string dateTimeStyle0(const std::string& stored)
{
    int64_t days = 0;
    int64_t ms = 0;
    // Text that does not parse as a date is passed through unchanged instead of failing the
    // conversion.
    if (!parseDate(stored, days, ms))
        return stored;
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days + kDay1900, y, m, d);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int h = static_cast<int>(ms / 3600000);
    int mi = static_cast<int>(ms / 60000 % 60);
    char buf[80];
    // Hours 0 and 12 both show as 12, so midnight prints "12:00AM". Day and hour are padded with a
    // blank to two places.
    std::snprintf(buf, sizeof buf, "%s %2u %d %2d:%02d%s", months[m - 1], d, y, h % 12 == 0 ? 12 : h % 12, mi,
                  h < 12 ? "AM" : "PM");
    return buf;
}

// Reads the whole string as a decimal integer, with white space around it and one leading sign
// allowed. A decimal point or an exponent is refused, so '1.5' does not convert.
bool parseInteger(const std::string& raw, int64_t& out, bool& overflow)
{
    overflow = false;
    size_t b = 0;
    size_t e = raw.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(raw[b]))
        ++b;
    while (e > b && blank(raw[e - 1]))
        --e;
    if (b == e) {
        out = 0; // CONVERT(int, '') is 0 on SQL Server
        return true;
    }
    bool negative = false;
    if (raw[b] == '+' || raw[b] == '-') {
        negative = raw[b] == '-';
        ++b;
    }
    if (b == e)
        return false;
    unsigned long long v = 0;
    for (size_t i = b; i < e; ++i) {
        if (raw[i] < '0' || raw[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(raw[i] - '0');
        if (v > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) {
            overflow = true;
            return false;
        }
    }
    if (!negative && v > static_cast<unsigned long long>(LLONG_MAX)) {
        overflow = true;
        return false;
    }
    // Negating in unsigned arithmetic lets -9223372036854775808 through, whose magnitude does not
    // fit an int64_t.
    out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// Bit and bigint fall to the default: a bit has already been reduced to 0 or 1 by the caller, and
// a bigint takes the whole int64_t range.
bool inRange(T t, int64_t v)
{
    switch (t) {
    case T::TinyInt:
        return v >= 0 && v <= 255;
    case T::SmallInt:
        return v >= -32768 && v <= 32767;
    case T::Int:
        return v >= INT32_MIN && v <= INT32_MAX;
    default:
        return true;
    }
}

// The storage size, which decides how many bytes a conversion between integer and binary reads or
// writes. The default of 8 serves bigint.
int byteWidth(T t)
{
    switch (t) {
    case T::TinyInt:
    case T::Bit:
        return 1;
    case T::SmallInt:
        return 2;
    case T::Int:
        return 4;
    default:
        return 8;
    }
}

// SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass strings that are
// gone when they return.
void resultText(sqlite3_context* ctx, const std::string& s)
{
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void resultBlob(sqlite3_context* ctx, const std::vector<uint8_t>& b)
{
    sqlite3_result_blob(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// The messages this goes into name a character type, so a source that is not text is reported as
// varchar.
std::string sourceName(T source)
{
    return isText(source) ? sqlTypeName(source) : "varchar";
}

// Brings the value into an int64_t according to its storage class and narrows it afterwards. So
// 300 for a tinyint gets through the switch and fails with 220 at the range check.
void convertToInteger(sqlite3_context* ctx, sqlite3_value* x, T target, T source)
{
    int64_t v = 0;
    switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER:
        v = sqlite3_value_int64(x);
        break;
    case SQLITE_FLOAT: {
        // Fractions are cut toward zero: -2.7 becomes -2. The limits lie just inside the int64_t
        // range to keep the cast below defined, and the negated test also catches NaN.
        double d = std::trunc(sqlite3_value_double(x));
        if (!(d >= -9.2e18 && d <= 9.2e18)) {
            fail(ctx, 8115, 16,
                 std::string("Arithmetic overflow error converting expression to data type ") +
                     sqlTypeName(target) + ".");
            return;
        }
        v = static_cast<int64_t>(d);
        break;
    }
    case SQLITE_BLOB: {
        std::vector<uint8_t> b = bytesOf(x);
        // Only the last bytes that fit the target count, most significant first: 0x0102030405 to
        // int uses 02 03 04 05, which is 33752069.
        size_t n = std::min<size_t>(b.size(), static_cast<size_t>(byteWidth(target)));
        uint64_t u = 0;
        for (size_t i = b.size() - n; i < b.size(); ++i)
            u = (u << 8) | b[i];
        v = static_cast<int64_t>(u);
        if (n == 2)
            v = static_cast<int16_t>(u);
        else if (n == 4)
            v = static_cast<int32_t>(u);
        break;
    }
    default: {
        std::string s = textOf(x);
        bool overflow = false;
        // The flag separates text that is no integer (245) from a number reported as too large
        // (248).
        if (!parseInteger(s, v, overflow)) {
            if (overflow)
                fail(ctx, 248, 16,
                     "The conversion of the " + sourceName(source) + " value '" + s +
                         "' overflowed an int column.");
            else
                fail(ctx, 245, 16,
                     "Conversion failed when converting the " + sourceName(source) + " value '" + s +
                         "' to data type " + sqlTypeName(target) + ".");
            return;
        }
        break;
    }
    }
    // Must come before the range check, which lets any value pass for a bit: 5 becomes 1 here.
    if (target == T::Bit)
        v = v != 0 ? 1 : 0;
    if (!inRange(target, v)) {
        fail(ctx, 220, 16,
             std::string("Arithmetic overflow error for data type ") + sqlTypeName(target) +
                 ", value = " + std::to_string(v) + ".");
        return;
    }
    sqlite3_result_int64(ctx, v);
}

// Renders the value as text first and fits it to length characters afterwards. The assign flag
// decides how strict that is: storing into a column refuses to lose anything but blanks, while a
// plain conversion cuts text silently.
void convertToText(sqlite3_context* ctx, sqlite3_value* x, T target, int length, T source, bool assign)
{
    std::string s;
    bool numeric = false;
    switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER:
        s = std::to_string(sqlite3_value_int64(x));
        numeric = true;
        break;
    case SQLITE_FLOAT: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", sqlite3_value_double(x));
        s = buf;
        numeric = true;
        break;
    }
    default:
        s = textOf(x);
        // A datetime arrives as ordinary text, so only the source type tells that it needs the
        // style 0 form.
        if (source == T::DateTime)
            s = dateTimeStyle0(s);
        break;
    }
    if (textLength(s) > length) {
        if (assign) {
            if (isUnicode(target) || target == T::VarChar || target == T::Char) {
                // Trailing blanks may be cut silently, as SQL Server does.
                std::string cut = cutText(s, length);
                // With length 2, "ab  " is stored as "ab" while "abc" fails with 8152. Finding the
                // remainder by size relies on cutText returning a prefix of s.
                std::string rest = s.substr(cut.size());
                if (rest.find_first_not_of(' ') != std::string::npos) {
                    fail(ctx, 8152, 16, "String or binary data would be truncated.");
                    return;
                }
                s = cut;
            }
        } else if (numeric) {
            // A number is not cut, since its leading digits would read as another value: the
            // integer 12345 gives "*" for varchar(3) and an error for nvarchar(3).
            if (isUnicode(target)) {
                fail(ctx, 8115, 16,
                     std::string("Arithmetic overflow error converting expression to data type ") +
                         sqlTypeName(target) + ".");
                return;
            }
            s = "*";
        } else {
            s = cutText(s, length);
        }
    }
    // A fixed-width value is padded; stored into a column it keeps no trailing blanks (see Catalog.h).
    if (target == T::Char || target == T::NChar)
        s = assign ? fixedText(s, length) : padText(s, length);
    resultText(ctx, s);
}

void convertToBinary(sqlite3_context* ctx, sqlite3_value* x, T target, int length, T source, bool assign)
{
    std::vector<uint8_t> b;
    switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER: {
        // An integer is written at the width of its source type, most significant byte first, so
        // an int 1 becomes 00 00 00 01. A source that is not an integer type counts as int.
        int w = byteWidth(isInteger(source) ? source : T::Int);
        auto u = static_cast<uint64_t>(sqlite3_value_int64(x));
        for (int i = w - 1; i >= 0; --i)
            b.push_back(static_cast<uint8_t>(u >> (8 * i)));
        break;
    }
    case SQLITE_BLOB:
        b = bytesOf(x);
        break;
    default: {
        std::string s = textOf(x);
        b.assign(s.begin(), s.end());
        break;
    }
    }
    if (static_cast<int>(b.size()) > length) {
        if (assign) {
            fail(ctx, 8152, 16, "String or binary data would be truncated.");
            return;
        }
        b.resize(static_cast<size_t>(length));
    }
    if (target == T::Binary)
        b.resize(static_cast<size_t>(length), 0);
    resultBlob(ctx, b);
}

// A number counts days from 1900-01-01 and anything else is parsed as text. Both end in the same
// fixed format, so equal moments are equal strings.
void convertToDateTime(sqlite3_context* ctx, sqlite3_value* x)
{
    int64_t days = 0;
    int64_t ms = 0;
    switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER:
        days = sqlite3_value_int64(x);
        // The bounds are 1753-01-01 and 9999-12-31 counted in days from 1900, the same years that
        // parseDate accepts.
        if (days < -53690 || days > 2958463) {
            fail(ctx, 8115, 16, "Arithmetic overflow error converting expression to data type datetime.");
            return;
        }
        break;
    case SQLITE_FLOAT: {
        double d = sqlite3_value_double(x);
        if (!(d > -53690 && d < 2958463)) {
            fail(ctx, 8115, 16, "Arithmetic overflow error converting expression to data type datetime.");
            return;
        }
        // Rounding down, not toward zero, keeps the time of day positive before 1900: -0.25
        // becomes day -1 with 64800000 ms, which is 1899-12-31 18:00.
        days = static_cast<int64_t>(std::floor(d));
        ms = static_cast<int64_t>((d - std::floor(d)) * 86400000.0);
        break;
    }
    default:
        if (!parseDate(textOf(x), days, ms)) {
            fail(ctx, 241, 16, "Conversion failed when converting date and/or time from character string.");
            return;
        }
    }
    resultText(ctx, dateTimeText(days, ms));
}

void convertToGuid(sqlite3_context* ctx, sqlite3_value* x)
{
    // Sixteen bytes are taken to be in stored order already, so they skip the reordering below.
    if (sqlite3_value_type(x) == SQLITE_BLOB && sqlite3_value_bytes(x) == 16) {
        resultBlob(ctx, bytesOf(x));
        return;
    }
    std::string s = textOf(x);
    std::string hex;
    for (char c : s)
        if (c != '-' && c != '{' && c != '}')
            hex += c;
    std::vector<uint8_t> raw;
    // 32 bare digits are refused: the text must be at least 36 characters long, which leaves room
    // for the dashes. Where the dashes stand is not checked.
    bool ok = hex.size() == 32 && s.size() >= 36;
    for (size_t i = 0; ok && i < 32; i += 2) {
        char* end = nullptr;
        std::string pair = hex.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        // strtol stops at the first character that is not hexadecimal, so stopping short of the
        // pair's end means a bad digit.
        ok = end && *end == '\0';
        raw.push_back(static_cast<uint8_t>(v));
    }
    if (!ok) {
        fail(ctx, 8169, 16, "Conversion failed when converting from a character string to uniqueidentifier.");
        return;
    }
    // SQL Server keeps the first three groups little-endian.
    static constexpr size_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Text that begins 00112233 is stored as 33 22 11 00, b[0] coming from raw[3].
    std::vector<uint8_t> b(16);
    for (size_t i = 0; i < 16; ++i)
        b[i] = raw[order[i]];
    resultBlob(ctx, b);
}

void zvConvert(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* x = argv[0];
    // NULL stays NULL whatever the target, and answering it here means the converters need no case
    // for it.
    if (sqlite3_value_type(x) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The types come as the numeric values of SqlType, so renumbering that enum changes what SQL
    // text already holding such numbers means.
    auto target = static_cast<T>(sqlite3_value_int(argv[1]));
    int length = sqlite3_value_int(argv[2]);
    auto source = static_cast<T>(sqlite3_value_int(argv[3]));
    bool assign = sqlite3_value_int(argv[4]) != 0;
    switch (target) {
    case T::TinyInt:
    case T::SmallInt:
    case T::Int:
    case T::BigInt:
    case T::Bit:
        convertToInteger(ctx, x, target, source);
        return;
    case T::Float:
        if (sqlite3_value_type(x) == SQLITE_TEXT) {
            std::string s = textOf(x);
            char* end = nullptr;
            // strtod sets errno on failure but does not clear it, so a stale ERANGE would
            // otherwise fail a good number.
            errno = 0;
            double d = std::strtod(s.c_str(), &end);
            while (end && *end == ' ')
                ++end;
            if (s.empty() || !end || *end != '\0' || errno == ERANGE) {
                fail(ctx, 8114, 16, "Error converting data type " + sourceName(source) + " to float.");
                return;
            }
            sqlite3_result_double(ctx, d);
        } else {
            sqlite3_result_double(ctx, sqlite3_value_double(x));
        }
        return;
    case T::Char:
    case T::VarChar:
    case T::NChar:
    case T::NVarChar:
        convertToText(ctx, x, target, length, source, assign);
        return;
    case T::Binary:
    case T::VarBinary:
        convertToBinary(ctx, x, target, length, source, assign);
        return;
    case T::DateTime:
        convertToDateTime(ctx, x);
        return;
    case T::UniqueIdentifier:
        convertToGuid(ctx, x);
        return;
    }
    sqlite3_result_value(ctx, x);
}

// SUBSTRING's window: the characters at positions start .. start + length - 1 that exist.
void window(int64_t size, int64_t start, int64_t length, int64_t& from, int64_t& count)
{
    // Positions before 1 use up length without yielding characters: start 0 with length 3 gives an
    // exclusive end of 3, which leaves the two characters at positions 1 and 2.
    int64_t end = start + length; // exclusive, 1-based
    int64_t b = std::max<int64_t>(start, 1);
    int64_t e = std::min<int64_t>(end, size + 1);
    from = b - 1;
    count = e > b ? e - b : 0;
}

// Blobs are measured in bytes and text in characters. ASCII text, where the two agree, is cut
// directly without building the table of offsets.
void substringOf(sqlite3_context* ctx, sqlite3_value* x, int64_t start, int64_t length)
{
    if (sqlite3_value_type(x) == SQLITE_BLOB) {
        std::vector<uint8_t> b = bytesOf(x);
        int64_t from = 0;
        int64_t count = 0;
        window(static_cast<int64_t>(b.size()), start, length, from, count);
        resultBlob(ctx, std::vector<uint8_t>(b.begin() + from, b.begin() + from + count));
        return;
    }
    const unsigned char* p = sqlite3_value_text(x);
    int bytes = sqlite3_value_bytes(x);
    if (p && isAscii(p, bytes)) {
        int64_t from = 0;
        int64_t count = 0;
        window(bytes, start, length, from, count);
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(p) + from, static_cast<int>(count),
                            SQLITE_TRANSIENT);
        return;
    }
    std::string s = textOf(x);
    // Character positions by UTF-8 lead bytes.
    std::vector<size_t> offsets;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            offsets.push_back(i);
    // The closing entry gives a window that reaches the last character an end offset too. It is
    // not a character itself, hence the minus 1 below.
    offsets.push_back(s.size());
    int64_t from = 0;
    int64_t count = 0;
    window(static_cast<int64_t>(offsets.size()) - 1, start, length, from, count);
    size_t b = offsets[static_cast<size_t>(from)];
    size_t e = offsets[static_cast<size_t>(from + count)];
    resultText(ctx, s.substr(b, e - b));
}

void zvSubstring(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A NULL in any argument gives NULL, even beside a negative length, because this runs before
    // the length check.
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    int64_t length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
        fail(ctx, 537, 16, "Invalid length parameter passed to the LEFT or SUBSTRING function.");
        return;
    }
    substringOf(ctx, argv[0], sqlite3_value_int64(argv[1]), length);
}

// Becomes a SUBSTRING counted from the end: 'abcde' with 2 has size 5, so start 4 and length 2. A
// count above the size starts at 1 and returns the whole value.
void zvRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        fail(ctx, 536, 16, "Invalid length parameter passed to the RIGHT function.");
        return;
    }
    int64_t size = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        size = sqlite3_value_bytes(argv[0]);
    } else {
        std::string s = textOf(argv[0]);
        // Counts characters as substringOf does, by the bytes that do not continue a UTF-8
        // sequence. The two must agree or start would point at the wrong character.
        for (char c : s)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++size;
    }
    int64_t start = std::max<int64_t>(size - n + 1, 1);
    substringOf(ctx, argv[0], start, size - start + 1);
}

// Stands in for SQLite's own operators, which yield NULL for a zero divisor where T-SQL raises
// error 8134.
void divide(sqlite3_context* ctx, sqlite3_value** argv, bool modulo)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // One floating operand makes the whole operation floating. Between integers the fraction is
    // dropped and the remainder takes the left operand's sign: -7 and 2 give -3 and -1.
    bool real = sqlite3_value_numeric_type(argv[0]) == SQLITE_FLOAT ||
                sqlite3_value_numeric_type(argv[1]) == SQLITE_FLOAT;
    if (real) {
        double b = sqlite3_value_double(argv[1]);
        if (b == 0.0) {
            fail(ctx, 8134, 16, "Divide by zero error encountered.");
            return;
        }
        double a = sqlite3_value_double(argv[0]);
        sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
        return;
    }
    int64_t a = sqlite3_value_int64(argv[0]);
    int64_t b = sqlite3_value_int64(argv[1]);
    if (b == 0) {
        fail(ctx, 8134, 16, "Divide by zero error encountered.");
        return;
    }
    // The quotient would be one more than INT64_MAX. C++ leaves both the division and the
    // remainder undefined for this pair, so modulo is refused as well.
    if (a == INT64_MIN && b == -1) {
        fail(ctx, 8115, 16, "Arithmetic overflow error converting expression to data type bigint.");
        return;
    }
    sqlite3_result_int64(ctx, modulo ? a % b : a / b);
}

void zvDiv(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    divide(ctx, argv, false);
}

void zvMod(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    divide(ctx, argv, true);
}

// Runs once per row of large results: ASCII text is padded or cut without decoding.
void zvPad(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* p = sqlite3_value_text(argv[0]);
    int n = sqlite3_value_bytes(argv[0]);
    // A negative width counts as 0 and gives an empty string.
    int width = std::max(0, sqlite3_value_int(argv[1]));
    if (!p || !isAscii(p, n)) {
        resultText(ctx, padText(textOf(argv[0]), width));
        return;
    }
    // Bytes are characters here, so the first width bytes are the cut text. SQLite must copy them,
    // as p belongs to the argument.
    if (n >= width) {
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(p), width, SQLITE_TRANSIENT);
        return;
    }
    // The buffer comes from SQLite's allocator and is handed over with sqlite3_free as its
    // destructor, which saves a copy. After the result call it is SQLite's and must not be touched
    // here.
    auto* out = static_cast<char*>(sqlite3_malloc(width + 1));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    std::memcpy(out, p, static_cast<size_t>(n));
    std::memset(out + n, ' ', static_cast<size_t>(width - n));
    sqlite3_result_text(ctx, out, width, sqlite3_free);
}

void zvNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    // The offset is read anew on each call, so moving the clock takes effect without registering
    // the function again.
    const auto* offsetMs = static_cast<const std::atomic<int64_t>*>(sqlite3_user_data(ctx));
    resultText(ctx, nowText(std::chrono::milliseconds(offsetMs->load())));
}

} // namespace

const char* sqlTypeName(SqlType type)
{
    switch (type) {
    case T::TinyInt:
        return "tinyint";
    case T::SmallInt:
        return "smallint";
    case T::Int:
        return "int";
    case T::BigInt:
        return "bigint";
    case T::Bit:
        return "bit";
    case T::Float:
        return "float";
    case T::Char:
        return "char";
    case T::VarChar:
        return "varchar";
    case T::NChar:
        return "nchar";
    case T::NVarChar:
        return "nvarchar";
    case T::Binary:
        return "binary";
    case T::VarBinary:
        return "varbinary";
    case T::DateTime:
        return "datetime";
    case T::UniqueIdentifier:
        return "uniqueidentifier";
    }
    return "sql_variant";
}

bool parseDateTime(const std::string& text, DateTimeValue& out)
{
    int64_t days = 0;
    int64_t ms = 0;
    if (!parseDate(text, days, ms))
        return false;
    out.days = static_cast<int32_t>(days);
    // Milliseconds become units of 1/300 second, rounded to the nearest: 997 ms gives 2996 / 10 =
    // 299, and 3 ms gives 14 / 10 = 1.
    out.ticks = static_cast<uint32_t>((ms * 3 + 5) / 10);
    return true;
}

// SQLite enforces the argument counts given here, which is why the functions index argv without
// looking at the count. Only the pointer to the clock offset is kept, so the atomic must outlive
// any use of zv_now on this connection.
void registerSqlFunctions(sqlite3* db, const std::atomic<int64_t>* clockOffsetMs)
{
    // A deterministic function may have its result reused for equal arguments. zv_now is
    // registered without the flag because its answer changes with the clock.
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "zv_convert", 5, pure, nullptr, zvConvert, nullptr, nullptr);
    sqlite3_create_function(db, "zv_substring", 3, pure, nullptr, zvSubstring, nullptr, nullptr);
    sqlite3_create_function(db, "zv_right", 2, pure, nullptr, zvRight, nullptr, nullptr);
    sqlite3_create_function(db, "zv_div", 2, pure, nullptr, zvDiv, nullptr, nullptr);
    sqlite3_create_function(db, "zv_mod", 2, pure, nullptr, zvMod, nullptr, nullptr);
    sqlite3_create_function(db, "zv_pad", 2, pure, nullptr, zvPad, nullptr, nullptr);
    sqlite3_create_function(db, "zv_now", 0, SQLITE_UTF8, const_cast<std::atomic<int64_t>*>(clockOffsetMs),
                            zvNow, nullptr, nullptr);
}

// Returns nothing for text without the prefix or its two separators, such as an error that SQLite
// raised itself, so the caller can tell the two kinds apart.
std::optional<Message> decodeSqlServerError(const std::string& text)
{
    if (text.rfind("zv:", 0) != 0)
        return std::nullopt;
    size_t a = text.find(':', 3);
    // Without the test for npos, adding 1 would wrap to 0 and the search would start again from
    // the front.
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos)
        return std::nullopt;
    Message m;
    m.number = std::atoi(text.substr(3, a - 3).c_str());
    m.severity = static_cast<uint8_t>(std::atoi(text.substr(a + 1, b - a - 1).c_str()));
    // Only the first two colons after the prefix separate fields, so the message may hold more:
    // "zv:245:16:a:b" has a = 6 and b = 9 and yields "a:b".
    m.text = text.substr(b + 1);
    return m;
}

} // namespace standin
