#pragma once
// Small text helpers of the engine: names compared the way the engine compares them, and texts cut
// by characters rather than bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace db {

/// Names match without regard to (ASCII) case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

/// Appends UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
void appendUtf8(const char16_t* text, size_t units, std::string& out);
/// Writes UTF-16 text as UTF-8 to out, which has room for 3 bytes per unit; returns the bytes written.
inline size_t utf16ToUtf8(const char16_t* text, size_t units, char* out);
/// How many blanks (U+0020) end the UTF-16 text.
inline size_t trailingBlanks(const char16_t* text, size_t units);

/// The first `characters` characters (code points) of a UTF-8 text.
std::string_view cutToCharacters(std::string_view utf8, int characters);

// utf16ToUtf8 and trailingBlanks run on every text of every row the engine stores: they are written
// here, so that they are made part of the store's append.

namespace textDetail {
#if defined(__SSE2__)
inline __m128i loadUnits(const char16_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// True when none of the eight units in v is above 0x7F.
inline bool allAscii(__m128i v)
{
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// Two bits for each of the eight units in v that is a blank.
inline int blankBits(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x20)));
}
#endif
} // namespace textDetail

inline size_t utf16ToUtf8(const char16_t* text, size_t units, char* out)
{
    char* p = out;
    size_t i = 0;
    for (;;) {
        // Runs of ASCII, the usual case, a unit to a byte: sixteen at a time while they last.
#if defined(__SSE2__)
        while (i + 16 <= units) {
            const __m128i a = textDetail::loadUnits(text + i);
            const __m128i b = textDetail::loadUnits(text + i + 8);
            if (!textDetail::allAscii(_mm_or_si128(a, b)))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            p += 16;
            i += 16;
        }
        if (i + 8 <= units) {
            const __m128i a = textDetail::loadUnits(text + i);
            if (textDetail::allAscii(a)) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, a));
                p += 8;
                i += 8;
            }
        }
#else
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
#endif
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

inline size_t trailingBlanks(const char16_t* text, size_t units)
{
    // Fixed-width values come padded, often mostly blanks (a host name of 128 characters holds a
    // dozen): those are skipped sixteen units at a time, then eight or four.
    size_t n = units;
#if defined(__SSE2__)
    // Two bits a unit, the text's last unit highest: the blanks that end the sixteen units are the
    // mask's leading ones, counted in one step where the blanks stop.
    while (n >= 16) {
        const uint32_t blanks =
            static_cast<uint32_t>(textDetail::blankBits(textDetail::loadUnits(text + n - 16))) |
            static_cast<uint32_t>(textDetail::blankBits(textDetail::loadUnits(text + n - 8))) << 16;
        if (blanks != 0xFFFFFFFF)
            return units - n + static_cast<size_t>(std::countl_one(blanks)) / 2;
        n -= 16;
    }
    if (n >= 8) {
        const auto blanks = static_cast<uint16_t>(textDetail::blankBits(textDetail::loadUnits(text + n - 8)));
        if (blanks != 0xFFFF)
            return units - n + static_cast<size_t>(std::countl_one(blanks)) / 2;
        n -= 8;
    }
#else
    constexpr uint64_t kFourBlanks = 0x0020002000200020;
    for (uint64_t word = 0; n >= 4; n -= 4) {
        std::memcpy(&word, text + n - 4, sizeof word);
        if (word != kFourBlanks)
            break;
    }
#endif
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return units - n;
}

} // namespace db
