/*
 * Reads and writes UTF-8 one code point at a time and answers questions about a code point from
 * range tables. A caller steps through a text by the `length` that decode() sets. showsNothing()
 * and simpleFolded() both search for the last entry that begins at or before the code point and
 * then check whether it reaches that far, so the included tables have to be sorted by `first`
 * without overlaps.
 */
#include "locks/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace locks::unicode {

namespace {

// The code points first to last.
struct CodeRange
{
    char32_t first;
    char32_t last;
};

// From first to last, every stride-th code point folds to itself plus delta.
struct FoldRun
{
    char32_t first;
    char32_t last;
    int32_t delta;
    uint8_t stride;
};

#include "UnicodeTables.inc"

} // namespace

char32_t decode(std::string_view s, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // Set before the checks, so each failing return takes one byte and a caller's loop still moves
    // forward.
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t extra = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    // at + extra is the index of the last byte needed, so reaching s.size() already means the
    // sequence is cut off.
    if (at + extra >= s.size())
        return kReplacement;
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // `least` turns away overlong forms: C0 AF would decode to 0x2F, which is below the 0x80 a
    // two-byte sequence starts at.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    length = extra + 1;
    return cp;
}

void encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+0130 becomes C4 B0: 0x130 >> 6 is 4, and its low six bits are 0x30.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool showsNothing(char32_t cp)
{
    if (cp < 0x80)
        return cp < 0x20 || cp == 0x7F;
    // The last range that begins at or before the code point.
    const auto after = std::upper_bound(std::begin(kShowsNothing), std::end(kShowsNothing), cp,
                                        [](char32_t c, const CodeRange& r) { return c < r.first; });
    return after != std::begin(kShowsNothing) && cp <= std::prev(after)->last;
}

char32_t simpleFolded(char32_t cp)
{
    const auto after = std::upper_bound(std::begin(kFolds), std::end(kFolds), cp,
                                        [](char32_t c, const FoldRun& r) { return c < r.first; });
    if (after == std::begin(kFolds))
        return cp;
    const FoldRun& run = *std::prev(after);
    // In a run from U+0100 with stride 2, U+0102 folds, while U+0101 lies between two steps and
    // stays as it is.
    if (cp > run.last || (cp - run.first) % run.stride != 0)
        return cp;
    return static_cast<char32_t>(static_cast<int32_t>(cp) + run.delta);
}

} // namespace locks::unicode
