// Lines of a lock list as the clipboard takes them, written from the rows where they lie.

#include "locks/CopiedRows.h"

#include "db/RowStore.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// A row store of three slots: spid (integer), host (text), program (text).
struct Store
{
    // One flag per slot: false for an integer, true for a text. Slot numbers in add and in the
    // columns below follow this order.
    db::RowStore rows{{false, true, true}};

    // addRow opens the row, the values then go into it, and publish closes the sequence. Without a
    // spid setInt is left out, and the cell is expected to read as empty.
    void add(std::optional<int32_t> spid, std::optional<std::string> host, std::string program = "ssms")
    {
        rows.addRow();
        if (spid)
            rows.setInt(0, *spid);
        // The last argument marks the cell as NULL; the empty text passed along is only there
        // because a value is required.
        rows.appendText(1, host.value_or(""), !host);
        rows.appendText(2, program);
        rows.publish();
    }
};

// Each column is a title and the slot it reads; a slot of -1 means the query has no such column.
const std::vector<locks::CopiedColumn> kColumns = {{"spid", 0}, {"HostName", 1}, {"program_name", 2}};

// The stop flag stays false, so a result is expected, and value() throws if none comes back, which
// fails the test.
locks::CopiedText copied(const Store& store, const std::vector<int>& rows,
                         const std::vector<locks::CopiedColumn>& columns = kColumns)
{
    const std::atomic<bool> stop{false};
    return locks::copiedRows(store.rows, rows, columns, stop).value();
}

TEST(CopiedRows, eachCellAsTheGridShowsItInTheTextAndEscapedInTheTable)
{
    struct Case
    {
        const char* what;
        std::optional<int32_t> spid;
        std::optional<std::string> host;
        std::string textLine; // the line of the text
        std::string htmlRow;  // the row of the table
    };
    // The two forms treat a cell differently. In the text each tab, carriage return and line feed
    // becomes one blank, so "c\r\nd" gets two. The table keeps them, but escapes &, <, > and
    // quotes. Blanks at the end go in both.
    const std::vector<Case> cases = {
        {"an integer and a text", 72, "CRM-APP", "72\tCRM-APP\tssms\n",
         "<tr><td>72</td><td>CRM-APP</td><td>ssms</td></tr>\n"},
        {"a negative integer", -5, "h", "-5\th\tssms\n", "<tr><td>-5</td><td>h</td><td>ssms</td></tr>\n"},
        {"NULL reads empty", std::nullopt, std::nullopt, "\t\tssms\n",
         "<tr><td></td><td></td><td>ssms</td></tr>\n"},
        {"the blanks that pad a fixed-width text are not seen", 1, "POS-01          ", "1\tPOS-01\tssms\n",
         "<tr><td>1</td><td>POS-01</td><td>ssms</td></tr>\n"},
        {"blanks inside and ahead stay", 1, "  a b", "1\t  a b\tssms\n",
         "<tr><td>1</td><td>  a b</td><td>ssms</td></tr>\n"},
        {"a tab or a line break cannot shift the columns", 1, "a\tb\nc\r\nd", "1\ta b c  d\tssms\n",
         "<tr><td>1</td><td>a\tb\nc\r\nd</td><td>ssms</td></tr>\n"},
        {"markup is escaped in the table only", 1, "<b>\"R&D\"</b>", "1\t<b>\"R&D\"</b>\tssms\n",
         "<tr><td>1</td><td>&lt;b&gt;&quot;R&amp;D&quot;&lt;/b&gt;</td><td>ssms</td></tr>\n"},
        {"UTF-8 as it came", 1, "İSTANBUL-çağrı", "1\tİSTANBUL-çağrı\tssms\n",
         "<tr><td>1</td><td>İSTANBUL-çağrı</td><td>ssms</td></tr>\n"},
    };
    for (const Case& c : cases) {
        // A new store for each case, so its row is always number 0.
        Store store;
        store.add(c.spid, c.host);
        const locks::CopiedText out = copied(store, {0});
        EXPECT_EQ(out.text, "spid\tHostName\tprogram_name\n" + c.textLine) << c.what;
        EXPECT_EQ(out.html, "<table>\n<tr><th>spid</th><th>HostName</th><th>program_name</th></tr>\n" +
                                c.htmlRow + "</table>\n")
            << c.what;
    }
}

TEST(CopiedRows, theRowsAndColumnsInTheOrderGivenAndTheEmptyLine)
{
    Store store;
    store.add(70, "A");
    store.add(71, "B");
    store.add(72, "C");
    // Columns as dragged on screen, one the query does not have, a title that needs escaping.
    const std::vector<locks::CopiedColumn> columns = {{"HostName", 1}, {"R&D\tnotes", -1}, {"spid", 0}};
    // Row -1 gives a line of empty cells that keeps its two tabs, and slot -1 an empty cell in
    // every row. The tab in the title becomes a blank, as in a cell.
    const locks::CopiedText out = copied(store, {2, 0, -1}, columns);
    EXPECT_EQ(out.text, "HostName\tR&D notes\tspid\nC\t\t72\nA\t\t70\n\t\t\n");
    EXPECT_EQ(out.html, "<table>\n<tr><th>HostName</th><th>R&amp;D\tnotes</th><th>spid</th></tr>\n"
                        "<tr><td>C</td><td></td><td>72</td></tr>\n"
                        "<tr><td>A</td><td></td><td>70</td></tr>\n"
                        "<tr><td></td><td></td><td></td></tr>\n"
                        "</table>\n");

    // Without any rows the titles are still written.
    const locks::CopiedText titlesOnly = copied(store, {});
    EXPECT_EQ(titlesOnly.text, "spid\tHostName\tprogram_name\n");
}

TEST(CopiedRows, aLongListWrittenInPartsIsTheSameAsLineByLine)
{
    // Enough rows for several threads, values of every length so the parts' sizes differ.
    constexpr int kRows = 250000;
    Store store;
    std::vector<int> rows;
    std::string text = "spid\tHostName\tprogram_name\n";
    std::string html = "<table>\n<tr><th>spid</th><th>HostName</th><th>program_name</th></tr>\n";
    // The host of a row, as it is stored and as the table holds it.
    const auto host = [](int row, const char* ampersand) {
        // Up to 12 letters are added, and every seventh row gets an ampersand, which takes four
        // more bytes in the table than in the text. So lines differ in length, and by different
        // amounts in the two forms.
        return "POS-" + std::string(static_cast<size_t>(row % 13), 'x') + (row % 7 ? "" : ampersand);
    };
    for (int i = 0; i < kRows; ++i) {
        store.add(i, host(i, "&"), i % 3 ? "ssms" : "");
        // The rows are asked for from last to first, so a copy in stored order would fail.
        rows.push_back(kRows - 1 - i);
    }
    for (int row : rows) {
        const std::string program = row % 3 ? "ssms" : "";
        text += std::to_string(row) + "\t" + host(row, "&") + "\t" + program + "\n";
        html += "<tr><td>" + std::to_string(row) + "</td><td>" + host(row, "&amp;") + "</td><td>" + program +
                "</td></tr>\n";
    }
    html += "</table>\n";
    const locks::CopiedText out = copied(store, rows);
    EXPECT_EQ(out.text.size(), text.size());
    // Compared inside EXPECT_TRUE so that a failure does not print texts of several megabytes; the
    // sizes above give a first hint instead.
    EXPECT_TRUE(out.text == text);
    EXPECT_EQ(out.html.size(), html.size());
    EXPECT_TRUE(out.html == html);
}

TEST(CopiedRows, aCopyGivenUpHandsNothingBack)
{
    Store store;
    for (int i = 0; i < 100; ++i)
        store.add(i, "h");
    // Set before the call begins, so even a copy this short has to look at the flag. The list
    // names row 5 a hundred times.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(locks::copiedRows(store.rows, std::vector<int>(100, 5), kColumns, stop));
}

} // namespace
