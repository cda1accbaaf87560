// A thousand Refreshes of the lock list through the engine, each a login of its own as the window's
// Refresh does it (the connection is not kept): no memory and no descriptor may stay behind.

#include "LockList.h"
#include "ProcessProbe.h"
#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"

#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

constexpr int kWarmUp = 400;
constexpr int kCycles = 1000;
constexpr long long kLocks = 3; // a small list: the reply fits one TDS packet

// The stand-in closes a finished connection's socket when its accept loop next wakes (at most a second
// later): wait, bounded, until none is left.
processprobe::Descriptors settledDescriptors(const standin::Server& server)
{
    EXPECT_TRUE(server.waitForLiveConnections(0, 10000));
    processprobe::Descriptors d = processprobe::descriptors(server.port());
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         d.serverSide > 0 && std::chrono::steady_clock::now() < deadline;
         d = processprobe::descriptors(server.port()))
        std::this_thread::yield();
    EXPECT_EQ(d.serverSide, 0);
    return d;
}

} // namespace

TEST(RefreshCycles, aThousandRefreshesLeaveNoMemoryAndNoDescriptorBehind)
{
    testsupport::StandinConfig config;
    config.locks = kLocks;
    auto server = testsupport::startStandin(config);
    db::Database database;
    database.setDatabaseName("dbTolvi");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (const std::string& line : db::buildParamList({testsupport::serverName(*server), "tolvi", "sa", ""}))
        database.addParam(line);
    LockList list("dbTolvi");

    // The stand-in records every login and request; tallied and cleared every hundred cycles, its
    // record stays the same size from the warm-up on.
    size_t logins = 0, requests = 0;
    auto tally = [&] {
        logins += server->logins().size();
        requests += server->requests().size();
        server->clearRecords();
    };
    auto cycles = [&](int n) {
        int failures = 0;
        for (int i = 0; i < n; ++i) {
            if (i % 100 == 0)
                tally();
            try {
                list.refresh();
                if (list.query().recordCount() != kLocks)
                    ++failures;
            } catch (const db::Error& e) {
                if (++failures == 1)
                    ADD_FAILURE() << "Refresh " << i << ": " << e.what();
            }
        }
        list.query().close();
        tally();
        return failures;
    };

    ASSERT_EQ(cycles(kWarmUp), 0);
    logins = requests = 0;
    const processprobe::Descriptors fdsBefore = settledDescriptors(*server);
    const processprobe::Memory before = processprobe::memory();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cycles(kCycles), 0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(database.connected());

    // Every Refresh was a login of its own and ran the statement once.
    EXPECT_EQ(logins, size_t(kCycles));
    EXPECT_EQ(requests, size_t(kCycles));

    const processprobe::Descriptors fdsAfter = settledDescriptors(*server);
    const processprobe::Memory after = processprobe::memory();
    EXPECT_EQ(fdsAfter.total, fdsBefore.total)
        << "before: " << processprobe::describe(fdsBefore) << "\nafter: " << processprobe::describe(fdsAfter);
    // A leak of one handle, row or statement text per cycle would be a hundred bytes or more each
    // time: 100 KB over the run. What may move is the allocator's own bookkeeping: glibc gives new
    // threads (two per stand-in connection) arenas of their own until it has eight per core, some
    // kilobytes in all (its per-thread caches, which hold freed blocks that still count as in use,
    // are off under ctest: tests/load/CMakeLists.txt); AddressSanitizer's tables grow with every thread that ran, and every
    // statement has a thread of its own for its deadline, so under it the heap is the sharp check
    // and RSS only a coarse one (16.8 MB was seen once on a loaded two-core machine).
    const int64_t heapGrowth = after.heapBytes - before.heapBytes;
    const long rssGrowthKb = after.rssKb - before.rssKb;
    EXPECT_LT(heapGrowth, 64 * 1024);
    EXPECT_LT(rssGrowthKb, processprobe::kAddressSanitizer ? 64 * 1024 : 2 * 1024);

    std::ostringstream figures;
    figures << "cycles=" << kCycles << " rows_per_cycle=" << kLocks << " elapsed_s=" << elapsed
            << " fds_before=" << fdsBefore.total << " fds_after=" << fdsAfter.total
            << " rss_before_kb=" << before.rssKb << " rss_after_kb=" << after.rssKb
            << " heap_before=" << before.heapBytes << " heap_after=" << after.heapBytes
            << " peak_rss_kb=" << after.peakRssKb;
    std::cout << "refresh cycles: " << figures.str() << std::endl;
    ::testing::Test::RecordProperty("figures", figures.str());
}
