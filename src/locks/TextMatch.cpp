/*
 * Folds text for comparison and looks for an already folded needle in it. Both functions ask
 * isAscii() first: plain ASCII goes through the kLower table, which lets containsFolded() compare
 * in place without building a string, while other text is decoded, folded and encoded a code point
 * at a time. The needle is not folded here, so it has to come from foldedText().
 */
#include "locks/TextMatch.h"

#include "locks/Unicode.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace locks {

namespace {

constexpr std::array<unsigned char, 256> kLower = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return t;
}();

bool isAscii(std::string_view text)
{
    // Eight bytes at a time: lock lists are nearly all ASCII, and this runs for every cell.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // Copied with memcpy because the text need not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + i, sizeof word);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    // A byte outside ASCII has its top bit set, and OR-ing keeps that bit; the mask tests it in
    // all eight positions at once.
    return (high & 0x8080808080808080ULL) == 0;
}

} // namespace

std::string foldedText(std::string_view utf8)
{
    if (isAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            c = static_cast<char>(kLower[static_cast<unsigned char>(c)]);
        return out;
    }
    std::string folded;
    folded.reserve(utf8.size());
    for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
        const char32_t cp = unicode::decode(utf8, at, length);
        // İ, which simple folding leaves as it is, and ı are the i they stand for in a search.
        unicode::encode(cp == 0x0130 || cp == 0x0131 ? U'i' : unicode::simpleFolded(cp), folded);
    }
    return folded;
}

bool containsFolded(std::string_view utf8, std::string_view folded)
{
    if (folded.empty())
        return true;
    if (!isAscii(utf8))
        return foldedText(utf8).find(folded) != std::string::npos;
    const size_t n = utf8.size();
    const size_t m = folded.size();
    // Also keeps the bound of the loop below meaningful: i + m <= n means text[i + j] stays inside
    // the text.
    if (m > n)
        return false;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto first = static_cast<unsigned char>(folded[0]);
    for (size_t i = 0; i + m <= n; ++i) {
        if (kLower[text[i]] != first)
            continue;
        size_t j = 1;
        while (j < m && kLower[text[i + j]] == static_cast<unsigned char>(folded[j]))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace locks
