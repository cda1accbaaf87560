#include "db/Text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace db {

namespace {

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

#if defined(__SSE2__)
__m128i loadUnits(const char16_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// True when none of the eight units in v is above 0x7F.
bool allAscii(__m128i v)
{
    const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// Two bits for each of the eight units in v that is a blank.
int blankBits(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x20)));
}
#endif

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
#if defined(__SSE2__)
        while (i + 16 <= units) {
            const __m128i a = loadUnits(text + i);
            const __m128i b = loadUnits(text + i + 8);
            if (!allAscii(_mm_or_si128(a, b)))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            p += 16;
            i += 16;
        }
        if (i + 8 <= units) {
            const __m128i a = loadUnits(text + i);
            if (allAscii(a)) {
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

size_t trailingBlanks(const char16_t* text, size_t units)
{
    // Fixed-width values come padded, often mostly blanks (a host name of 128 characters holds a
    // dozen): those are skipped sixteen units at a time, then eight or four.
    size_t n = units;
#if defined(__SSE2__)
    // Two bits a unit, the text's last unit highest: the blanks that end the sixteen units are the
    // mask's leading ones, counted in one step where the blanks stop.
    while (n >= 16) {
        const uint32_t blanks = static_cast<uint32_t>(blankBits(loadUnits(text + n - 16))) |
                                static_cast<uint32_t>(blankBits(loadUnits(text + n - 8))) << 16;
        if (blanks != 0xFFFFFFFF)
            return units - n + static_cast<size_t>(std::countl_one(blanks)) / 2;
        n -= 16;
    }
    if (n >= 8) {
        const auto blanks = static_cast<uint16_t>(blankBits(loadUnits(text + n - 8)));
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
