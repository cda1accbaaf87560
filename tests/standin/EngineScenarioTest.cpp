// Scenarios: the example file, a faulty file, the demo's moving workload and the --locks generator.

#include "ClientProcess.h"
#include "EngineSink.h"
#include "locks/BlockingCensus.h"
#include "locks/LockQuery.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

using namespace enginetest;

namespace {

// Gives the index of the first column whose name matches exactly, case included, or -1. Callers
// cast the result straight to size_t, so the name must be one that the statement returns.
int column(const Result& r, const std::string& name)
{
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Strips trailing spaces only. nchar columns such as HostName and program_name arrive padded to
// full width, so a short name would not compare equal without this.
std::string rtrimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Runs the lock statement on session 0 and hands back its first result set. An error fails the
// test through EXPECT, since gtest's ASSERT macros need a void function; with no result set the
// caller gets an empty Result.
Result lockList(standin::Engine& engine)
{
    EngineSink sink = run(engine, 0, locks::lockStatementText());
    EXPECT_FALSE(sink.anyError());
    return sink.results.empty() ? Result{} : sink.results[0];
}

/// Who blocks whom in the lock statement's rows, as the window reads them.
locks::BlockingSummary blocking(const Result& r)
{
    const size_t spid = static_cast<size_t>(column(r, "spid"));
    const size_t blocked = static_cast<size_t>(column(r, "Blocked"));
    const size_t status = static_cast<size_t>(column(r, "Status"));
    const size_t host = static_cast<size_t>(column(r, "HostName"));
    const size_t program = static_cast<size_t>(column(r, "program_name"));
    locks::BlockingCensus census;
    for (const auto& row : r.rows) {
        // The census entry takes string views, so these strings need a home that lasts through the
        // add call. The cells go in with their padding: "MUHASEBE-1" is followed by 118 spaces,
        // yet the head's host is expected without them, so trimming is left to the census.
        const std::string texts[] = {text(row[blocked]), text(row[status]), text(row[host]),
                                     text(row[program])};
        census.add({static_cast<int32_t>(std::get<int64_t>(row[spid])), std::string_view(texts[0]), texts[1],
                    texts[2], texts[3], 0, std::string_view()});
    }
    return census.finish();
}

TEST(Scenario, ExampleFileStagesItsSessionsAndLocks)
{
    standin::Engine engine(std::string(ZORVIL_SOURCE_DIR) + "/standin/scenarios/blocking-chain.scenario", 0);
    // 13 locks on Tolvi's tables; the database locks and the Accounting lock are not listed.
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo")), "18");
    // 18 locks are staged and 13 come back, so the statement holds back five.
    Result r = lockList(engine);
    ASSERT_EQ(r.rows.size(), 13u);
    int status = column(r, "Status");
    int blocked = column(r, "Blocked");
    int spid = column(r, "spid");
    int waiting = 0;
    for (const auto& row : r.rows)
        if (text(row[static_cast<size_t>(status)]) == "WAIT") {
            ++waiting;
            // Blocked is char(5), so an unblocked session reads as a zero and four spaces.
            // Compared with a bare "0", this check would pass for any row.
            EXPECT_NE(text(row[static_cast<size_t>(blocked)]), "0    ")
                << text(row[static_cast<size_t>(spid)]);
        }
    EXPECT_EQ(waiting, 2);
}

TEST(Scenario, HeadBlockersFileStagesAChainTwoMoreHeadsAndABlockerOutsideTheList)
{
    // The list goes through the census, so these numbers depend both on the rows the statement
    // returns and on how waits are followed back to their heads.
    standin::Engine engine(std::string(ZORVIL_SOURCE_DIR) + "/standin/scenarios/head-blockers.scenario", 0);
    const locks::BlockingSummary s = blocking(lockList(engine));
    EXPECT_EQ(s.locks, 23u);
    EXPECT_EQ(s.sessions, 8u);
    EXPECT_EQ(s.waiting, 4u); // the converting update lock is not a WAIT
    ASSERT_EQ(s.heads.size(), 3u);
    EXPECT_EQ(s.heads[0].spid, 70);
    // Four sessions wait behind 70 but only two of them wait for it directly; the other two wait
    // for a session that is itself blocked. That difference is what makes this a chain.
    EXPECT_EQ(s.heads[0].blocksInAll, 4);
    EXPECT_EQ(s.heads[0].blocksDirectly, 2);
    EXPECT_EQ(s.heads[0].host, "MUHASEBE-1");
    EXPECT_EQ(s.heads[0].program, "Tolvi Billing");
    EXPECT_EQ(s.heads[1].spid, 80);
    EXPECT_EQ(s.heads[2].spid, 90);
    // 90 has no row of its own in the list and is known only from the Blocked column of a session
    // that waits for it.
    EXPECT_FALSE(s.heads[2].listed());
    EXPECT_TRUE(s.loops.empty());
}

TEST(Scenario, FaultyFileNamesItsLine)
{
    std::string path = standintest::scratchPath("zorvil-bad.scenario");
    {
        // The inner scope closes the stream, so the text is on disk before the engine opens the
        // file.
        std::ofstream out(path);
        out << "# fine\nsession 60 host=A\nlock 60 Tolvi Nowhere X TAB\n";
    }
    try {
        standin::Engine engine(path, 0);
        // Records the failure without throwing or returning, so the scratch file is still removed
        // below.
        ADD_FAILURE() << "a lock on an unknown object was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ":3"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Nowhere"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
}

TEST(Scenario, DemoWorkloadFormsAndClearsBlockingAndHidesWhatTheStatementMustNotList)
{
    standin::Engine engine("demo", 0);
    std::set<std::string> owners;
    std::set<std::string> modes;
    std::set<std::string> waitingAtSomeStep;
    bool sawWait = false;
    bool sawClear = false;
    int chainsFormed = 0;
    int chainsCleared = 0;
    bool previousHadChain = false;
    bool previousHadWait = false;
    std::set<std::string> previousRows;
    int changedSteps = 0;
    // The list is read before the tick, so step 0 checks the starting state and the sixtieth tick
    // is not looked at in this loop.
    for (int step = 0; step < 60; ++step) {
        Result r = lockList(engine);
        int status = column(r, "Status");
        std::set<std::string> rows;
        bool hasWait = false;
        for (const auto& row : r.rows) {
            // Columns 1 and 2 are taken by position, so this relies on the statement's column
            // order of spid, dbid, ObjId.
            EXPECT_EQ(text(row[1]), "7"); // dbid
            EXPECT_NE(text(row[2]), "0"); // ObjId: the database's own lock is never listed
            owners.insert(text(row[static_cast<size_t>(column(r, "req_ownertype"))]));
            modes.insert(text(row[static_cast<size_t>(column(r, "Mode"))]));
            // Anything but GRANT counts as waiting, so a lock being converted (CNVT) does too.
            if (text(row[static_cast<size_t>(status)]) != "GRANT")
                hasWait = true;
            // Joins all cells into one string so that whole rows can be compared as a set. A new
            // row order is then no change, while a different waittime alone is one. Identical rows
            // collapse into one.
            std::string key;
            for (const auto& v : row)
                key += text(v) + "|";
            rows.insert(key);
        }
        // The first step is compared with an empty set, so a non-empty first list already counts
        // as a change.
        if (rows != previousRows)
            ++changedSteps;
        sawWait = sawWait || hasWait;
        // Blocking counts as cleared when the waits are gone, or when there are waits in both
        // steps but the rows differ. The second case is needed because one wait may end in the
        // same step as another begins.
        sawClear =
            sawClear || (previousHadWait && !hasWait) || (previousHadWait && hasWait && rows != previousRows);
        previousHadWait = hasWait;
        previousRows = rows;
        // A chain: some session waits for one that waits itself.
        const locks::BlockingSummary summary = blocking(r);
        // A head that blocks more sessions in all than directly has a waiter that blocks someone
        // else, as with 4 against 2 for spid 70 in the head-blockers file.
        const bool hasChain =
            std::any_of(summary.heads.begin(), summary.heads.end(),
                        [](const locks::HeadBlocker& h) { return h.blocksInAll > h.blocksDirectly; });
        // Counts the edges, not the steps with a chain: for no, yes, yes, no, yes it gives two
        // formed and one cleared. The bool adds 0 or 1.
        chainsFormed += hasChain && !previousHadChain;
        chainsCleared += !hasChain && previousHadChain;
        previousHadChain = hasChain;
        // Must come after all reads of this step, so that the rows and the summary describe the
        // same state.
        engine.tick();
    }
    EXPECT_TRUE(sawWait);
    EXPECT_TRUE(sawClear);
    EXPECT_GE(changedSteps, 50); // something new on almost every refresh
    EXPECT_GE(chainsFormed, 2);
    EXPECT_GE(chainsCleared, 2);
    // The owners must match this set exactly, while the modes below need only include the ones
    // named; further modes are allowed.
    EXPECT_EQ(owners, (std::set<std::string>{"1", "2", "3", "4"}));
    for (const char* m : {"S", "U", "X", "IS", "IU", "IX", "Sch-S", "Sch-M"})
        EXPECT_TRUE(modes.count(m)) << m;
    // The demo also locks elsewhere and holds database locks; none of them is in the list above.
    EXPECT_NE(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo where rsc_dbid <> 7")),
              "0");
    EXPECT_NE(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo where rsc_objid = 0")),
              "0");
    // This and the two counts above look at the state after the last tick, so the workload must
    // still have a blocked or lock-waiting session at that point.
    EXPECT_NE(text(scalar(engine, 0,
                          "select count(*) from master.dbo.sysprocesses where blocked <> 0 or "
                          "lastwaittype like 'LCK_M_%'")),
              "0");
}

TEST(Scenario, KilledDemoSessionComesBackUnderAnotherSpid)
{
    standin::Engine engine("demo", 0);
    // The kill is sent from a session of its own instead of session 0, which the staging and
    // checking queries use.
    int self = engine.openSession(standin::SessionInfo{0, "WS", "Zorvil", "sa", "Tolvi", 1});
    // The host name is kept because it is what identifies the seat once spid 53 is gone. It has to
    // be read before the kill.
    std::string host =
        text(scalar(engine, 0, "select rtrim(hostname) from master.dbo.sysprocesses where spid = 53"));
    ASSERT_FALSE(run(engine, self, "KILL 53").anyError());
    // Checked before any tick: the locks must go with the kill itself, not with the next step of
    // the workload.
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo where req_spid = 53")),
              "0");
    for (int i = 0; i < 5; ++i)
        engine.tick();
    // Exactly one: zero would mean that the seat stayed empty, two that it came back twice.
    EXPECT_EQ(text(scalar(engine, 0,
                          "select count(*) from master.dbo.sysprocesses where hostname = '" + host + "'")),
              "1");
}

TEST(Scenario, GeneratorStagesExactlyTheLocksAsked)
{
    standin::Engine engine("empty", 5000);
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo where rsc_dbid = 7")),
              "5000");
    // The locks must be spread over more than ten sessions, not piled on one. SQL Server gives
    // user sessions spids above 50.
    EXPECT_GT(
        std::stoi(text(scalar(engine, 0, "select count(*) from master.dbo.sysprocesses where spid > 50"))),
        10);
    // Every generated lock is one the statement lists.
    EXPECT_EQ(lockList(engine).rows.size(), 5000u);
}

} // namespace

// A scenario's stages: a lock gone, a lock new and a session gone between two runs of the lock
// statement, and the session's spid free again.
TEST(Scenario, StagesChangeLocksAndSessionsWhenAsked)
{
    const std::string path = standintest::scratchPath("zorvil-stages.scenario");
    {
        std::ofstream out(path);
        out << "session 60 host=KASSA-01 program=\"Tolvi POS\"\n"
               "session 61 host=CRM-01 program=\"Tolvi CRM\"\n"
               "lock 60 Tolvi Stock IX TAB\nlock 61 Tolvi Customers S TAB\n"
               "stage\n"
               "end 61\n"
               "sql DELETE FROM master..syslockinfo WHERE req_spid = 60\n"
               "lock 60 Tolvi Orders X TAB\n"
               "stage\n"
               "lock 61 Tolvi Orders X TAB\n";
    }
    standin::Engine engine(path, 0);
    // The file is deleted before any stage is run, so the later stages must come from what the
    // constructor read. The path is still needed for the error text.
    std::remove(path.c_str());
    auto locksBySpid = [&] {
        const Result r = lockList(engine);
        const size_t spid = static_cast<size_t>(column(r, "spid"));
        const size_t object = static_cast<size_t>(column(r, "name"));
        std::set<std::string> out;
        for (const auto& row : r.rows)
            out.insert(text(row[spid]) + " " + text(row[object]));
        return out;
    };
    EXPECT_EQ(locksBySpid(), (std::set<std::string>{"60 Stock", "61 Customers"}));

    ASSERT_TRUE(engine.nextStage());
    // Stock went through the DELETE and Customers with the end of session 61; Orders is the new
    // lock of session 60, which lives on.
    EXPECT_EQ(locksBySpid(), (std::set<std::string>{"60 Orders"}));
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master..sysprocesses where spid = 61")), "0");
    // The new session must get 51, not the freed 61. Were 61 taken again here, the lock in the
    // last stage would have a session to belong to and would not fail.
    EXPECT_EQ(engine.openSession(standin::SessionInfo{0, "WS-1", "Zorvil", "sa", "Tolvi", 1}), 51);

    // The last stage fails as a scenario file does, naming its line: session 61 has gone.
    try {
        engine.nextStage();
        ADD_FAILURE() << "a lock of a session that has ended was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ":10"), std::string::npos) << e.what();
    }
    // A failed stage is used up: the next call reports that none is left instead of throwing
    // again.
    EXPECT_FALSE(engine.nextStage());
}

// The scenario files the window's tests use: each holds what its header says.
TEST(Scenario, FilesForThePaneTheDisplayAndTheWatchHoldWhatTheySay)
{
    const std::string dir = std::string(ZORVIL_SOURCE_DIR) + "/standin/scenarios/";
    // Runs DBCC INPUTBUFFER as session "as" and gives "type: text" from columns 0 and 2. Without
    // exactly one row it gives the number of the first message instead, or "0" if there is none,
    // so one string comparison covers both success and refusal.
    auto inputBuffer = [](standin::Engine& engine, int as, int spid) {
        EngineSink sink = run(engine, as, "DBCC INPUTBUFFER(" + std::to_string(spid) + ") WITH NO_INFOMSGS");
        if (sink.results.size() != 1 || sink.results[0].rows.size() != 1)
            return std::to_string(sink.messages.empty() ? 0 : sink.messages[0].number);
        return text(sink.results[0].rows[0][0]) + ": " + text(sink.results[0].rows[0][2]);
    };
    {
        standin::Engine engine(dir + "session-batches.scenario", 0);
        const int admin = engine.openSession(standin::SessionInfo{0, "WS-1", "Zorvil", "sa", "Tolvi", 1});
        EXPECT_EQ(
            inputBuffer(engine, admin, 60),
            "Language Event: BEGIN TRAN\nUPDATE Stock SET Quantity = Quantity - 1 WHERE ProductID = 1042\n"
            "INSERT INTO OrderLines (OrderID, ProductID, Quantity) VALUES (40117, 1042, 1)");
        // A session that has sent nothing still gives one row, with an empty text after the colon.
        EXPECT_EQ(inputBuffer(engine, admin, 62), "No Event: ");
        // The optional must hold a value, and that value must be false; an empty optional would
        // not compare equal.
        EXPECT_EQ(engine.scenarioLogin("izleyici", "Izleyici-2026"), std::optional<bool>(false));
        standin::SessionInfo watcher{0, "WS-2", "Zorvil", "izleyici", "Tolvi", 2};
        watcher.viewServerState = false;
        // Without viewServerState, reading another session's buffer gives message 2571 and no row,
        // so the helper returns the number.
        EXPECT_EQ(inputBuffer(engine, engine.openSession(watcher), 60), "2571");
        EXPECT_EQ(blocking(lockList(engine)).heads.size(), 1u);
    }
    {
        standin::Engine engine(dir + "bidi-names.scenario", 0);
        const std::string override = "\xE2\x80\xAE"; // U+202E
        const Result r = lockList(engine);
        const size_t program = static_cast<size_t>(column(r, "program_name"));
        std::set<std::string> programs;
        for (const auto& row : r.rows)
            programs.insert(rtrimmed(text(row[program])));
        EXPECT_EQ(programs.count("Tolvi Billing" + override), 1u);
        EXPECT_EQ(blocking(r).heads.size(), 2u);
        // The override character must come through in the batch text unchanged, just as it does in
        // the program name.
        EXPECT_NE(inputBuffer(engine, 0, 62).find("-- " + override + "gnitset"), std::string::npos);
    }
    {
        standin::Engine engine(dir + "staged-locks.scenario", 0);
        // The lock type is part of the key because one session may hold both a TAB and a KEY lock
        // on the same table.
        auto listed = [&] {
            const Result r = lockList(engine);
            const size_t spid = static_cast<size_t>(column(r, "spid"));
            const size_t type = static_cast<size_t>(column(r, "Type"));
            const size_t object = static_cast<size_t>(column(r, "name"));
            std::set<std::string> out;
            for (const auto& row : r.rows)
                out.insert(text(row[spid]) + " " + rtrimmed(text(row[object])) + " " +
                           rtrimmed(text(row[type])));
            return out;
        };
        EXPECT_EQ(listed(), (std::set<std::string>{"60 Stock TAB", "60 Stock KEY", "61 Orders TAB",
                                                   "61 Orders KEY", "62 Customers TAB"}));
        ASSERT_TRUE(engine.nextStage());
        // The stage replaces the KEY lock of 61 with one on Invoices and the lock of 62 with one
        // of 63, while both locks of 60 stay.
        EXPECT_EQ(listed(), (std::set<std::string>{"60 Stock TAB", "60 Stock KEY", "61 Orders TAB",
                                                   "61 Invoices TAB", "63 Products TAB"}));
        EXPECT_FALSE(engine.nextStage());
    }
}

// The demo's sessions carry the batches of their business, as DBCC INPUTBUFFER reads them, and the
// batches change as the sessions work.
TEST(Scenario, DemoSessionsCarryBatchesOfTheirWorkThatChange)
{
    standin::Engine engine("demo", 0);
    std::map<int, std::string> first;
    std::set<std::string> verbs;
    int changed = 0;
    for (int step = 0; step < 40; ++step) {
        // Ticks before reading, so the untouched starting state is not sampled.
        engine.tick();
        EngineSink sessions = run(engine, 0, "select spid from master..sysprocesses where spid > 50");
        ASSERT_EQ(sessions.results.size(), 1u);
        for (const auto& row : sessions.results[0].rows) {
            const int spid = static_cast<int>(std::get<int64_t>(row[0]));
            EngineSink sink =
                run(engine, 0, "DBCC INPUTBUFFER(" + std::to_string(spid) + ") WITH NO_INFOMSGS");
            ASSERT_EQ(sink.results.size(), 1u) << spid;
            const std::string type = text(sink.results[0].rows.at(0)[0]);
            const std::string info = text(sink.results[0].rows.at(0)[2]);
            // A session that has not sent a batch yet is skipped; it would fail the type check and
            // is not counted among the seats below.
            if (type == "No Event")
                continue;
            EXPECT_EQ(type, "Language Event");
            EXPECT_EQ(info.find('{'), std::string::npos) << info; // every placeholder filled in
            // Takes the text up to the first space or newline, so "BEGIN TRAN\nUPDATE ..." counts
            // as BEGIN and not as UPDATE.
            verbs.insert(info.substr(0, info.find_first_of(" \n")));
            // emplace leaves an existing entry alone, so each spid is compared with the first
            // batch seen for it, not with the previous one. For batches A, B, B, A the count rises
            // by two.
            auto [it, isNew] = first.emplace(spid, info);
            changed += !isNew && it->second != info;
        }
    }
    EXPECT_GE(first.size(), 12u); // most of the shop's fifteen seats have sent something
    for (const char* verb : {"UPDATE", "SELECT", "INSERT", "BEGIN"})
        EXPECT_EQ(verbs.count(verb), 1u) << verb;
    EXPECT_GT(changed, 10);
}
