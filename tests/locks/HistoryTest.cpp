// The run's blocking over time, and when a long wait is told to the desktop.

#include "locks/BlockingHistory.h"

#include "db/SmallResult.h"
#include "CensusRows.h"
#include "locks/WaitNotice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using censusrows::Row;
using censusrows::summarize;

// 66 holds up 67 (waiting `waited` ms) and 68 behind it.
locks::BlockingSummary chain(int32_t waited, int32_t head = 66, const std::string& host = "MUHASEBE-3")
{
    // Session 67 has two rows, one waiting and one granted, both naming its blocker: it must count
    // as one blocked session and one waiting lock. 68 waits only 300 ms, and 80 has no part in the
    // blocking.
    return summarize({{head, 0, "GRANT", host, "Tolvi Billing"},
                      {67, head, "WAIT", "FATURA-PC", "Tolvi Billing", waited},
                      {67, head, "GRANT", "FATURA-PC", "Tolvi Billing", waited},
                      {68, 67, "WAIT", "CRM-01", "Tolvi CRM", 300},
                      {80, 0, "GRANT", "KASSA-01", "Tolvi POS"}});
}

// Two sessions with granted locks and nobody waiting: a list with rows in it, but no blocking.
const locks::BlockingSummary kQuiet = summarize({{80}, {81}});

TEST(History, EachListIsAMomentOfItsFiguresAndAFailedRefreshAGap)
{
    locks::BlockingHistory h;
    h.addList(1000, kQuiet);
    h.addList(3000, chain(45000));
    h.addGap(5000);
    h.addList(7000, chain(47000));
    h.addList(6000, kQuiet); // the desktop's clock went back: kept in order
    ASSERT_EQ(h.size(), 5u);
    // Pins the size of a moment, on which the memory of a whole day's history rests; a new field
    // that makes it larger fails here first.
    EXPECT_EQ(sizeof(locks::BlockingMoment), 24u);

    const locks::MomentFigures quiet = h.figures(0);
    EXPECT_FALSE(quiet.gap);
    EXPECT_EQ(quiet.blockedSessions, 0u);
    EXPECT_EQ(quiet.head, nullptr);
    const locks::MomentFigures blocked = h.figures(1);
    EXPECT_EQ(blocked.blockedSessions, 2u);
    EXPECT_EQ(blocked.waitingLocks, 2u);
    EXPECT_EQ(blocked.longestWaitMs, 45000u);
    ASSERT_NE(blocked.head, nullptr);
    EXPECT_EQ(blocked.head->spid, 66);
    EXPECT_EQ(blocked.head->host, "MUHASEBE-3");
    // Compares addresses, not texts: both moments point to the one stored name of the same head
    // blocker.
    EXPECT_EQ(h.figures(3).head, blocked.head); // named once however often it comes back
    EXPECT_TRUE(h.figures(2).gap);
    EXPECT_EQ(h.figures(2).blockedSessions, 0u);
    // The list that came in at 6000 is recorded at 7000, the time of the moment before it, so
    // times never go down and can be searched.
    EXPECT_EQ(h.moment(4).atMs, 7000);

    EXPECT_EQ(locks::momentText(blocked, "14:02:10"),
              "14:02:10 \u00b7 2 sessions blocked \u00b7 2 waiting locks \u00b7 longest wait 45 s \u00b7 head "
              "blocker 66 (MUHASEBE-3, Tolvi Billing)");
    EXPECT_EQ(locks::momentText(quiet, "14:02:08"), "14:02:08 \u00b7 0 sessions blocked \u00b7 0 waiting locks");
    EXPECT_EQ(locks::momentText(h.figures(2), "14:02:12"), "14:02:12 \u00b7 the Refresh failed");

    // 2600 lies 400 from the list at 3000. A gap can be the nearest as well, as at 4900. The
    // distance allowed includes its limit: 0 is exactly 1000 from the first moment and still finds
    // it.
    EXPECT_EQ(h.nearest(2600, 1000), std::optional<size_t>(1));
    EXPECT_EQ(h.nearest(4900, 1000), std::optional<size_t>(2));
    EXPECT_EQ(h.nearest(20000, 1000), std::nullopt);
    EXPECT_EQ(h.nearest(0, 1000), std::optional<size_t>(0));
    EXPECT_EQ(h.firstAtOrAfter(3001), 2u);
}

TEST(History, ColumnsShowTheMostOfTheirMomentsHoldTheLastAWhileAndLeaveAGapEmpty)
{
    locks::BlockingHistory h;
    h.addList(0, chain(1000));      // column 0
    h.addList(1500, chain(9000));   // column 1, with the next
    h.addList(1900, kQuiet);        // column 1
    h.addList(4000, chain(2000));   // column 4, then held through 5 and 6
    h.addGap(7000);                 // column 7: a gap, holding nothing
    h.addList(9000, chain(500));    // column 9
    // Ten columns of 1000 ms each. A list holds for 2500 ms at most, so the one at 4000 reaches to
    // 6500 and still fills column 6, which starts at 6000.
    const std::vector<locks::HistoryColumn> c = h.columns(0, 10000, 10, 2500);
    ASSERT_EQ(c.size(), 10u);
    using K = locks::HistoryColumn::Kind;
    // Column 8 is empty though the list at 4000 came before it: the gap at 7000 ended its hold.
    const std::vector<K> kinds = {K::Figures, K::Figures, K::Figures, K::Figures, K::Figures,
                                  K::Figures, K::Figures, K::Gap,     K::Nothing, K::Figures};
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ(c[i].kind, kinds[i]) << i;
    EXPECT_EQ(c[0].longestWaitMs, 1000u);
    EXPECT_EQ(c[1].longestWaitMs, 9000u); // the most of the column, not its last
    EXPECT_EQ(c[1].blockedSessions, 2u);
    EXPECT_EQ(c[2].longestWaitMs, 0u);    // the quiet list holds on
    EXPECT_EQ(c[2].blockedSessions, 0u);
    EXPECT_EQ(c[6].longestWaitMs, 2000u); // held for 2.5 s
    EXPECT_EQ(c[8].blockedSessions, 0u);  // after a gap nothing is held
    EXPECT_EQ(c[9].longestWaitMs, 500u);

    // Held no longer than holdMs: a list long ago holds nothing now.
    const std::vector<locks::HistoryColumn> late = h.columns(20000, 30000, 10, 2500);
    for (const locks::HistoryColumn& col : late)
        EXPECT_EQ(col.kind, K::Nothing);
    // The moment before the span holds its first columns.
    const std::vector<locks::HistoryColumn> after = h.columns(4500, 5500, 2, 2500);
    // No moment falls between 4500 and 5000; the figures are those of the list at 4000, which lies
    // before the span.
    EXPECT_EQ(after[0].kind, K::Figures);
    EXPECT_EQ(after[0].longestWaitMs, 2000u);
    // A span of no length still gives the columns asked for, all empty, and no columns asked for
    // gives none, so neither divides by zero.
    EXPECT_TRUE(h.columns(0, 0, 10, 1000).size() == 10 && h.columns(0, 0, 10, 1000)[0].kind == K::Nothing);
    EXPECT_TRUE(h.columns(0, 1000, 0, 1000).empty());
}

// Grows one history step by step and checks the whole sentence each time, singular and plural
// included.
TEST(History, TheSummaryTellsTheSpanInWords)
{
    locks::BlockingHistory h;
    EXPECT_EQ(locks::historySummary(h, h.span(0, 10000), "the last hour", ""),
              "Blocking over the last hour: no list.");
    h.addList(1000, kQuiet);
    EXPECT_EQ(locks::historySummary(h, h.span(0, 10000), "the last hour", ""),
              "Blocking over the last hour: 1 list; nothing blocked. Last: 0 sessions blocked, 0 locks waiting.");
    h.addList(2000, chain(45000));
    h.addList(3000, chain(125000, 70, "OFIS-PC"));
    h.addGap(4000);
    const locks::HistorySpan span = h.span(0, 10000);
    EXPECT_EQ(span.lists, 3u);
    EXPECT_EQ(span.gaps, 1u);
    // The moment of the longest wait, 125000 ms, told below as 2 min 5 s. Its clock time is passed
    // in as text by the caller.
    EXPECT_EQ(span.longestWaitAtMs, 3000);
    EXPECT_EQ(locks::historySummary(h, span, "the last hour", "14:02:10"),
              "Blocking over the last hour: 3 lists, 1 Refresh failed; 2 lists with blocking, at most 2 "
              "sessions blocked and 2 locks waiting; longest wait 2 min 5 s at 14:02:10, head blocker 70 "
              "(OFIS-PC, Tolvi Billing). Last: the Refresh failed.");
    // A span names only its own moments.
    EXPECT_EQ(h.span(1500, 2500).lists, 1u);
    EXPECT_EQ(h.span(1500, 2500).longestWaitMs, 45000u);
}

TEST(History, ADayAtTwoSecondsStaysSmall)
{
    locks::BlockingHistory h;
    const locks::BlockingSummary blocked = chain(45000);
    // 43,200 moments two seconds apart make 24 hours. At 24 bytes each they take 1,036,800 bytes,
    // about half the limit, which leaves room for spare capacity and the stored names.
    for (int64_t i = 0; i < 43'200; ++i) {
        if (i % 500 == 0)
            h.addGap(i * 2000);
        else
            h.addList(i * 2000, i % 3 == 0 ? kQuiet : blocked);
    }
    EXPECT_EQ(h.size(), 43'200u);
    EXPECT_LT(h.memoryBytes(), 2u * 1024 * 1024);
}

// The notice's episodes: one for a wait that lasts, none while quiet, another once it has ended for
// one list or another head blocker has taken over; a failed Refresh is no list at all.
TEST(WaitNotices, OneNoticeForEachEpisode)
{
    struct Step
    {
        const char* what;
        locks::BlockingSummary list;
        // Whether this list, after all those before it, must bring a notice.
        bool due;
    };
    const int64_t limit = 30'000;
    // The order counts, since one WaitEpisodes goes through all the steps. A wait of exactly 30000
    // is not over the limit and so ends the episode, which is why 31000 with the same head is due
    // again.
    const std::vector<Step> steps = {
        {"quiet", kQuiet, false},
        {"a short wait", chain(12000), false},
        {"passes the limit", chain(31000), true},
        {"still over it", chain(33000), false},
        {"still over it, more waiting", chain(60000), false},
        {"another head takes over", chain(62000, 70, "OFIS-PC"), true},
        {"and stays", chain(64000, 70, "OFIS-PC"), false},
        {"the wait ends", chain(1000, 70, "OFIS-PC"), false},
        {"over again", chain(40000, 70, "OFIS-PC"), true},
        {"over, exactly the limit is not over", chain(30000, 70, "OFIS-PC"), false},
        {"over once more", chain(31000, 70, "OFIS-PC"), true},
    };
    locks::WaitEpisodes episodes;
    for (const Step& s : steps)
        EXPECT_EQ(episodes.listComplete(locks::longWaits(s.list, limit)), s.due) << s.what;
    EXPECT_TRUE(episodes.inEpisode());
    episodes.reset();
    // The last step left an episode open for this same head, so without the reset this list would
    // bring no notice.
    EXPECT_TRUE(episodes.listComplete(locks::longWaits(chain(31000, 70), limit))) << "after a reset";
}

TEST(WaitNotices, TheNoticeNamesTheHeadBlockerOfTheLongestWait)
{
    const locks::BlockingSummary s = chain(45000);
    // A limit of 200 ms is low enough to take in 68 with its 300 ms; at 10000 only 67 is left.
    const locks::LongWaits waits = locks::longWaits(s, 200);
    EXPECT_EQ(waits.sessions, 2u); // 67 and 68
    EXPECT_EQ(waits.longestMs, 45000);
    EXPECT_EQ(waits.longestWaiter, 67);
    EXPECT_EQ(waits.head, 66);
    EXPECT_EQ(locks::longWaits(s, 10000).sessions, 1u);
    // The wait must be longer than the limit, not equal to it.
    EXPECT_EQ(locks::longWaits(s, 45000).sessions, 0u);

    db::SmallResult answer;
    // From 08:58:00 to 09:10:02.5 is a little over 12 minutes, told in the body as 12 whole
    // minutes.
    answer.rows = {{"66", "1", "sleeping", "2026-12-30 08:58:00.000", "2026-12-30 09:10:02.500"}};
    const locks::SessionTransactions sleeping(answer);
    locks::WaitNotice n = locks::waitNotice(s, locks::longWaits(s, 30000), &sleeping);
    EXPECT_EQ(n.summary, "1 session blocked for 45 s");
    EXPECT_EQ(n.body, "66 \u00b7 MUHASEBE-3 \u00b7 Tolvi Billing \u00b7 idle 12 min with 1 open transaction");
    EXPECT_EQ(n.head, 66);
    // Without the transactions the body just leaves out the idle part.
    n = locks::waitNotice(s, waits, nullptr);
    EXPECT_EQ(n.summary, "2 sessions blocked for 45 s");
    EXPECT_EQ(n.body, "66 \u00b7 MUHASEBE-3 \u00b7 Tolvi Billing");

    // A loop is named by its ring; a head without listed locks by its spid.
    const locks::BlockingSummary loop = summarize({{61, 62, "WAIT", "A", "", 50000}, {62, 61, "WAIT", "B", "", 40000}});
    n = locks::waitNotice(loop, locks::longWaits(loop, 30000), nullptr);
    EXPECT_EQ(n.summary, "2 sessions blocked for 50 s");
    EXPECT_EQ(n.body, "blocking loop: 61 \u2192 62 \u2192 61");
    EXPECT_EQ(n.head, 0);
    // 90 blocks 91 but has no row of its own, so neither host nor program is known. 7200000 ms is
    // two hours exactly, and the minutes are still told.
    const locks::BlockingSummary unlisted = summarize({{91, 90, "WAIT", "RAPOR-SRV", "Tolvi Reports", 7200000}});
    n = locks::waitNotice(unlisted, locks::longWaits(unlisted, 30000), nullptr);
    EXPECT_EQ(n.summary, "1 session blocked for 2 h 0 min");
    EXPECT_EQ(n.body, "90");
    EXPECT_EQ(n.head, 90);
}

} // namespace
