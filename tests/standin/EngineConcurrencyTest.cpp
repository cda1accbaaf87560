// Sessions side by side: a client that stops reading holds up only its own session, and a cancel stops
// a statement that works for long without finding a row.

#include "EngineSink.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

// Generous: a bound that keeps a broken build from hanging, never a speed requirement.
constexpr auto kBound = std::chrono::seconds(60);

standin::SessionInfo login(const std::string& host)
{
    return standin::SessionInfo{0, host, "Zorvil", "sa", "Tolvi", 4242};
}

// Its row() waits at a gate, as the writer of a client that stopped reading waits on a full socket.
struct GatedSink : EngineSink
{
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false;
    bool open = false;
    size_t rows = 0;

    bool row(const std::vector<standin::Value>&) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        wake.notify_all();
        wake.wait(lock, [this] { return open; });
        ++rows;
        return true;
    }
    bool waitEntered()
    {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, kBound, [this] { return entered; });
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        wake.notify_all();
    }
};

TEST(Concurrency, AClientThatStopsReadingHoldsUpOnlyItsOwnSession)
{
    standin::Engine engine("empty", 5000);
    const int reader = engine.openSession(login("WS-READER"));
    GatedSink gated;
    std::thread reading([&] { engine.execute(reader, "select * from master.dbo.syslockinfo", gated); });
    struct Join
    {
        GatedSink& sink;
        std::thread& thread;
        ~Join()
        {
            sink.openGate();
            if (thread.joinable())
                thread.join();
        }
    } join{gated, reading};
    ASSERT_TRUE(gated.waitEntered());

    // Meanwhile: a login, a KILL of a scripted session with its locks, a count and a logout.
    auto other = std::async(std::launch::async, [&] {
        const int spid = engine.openSession(login("WS-OTHER"));
        const std::string victim =
            text(scalar(engine, spid, "select min(req_spid) from master.dbo.syslockinfo"));
        EngineSink kill = run(engine, spid, "KILL " + victim);
        std::string left = text(scalar(engine, spid, "select count(*) from master.dbo.syslockinfo"));
        engine.closeSession(spid);
        return std::make_pair(kill.anyError(), left);
    });
    const bool otherFinished = other.wait_for(kBound) == std::future_status::ready;
    gated.openGate();
    reading.join();

    ASSERT_TRUE(otherFinished);
    auto [killFailed, left] = other.get();
    EXPECT_FALSE(killFailed);
    const size_t remaining = std::stoul(left);
    EXPECT_LT(remaining, 5000u);
    // The reader's result started before the KILL: the killed locks may or may not be in it.
    EXPECT_GE(gated.rows, remaining);
    EXPECT_LE(gated.rows, 5000u);
    EXPECT_FALSE(gated.anyError());
    EXPECT_EQ(gated.doneErrors, std::vector<bool>{false});
}

// Cancelled from another thread at the tenth time the engine asks, which only SQLite's work on a
// statement that has no row yet can come to: the engine waits there until the cancel is in.
struct CancelSink : EngineSink
{
    mutable std::mutex mutex;
    mutable std::condition_variable wake;
    mutable int asked = 0;
    bool cancel = false;

    bool cancelled() const override
    {
        std::unique_lock lock(mutex);
        if (++asked == 10) {
            wake.notify_all();
            wake.wait_for(lock, kBound, [this] { return cancel; });
        }
        return cancel;
    }
    bool cancelAtTenthQuestion()
    {
        std::unique_lock lock(mutex);
        bool reached = wake.wait_for(lock, kBound, [this] { return asked >= 10; });
        cancel = true;
        wake.notify_all();
        return reached;
    }
};

TEST(Concurrency, ACancelStopsAStatementThatFindsNoRowsForLong)
{
    standin::Engine engine("empty", 100);
    const int spid = engine.openSession(login("WS-1"));
    CancelSink sink;
    // A cross join of the locks with the catalog, filtered on every table at once: its count comes
    // only at the end.
    auto running = std::async(std::launch::async, [&] {
        engine.execute(spid,
                       "select count(*) from master.dbo.syslockinfo l, master.dbo.spt_values v, "
                       "master.dbo.sysprocesses p, Tolvi.dbo.sysobjects o "
                       "where l.rsc_text + v.name + p.hostname + o.name = 'nothing like it'",
                       sink);
    });
    EXPECT_TRUE(sink.cancelAtTenthQuestion());
    ASSERT_EQ(running.wait_for(kBound), std::future_status::ready);
    // Stopped quietly: the columns, no row, no message, one done without an error.
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_TRUE(sink.results[0].rows.empty());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(sink.doneErrors, std::vector<bool>{false});

    // The session goes on.
    EXPECT_EQ(text(scalar(engine, spid, "select count(*) from master.dbo.syslockinfo")), "100");
}

} // namespace
