// The ladder's times, as a table: what each start puts on it and when each rung comes due.

#include "db/CancelLadder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Ladder = db::CancelLadder;
using Action = Ladder::Action;
using std::chrono::milliseconds;

// Each action's word ends in a blank, so an empty text means nothing was due, and two rungs due in
// one call would show as "cancel shut ".
std::string spelled(const std::vector<Action>& actions)
{
    std::string s;
    for (Action a : actions)
        s += a == Action::CancelStatement ? "cancel " : a == Action::ShutSocket ? "shut " : "give-up ";
    return s;
}

} // namespace

TEST(CancelLadder, eachStartPutsItsRungsAtTheirTimes)
{
    const Ladder::Clock::time_point t0{};
    struct Case
    {
        const char* what;
        std::function<void(Ladder&)> start;
        // The times must rise, since the calls run in this order on one ladder and a rung handed
        // out once is expected to be gone: after "shut " at 3500 ms, 4000 ms gives "give-up "
        // alone.
        std::vector<std::pair<int, std::string>> dueAt; // ms after t0, what is due then
    };
    // A statement of 2 s is cancelled at 2000 + 1000 = 3000 ms. Pairs such as 2999 and 3000 pin a
    // rung to its exact millisecond.
    const std::vector<Case> cases = {
        {"statement of 2 s",
         [&](Ladder& l) { l.beginStatement(t0, 2); },
         {{2999, ""}, {3000, "cancel "}, {3499, ""}, {3500, "shut "}, {4000, "give-up "}, {9000, ""}}},
        {"statement without MAX QUERY TIME", [&](Ladder& l) { l.beginStatement(t0, 0); }, {{600000, ""}}},
        {"login of 15 s",
         [&](Ladder& l) { l.beginLogin(t0, 15); },
         {{15999, ""}, {16000, "shut "}, {17000, "give-up "}}},
        {"cancel of a statement",
         [&](Ladder& l) { l.cancel(t0, false); },
         {{0, "cancel "}, {399, ""}, {400, "shut "}, {800, "give-up "}}},
        {"cancel of a login",
         [&](Ladder& l) { l.cancel(t0, true); },
         {{0, "shut "}, {400, "shut "}, {800, "give-up "}}},
        {"stop", [&](Ladder& l) { l.stop(t0); }, {{0, "shut "}, {249, ""}, {250, "give-up "}}},
        {"stop after a cancel replaces its rungs",
         [&](Ladder& l) {
             // The cancel's rungs would come at 0, 400 and 800 ms. Only "shut " at 100 ms and
             // nothing at 800 ms show that the stop removed them all.
             l.cancel(t0, false);
             l.stop(t0 + milliseconds(100));
         },
         {{100, "shut "}, {349, ""}, {350, "give-up "}, {800, ""}}},
        {"a second cancel adds nothing",
         [&](Ladder& l) {
             // Had the second cancel started its own rungs, they would fall at 300, 700 and 1100
             // ms.
             l.cancel(t0, false);
             l.cancel(t0 + milliseconds(300), false);
         },
         {{0, "cancel "}, {400, "shut "}, {800, "give-up "}, {1100, ""}}},
        {"an ended statement takes its deadline along",
         [&](Ladder& l) {
             l.beginStatement(t0, 1);
             l.endStep();
         },
         {{60000, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ladder ladder;
        c.start(ladder);
        for (const auto& [ms, expected] : c.dueAt)
            EXPECT_EQ(spelled(ladder.due(t0 + milliseconds(ms))), expected) << "at " << ms << " ms";
    }
}

TEST(CancelLadder, aDeadlineThatActedMakesTheStepATimeoutUnlessTheUserCancelled)
{
    const Ladder::Clock::time_point t0{};
    Ladder ladder;
    ladder.beginStatement(t0, 1);
    // A limit of 1 s makes the cancel due at exactly 2000 ms.
    ladder.due(t0 + milliseconds(2000));
    EXPECT_TRUE(ladder.deadlineActed());
    EXPECT_TRUE(ladder.endStep());
    ladder.beginStatement(t0 + milliseconds(2000), 1);
    EXPECT_FALSE(ladder.endStep()); // the next step starts afresh

    Ladder cancelled;
    cancelled.cancel(t0, false);
    // The rungs taken here come from the user's cancel, so they must not count as a deadline.
    cancelled.due(t0 + milliseconds(500));
    EXPECT_FALSE(cancelled.deadlineActed());
    EXPECT_TRUE(cancelled.cancelled());
}
