// The lock list's own Unicode tables: which characters show nothing by themselves and how case folds,
// at the edges of the tables' ranges and in each shape of fold (a run, a run of every other code
// point, a single one, one outside the Basic Multilingual Plane, and the S mappings of CaseFolding.txt).

#include "locks/Unicode.h"

#include <gtest/gtest.h>
#include <string>

TEST(Unicode, ControlsFormatCharactersAndSeparatorsShowNothing)
{
    for (char32_t cp : {0x00, 0x1F, 0x7F, 0x9F, 0xAD, 0x061C, 0x200B, 0x200F, 0x2028, 0x2029, 0x202E, 0x2066,
                        0x2069, 0xFEFF, 0x1D173, 0xE0001, 0xE007F})
        EXPECT_TRUE(locks::unicode::showsNothing(cp)) << std::hex << unsigned(cp);
    for (char32_t cp : {0x20, 0x7E, 0xA0, 0xAE, 0x0627, 0x2010, 0x2027, 0x202F, 0x2065, 0xFFFD, 0x1D17B,
                        0xE0000, 0xE0080, 0x10FFFF})
        EXPECT_FALSE(locks::unicode::showsNothing(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, CaseFoldsByUnicodesSimpleFolding)
{
    struct Case
    {
        char32_t from;
        char32_t to;
    };
    for (const Case& c : {
             Case{U'A', U'a'},       Case{U'Z', U'z'},       Case{U'a', U'a'},
             Case{U'@', U'@'},       Case{0xB5, 0x3BC}, // µ, the micro sign, folds to the Greek mu
             Case{0xC0, 0xE0},       Case{0xD7, 0xD7},  // × between two runs of capitals
             Case{0x100, 0x101},     Case{0x101, 0x101},     Case{0x12E, 0x12F}, // every other code point
             Case{0x3A3, 0x3C3},     Case{0x3C2, 0x3C3},   // Σ and the final ς fold to σ
             Case{0x130, 0x130},                           // İ folds only in Turkic or full folding
             Case{0xDF, 0xDF},       Case{0x1E9E, 0xDF},   // ß stays one letter; ẞ folds to it (S)
             Case{0x1F88, 0x1F80},   Case{0x1FBC, 0x1FB3}, // capitals with prosgegrammeni (S)
             Case{0x212A, U'k'},                           // the Kelvin sign
             Case{0x13F8, 0x13F0},   Case{0xAB70, 0x13A0}, // Cherokee folds to its capitals
             Case{0x10400, 0x10428}, Case{0x1E921, 0x1E943}, Case{0x10FFFF, 0x10FFFF},
         })
        EXPECT_EQ(unsigned(locks::unicode::simpleFolded(c.from)), unsigned(c.to))
            << std::hex << unsigned(c.from);
}

TEST(Unicode, Utf8IsReadACodePointAtATimeAndMalformedBytesAreOneReplacementEach)
{
    const std::string text = "a\xC3\xA7\xE2\x80\xAE\xF0\x9F\x98\x80\xC3z\xED\xA0\x80";
    std::u32string read;
    std::string written;
    for (size_t at = 0, length = 0; at < text.size(); at += length) {
        read += locks::unicode::decode(text, at, length);
        locks::unicode::encode(read.back(), written);
    }
    EXPECT_EQ(read, std::u32string(U"a\u00E7\u202E\U0001F600\uFFFDz\uFFFD\uFFFD\uFFFD"));
    EXPECT_EQ(written,
              "a\xC3\xA7\xE2\x80\xAE\xF0\x9F\x98\x80\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}
