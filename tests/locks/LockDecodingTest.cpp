/*
 * Pins the fixed text and tables behind the lock list to literal values: the SQL statement, the
 * names for lock mode and owner codes, the row colours and the grid's columns. The three lookups
 * take an integer code and return an optional, so the tests check the known codes and also that
 * codes outside them give no value. No state passes from one test to another, so they can run in
 * any order.
 */
#include "locks/LockDecoding.h"

#include "locks/LockColumns.h"
#include "locks/LockQuery.h"

#include <climits>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(LockStatement, IsFortyTwoLinesOf1390CharactersWithLineEnds)
{
    const std::string text = locks::lockStatementText();
    EXPECT_EQ(text.size(), 1390u);
    size_t lineText = 0;
    for (auto line : locks::kLockStatement)
        lineText += line.size();
    // 1390 - 1306 = 84 characters, two for each of the 42 lines, so the last line carries CR LF as
    // well.
    EXPECT_EQ(lineText, 1306u);
    EXPECT_EQ(locks::kLockStatement.front(), "select \tconvert (smallint, req_spid) As spid, ");
    EXPECT_EQ(locks::kLockStatement[31], "where   master.dbo.syslockinfo.rsc_type = v.number");
    EXPECT_EQ(locks::kLockStatement.back(), "ORDER BY o.name, p.HostName");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(LockDecoding, EveryLockModeCodeAndTheEdges)
{
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "NoAccess"},
        {1, "Notdrop Schemastabil"},
        {2, "Sch-M (Schema modific)"},
        {3, "S (Shared)"},
        {4, "U (Update)"},
        {5, "X (Exclusive)"},
        {6, "IS (Intent Shared)"},
        {7, "IU (Intent Update)"},
        {8, "IX (Intent Exclusive)"},
        {9, "SIU (Shared Int Upd)"},
        {10, "SIX (Shared Int Exc)"},
        {11, "UIX (Update Int Exc)"},
        {12, "BU"},
        {13, "RangeS_S"},
        {14, "RangeS_U"},
        {15, "RangeI_N"},
        {16, "RangeI_S"},
        {17, "RangeI_U"},
        {18, "RangeI_X"},
        {19, "RangeX_S"},
        {20, "RangeX_U"},
        {21, "RangeX_X"},
    };
    for (auto [code, text] : cases) {
        auto got = locks::lockModeText(code);
        // ASSERT, not EXPECT: it leaves the test before the next line would dereference an empty
        // optional.
        ASSERT_TRUE(got.has_value()) << code;
        EXPECT_EQ(*got, text) << code;
    }
    for (int code : {22, 23, -1, 1000, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(locks::lockModeText(code).has_value()) << code;
}

TEST(LockDecoding, OwnerKindsOneToFourOnly)
{
    EXPECT_EQ(locks::ownerTypeText(1), "Transaction");
    EXPECT_EQ(locks::ownerTypeText(2), "Cursor");
    EXPECT_EQ(locks::ownerTypeText(3), "Session");
    EXPECT_EQ(locks::ownerTypeText(4), "ExSession");
    for (int code : {0, 5, -1, INT32_MIN})
        EXPECT_FALSE(locks::ownerTypeText(code).has_value()) << code;
}

TEST(LockDecoding, RowColourFollowsTheLockMode)
{
    // The range runs past both ends of the named codes 0 to 21. Mode 7 lies between the two red
    // modes and still has no colour.
    for (int mode = -2; mode <= 23; ++mode) {
        auto colour = locks::rowColour(mode);
        if (mode == 5)
            EXPECT_EQ(colour, (locks::Rgb{128, 128, 0}));
        else if (mode == 6 || mode == 8)
            EXPECT_EQ(colour, (locks::Rgb{255, 0, 0}));
        else
            EXPECT_FALSE(colour.has_value()) << mode;
    }
}

TEST(LockRow, EveryGridColumnNamesOneDeclaredField)
{
    std::set<std::string_view> fields;
    for (const auto& f : locks::kLockFields)
        fields.insert(f.name);
    EXPECT_EQ(fields.size(), 26u);
    std::set<std::string_view> columns;
    for (const auto& c : locks::kLockColumns) {
        EXPECT_TRUE(fields.count(c.field)) << c.field;
        columns.insert(c.field);
    }
    // The column names were found among the field names, so with 26 distinct names on both sides
    // no field is left without a column.
    EXPECT_EQ(columns.size(), 26u);
}

} // namespace
