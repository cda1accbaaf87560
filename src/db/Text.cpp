#include "db/Text.h"

namespace db {

namespace {

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // ASCII only, whatever the process's locale: a field name means the same under every locale.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

void appendUtf8(const char16_t* text, size_t units, std::string& out)
{
    const size_t start = out.size();
    out.resize(start + units * 3); // the most a UTF-16 unit becomes
    out.resize(start + utf16ToUtf8(text, units, out.data() + start));
}

size_t utf16ToUtf8(const char16_t* text, size_t units, char* out)
{
    char* p = out;
    size_t i = 0;
    for (;;) {
        // Runs of ASCII, the usual case, a unit to a byte: sixteen at a time while they last.
        while (i + 16 <= units) {
            char16_t any = 0;
            for (size_t k = 0; k < 16; ++k)
                any = static_cast<char16_t>(any | text[i + k]);
            if (any >= 0x80)
                break;
            for (size_t k = 0; k < 16; ++k)
                p[k] = static_cast<char>(text[i + k]);
            p += 16;
            i += 16;
        }
        while (i < units && text[i] < 0x80)
            *p++ = static_cast<char>(text[i++]);
        if (i == units)
            break;
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        ++i;
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return static_cast<size_t>(p - out);
}

std::string_view cutToCharacters(std::string_view utf8, int characters)
{
    if (characters <= 0)
        return {};
    int seen = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // A byte that does not continue a sequence starts a character.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == characters)
                return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

} // namespace db
