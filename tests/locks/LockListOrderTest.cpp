// Sorting and filtering a lock list's rows where they lie, as the grid asks for them.

#include "locks/LockListOrder.h"

#include "db/RowStore.h"
#include "locks/TextMatch.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// Columns of the grid (kLockColumns) that the rows below fill.
constexpr int kSpid = 0;
constexpr int kTable = 1;
constexpr int kHost = 2;
constexpr int kWaittime = 6;
constexpr int kStatus = 15;
constexpr int kBlocked = 17;

// The tests fill this by position, so the order of the members matters. A shorter list in braces
// takes the defaults for the members it leaves out.
struct Row
{
    int32_t spid;
    std::optional<std::string> host; // nothing for NULL
    std::optional<int32_t> waittime;
    std::string status = "GRANT";
    std::string blocked = "0    ";
    std::string table = "Orders";
};

// A row store of the five columns in slot order spid, host, waittime, status, blocked, table.
struct Store
{
    // True stands at the text slots 1, 3, 4 and 5, filled with appendText; slots 0 and 2 are
    // filled with setInt. Keep these flags, the layout and the calls in the constructor in step.
    db::RowStore rows{{false, true, false, true, true, true}};
    locks::LockListSlots layout;

    explicit Store(const std::vector<Row>& list)
    {
        // The index is a grid column and the value its slot in the store; -1 stays for the columns
        // this store does not hold.
        layout.columns.fill(-1);
        layout.columns[kSpid] = 0;
        layout.columns[kHost] = 1;
        layout.columns[kWaittime] = 2;
        layout.columns[kStatus] = 3;
        layout.columns[kBlocked] = 4;
        layout.columns[kTable] = 5;
        // These two name slots, not grid columns, and must agree with the entries for kSpid and
        // kStatus above: status is slot 3 though it is grid column 15.
        layout.spid = 0;
        layout.status = 3;
        for (const Row& r : list) {
            rows.addRow();
            rows.setInt(0, r.spid);
            // A NULL host goes in as empty text with the last argument true, which tells it from a
            // host that is really empty.
            rows.appendText(1, r.host.value_or(""), !r.host);
            // For NULL the slot of the new row is simply not set; the sort by waittime below
            // expects such a row to come first.
            if (r.waittime)
                rows.setInt(2, *r.waittime);
            rows.appendText(3, r.status);
            rows.appendText(4, r.blocked);
            rows.appendText(5, r.table);
        }
        rows.publish();
    }

    std::vector<int> ordered(const locks::LockListOrder& order, std::vector<int32_t> chained = {}) const
    {
        std::atomic<bool> stop{false};
        // value() throws on an empty result, which is what orderRows gives when stop is set, so
        // stop stays false here. The result holds row indexes into the store, not spids.
        return locks::orderRows(rows, rows.rowCount(), layout, order, chained, stop).value().shown;
    }
};

locks::LockListOrder sortBy(int column, locks::SortDirection direction)
{
    locks::LockListOrder o;
    o.sortColumn = column;
    o.direction = direction;
    return o;
}

// Leaves the sort at its defaults, so the rows that pass keep the list's order; the expected
// results below count on that.
locks::LockListOrder filterBy(std::string text, bool waiting = false, bool blocking = false)
{
    locks::LockListOrder o;
    o.filterText = std::move(text);
    o.waitingOnly = waiting;
    o.blockingOnly = blocking;
    return o;
}

// Pads with spaces to five characters, the form of Row's default: 61 becomes "61   ". A longer
// number would be cut to its first five characters, so keep the spids short.
std::string blocked(int spid)
{
    std::string s = std::to_string(spid);
    s.resize(5, ' ');
    return s;
}

} // namespace

TEST(LockListOrder, SortsByNumberTextAndBlockedKeepingTheServersOrderAmongEquals)
{
    using D = locks::SortDirection;
    const Store store({
        {61, "ws-ankara", 300, "GRANT", blocked(0)},
        {9, "WS-Izmir", std::nullopt, "WAIT", blocked(61)},
        {61, "WS-ANKARA", 20, "GRANT", blocked(0)},
        {120, std::nullopt, 300, "WAIT", blocked(9)},
        {9, "ws-izmir", 1000, "WAIT", blocked(120)},
        {-3, "Ömer-PC", 5, "GRANT", blocked(0)},
    });
    struct Case
    {
        const char* name;
        locks::LockListOrder order;
        std::vector<int> rows;
    };
    // Ties show that the sort is stable in both directions: spid down gives 3, 0, 2, 1, 4, 5,
    // where turning the ascending result round would put row 2 before row 0. Blocked holds 0, 61,
    // 0, 9, 120, 0; as text, "120" would come before "61" and "9", but the expected order is 9,
    // 61, 120, rows 3, 1, 4.
    for (const Case& c : std::vector<Case>{
             {"spid up, ties as they came", sortBy(kSpid, D::Ascending), {5, 1, 4, 0, 2, 3}},
             {"spid down, ties as they came", sortBy(kSpid, D::Descending), {3, 0, 2, 1, 4, 5}},
             {"host ignoring case, NULL first", sortBy(kHost, D::Ascending), {3, 0, 2, 1, 4, 5}},
             {"host down, NULL last", sortBy(kHost, D::Descending), {5, 1, 4, 0, 2, 3}},
             {"waittime as a number, NULL first", sortBy(kWaittime, D::Ascending), {1, 5, 2, 0, 3, 4}},
             {"Blocked's digits as numbers, not text", sortBy(kBlocked, D::Ascending), {0, 2, 5, 3, 1, 4}},
             {"no direction: the server's order", sortBy(kHost, D::None), {0, 1, 2, 3, 4, 5}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.ordered(c.order), c.rows);
    }
}

TEST(LockListOrder, FiltersByAnyShownTextIgnoringCaseAndByTheToggles)
{
    const Store store({
        {61, "WS-ANKARA", 300, "GRANT", blocked(0), "Invoices"},
        {72, "crm-01", 41250, "WAIT", blocked(61), "Customers"},
        {73, "CRM-02", 12800, "CNVT", blocked(72), "Customers"},
        {80, "DEPO-PC", std::nullopt, "GRANT", blocked(0), "Stock"},
        {81, "KASSA-02", 5200, "WAIT ", blocked(99), "Stock"},
        {99, "İZMİR-ıI", 7, "GRANT", blocked(0), "Orders"},
    });
    struct Case
    {
        const char* name;
        locks::LockListOrder order;
        std::vector<int32_t> chained;
        std::vector<int> rows;
    };
    // A row must pass the text and both toggles. "12" finds row 1 through waittime 41250 and row 2
    // through 12800; "8" finds row 2 through 12800 and rows 3 and 4 through spids 80 and 81.
    // Blocking goes by the spids in chained: 80 is not among them, so row 3 drops out.
    for (const Case& c : std::vector<Case>{
             {"nothing asked: every row", filterBy(""), {}, {0, 1, 2, 3, 4, 5}},
             {"a host in either case", filterBy("Crm"), {}, {1, 2}},
             {"a table", filterBy("STOCK"), {}, {3, 4}},
             {"digits find spids, waittimes and Blocked", filterBy("12"), {}, {1, 2}},
             {"a number's digits anywhere in it", filterBy("8"), {}, {2, 3, 4}},
             {"a text found nowhere", filterBy("no such"), {}, {}},
             {"Waiting: WAIT and CNVT, padding or not", filterBy("", true), {}, {1, 2, 4}},
             {"Blocking: the census's chained sessions",
              filterBy("", false, true),
              {61, 72, 73, 81, 99},
              {0, 1, 2, 4, 5}},
             {"text and both toggles at once", filterBy("crm", true, true), {61, 72, 73}, {1, 2}},
             {"an i with a combining dot is another letter", filterBy("i̇zmi̇r"), {}, {}},
             {"İ finds İ", filterBy("İZMİR"), {}, {5}},
             {"i finds İ", filterBy("izmir"), {}, {5}},
             {"i finds ı and I", filterBy("-ii"), {}, {5}},
             {"ı finds ı and I", filterBy("ıı"), {}, {5}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.ordered(c.order, c.chained), c.rows);
    }
}

TEST(LockListOrder, FilterThenSortAndALongListCutIntoPartsGivesTheRowsInOrder)
{
    // Enough rows for the filter to share them among threads.
    std::vector<Row> list;
    for (int i = 0; i < 230000; ++i)
        list.push_back({static_cast<int32_t>(i % 500), "HOST-" + std::to_string(i % 37), i % 1000,
                        i % 3 == 0 ? "WAIT" : "GRANT"});
    const Store store(list);
    locks::LockListOrder order = filterBy("host-3", true);
    order.sortColumn = kWaittime;
    order.direction = locks::SortDirection::Descending;
    const std::vector<int> shown = store.ordered(order);

    std::vector<std::pair<int, int>> expected; // (-waittime, row)
    // "host-3" is found in HOST-3 and in HOST-30 to HOST-36. Those names begin with it, so testing
    // the start of the host is enough here.
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (i % 3 == 0 && list[static_cast<size_t>(i)].host->rfind("HOST-3", 0) == 0)
            expected.push_back({-(i % 1000), i});
    // The negated waittime puts the longest wait first, and the row number settles ties in list
    // order, as a stable sort would. Row 3999 leads with waittime 999 on HOST-3; row 30999, also
    // 999 but on HOST-30, is next.
    std::sort(expected.begin(), expected.end());
    // Must hold before the loop, which reads expected at the indexes of shown.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], expected[i].second) << i;

    // With stop already set the call gives an empty optional, not a partial list.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(locks::orderRows(store.rows, store.rows.rowCount(), store.layout, order, {}, stop));
}

TEST(TextMatch, FoldsCaseTheSameInEveryLocale)
{
    struct Case
    {
        std::string text;
        std::string needle;
        bool found;
    };
    for (const Case& c : std::vector<Case>{
             {"WS-ANKARA", "ankara", true},
             {"ws-ankara", "ANKARA", true},
             {"ankar", "ankara", false},
             {"", "", true},
             {"Muhasebe", "", true},
             {"ÇAĞRI MERKEZİ", "çağri", true},
             {"ÇAĞRI MERKEZİ", "çağrı", true},
             {"ÇAĞRI MERKEZİ", "merkezi", true},
             {"KAPI", "kapı", true}, // I is the capital of i and of ı
             {"kapı", "KAPI", true},
             {"İSTANBUL", "istanbul", true},
             {"istanbul", "İSTANBUL", true},
             {"ISTANBUL", "ıstanbul", true},
             {"İSTANBUL", "İstanbul", true},
             {"Straße", "STRASSE", false}, // simple folding: ß stays one letter
             {"ΣΟΦΙΑ", "σοφια", true},
         }) {
        SCOPED_TRACE(c.text + " / " + c.needle);
        EXPECT_EQ(locks::containsFolded(c.text, locks::foldedText(c.needle)), c.found);
    }
}

TEST(LockListOrder, ANarrowerFilterLooksOnlyAtTheRowsTheLastOneLetThrough)
{
    struct Case
    {
        locks::LockListOrder order;
        locks::LockListOrder base;
        bool narrows;
    };
    // One filter narrows another when a row that passes it must also have passed the other: its
    // text contains the other's text, and it keeps the toggles the other had on. "crm" after "crm"
    // with Waiting on is wider, because granted rows come back.
    for (const Case& c : std::vector<Case>{
             {filterBy("crm-0"), filterBy("crm"), true},
             {filterBy("CRM-0"), filterBy("crm"), true}, // case does not count
             {filterBy("cr"), filterBy("crm"), false},
             {filterBy("crm", true), filterBy("crm"), true},
             {filterBy("crm"), filterBy("crm", true), false},
             {filterBy("x", false, true), filterBy("", false, true), true},
             {filterBy("x", true), filterBy("", false, true), false},
         }) {
        SCOPED_TRACE(c.order.filterText + " after " + c.base.filterText);
        EXPECT_EQ(c.order.narrows(c.base), c.narrows);
    }

    const Store store({{72, "CRM-01", 1}, {73, "CRM-02", 2}, {74, "crm-03", 3}, {80, "DEPO", 4}});
    std::atomic<bool> stop{false};
    // A null base means that the whole list is looked at. The base is passed by pointer, so it has
    // to outlive the call.
    const auto order = [&](const locks::LockListOrder& o, const locks::FilteredRows* base) {
        return locks::orderRows(store.rows, store.rows.rowCount(), store.layout, o, {}, stop, base).value();
    };
    const locks::OrderedRows crm = order(filterBy("crm"), nullptr);
    EXPECT_EQ(crm.shown, (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(crm.filtered.rows);
    EXPECT_EQ(order(filterBy("crm-0"), &crm.filtered).shown, (std::vector<int>{0, 1, 2}));
    // A base that let fewer rows through than it would have shows that only its rows are looked at.
    const locks::FilteredRows fewer{filterBy("crm"),
                                    std::make_shared<const std::vector<int>>(std::vector<int>{1, 2})};
    // Row 0, CRM-01, matches "crm-0" too; its absence proves that the search kept to the base's
    // rows 1 and 2.
    EXPECT_EQ(order(filterBy("crm-0"), &fewer).shown, (std::vector<int>{1, 2}));
    EXPECT_EQ(order(filterBy("c"), &fewer).shown, (std::vector<int>{0, 1, 2})); // wider: the whole list
    locks::LockListOrder sorted = filterBy("crm");
    sorted.sortColumn = kWaittime;
    sorted.direction = locks::SortDirection::Descending;
    const locks::OrderedRows resorted = order(sorted, &fewer);
    EXPECT_EQ(resorted.shown, (std::vector<int>{2, 1})); // the same filter, sorted anew
    // The same pointer, not just equal contents: an unchanged filter hands its row list on. The
    // sort leaves that list as {1, 2} and puts its own order into shown.
    EXPECT_EQ(resorted.filtered.rows, fewer.rows);
}
