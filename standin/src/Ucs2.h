#pragma once
// TDS carries text as UCS-2LE (UTF-16LE on modern servers); the engine speaks UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

/// UTF-8 to UTF-16LE bytes; characters outside the BMP become surrogate pairs, broken input U+FFFD.
void appendUtf16le(std::vector<uint8_t>& out, std::string_view utf8);
std::vector<uint8_t> utf8ToUtf16le(std::string_view utf8);
/// Number of UTF-16 code units the text needs.
size_t utf16Length(std::string_view utf8);
/// UTF-16LE bytes (an odd last byte is ignored) to UTF-8; lone surrogates become U+FFFD.
std::string utf16leToUtf8(const uint8_t* data, size_t bytes);
/// UTF-8 to a single-byte text (Latin-1); characters above U+00FF become '?'.
std::string utf8ToLatin1(std::string_view utf8);
std::string latin1ToUtf8(std::string_view latin1);

} // namespace standin
