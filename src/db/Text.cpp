#include "db/Text.h"

#include <cstdint>
#include <cstring>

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

std::string_view cutToCharacters(std::string_view utf8, int characters)
{
    if (characters <= 0)
        return {};
    if (utf8.size() <= static_cast<size_t>(characters))
        return utf8; // no more characters than bytes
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
