// The watch's schedule, the changes between two lock lists and the watch's status line.

#include "locks/LockChanges.h"
#include "locks/WatchSchedule.h"
#include "locks/WatchStatusLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using locks::WatchSchedule;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Ended = WatchSchedule::Ended;

// A made-up moment that the tests add offsets to. The schedule is handed the time in each call
// that needs it, so nothing here sleeps or reads a real clock.
const WatchSchedule::Clock::time_point t0{seconds{1000}};

TEST(WatchSchedule, countsFromTheEndOfTheLastRefreshAndStartsAtOnceWithoutOne)
{
    WatchSchedule schedule;
    EXPECT_EQ(schedule.interval(), seconds{10});
    // Not started yet, so nothing is due even though no Refresh has run.
    EXPECT_FALSE(schedule.due(t0));
    schedule.start(t0);
    EXPECT_TRUE(schedule.due(t0)); // nothing to count from: the first Refresh goes now
    schedule.refreshEnded(Ended::Succeeded, t0 + milliseconds{700});
    // The wait runs from the end of the Refresh at 0.7 s, so it is over at 10.7 s and not at 10 s.
    // That exact moment already counts as due.
    EXPECT_FALSE(schedule.due(t0 + seconds{10}));
    EXPECT_EQ(schedule.remaining(t0 + seconds{6}), seconds{5}); // 4.7 s rounds up
    EXPECT_TRUE(schedule.due(t0 + milliseconds{10'700}));

    // Paused, nothing is due; a Refresh the user ran meanwhile is where the count starts again.
    schedule.pause();
    EXPECT_FALSE(schedule.due(t0 + seconds{60}));
    // The end is recorded although the schedule is paused: 61 + 10 = 71 s is the next due time,
    // while counting from the start at 65 s would give 75 s.
    schedule.refreshEnded(Ended::Succeeded, t0 + seconds{61});
    schedule.start(t0 + seconds{65});
    EXPECT_FALSE(schedule.due(t0 + seconds{70}));
    EXPECT_TRUE(schedule.due(t0 + seconds{71}));
    schedule.start(t0 + seconds{200}); // long past: at once
    EXPECT_TRUE(schedule.due(t0 + seconds{200}));

    // A new interval applies to the wait already begun.
    schedule.refreshEnded(Ended::Succeeded, t0 + seconds{300});
    // The due time follows from the last end and the interval now in force: 300 + 2 = 302 s, then
    // 300 + 60 = 360 s, which leaves 58 s at 302 s.
    schedule.setInterval(seconds{2});
    EXPECT_TRUE(schedule.due(t0 + seconds{302}));
    schedule.setInterval(seconds{60});
    EXPECT_EQ(schedule.remaining(t0 + seconds{302}), seconds{58});
}

TEST(WatchSchedule, failuresDoubleTheWaitUpToFiveMinutesAndASuccessEndsThat)
{
    struct Case
    {
        int interval;
        std::vector<int> waits; // after the 1st, 2nd, ... failure in a row
    };
    // The wait is the interval doubled once per failure in a row and held at 300 s: from 2 s the
    // eighth failure would give 512 s, from 10 s the fifth would give 320 s.
    for (const Case& c : std::vector<Case>{{2, {4, 8, 16, 32, 64, 128, 256, 300, 300}},
                                           {10, {20, 40, 80, 160, 300, 300}},
                                           {60, {120, 240, 300}}}) {
        WatchSchedule schedule(seconds{c.interval});
        schedule.start(t0);
        auto at = t0;
        for (size_t i = 0; i < c.waits.size(); ++i) {
            schedule.refreshEnded(Ended::Failed, at);
            EXPECT_EQ(schedule.failures(), static_cast<int>(i + 1));
            EXPECT_EQ(schedule.wait(), seconds{c.waits[i]}) << c.interval << " s, failure " << i + 1;
            EXPECT_FALSE(schedule.due(at + seconds{c.waits[i]} - milliseconds{1}));
            // Moves to the moment the wait ends, where the next failure is recorded. With a 2 s
            // interval the failures fall at 0, 4, 12 and 28 s after t0.
            at += seconds{c.waits[i]};
            EXPECT_TRUE(schedule.due(at));
        }
        // The user's cancel says nothing of the server: the wait stays as it was.
        schedule.refreshEnded(Ended::Cancelled, at);
        EXPECT_EQ(schedule.wait(), seconds{c.waits.back()});
        schedule.refreshEnded(Ended::Succeeded, at);
        EXPECT_EQ(schedule.failures(), 0);
        EXPECT_EQ(schedule.wait(), seconds{c.interval});
        EXPECT_TRUE(schedule.due(at + seconds{c.interval}));
    }
}

TEST(LockChanges, marksTheRowsWhoseLockIsNewAndCountsThoseGone)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        std::vector<bool> isNew;
        size_t gone;
    };
    // isNew runs parallel to the after list. Equal keys pair off one to one, whatever their order:
    // with "a" once before and twice after, the first "a" is matched and the second is new. In
    // reverse, the "a" left without a partner counts as gone.
    for (const Case& c : std::vector<Case>{
             {"same list in another order", {"a", "b", "c"}, {"c", "a", "b"}, {false, false, false}, 0},
             {"one came, one went", {"a", "b", "c"}, {"a", "d", "c"}, {false, true, false}, 1},
             {"all new", {}, {"a", "b"}, {true, true}, 0},
             {"all gone", {"a", "b"}, {}, {}, 2},
             {"a twin came", {"a", "b"}, {"a", "a", "b"}, {false, true, false}, 0},
             {"a twin went", {"a", "a", "b"}, {"b", "a"}, {false, false}, 1},
         }) {
        const locks::LockChanges changes =
            locks::compareLocks<std::string>(std::span(c.before), std::span(c.after));
        EXPECT_EQ(changes.isNew, c.isNew) << c.name;
        EXPECT_EQ(changes.added, static_cast<size_t>(std::count(c.isNew.begin(), c.isNew.end(), true)))
            << c.name;
        EXPECT_EQ(changes.gone, c.gone) << c.name;
    }
}

TEST(WatchStatusLine, saysWhenNextWhatChangedAndWhatTheLastRefreshCost)
{
    using locks::WatchStatus;
    const WatchStatus::Changes changes{2, 1, "14:02:10"};
    struct Case
    {
        WatchStatus status;
        std::string text;
    };
    // The parts keep one order: state, next Refresh, changes, cost. A failure puts its message
    // before the wait and turns "next in" into "retrying in"; CR and LF in it become a space each,
    // so the line stays single. Paused drops the next Refresh and the cost, even with 312 ms
    // given, but keeps the changes, and a zero count is still written.
    for (const Case& c : std::vector<Case>{
             {{true, 10, WatchStatus::Next::In, 4, {}, {}, {}}, "watching every 10 s \u00b7 next in 4 s"},
             {{true, 10, WatchStatus::Next::In, 4, {}, milliseconds{312}, changes},
              "watching every 10 s \u00b7 next in 4 s \u00b7 +2 new, \u22121 gone since 14:02:10 \u00b7 "
              "last Refresh 312 ms"},
             {{true, 2, WatchStatus::Next::Refreshing, 0, {}, milliseconds{12'400}, {}},
              "watching every 2 s \u00b7 refreshing \u00b7 last Refresh 12 s"},
             {{true,
               2,
               WatchStatus::Next::In,
               8,
               "Login failed\r\nfor user 'sa'\u202e",
               milliseconds{40},
               {}},
              "watching every 2 s \u00b7 \u2068Login failed  for user 'sa'\u27e8U+202E\u27e9\u2069 \u00b7 "
              "retrying in 8 s "
              "\u00b7 last Refresh 40 ms"},
             {{true, 30, WatchStatus::Next::Held, 0, {}, {}, {}},
              "watching every 30 s \u00b7 next once the open window closes"},
             {{false, 10, WatchStatus::Next::In, 4, {}, milliseconds{312}, {}}, "paused"},
             {{false, 10, WatchStatus::Next::In, 4, {}, {}, WatchStatus::Changes{1'234, 0, "09:00:00"}},
              "paused \u00b7 +1,234 new, \u22120 gone since 09:00:00"},
         })
        EXPECT_EQ(locks::watchStatusText(c.status), c.text);
}

TEST(WatchStatusLine, durationsInMillisecondsUnderASecondTenthsUnderTenThenWhole)
{
    // The unit is chosen so that rounding cannot yield "10.0 s": 9,949 ms is still "9.9 s", while
    // 9,950 ms goes straight to "10 s". Halves round up, so 61,500 ms gives "62 s".
    const std::vector<std::pair<int, std::string>> cases{
        {0, "0 ms"},     {999, "999 ms"},  {1'000, "1.0 s"}, {1'960, "2.0 s"},      {9'949, "9.9 s"},
        {9'950, "10 s"}, {10'499, "10 s"}, {61'500, "62 s"}, {1'234'000, "1,234 s"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(locks::durationText(milliseconds{ms}), text) << ms;
}

} // namespace
