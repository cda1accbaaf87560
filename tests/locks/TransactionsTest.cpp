// The question about the sessions that hold others up, its answer, and how a head blocker that went
// quiet with its transaction open is told: on the status line, in the tree and in the pane.

#include "locks/SessionTransactions.h"

#include "db/SmallResult.h"
#include "CensusRows.h"
#include "locks/BlockingStatusLine.h"
#include "locks/BlockingTree.h"
#include "locks/SessionDetails.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using censusrows::Row;
using censusrows::summarize;

using Answer = std::vector<std::vector<std::optional<std::string>>>;

// Wraps rows as the answer to transactionQuestion, with the cells in the order the question
// selects them. The fifth column has no name because GETDATE() is selected without an alias. Rows
// go in untouched, so a test can pass a null cell or a row that is too short.
locks::SessionTransactions answered(const Answer& rows)
{
    db::SmallResult result;
    result.columns = {"spid", "open_tran", "status", "last_batch", ""};
    result.rows = rows;
    return locks::SessionTransactions(result);
}

TEST(Transactions, TheQuestionAsksForEverySessionThatHoldsAnotherUpAscendingAtMost100)
{
    // Two chains (61 <- 62 <- 64, 63 <- 65), a loop (70 <-> 71) and sessions that block nobody.
    const locks::BlockingSummary two = summarize({{64, 62, "WAIT"},
                                                  {62, 61, "WAIT"},
                                                  {65, 63, "WAIT"},
                                                  {61},
                                                  {63},
                                                  {70, 71, "WAIT"},
                                                  {71, 70, "WAIT"},
                                                  {80}});
    const std::vector<int32_t> spids = locks::sessionsHoldingOthersUp(two);
    // 64 and 65 only wait and 80 is in no chain, so none of them is listed. 62 is, because it
    // waits for 61 and holds 64 up at the same time, and in the loop 70 and 71 each hold the other
    // up.
    EXPECT_EQ(spids, (std::vector<int32_t>{61, 62, 63, 70, 71}));
    EXPECT_EQ(locks::transactionQuestion(spids),
              "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses "
              "WHERE spid IN (61, 62, 63, 70, 71)");
    EXPECT_EQ(locks::transactionQuestion(std::vector<int32_t>{61, 63}),
              "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses "
              "WHERE spid IN (61, 63)");
    // With nobody to ask about there is no question at all; an empty IN () list would be a syntax
    // error on the server.
    EXPECT_EQ(locks::transactionQuestion({}), "");
    EXPECT_TRUE(locks::sessionsHoldingOthersUp(summarize({{80}, {81}})).empty());

    // 150 heads, each with a waiter: the lowest hundred are asked for.
    std::vector<Row> many;
    // Heads are added from 1000 down to 851, so an ascending result has to come from sorting and
    // not from the order of the rows. Their waiters get 2851 to 3000 and block nobody.
    for (int32_t head = 1000; head > 850; --head) {
        many.push_back({head});
        many.push_back({static_cast<int32_t>(head + 2000), head, "WAIT"});
    }
    const std::vector<int32_t> first = locks::sessionsHoldingOthersUp(summarize(many));
    // An assertion that ends the test, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(first.size(), locks::kMostAskedSessions);
    EXPECT_EQ(first.front(), 851);
    // 851 to 950 is a hundred spids; 951 to 1000 are left out.
    EXPECT_EQ(first.back(), 950);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
}

// A time is read as milliseconds since 1970-01-01 00:00 with no zone applied, so times before that
// are negative: three milliseconds before 1900 give -2208988800003. A fraction is a decimal part
// and not a count, so ".1" is 100 ms. Blanks around the time are accepted, but missing seconds, a
// month 13, an hour 24 or trailing text give no value.
TEST(Transactions, ServerTimesAreReadOnTheServersOwnClock)
{
    struct Case
    {
        const char* text;
        std::optional<int64_t> ms;
    };
    const int64_t day = 86'400'000;
    for (const Case& c : std::vector<Case>{
             {"1970-01-01 00:00:00", 0},
             {"1970-01-02 00:00:00.000", day},
             {"2026-12-30 21:40:05.123", 1798666805123},
             {"2026-12-30 21:40:05.1", 1798666805100},
             {"2026-12-30T21:40:05.1234567", 1798666805123},
             {"  2024-02-29 12:00:00  ", 1709208000000},
             {"1899-12-31 23:59:59.997", -2208988800003},
             {"2026-12-30 21:40", std::nullopt},
             {"2026-13-01 00:00:00", std::nullopt},
             {"2026-12-30 24:00:00", std::nullopt},
             {"2026-12-30 21:40:05x", std::nullopt},
             {"2026-12-30T21:40:05Z", std::nullopt}, // a zone is an event's, never a column's
             {"", std::nullopt},
             {"yesterday", std::nullopt},
         }) {
        EXPECT_EQ(locks::serverTimeMs(c.text), c.ms) << c.text;
    }
}

TEST(Transactions, TheAnswerIsReadBySpidAndIdleIsTheServersDifference)
{
    // The server's clock is hours off the desktop's: only its own two times count.
    const locks::SessionTransactions t = answered({
        {"63", "0", "runnable                      ", "2026-12-30 09:10:00.000", "2026-12-30 09:10:02.500"},
        {"61", "1", "sleeping                      ", "2026-12-30 08:58:00.000", "2026-12-30 09:10:02.500"},
        {"70", "2", "sleeping", "2026-12-29 23:00:00.000", "2026-12-30 09:10:02.500"},
        {"71", "1", "sleeping", "2026-12-30 09:10:09.000", "2026-12-30 09:10:02.500"}, // clock skew
        {"72", std::nullopt, "sleeping", "2026-12-30 09:10:00.000", "2026-12-30 09:10:02.500"},
        {"73", "1", "sleeping", "not a time", "2026-12-30 09:10:02.500"},
        {"74", "1"},
    });
    // 63, 61, 70 and 71 are kept. 72 has a null transaction count, 73 an unreadable time and 74
    // only two cells, so each of these is dropped without spoiling the others.
    EXPECT_EQ(t.size(), 4u);
    ASSERT_TRUE(t.find(61));
    EXPECT_EQ(t.find(61)->openTransactions, 1);
    // The server pads the status with blanks; they have to be gone before it is compared or shown.
    EXPECT_EQ(t.find(61)->status, "sleeping");
    // From 08:58:00.000 to 09:10:02.500 is 12 min 2.5 s, which is 722,500 ms.
    EXPECT_EQ(t.find(61)->idleMs, 722'500);
    EXPECT_EQ(t.find(61)->lastBatch, "2026-12-30 08:58:00.000");
    EXPECT_TRUE(t.find(61)->leftOpen());
    EXPECT_FALSE(t.find(63)->leftOpen());
    // Its last batch lies 6.5 s after the server's current time; the negative difference is held
    // at zero.
    EXPECT_EQ(t.find(71)->idleMs, 0);
    for (int32_t gone : {62, 72, 73, 74})
        EXPECT_EQ(t.find(gone), nullptr) << gone;

    EXPECT_EQ(locks::transactionClause(t.find(61)), "idle 12 min with 1 open transaction");
    EXPECT_EQ(locks::transactionClause(t.find(70)), "idle 10 h 10 min with 2 open transactions");
    EXPECT_EQ(locks::transactionClause(t.find(63)), ""); // at work
    // No answer for a session gives an empty clause, so the result of find can be passed on
    // unchecked.
    EXPECT_EQ(locks::transactionClause(nullptr), "");
}

// At most two units are shown and the rest is cut off, never rounded up: 59,999 ms stays "59 s".
// From an hour on the second unit stays even when it is zero, and a negative time reads as "0 s".
TEST(Transactions, IdleTimesReadAsAPersonSaysThem)
{
    struct Case
    {
        int64_t ms;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{-5, "0 s"},
                                           {999, "0 s"},
                                           {45'000, "45 s"},
                                           {59'999, "59 s"},
                                           {60'000, "1 min"},
                                           {722'500, "12 min"},
                                           {3'599'999, "59 min"},
                                           {3'600'000, "1 h 0 min"},
                                           {12'000'000, "3 h 20 min"},
                                           {86'400'000, "1 d 0 h"},
                                           {187'200'000, "2 d 4 h"}})
        EXPECT_EQ(locks::idleText(c.ms), c.text) << c.ms;
}

// A chain 66 <- 67 <- 68. 66 has two rows, which makes 4 locks but 3 sessions, and it blocks 67
// directly and 68 through 67.
const std::vector<Row> kForgotten = {
    {66, 0, "GRANT", "MUHASEBE-3", "Tolvi Billing"},
    {66, 0, "GRANT", "MUHASEBE-3", "Tolvi Billing"},
    {67, 66, "WAIT", "FATURA-PC", "Tolvi Billing", 45000},
    {68, 67, "WAIT", "CRM-01", "Tolvi CRM", 3000},
};

TEST(Transactions, TheStatusLineTreeAndPaneNameATransactionLeftOpen)
{
    const locks::BlockingSummary s = summarize(kForgotten);
    // 68 has no row here, as it holds nobody up and would not be asked about.
    const locks::SessionTransactions sleeping = answered({
        {"66", "1", "sleeping", "2026-12-30 08:58:00.000", "2026-12-30 09:10:02.500"},
        {"67", "0", "suspended", "2026-12-30 09:09:17.000", "2026-12-30 09:10:02.500"},
    });
    const std::string clause = locks::transactionClause(sleeping.find(66));
    EXPECT_EQ(locks::blockingStatusLine(s, 200, 0, clause).text,
              "4 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 66 (\u2068MUHASEBE-3\u2069, "
              "\u2068Tolvi Billing\u2069) blocks 2 (1 directly) \u00b7 idle 12 min with 1 open transaction");

    const std::vector<locks::BlockingTreeNode> tree = locks::blockingTree(s, &sleeping);
    // Ends the test on a wrong size, because the nodes are indexed below.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].text, "66 \u00b7 \u2068MUHASEBE-3\u2069 \u00b7 \u2068Tolvi Billing\u2069 \u00b7 2 locks \u00b7 "
                            "idle 12 min with 1 open transaction");
    EXPECT_EQ(tree[1].text.find("idle"), std::string::npos); // suspended: at work, if waiting

    locks::SessionRow row;
    row.spid = 66;
    row.status = "sleeping";
    std::vector<locks::DetailLine> pane = locks::sessionDetails(row, s, true, sleeping.find(66));
    // Captures pane by reference, so it reads whichever pane was assigned last. A missing caption
    // gives "<no line>", which keeps an absent line apart from one that is there but empty.
    const auto value = [&](const std::string& caption) {
        for (const locks::DetailLine& l : pane)
            if (l.caption == caption)
                return l.value;
        return std::string("<no line>");
    };
    EXPECT_EQ(value("Status"), "sleeping \u00b7 idle 12 min with 1 open transaction");
    EXPECT_EQ(value("Open transactions"), "1");
    EXPECT_EQ(value("Last batch at"), "2026-12-30 08:58:00.000 (the server's time)");
    EXPECT_EQ(value("Idle for"), "12 min");

    // A session that is no blocker says what it is doing all the same.
    row.spid = 67;
    row.status = "suspended";
    pane = locks::sessionDetails(row, s, true, sleeping.find(67));
    EXPECT_EQ(value("Status"), "suspended");
    EXPECT_EQ(value("Open transactions"), "none");
    EXPECT_EQ(value("Idle for"), "not idle: suspended");
    // Not asked yet, refused, or gone: the lines are there and empty.
    pane = locks::sessionDetails(row, s, true, nullptr);
    EXPECT_EQ(value("Open transactions"), "");
    EXPECT_EQ(value("Last batch at"), "");
    EXPECT_EQ(value("Idle for"), "");
    // The pane has as many lines for an empty row and summary as for a full one.
    EXPECT_EQ(pane.size(), locks::sessionDetails({}, {}, false).size());
}

// The clause needs both a sleeping session and an open transaction. The first two answers lack one
// of these each; the last two hold no sessions.
TEST(Transactions, ARunningHeadBlockerAndARefusalLeaveTheLineAsItWas)
{
    const locks::BlockingSummary s = summarize(kForgotten);
    // Leaves the last two arguments to their defaults, which must read the same as passing 0 and
    // an empty clause.
    const std::string plain = locks::blockingStatusLine(s, 200).text;
    for (const locks::SessionTransactions& answer :
         {answered({{"66", "1", "runnable", "2026-12-30 09:10:00.000", "2026-12-30 09:10:02.500"}}),
          answered({{"66", "0", "sleeping", "2026-12-30 08:58:00.000", "2026-12-30 09:10:02.500"}}),
          answered({}), locks::SessionTransactions()}) {
        const std::string clause = locks::transactionClause(answer.find(66));
        EXPECT_EQ(clause, "");
        EXPECT_EQ(locks::blockingStatusLine(s, 200, 0, clause).text, plain);
        EXPECT_EQ(locks::blockingTree(s, &answer)[0].text, locks::blockingTree(s)[0].text);
    }
}

// Each width is exactly the length of the text expected at it, counted in characters and not
// bytes. The invisible isolates around the names take no room: the full line has 143 code points,
// four of them isolates, and fits in 139. Dropping the names leaves 111, and dropping " (1
// directly)" takes off 13 more, to 98. At 60 the clause has gone too, and at 40 the counts
// themselves are cut, with the ellipsis as the fortieth character.
TEST(Transactions, ANarrowLineGivesUpTheNamesAndTheDirectCountBeforeTheClause)
{
    const locks::BlockingSummary s = summarize(kForgotten);
    const std::string clause = "idle 12 min with 1 open transaction";
    struct Case
    {
        size_t chars;
        std::string text;
    };
    const std::string counts = "4 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head blocker: 66";
    const std::string names = " (\u2068MUHASEBE-3\u2069, \u2068Tolvi Billing\u2069)";
    for (const Case& c : std::vector<Case>{
             {139, counts + names + " blocks 2 (1 directly) \u00b7 " + clause},
             {111, counts + " blocks 2 (1 directly) \u00b7 " + clause},
             {98, counts + " blocks 2 \u00b7 " + clause},
             {60, counts + " blocks 2"},
             {40, "4 locks \u00b7 3 sessions \u00b7 2 waiting \u00b7 head\u2026"},
         }) {
        const std::string text = locks::blockingStatusLine(s, c.chars, 0, clause).text;
        EXPECT_EQ(text, c.text) << c.chars;
    }
}

} // namespace
