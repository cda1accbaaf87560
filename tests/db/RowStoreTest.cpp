// The row store keeps each text as the driver handed it over: UTF-16 turned into UTF-8 (an unpaired
// surrogate into U+FFFD), the blanks of a fixed-width value counted rather than stored and given back
// on reading, and every value readable where it lies, also across the store's blocks.

#include "db/RowStore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string blanks(size_t n)
{
    return std::u16string(n, u' ');
}

// One text slot; each value appended as a row of its own, then read back.
std::vector<std::string> roundTrip(const std::vector<std::u16string>& values)
{
    db::RowStore store({true});
    for (const std::u16string& v : values) {
        store.addRow();
        store.appendUtf16(0, v.data(), v.size());
    }
    store.publish();
    std::vector<std::string> out;
    for (int row = 0; row < store.rowCount(); ++row)
        out.push_back(store.textAt(row, 0));
    return out;
}

} // namespace

TEST(RowStore, Utf16BecomesUtf8WithItsTrailingBlanksGivenBack)
{
    const std::u16string ascii17 = u"ABCDEFGHIJKLMNOPQ";
    struct Case
    {
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {blanks(1), " "},
        {blanks(7), std::string(7, ' ')},
        {u"POS-0001" + blanks(120), "POS-0001" + std::string(120, ' ')},
        {u" lead and inner  blanks ", " lead and inner  blanks "},
        {ascii17 + ascii17, "ABCDEFGHIJKLMNOPQABCDEFGHIJKLMNOPQ"},
        // Sixteen and more ASCII units, then others: the run ends where the first one is.
        {ascii17 + u"\u0130\u0131\u011F\u015F", "ABCDEFGHIJKLMNOPQ\xC4\xB0\xC4\xB1\xC4\x9F\xC5\x9F"},
        {u"\u00E9t\u00E9" + blanks(3), "\xC3\xA9t\xC3\xA9   "},
        {u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U0001F600x", "\xF0\x9F\x98\x80x"},
        {std::u16string(1, char16_t{0xD83D}) + u"x", "\xEF\xBF\xBDx"}, // high surrogate alone
        {u"x" + std::u16string(1, char16_t{0xDE00}), "x\xEF\xBF\xBD"}, // low surrogate alone
        {ascii17 + std::u16string(1, char16_t{0xD83D}), "ABCDEFGHIJKLMNOPQ\xEF\xBF\xBD"}, // at the end
        {u"\x01\t\r\n\x7F", "\x01\t\r\n\x7F"},
        {u"x" + blanks(70000), "x" + std::string(70000, ' ')}, // more blanks than a count can hold
        // Blanks are skipped sixteen units and then four at a time: text just inside each step.
        {u"ab" + blanks(14), "ab" + std::string(14, ' ')},
        {u"abc" + blanks(8), "abc" + std::string(8, ' ')},
        {u"ABCDEFGHIJ\u00E9", "ABCDEFGHIJ\xC3\xA9"}, // eight ASCII units at a time, then one
        {u"ABCDEFG\u0080", "ABCDEFG\xC2\x80"},       // the first unit above ASCII in the eight
        {ascii17 + u"\u00FF" + ascii17, "ABCDEFGHIJKLMNOPQ\xC3\xBF"
                                        "ABCDEFGHIJKLMNOPQ"},
        {u"a" + blanks(16) + u"b" + blanks(17), "a" + std::string(16, ' ') + "b" + std::string(17, ' ')},
        {u"\u00E9" + blanks(35), "\xC3\xA9" + std::string(35, ' ')},
    };
    std::vector<std::u16string> in;
    for (const Case& c : cases)
        in.push_back(c.in);
    const std::vector<std::string> out = roundTrip(in);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].out) << "case " << i;
}

TEST(RowStore, ValuesStayWholeAcrossBlocksAndEmptyOnesReadEmpty)
{
    // Values of every length near a block's end: one that does not fit starts the next block, and
    // an empty value or NULL after it must not read the skipped tail.
    std::vector<std::u16string> values;
    std::vector<std::string> expected;
    for (int i = 0; i < 30000; ++i) {
        const size_t length = 1 + static_cast<size_t>(i * 37 % 200);
        values.push_back(std::u16string(length, static_cast<char16_t>(u'a' + i % 26)) + u"\u00FC");
        expected.push_back(std::string(length, static_cast<char>('a' + i % 26)) + "\xC3\xBC");
        if (i % 3 == 0) {
            values.emplace_back();
            expected.emplace_back();
        }
    }
    EXPECT_EQ(roundTrip(values), expected);

    db::RowStore store({true, false, true});
    store.addRow();
    store.appendUtf16(0, u"abc", 3);
    store.setInt(1, 42);
    store.appendText(2, {}, true);
    store.publish();
    EXPECT_FALSE(store.isNull(0, 0));
    EXPECT_EQ(store.intAt(0, 1), 42);
    EXPECT_TRUE(store.isNull(0, 2));
    EXPECT_EQ(store.textAt(0, 2), "");
}

TEST(RowStore, RowsReadBackWhereTheirIntegersAndNullsCrossAChunk)
{
    // Nine integers and a text a row: now and then a row's integers begin in one chunk and end in
    // the next. Every third value stays NULL.
    constexpr int kInts = 9;
    std::vector<bool> slots(kInts, false);
    slots.push_back(true);
    db::RowStore store(slots);
    constexpr int kRows = 4000; // 36,000 integers, two chunks and more
    for (int row = 0; row < kRows; ++row) {
        store.addRow();
        for (int slot = 0; slot < kInts; ++slot)
            if ((row + slot) % 3 != 0)
                store.setInt(slot, row * 100 + slot);
        store.appendUtf16(kInts, u"t", 1);
    }
    store.publish();
    int wrong = 0;
    for (int row = 0; row < kRows; ++row)
        for (int slot = 0; slot < kInts; ++slot) {
            const bool null = (row + slot) % 3 == 0;
            wrong +=
                store.isNull(row, slot) != null || store.intAt(row, slot) != (null ? 0 : row * 100 + slot);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(RowStore, TrailingBlanksAreCountedWhereverTheTextEnds)
{
    // Blanks are looked at sixteen and eight units at a time from the end: a text of every length up
    // to past two steps, followed by every count of blanks up to past two steps.
    std::vector<std::u16string> values;
    std::vector<std::string> expected;
    for (size_t text = 0; text <= 40; ++text)
        for (size_t pad = 0; pad <= 40; ++pad) {
            std::u16string v;
            std::string e;
            for (size_t i = 0; i < text; ++i) {
                // A blank inside the text now and then, never its last unit.
                const bool blank = i + 1 < text && i % 5 == 2;
                v.push_back(blank ? u' ' : static_cast<char16_t>(u'a' + i % 26));
                e.push_back(blank ? ' ' : static_cast<char>('a' + i % 26));
            }
            values.push_back(v + blanks(pad));
            expected.push_back(e + std::string(pad, ' '));
        }
    EXPECT_EQ(roundTrip(values), expected);

    db::RowStore store({true});
    for (const std::u16string& v : values) {
        store.addRow();
        store.appendUtf16(0, v.data(), v.size());
    }
    store.publish();
    int wrong = 0;
    for (int row = 0; row < store.rowCount(); ++row) {
        const std::string& e = expected[static_cast<size_t>(row)];
        const size_t body = e.find_last_not_of(' ');
        wrong += store.textBodyAt(row, 0) != (body == std::string::npos ? "" : e.substr(0, body + 1));
    }
    EXPECT_EQ(wrong, 0);
}

TEST(RowStore, AStoreWrittenOverAnotherOnesBlocksReadsOnlyItsOwnValues)
{
    // Three integers and two texts a row, some NULL; each list written over the blocks of the one
    // before: a longer one (more blocks than the spares), then a shorter one (spares left over).
    const std::vector<bool> slots = {false, true, false, true, false};
    auto fill = [](db::RowStore& store, int rows, int seed) {
        for (int row = 0; row < rows; ++row) {
            store.addRow();
            const int v = row * 7 + seed;
            if (v % 4 != 0)
                store.setInt(0, v);
            const std::u16string text(static_cast<size_t>(v % 90), static_cast<char16_t>(u'a' + v % 26));
            const std::u16string padded = text + blanks(static_cast<size_t>(v % 3) * 20);
            store.appendUtf16(1, padded.data(), padded.size());
            store.setInt(2, -v);
            if (v % 5 == 0)
                store.appendText(3, {}, true);
            else
                store.appendText(3, std::to_string(v));
            if (v % 6 != 0)
                store.setInt(4, v * 3);
        }
        store.publish();
    };
    auto wrongValues = [](const db::RowStore& store, int rows, int seed) {
        int wrong = store.rowCount() != rows;
        for (int row = 0; row < store.rowCount(); ++row) {
            const int v = row * 7 + seed;
            const std::string text(static_cast<size_t>(v % 90), static_cast<char>('a' + v % 26));
            wrong += store.isNull(row, 0) != (v % 4 == 0) || store.intAt(row, 0) != (v % 4 == 0 ? 0 : v);
            wrong += store.textAt(row, 1) != text + std::string(static_cast<size_t>(v % 3) * 20, ' ');
            wrong += store.isNull(row, 1) || store.intAt(row, 2) != -v;
            wrong += store.isNull(row, 3) != (v % 5 == 0) ||
                     store.textAt(row, 3) != (v % 5 == 0 ? "" : std::to_string(v));
            wrong += store.isNull(row, 4) != (v % 6 == 0) || store.intAt(row, 4) != (v % 6 == 0 ? 0 : v * 3);
        }
        return wrong;
    };
    auto first = std::make_unique<db::RowStore>(slots);
    fill(*first, 30000, 1);
    ASSERT_EQ(wrongValues(*first, 30000, 1), 0);

    auto longer = std::make_unique<db::RowStore>(slots);
    longer->reuseBlocksOf(*first);
    EXPECT_EQ(first->rowCount(), 0);
    first.reset();
    fill(*longer, 50000, 2);
    longer->releaseSpareBlocks();
    EXPECT_EQ(wrongValues(*longer, 50000, 2), 0);

    db::RowStore shorter(slots);
    shorter.reuseBlocksOf(*longer);
    longer.reset();
    fill(shorter, 7000, 3);
    shorter.releaseSpareBlocks();
    EXPECT_EQ(wrongValues(shorter, 7000, 3), 0);
}
