#pragma once
// Small text helpers of the engine: names compared the way the engine compares them, and texts cut
// by characters rather than bytes.

#include <string>
#include <string_view>

namespace db {

/// Names match without regard to (ASCII) case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

/// Appends UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
void appendUtf8(const char16_t* text, size_t units, std::string& out);
/// Writes UTF-16 text as UTF-8 to out, which has room for 3 bytes per unit; returns the bytes written.
size_t utf16ToUtf8(const char16_t* text, size_t units, char* out);
/// How many blanks (U+0020) end the UTF-16 text.
size_t trailingBlanks(const char16_t* text, size_t units);

/// The first `characters` characters (code points) of a UTF-8 text.
std::string_view cutToCharacters(std::string_view utf8, int characters);

} // namespace db
