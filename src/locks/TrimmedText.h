#pragma once
// Text as a server sends it comes with blanks around it: a fixed-width column padded with spaces (or
// NULs), a batch or a number in a report between line breaks.

#include <string_view>

namespace locks {

/// The text without the blanks around it.
inline std::string_view trimmedText(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace locks
