#pragma once
// What the lock list's texts need of Unicode, without a library for it: UTF-8 read and written a
// code point at a time, which characters show nothing by themselves, and how case folds, by tables
// that scripts/unicode-tables writes from Unicode's character database (UnicodeTables.inc).

#include <string>
#include <string_view>

namespace locks::unicode {

constexpr char32_t kReplacement = 0xFFFD;

/// The code point at `at` (below utf8.size()), and the bytes it takes; a malformed sequence is one
/// byte of U+FFFD.
char32_t decode(std::string_view utf8, size_t at, size_t& length);
/// Appends the code point (a scalar value) as UTF-8.
void encode(char32_t cp, std::string& out);

/// Whether the code point shows nothing by itself: a control, a format character (U+202E, U+200B),
/// a line or paragraph separator.
bool showsNothing(char32_t cp);
/// The code point's simple case folding (CaseFolding.txt's C and S mappings).
char32_t simpleFolded(char32_t cp);

} // namespace locks::unicode
