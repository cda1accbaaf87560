#include "db/Text.h"

#include <cctype>

namespace db {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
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
