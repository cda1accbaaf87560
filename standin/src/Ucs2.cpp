/*
 * Converts text between UTF-8 and the UTF-16LE or Latin-1 forms, without ever failing on broken
 * input. Everything that reads UTF-8 goes through nextCodePoint(), which always moves forward, so
 * the loops end and agree on how many characters a damaged string has. The way back to UTF-8 goes
 * through appendUtf8(), whose callers replace lone surrogates beforehand.
 */
#include "Ucs2.h"

namespace standin {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at pos and advances pos; invalid sequences yield U+FFFD and skip one byte.
char32_t nextCodePoint(std::string_view s, size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the text costs one byte, and its remaining bytes are then
    // judged alone: E2 82 at the end gives two U+FFFD.
    if (pos + static_cast<size_t>(extra) >= s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        // Only the lead byte is skipped, so a valid character after it survives: C3 41 gives
        // U+FFFD and then 'A'.
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += static_cast<size_t>(extra) + 1;
    // Overlong forms, surrogates and values above U+10FFFF have well-formed bytes, so here the
    // whole sequence is already consumed and yields a single U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

void appendUtf16le(std::vector<uint8_t>& out, std::string_view utf8)
{
    // Every UTF-8 byte yields at most one UTF-16 unit (a 4-byte sequence yields two), so two output
    // bytes per input byte always suffice: size once, write through a pointer, trim at the end.
    const size_t start = out.size();
    out.resize(start + 2 * utf8.size());
    // The pointer stays valid because the vector is not resized again until the final trim.
    uint8_t* p = out.data() + start;
    auto put = [&p](char32_t unit) {
        *p++ = static_cast<uint8_t>(unit & 0xFF);
        *p++ = static_cast<uint8_t>((unit >> 8) & 0xFF);
    };
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) {
            put(b);
            ++pos;
            continue;
        }
        const char32_t cp = nextCodePoint(utf8, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, which splits into the pair D83D DE00.
            const char32_t v = cp - 0x10000;
            put(0xD800 + (v >> 10));
            put(0xDC00 + (v & 0x3FF));
        } else {
            put(cp);
        }
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

std::vector<uint8_t> utf8ToUtf16le(std::string_view utf8)
{
    std::vector<uint8_t> out;
    out.reserve(utf8.size() * 2);
    appendUtf16le(out, utf8);
    return out;
}

size_t utf16Length(std::string_view utf8)
{
    size_t n = 0;
    size_t pos = 0;
    while (pos < utf8.size())
        n += nextCodePoint(utf8, pos) >= 0x10000 ? 2 : 1;
    return n;
}

std::string utf16leToUtf8(const uint8_t* data, size_t bytes)
{
    std::string out;
    out.reserve(bytes / 2);
    const size_t units = bytes / 2;
    for (size_t i = 0; i < units; ++i) {
        const char32_t u = data[2 * i] | (static_cast<char32_t>(data[2 * i + 1]) << 8);
        // A high surrogate needs a low one after it. Otherwise it alone becomes U+FFFD, and the
        // following unit is handled in its own right by the next pass.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = data[2 * i + 2] | (static_cast<char32_t>(data[2 * i + 3]) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

// Broken input also ends up as '?', since U+FFFD lies above U+00FF.
std::string utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = nextCodePoint(utf8, pos);
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    }
    return out;
}

// The cast to unsigned char matters where char is signed: byte E7 must become U+00E7, not a
// sign-extended huge code point.
std::string latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1)
        appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

} // namespace standin
