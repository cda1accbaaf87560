// What sysprocesses says of a session's transaction: open_tran, status and last_batch as SQL Server
// keeps them, GETDATE() on the server's own clock, a scenario's session left idle with a transaction
// open, and the demo's forgotten transaction.

#include "ClientProcess.h"
#include "EngineSink.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {

using std::chrono::milliseconds;

// A datetime as milliseconds since 1970-01-01 on its own clock (local time, as SQL Server's).
int64_t msOf(const standin::Value& value)
{
    const auto* dt = std::get_if<standin::DateTimeValue>(&value);
    if (!dt)
        throw std::runtime_error("not a datetime: " + text(value));
    constexpr int64_t kDaysFrom1900To1970 = 25567;
    return (dt->days - kDaysFrom1900To1970) * 86'400'000 + int64_t{dt->ticks} * 10 / 3;
}

int64_t machineNowMs()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int64_t>(timegm(&local)) * 1000;
}

struct Process
{
    int openTran = 0;
    std::string status;
    int64_t lastBatchMs = 0;
    int64_t serverNowMs = 0;
};

// The question the window asks after a list, for one session.
std::optional<Process> process(standin::Engine& engine, int as, int spid)
{
    EngineSink sink = run(engine, as,
                          "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses "
                          "WHERE spid IN (" +
                              std::to_string(spid) + ")");
    if (sink.results.size() != 1 || sink.results[0].rows.size() != 1)
        return std::nullopt;
    const auto& row = sink.results[0].rows[0];
    Process p;
    p.openTran = static_cast<int>(std::get<int64_t>(row[1]));
    p.status = text(row[2]);
    p.status.erase(p.status.find_last_not_of(' ') + 1);
    p.lastBatchMs = msOf(row[3]);
    p.serverNowMs = msOf(row[4]);
    return p;
}

standin::SessionInfo login(const std::string& host)
{
    return standin::SessionInfo{0, host, "Zorvil", "sa", "Tolvi", 4242};
}

std::string writeScenario(const std::string& name, const std::string& text)
{
    const std::string path = standintest::scratchPath(name);
    std::ofstream(path) << text;
    return path;
}

TEST(Transactions, ALiveSessionsOpenTransactionsStatusAndLastBatchAreAsTheServerKeepsThem)
{
    standin::Engine engine("empty", 0);
    const int worker = engine.openSession(login("KASSA-01"));
    const int admin = engine.openSession(login("WS-1"));

    std::optional<Process> before = process(engine, admin, worker);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->openTran, 0);
    EXPECT_EQ(before->status, "sleeping");

    ASSERT_FALSE(run(engine, worker, "BEGIN TRAN\nSELECT 1\nBEGIN TRAN").anyError());
    const std::optional<Process> open = process(engine, admin, worker);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->openTran, 2); // nested BEGIN TRANs count each
    EXPECT_EQ(open->status, "sleeping");
    EXPECT_GE(open->lastBatchMs, before->lastBatchMs);
    EXPECT_LE(open->lastBatchMs, open->serverNowMs);

    // Other sessions' batches leave its last batch where it was.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(process(engine, admin, worker));
    const std::optional<Process> later = process(engine, admin, worker);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->lastBatchMs, open->lastBatchMs);
    EXPECT_GE(later->serverNowMs, open->serverNowMs);

    // While its own batch runs, it is at work; a COMMIT closes one level, a ROLLBACK all.
    EngineSink self = run(engine, worker,
                          "COMMIT\nSELECT open_tran, status FROM master..sysprocesses WHERE spid = @@spid");
    ASSERT_EQ(self.results.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(self.results[0].rows.at(0)[0]), 1);
    EXPECT_EQ(text(self.results[0].rows[0][1]).substr(0, 8), "runnable");
    ASSERT_FALSE(run(engine, worker, "ROLLBACK").anyError());
    EXPECT_EQ(process(engine, admin, worker)->openTran, 0);
}

TEST(Transactions, AScenarioSessionSitsIdleWithItsTransactionOpenOnTheServersOwnClock)
{
    struct Case
    {
        const char* clock; // the scenario's clock directive, or none
        int64_t offsetSeconds;
    };
    for (const Case c : {Case{"", 0}, Case{"clock -7200\n", -7200}, Case{"clock 19800\n", 19800}}) {
        SCOPED_TRACE(c.offsetSeconds);
        const std::string path = writeScenario("zorvil-idle.scenario",
                                               std::string(c.clock) +
                                                   "session 66 host=MUHASEBE-3 program=\"Tolvi Billing\" "
                                                   "opentran=1 idle=720\n"
                                                   "session 67 host=FATURA-PC status=suspended blocked=66 "
                                                   "waittime=45000\n"
                                                   "lock 66 Tolvi Invoices X TAB\n"
                                                   "lock 67 Tolvi Invoices IS TAB status=WAIT\n");
        standin::Engine engine(path, 0);
        std::remove(path.c_str());
        const int admin = engine.openSession(login("WS-1"));
        const int64_t machine = machineNowMs();

        const std::optional<Process> head = process(engine, admin, 66);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->openTran, 1);
        EXPECT_EQ(head->status, "sleeping");
        const int64_t idleMs = head->serverNowMs - head->lastBatchMs;
        EXPECT_GE(idleMs, 720'000);
        EXPECT_LT(idleMs, 780'000);
        // GETDATE() is the server's clock, which the scenario set apart from the machine's.
        EXPECT_NEAR(static_cast<double>(head->serverNowMs - machine), c.offsetSeconds * 1000.0, 60'000.0);

        const std::optional<Process> waiter = process(engine, admin, 67);
        ASSERT_TRUE(waiter);
        EXPECT_EQ(waiter->openTran, 0);
        EXPECT_EQ(waiter->status, "suspended");
        EXPECT_LT(waiter->serverNowMs - waiter->lastBatchMs, 60'000);

        // A live session's batch is stamped on the same clock.
        const int worker = engine.openSession(login("KASSA-01"));
        ASSERT_FALSE(run(engine, worker, "SELECT 1").anyError());
        const std::optional<Process> live = process(engine, admin, worker);
        ASSERT_TRUE(live);
        EXPECT_LT(live->serverNowMs - live->lastBatchMs, 60'000);
        EXPECT_GE(live->serverNowMs, live->lastBatchMs);
    }
}

TEST(Transactions, ABadIdleIsRefusedWithItsLine)
{
    const std::string path = writeScenario("zorvil-bad-idle.scenario", "session 66 idle=-5\n");
    try {
        standin::Engine engine(path, 0);
        ADD_FAILURE() << "a negative idle was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ":1"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
}

// The demo's month-end closing forgets its transaction now and then (the first time within seconds): it sleeps with the transaction
// open, its last batch stays where it began, and the invoice print run waits behind it all that while.
TEST(Transactions, TheDemosForgottenTransactionBlocksOthersForAWhile)
{
    standin::Engine engine("demo", 0);
    const int admin = engine.openSession(login("WS-1"));
    const auto headOf = [&] {
        return text(scalar(engine, admin,
                           "SELECT rtrim(hostname) FROM master..sysprocesses WHERE spid = 66"));
    };
    ASSERT_EQ(headOf(), "MUHASEBE-3");
    int longestForgotten = 0;
    int forgotten = 0;
    int printRunWaited = 0;
    int printRunLongest = 0;
    int64_t lastBatch = 0;
    for (int step = 0; step < 220; ++step) {
        engine.tick();
        const std::optional<Process> p = process(engine, admin, 66);
        ASSERT_TRUE(p);
        const int64_t blocked = std::get<int64_t>(
            scalar(engine, admin, "SELECT count(*) FROM master..sysprocesses WHERE blocked = 66"));
        const bool isForgotten = p->status == "sleeping" && p->openTran == 1 && blocked > 0;
        if (isForgotten && forgotten > 0) {
            EXPECT_EQ(p->lastBatchMs, lastBatch) << step; // nothing sent since
        }
        if (isForgotten) {
            lastBatch = p->lastBatchMs;
            longestForgotten = std::max(longestForgotten, ++forgotten);
        } else {
            forgotten = 0;
        }
        const int64_t printRunBlocked = std::get<int64_t>(scalar(
            engine, admin, "SELECT count(*) FROM master..sysprocesses WHERE blocked = 66 AND hostname = 'FATURA-PC'"));
        printRunWaited = printRunBlocked > 0 ? printRunWaited + 1 : 0;
        printRunLongest = std::max(printRunLongest, printRunWaited);
    }
    // Sleeping with its transaction open is also how a normal run looks between its two steps; the
    // forgotten one lasts well over a minute of steps, and the print run waits through it.
    EXPECT_GE(longestForgotten, 150);
    EXPECT_GE(printRunLongest, 150);
}

} // namespace
