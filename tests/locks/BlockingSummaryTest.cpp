// Head blockers, chains and loops read from lock rows alone, and the status line that tells them.

#include "locks/BlockingSummary.h"

#include "locks/BlockingCensus.h"
#include "locks/BlockingStatusLine.h"

#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

/// A lock row as the list shows it: Blocked is char(5), padded, "0    " for none.
struct Row
{
    int32_t spid;
    // An empty optional stands for a database NULL and is passed on as nullopt by summarize, which
    // keeps it apart from an empty text; the table expects neither to name a blocker.
    std::optional<std::string> blocked;
    std::string status = "GRANT";
    std::string host;
    std::string program;
};

// With host and program left empty the status line is expected to drop the whole bracket, as in
// "head blocker: 60 blocks 1".
Row holder(int32_t spid, std::string host = "", std::string program = "")
{
    return {spid, "0    ", "GRANT", std::move(host), std::move(program)};
}

// Takes the Blocked text exactly as given, without padding it. The status stays GRANT, so such a
// row can be blocked without counting as waiting: the case with ten of these rows expects 0
// waiting but 2 blocked sessions.
Row odd(int32_t spid, std::optional<std::string> blocked)
{
    return {spid, std::move(blocked), "GRANT", "", ""};
}

// Pads both texts as the list does: blocker 61 becomes "61   " and the status "WAIT ". A blocker
// may have five characters at most, since resize would cut a longer number off and name another
// session; 32767 just fits.
Row waiter(int32_t spid, int32_t blocker, std::string host = "", std::string program = "")
{
    std::string blocked = std::to_string(blocker);
    blocked.resize(5, ' ');
    return {spid, blocked, "WAIT ", std::move(host), std::move(program)};
}

// The views only borrow from the rows, which live as long as the call. Several tests pass
// temporary rows and read hosts and programs from the summary afterwards, so a summary has to own
// its texts.
locks::BlockingSummary summarize(const std::vector<Row>& rows)
{
    std::vector<locks::BlockingRow> views;
    for (const Row& r : rows)
        views.push_back({r.spid,
                         r.blocked ? std::optional<std::string_view>(*r.blocked) : std::nullopt,
                         r.status,
                         r.host,
                         r.program,
                         0,
                         {}});
    return locks::summarizeBlocking(views);
}

struct Head
{
    int32_t spid;
    // Index from 0 of the session's first row in the list, whatever that row's status, or -1 for a
    // blocker known only from the Blocked text of others.
    int firstRow;
    int directly;
    // Counts the direct waiters too. With 61 and 62 waiting for 60, and 63 for 62, session 60 has
    // 2 directly and 3 in all.
    int inAll;
    std::string host = "";
    std::string program = "";
};

struct Loop
{
    // The lowest spid comes first and each one waits for the next, the last for the first. Rows 72
    // on 70, 71 on 72 and 70 on 71 therefore give 70, 71, 72, whatever their order in the list.
    std::vector<int32_t> spids;
    // Sessions held up by the loop without being part of it, such as 73 waiting for 71.
    int waitingOnLoop;
};

struct Case
{
    const char* name;
    std::vector<Row> rows;
    size_t sessions;
    // Counts rows, not sessions: a session with two waiting rows adds 2 here and 1 to
    // blockedSessions.
    size_t waiting;
    size_t blockedSessions;
    std::vector<Head> heads;
    std::vector<Loop> loops;
    std::string status; // the status line with room to spare
};

// Each session waits for the spid one below its own, so only the first is free, and a session's
// row index is its spid minus first. chain(100, 50) gives 100 to 149 with 49 waiters.
std::vector<Row> chain(int32_t first, int length)
{
    std::vector<Row> rows{holder(first, "HOST-" + std::to_string(first), "App")};
    for (int32_t spid = first + 1; spid < first + length; ++spid)
        rows.push_back(waiter(spid, spid - 1));
    return rows;
}

// Expected heads run from the most blocked sessions to the fewest. The padded case has a tie at
// one each and expects -2 before 61, although 61 is named by an earlier row, so row order does not
// decide. The bracket "(1 directly)" is expected only where the direct count differs from the
// whole, and a loop is spelled out only where there is no head to name.
std::vector<Case> cases()
{
    // In the padded case just two texts name a blocker: " 61  " reads as 61 and "-2   " as -2.
    // NULL, an empty text, letters, "6 1", hexadecimal and 99999, which is past the smallint
    // range, all count as not blocked, and so does a session that names itself.
    return {
        {"none blocked",
         {holder(51, "WS-1", "Tolvi POS"), holder(51, "WS-1", "Tolvi POS"), holder(52, "WS-2", "Tolvi CRM")},
         2,
         0,
         0,
         {},
         {},
         "3 locks \u00b7 2 sessions \u00b7 0 waiting \u00b7 no blocking"},
        {"one chain: 60 holds, 61 waits for it, 62 for 61; rows of one session anywhere in the list",
         {waiter(62, 61, "CRM-01", "Tolvi CRM"), holder(60, "KASSA-01 ", "Tolvi POS   "),
          waiter(61, 60, "KASSA-02", "Tolvi POS"), holder(60, "KASSA-01", "Tolvi POS"),
          holder(61, "KASSA-02", "Tolvi POS")},
         3,
         2,
         2,
         {{60, 1, 1, 2, "KASSA-01", "Tolvi POS"}},
         {},
         "5 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 60 (\u2068KASSA-01\u2069, "
         "\u2068Tolvi POS\u2069) blocks 2 "
         "(1 directly)"},
        {"two heads: the one blocking more comes first",
         {holder(70, "OFIS-PC", "Tolvi Admin"), waiter(71, 70), holder(60, "DEPO-PC", "Tolvi Inventory"),
          waiter(61, 60), waiter(62, 60), waiter(63, 62)},
         6,
         4,
         4,
         {{60, 2, 2, 3, "DEPO-PC", "Tolvi Inventory"}, {70, 0, 1, 1, "OFIS-PC", "Tolvi Admin"}},
         {},
         "6 locks \u00b7 6 sessions \u00b7 4 waiting \u00b7 head blocker: 60 (\u2068DEPO-PC\u2069, "
         "\u2068Tolvi Inventory\u2069) "
         "blocks 3 "
         "(2 directly) \u00b7 +1 more"},
        {"a chain of 50",
         chain(100, 50),
         50,
         49,
         49,
         {{100, 0, 1, 49, "HOST-100", "App"}},
         {},
         "50 locks \u00b7 50 sessions \u00b7 49 waiting \u00b7 head blocker: 100 (\u2068HOST-100\u2069, "
         "\u2068App\u2069) blocks 49 "
         "(1 directly)"},
        {"a loop of three, with one more session waiting on it, and no head",
         {waiter(72, 70), waiter(71, 72), waiter(70, 71), waiter(73, 71)},
         4,
         4,
         4,
         {},
         {{{70, 71, 72}, 1}},
         "4 locks \u00b7 4 sessions \u00b7 4 waiting \u00b7 blocking loop: 70 \u2192 71 \u2192 72 \u2192 70, "
         "1 "
         "more waits on it"},
        {"a loop beside a head",
         {waiter(80, 81), waiter(81, 80), holder(60), waiter(61, 60)},
         4,
         3,
         3,
         {{60, 2, 1, 1}},
         {{{80, 81}, 0}},
         "4 locks \u00b7 4 sessions \u00b7 3 waiting \u00b7 head blocker: 60 blocks 1 \u00b7 1 blocking "
         "loop"},
        {"a blocker without rows is named all the same",
         {waiter(61, 90, "KASSA-02", "Tolvi POS"), waiter(62, 61), holder(63)},
         3,
         2,
         2,
         {{90, -1, 1, 2}},
         {},
         "3 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 90 (not in this list) blocks 2 (1 "
         "directly)"},
        {"padded and odd Blocked texts",
         {odd(51, "0    "), odd(52, " 61  "), odd(53, std::nullopt), odd(54, "abc  "),
          odd(55, "55   "),              // its own spid: a parallel query's threads
          odd(56, ""), odd(57, "-2   "), // an orphaned distributed transaction holds it
          odd(58, "99999"), odd(59, "6 1  "), odd(60, "0x3D ")},
         10,
         0,
         2,
         {{-2, -1, 1, 1}, {61, -1, 1, 1}},
         {},
         "10 locks \u00b7 10 sessions \u00b7 0 waiting \u00b7 head blocker: -2 (not in this list) blocks 1 "
         "\u00b7 "
         "+1 more"},
        {"an empty list",
         {},
         0,
         0,
         0,
         {},
         {},
         "0 locks \u00b7 0 sessions \u00b7 0 waiting \u00b7 no blocking"},
    };
}

TEST(BlockingSummary, TableOfCases)
{
    for (const Case& c : cases()) {
        // Adds the case's name to a failure message, as all cases share the same checks below.
        SCOPED_TRACE(c.name);
        const locks::BlockingSummary s = summarize(c.rows);
        EXPECT_EQ(s.locks, c.rows.size());
        EXPECT_EQ(s.sessions, c.sessions);
        EXPECT_EQ(s.waiting, c.waiting);
        EXPECT_EQ(s.blockedSessions, c.blockedSessions);
        // The sizes must be asserted, not just expected: the loop below indexes both vectors, and
        // a shorter result would be read past its end.
        ASSERT_EQ(s.heads.size(), c.heads.size());
        for (size_t i = 0; i < c.heads.size(); ++i) {
            SCOPED_TRACE(c.heads[i].spid);
            EXPECT_EQ(s.heads[i].spid, c.heads[i].spid);
            EXPECT_EQ(s.heads[i].firstRow, c.heads[i].firstRow);
            EXPECT_EQ(s.heads[i].listed(), c.heads[i].firstRow >= 0);
            EXPECT_EQ(s.heads[i].blocksDirectly, c.heads[i].directly);
            EXPECT_EQ(s.heads[i].blocksInAll, c.heads[i].inAll);
            EXPECT_EQ(s.heads[i].host, c.heads[i].host);
            EXPECT_EQ(s.heads[i].program, c.heads[i].program);
        }
        ASSERT_EQ(s.loops.size(), c.loops.size());
        for (size_t i = 0; i < c.loops.size(); ++i) {
            EXPECT_EQ(s.loops[i].spids, c.loops[i].spids);
            EXPECT_EQ(s.loops[i].waitingOnLoop, c.loops[i].waitingOnLoop);
        }
        // A width of 1000 is more than any of these lines needs, so this compares the full
        // wording; shortening has its own test.
        EXPECT_EQ(locks::blockingStatusText(s, 1000), c.status);
    }
}

TEST(BlockingSummary, ChainsAsLongAsSpidsGoNeedNoStack)
{
    // Every smallint spid in one chain, and the same closed into a ring: a recursive walk would
    // overflow, a walk that does not notice the ring would never end.
    std::vector<Row> rows = chain(1, 32767);
    // Session 1 is the only one that does not wait, so it is the single head and holds up the
    // other 32,766.
    locks::BlockingSummary s = summarize(rows);
    ASSERT_EQ(s.heads.size(), 1u);
    EXPECT_EQ(s.heads[0].spid, 1);
    EXPECT_EQ(s.heads[0].blocksInAll, 32766);
    EXPECT_TRUE(s.loops.empty());

    // Changing this one row closes the ring: session 1 now waits for the last spid while the other
    // rows stay as they were. Nobody is free any more, so the only head disappears and one loop
    // holds every session.
    rows[0] = waiter(1, 32767);
    s = summarize(rows);
    EXPECT_TRUE(s.heads.empty());
    ASSERT_EQ(s.loops.size(), 1u);
    EXPECT_EQ(s.loops[0].spids.size(), 32767u);
    EXPECT_EQ(s.loops[0].spids.front(), 1);
    EXPECT_EQ(s.loops[0].spids[1], 32767); // 1 waits for 32767, which waits for 32766, ...
    // A ring too long to spell out shows its first six spids, then an ellipsis and its size. Spids
    // and that size carry no thousands separator, unlike the counts at the start of the line.
    const std::string text = locks::blockingStatusText(s);
    EXPECT_EQ(
        text,
        "32,767 locks \u00b7 32,767 sessions \u00b7 32,767 waiting \u00b7 blocking loop: 1 \u2192 32767 "
        "\u2192 32766 \u2192 32765 \u2192 32764 \u2192 32763 \u2192 \u2026 (32767 sessions)");
}

TEST(BlockingSummary, ChainedSessionsAreTheHeadsTheLoopsAndAllWhoWaitOnThem)
{
    // 70 holds up 71 and 74, 71 holds up 72; 5 and 6 wait on each other and 7 on them; 80 blocks
    // no one; 9 waits for 90, which holds no listed lock; 33 names itself (a parallel query).
    const locks::BlockingSummary s =
        summarize({holder(70), waiter(71, 70), waiter(72, 71), waiter(74, 70), holder(80), waiter(5, 6),
                   waiter(6, 5), waiter(7, 5), waiter(9, 90), waiter(33, 33), holder(70)});
    // The list is ascending and has each spid once, though 70 has two rows. 90 is in it without a
    // row of its own; 80 and 33 are left out, since they neither wait for another session nor hold
    // one up.
    EXPECT_EQ(s.chained, (std::vector<int32_t>{5, 6, 7, 9, 70, 71, 72, 74, 90}));
    EXPECT_TRUE(summarize({holder(1), holder(2)}).chained.empty());
}

// Characters, not bytes: the line is cut by what the reader sees, and the isolates around a host or
// a program show nothing.
size_t characters(std::string utf8)
{
    // Each isolate takes three bytes in UTF-8, hence the erase of 3. The search starts over after
    // each removal until none is left.
    for (const char* isolate : {"\u2068", "\u2069"})
        for (size_t at; (at = utf8.find(isolate)) != std::string::npos;)
            utf8.erase(at, 3);
    size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(BlockingStatusText, TheLineFitsAndKeepsWhoBlocksHowMany)
{
    // 1,204 locks of 37 sessions, 12 of them waiting: 61 blocks five sessions, 80 one more.
    std::vector<Row> rows;
    // Leaves 61 out so that its first row is the one below, whose host and program the expected
    // line shows.
    for (int32_t spid = 51; spid < 51 + 30; ++spid)
        if (spid != 61)
            rows.push_back(holder(spid, "WS-" + std::to_string(spid), "Tolvi"));
    rows.push_back(holder(61, "WS-ANKARA", "Muhasebe Program\u0131"));
    for (int32_t spid : {90, 91, 92, 93, 94})
        rows.push_back(waiter(spid, 61, "WS-IZMIR", "Fatura"));
    rows.push_back(waiter(95, 80));
    // Neither waits nor blocks. It brings the sessions to 37: 30 from 51 to 80, six waiters and
    // this one.
    rows.push_back(holder(96));
    // A second waiting row for each of the five sessions. This raises the waiting count, but 61
    // must still block 5, not 10.
    for (int i = 0; i < 5; ++i)
        rows.push_back(waiter(90 + i, 61, "WS-IZMIR", "Fatura"));
    rows.push_back(waiter(95, 80));
    // Fills up with spids 51 to 80 again, so no session is added. 61 gets further rows with host
    // "WS" here, yet the line must go on showing WS-ANKARA from its first row.
    while (rows.size() < 1204)
        rows.push_back(holder(51 + static_cast<int32_t>(rows.size() % 30), "WS", "Tolvi"));
    const locks::BlockingSummary s = summarize(rows);
    ASSERT_EQ(s.sessions, 37u);
    ASSERT_EQ(s.waiting, 12u);
    ASSERT_EQ(s.heads.size(), 2u);

    EXPECT_EQ(locks::blockingStatusText(s),
              "1,204 locks \u00b7 37 sessions \u00b7 12 waiting \u00b7 head blocker: 61 "
              "(\u2068WS-ANKARA\u2069, \u2068Muhasebe Program\u0131\u2069) blocks 5 \u00b7 +1 more");

    // Narrower: the program gives way first, then the host, then both; the blocker, its count and the
    // others stay to the last.
    const std::string counts = "1,204 locks \u00b7 37 sessions \u00b7 12 waiting \u00b7 ";
    // The full line has exactly 107 characters. At 100 the result has 99, as one more would only
    // add the blank after "Muhasebe". At 97 host and program are down to eight characters each,
    // ellipsis included; one less and the whole bracket goes, which leaves 76. Below that the end
    // is cut: at 40 the blank before the ellipsis is dropped too, giving 39.
    const std::vector<std::pair<size_t, std::string>> widths = {
        {107, counts + "head blocker: 61 (\u2068WS-ANKARA\u2069, \u2068Muhasebe Program\u0131\u2069) blocks "
                       "5 \u00b7 +1 more"},
        {100,
         counts +
             "head blocker: 61 (\u2068WS-ANKARA\u2069, \u2068Muhasebe\u2026\u2069) blocks 5 \u00b7 +1 more"},
        {97, counts + "head blocker: 61 (\u2068WS-ANKA\u2026\u2069, \u2068Muhaseb\u2026\u2069) blocks 5 "
                      "\u00b7 +1 more"},
        {96, counts + "head blocker: 61 blocks 5 \u00b7 +1 more"},
        {76, counts + "head blocker: 61 blocks 5 \u00b7 +1 more"},
        {40, "1,204 locks \u00b7 37 sessions \u00b7 12 waiting\u2026"},
        {1, "\u2026"},
        {0, ""},
    };
    for (const auto& [width, expected] : widths) {
        const std::string text = locks::blockingStatusText(s, width);
        EXPECT_EQ(text, expected) << width;
        // Checks the limit apart from the expected texts, so a wrong entry in the table cannot
        // hide a line that is too wide.
        EXPECT_LE(characters(text), width);
    }

    // A host and a program as long as their columns are give 40 characters each at most.
    const std::vector<Row> wide = {holder(61, std::string(255, 'H'), std::string(255, 'P')), waiter(62, 61)};
    // With 39 letters and an ellipsis for each name the line comes to 145 characters, which 200
    // leaves room for.
    EXPECT_EQ(locks::blockingStatusText(summarize(wide), 200),
              "2 locks \u00b7 2 sessions \u00b7 1 waiting \u00b7 head blocker: 61 (\u2068" +
                  std::string(39, 'H') + "\u2026\u2069, \u2068" + std::string(39, 'P') +
                  "\u2026\u2069) blocks 1");
    const std::string fitted = locks::blockingStatusText(summarize(wide));
    // The default width is 140, five less than that line, so a name gives up five more characters
    // and the line fills the width exactly.
    EXPECT_EQ(characters(fitted), 140u);
    EXPECT_NE(fitted.find("\u2026\u2069) blocks 1"), std::string::npos) << fitted;
    // The count of direct waiters goes before the line is cut.
    const std::vector<Row> deep = {holder(61), waiter(62, 61), waiter(63, 62)};
    EXPECT_EQ(locks::blockingStatusText(summarize(deep), 200),
              "3 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 61 blocks 2 (1 directly)");
    // The line without the bracket has exactly 60 characters, with it 73.
    EXPECT_EQ(locks::blockingStatusText(summarize(deep), 60),
              "3 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 61 blocks 2");
}

TEST(BlockingStatusLine, TheHeadAndTheOthersAreWhereTheLineSaysAndEachHeadCanBeNamed)
{
    // 60 blocks two sessions and comes first; 70 and 80 block one each and have no rows of their
    // own.
    const locks::BlockingSummary s =
        summarize({holder(60, "DEPO-PC", "Tolvi <Inventory> & Co"), waiter(61, 60), waiter(62, 60),
                   waiter(71, 70), waiter(81, 80)});
    ASSERT_EQ(s.heads.size(), 3u);
    // A range is an offset and a length in bytes, not characters, and not a begin and an end. The
    // range {0, 0} yields an empty text.
    auto part = [](const locks::BlockingStatusLine& line, std::pair<size_t, size_t> range) {
        return line.text.substr(range.first, range.second);
    };
    const locks::BlockingStatusLine first = locks::blockingStatusLine(s);
    // The text comes unescaped, with < and & as they are in the program's name, so whoever shows
    // it as markup has to escape it first.
    EXPECT_EQ(first.text, "5 locks \u00b7 5 sessions \u00b7 4 waiting \u00b7 head blocker: 60 "
                          "(\u2068DEPO-PC\u2069, \u2068Tolvi "
                          "<Inventory> & Co\u2069) blocks 2 \u00b7 +2 more");
    EXPECT_EQ(part(first, first.head), "60 (\u2068DEPO-PC\u2069, \u2068Tolvi <Inventory> & Co\u2069)");
    EXPECT_EQ(part(first, first.more), "+2 more");
    // The third argument is the index of the head to name, from 0. The count behind it stays at
    // +2, because it tells how many other heads there are, not how many follow.
    const locks::BlockingStatusLine second = locks::blockingStatusLine(s, 140, 1);
    EXPECT_EQ(part(second, second.head), "70 (not in this list)");
    EXPECT_EQ(part(second, second.more), "+2 more");
    EXPECT_EQ(locks::blockingStatusLine(s, 140, 3).text, first.text); // past the last: the first again
    // Cut into: a part the cut reaches is gone, one before it stays.
    const locks::BlockingStatusLine cut = locks::blockingStatusLine(s, 52);
    EXPECT_EQ(cut.text, "5 locks \u00b7 5 sessions \u00b7 4 waiting \u00b7 head blocker: 60\u2026");
    // "60" ends at character 51 and the ellipsis is the 52nd, so the head survives without its
    // bracket and its range covers the spid alone.
    EXPECT_EQ(part(cut, cut.head), "60");
    EXPECT_EQ(cut.more, (std::pair<size_t, size_t>{0, 0}));
    const locks::BlockingStatusLine cutShorter = locks::blockingStatusLine(s, 51);
    EXPECT_EQ(cutShorter.text, "5 locks \u00b7 5 sessions \u00b7 4 waiting \u00b7 head blocker: 6\u2026");
    // One character less leaves "6", which would name another session, so the head has no range at
    // all.
    EXPECT_EQ(cutShorter.head, (std::pair<size_t, size_t>{0, 0}));
    // Nothing to act on.
    const locks::BlockingStatusLine calm = locks::blockingStatusLine(summarize({holder(60)}));
    EXPECT_EQ(calm.head, (std::pair<size_t, size_t>{0, 0}));
    EXPECT_EQ(calm.more, (std::pair<size_t, size_t>{0, 0}));
}

TEST(BlockingCensus, RowsAddedOneAtATimeAsTheyArriveAndAFreshStartAfterEach)
{
    // The blocker's row is the second one, so its session is first met as a name in another row's
    // Blocked text and gets its host only later.
    const std::vector<Row> rows = {waiter(62, 61), holder(61, "KASSA-02", "POS"), waiter(63, 61)};
    locks::BlockingCensus census;
    // The second round uses the same census: firstRow must be 1 again, not 4, and no count may
    // have grown.
    for (int round = 0; round < 2; ++round) {
        std::string scratch;
        for (const Row& r : rows) {
            // The views may die with the next row.
            scratch = r.host;
            // Reading the optional needs a value, which holder and waiter both set.
            census.add(
                {r.spid, std::string_view(*r.blocked), r.status, scratch, r.program, 0, std::string_view()});
        }
        EXPECT_EQ(census.rows(), 3u);
        const locks::BlockingSummary s = census.finish();
        EXPECT_EQ(census.rows(), 0u);
        EXPECT_EQ(s.locks, 3u);
        EXPECT_EQ(s.sessions, 3u);
        ASSERT_EQ(s.heads.size(), 1u);
        EXPECT_EQ(s.heads[0].spid, 61);
        EXPECT_EQ(s.heads[0].firstRow, 1);
        // By now scratch holds the empty host of the last row, so this passes only if add took a
        // copy.
        EXPECT_EQ(s.heads[0].host, "KASSA-02");
        EXPECT_EQ(s.heads[0].blocksDirectly, 2);
    }
}

TEST(BlockingCensus, KnowsASessionOnceARowOfItIsAddedUntilTheCensusIsFinished)
{
    // A session named only as a blocker has no row yet; a spid wider than a smallint is kept apart.
    locks::BlockingCensus census;
    EXPECT_FALSE(census.knows(62));
    census.add({62, std::string_view("61"), "WAIT", "KASSA-01", "POS", 0, std::string_view()});
    // 70000 does not fit a smallint, but must be known by its full value without making its
    // neighbour 70001 known as well.
    census.add({70000, std::string_view("0"), "GRANT", "KASSA-03", "POS", 0, std::string_view()});
    EXPECT_TRUE(census.knows(62));
    EXPECT_TRUE(census.knows(70000));
    EXPECT_FALSE(census.knows(61));
    EXPECT_FALSE(census.knows(70001));
    // The summary is dropped on purpose: only the reset that comes with finish matters here.
    census.finish(); // and starts afresh
    EXPECT_FALSE(census.knows(62));
    EXPECT_FALSE(census.knows(61));
    EXPECT_FALSE(census.knows(70000));
}

TEST(GroupedNumber, ThousandsSeparated)
{
    // 999 and 1000 lie on either side of the first comma, and 740000 must not begin with one.
    // LLONG_MIN has no positive counterpart in a long long, so turning the sign around before
    // grouping would overflow.
    const std::vector<std::pair<long long, const char*>> cases = {{0, "0"},
                                                                  {999, "999"},
                                                                  {1000, "1,000"},
                                                                  {1204, "1,204"},
                                                                  {740000, "740,000"},
                                                                  {-1234567, "-1,234,567"},
                                                                  {LLONG_MIN, "-9,223,372,036,854,775,808"}};
    for (auto [value, text] : cases)
        EXPECT_EQ(locks::groupedNumber(value), text);
}

} // namespace
