// Server text among our words: isolated so it cannot reorder them, invisible characters written out.

#include "locks/ServerText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Case
{
    const char* name;
    std::string in;
    std::string visible;     // one line
    std::string visibleKept; // a batch, line breaks kept
};

TEST(ServerText, InvisibleCharactersAreWrittenOut)
{
    const std::vector<Case> cases = {
        {"plain", "Tolvi Billing", "Tolvi Billing", "Tolvi Billing"},
        {"letters of any script stay",
         "Muhasebe Program\u0131 \u0645\u062d\u0627\u0633\u0628\u0629 \U0001F600",
         "Muhasebe Program\u0131 \u0645\u062d\u0627\u0633\u0628\u0629 \U0001F600",
         "Muhasebe Program\u0131 \u0645\u062d\u0627\u0633\u0628\u0629 \U0001F600"},
        {"right-to-left override at the end", "Tolvi\u202e", "Tolvi\u27e8U+202E\u27e9",
         "Tolvi\u27e8U+202E\u27e9"},
        {"zero-width and byte-order marks", "KASSA\u200b-01\ufeff",
         "KASSA\u27e8U+200B\u27e9-01\u27e8U+FEFF\u27e9", "KASSA\u27e8U+200B\u27e9-01\u27e8U+FEFF\u27e9"},
        {"isolates and marks", "a\u2066b\u2069\u200f",
         "a\u27e8U+2066\u27e9b\u27e8U+2069\u27e9\u27e8U+200F\u27e9",
         "a\u27e8U+2066\u27e9b\u27e8U+2069\u27e9\u27e8U+200F\u27e9"},
        {"controls: NUL, DEL, C1 NEL, line separator", std::string("x\0y\x7f\u0085\u2028", 9),
         "x\u27e8U+0000\u27e9y\u27e8U+007F\u27e9\u27e8U+0085\u27e9\u27e8U+2028\u27e9",
         "x\u27e8U+0000\u27e9y\u27e8U+007F\u27e9\u27e8U+0085\u27e9\u27e8U+2028\u27e9"},
        {"a tag character beyond the BMP", "ok\U000E0041", "ok\u27e8U+E0041\u27e9", "ok\u27e8U+E0041\u27e9"},
        {"line breaks and tabs: written out on one line, kept in a batch",
         "UPDATE Invoices\r\n\tSET Paid = 1\rWHERE Id = 7\n",
         "UPDATE Invoices\u27e8U+000D\u27e9\u27e8U+000A\u27e9\u27e8U+0009\u27e9SET Paid = "
         "1\u27e8U+000D\u27e9WHERE Id = "
         "7\u27e8U+000A\u27e9",
         "UPDATE Invoices\n\tSET Paid = 1\nWHERE Id = 7\n"},
        {"bytes that are not UTF-8",
         "a\xff"
         "b\xc3",
         "a\ufffdb\ufffd", "a\ufffdb\ufffd"},
        {"an overlong encoding of '/'", "\xc0\xaf", "\ufffd\ufffd", "\ufffd\ufffd"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locks::visibleText(c.in), c.visible);
        EXPECT_EQ(locks::visibleText(c.in, locks::LineBreaks::Keep), c.visibleKept);
    }
}

TEST(ServerText, IsolatedTextCannotCloseTheIsolateAroundIt)
{
    EXPECT_EQ(locks::isolated("Tolvi Billing"), "\u2068Tolvi Billing\u2069");
    EXPECT_EQ(locks::isolated(""), "\u2068\u2069");
    // An override inside is ended by our closing isolate.
    EXPECT_EQ(locks::isolated("Tolvi\u202e"), "\u2068Tolvi\u202e\u2069");
    // Its own isolates pair up and stay; one more closing isolate would end ours early, so it shows.
    EXPECT_EQ(locks::isolated("\u2067x\u2069"), "\u2068\u2067x\u2069\u2069");
    EXPECT_EQ(locks::isolated("x\u2069\u202eevil"), "\u2068x\u27e8U+2069\u27e9\u202eevil\u2069");
    EXPECT_EQ(locks::isolated("\u2066a\u2069\u2069"), "\u2068\u2066a\u2069\u27e8U+2069\u27e9\u2069");
    // As it stands in our sentences: written out, then isolated.
    EXPECT_EQ(locks::shownName("Tolvi\u202e"), "\u2068Tolvi\u27e8U+202E\u27e9\u2069");
}

} // namespace
