// The stand-in's answer to the lock statement over generated locks, byte for byte as it was when its
// speed was last worked on: columns, every row in its order (ties included), and the DONE. Work on
// the stand-in's engine may change how fast it answers, never what.

#include "EngineFixture.h"
#include "TestStandin.h"
#include "db/Field.h"
#include "locks/BlockingSummary.h"
#include "locks/LockQuery.h"
#include "replay/TdsWireClient.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

} // namespace

TEST(StandinAnswer, TheLockStatementOverGeneratedLocksGivesTheRecordedBytes)
{
    struct Case
    {
        long long locks;
        size_t bytes;
        uint64_t digest;
    };
    const std::vector<Case> cases = {
        {0, 694, 0x8554ccc43dfbb478ull}, // the columns and the DONE alone
        {3000, 3303714, 0x2bfbdc56fd1a943cull},
        {20000, 22099926, 0x34e8a66154b06682ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.locks) + " locks");
        testsupport::StandinConfig config;
        config.locks = c.locks;
        auto standin = testsupport::startStandin(config);
        bench::TdsWireClient client("127.0.0.1", standin->port());
        client.login({});
        client.sendBatch(locks::lockStatementText());
        std::vector<uint8_t> packets;
        client.readReply(&packets);
        const std::vector<uint8_t> answer = bench::payloadOf(packets);
        EXPECT_EQ(answer.size(), c.bytes);
        EXPECT_EQ(fnv1a(answer), c.digest) << "digest now 0x" << std::hex << fnv1a(answer);
    }
}

// A benchmark's list as wide as it asks: the locks spread over so many sessions, hosts and tables,
// with chains of a head blocker and two sessions behind it, and no other session waiting.
struct SpreadLocks : EngineFixture
{
    void SetUp() override {}
};

TEST_F(SpreadLocks, GeneratedLocksAreSpreadOverTheSessionsHostsTablesAndChainsAskedFor)
{
    testsupport::StandinConfig config = standinConfig("empty", 6000);
    config.spread = {.sessions = 40, .hosts = 25, .tables = 60, .chains = 2};
    startServer(config);
    db::Query query;
    query.setDatabaseName("dbTest");
    locks::declareLockQuery(query);
    query.open();

    std::set<int> sessions;
    std::set<std::string> hosts, tables;
    std::map<int, int> blockerOf; // the waiting sessions
    for (query.first(); !query.eof(); query.next()) {
        const int spid = query.fieldByName("spid").asInteger();
        sessions.insert(spid);
        hosts.insert(query.fieldByName("HostName").asString());
        tables.insert(query.fieldByName("name").asString());
        const db::Field& blocked = query.fieldByName("Blocked");
        const std::string blockedText = blocked.asString();
        if (const std::optional<int32_t> by = locks::blockerOf(
                spid, blocked.isNull() ? std::nullopt : std::optional<std::string_view>(blockedText)))
            blockerOf[spid] = *by;
    }
    EXPECT_EQ(query.recordCount(), 6000);
    EXPECT_EQ(sessions.size(), 40u);
    EXPECT_EQ(hosts.size(), 25u);
    EXPECT_EQ(tables.size(), 60u);
    ASSERT_EQ(blockerOf.size(), 4u);
    std::set<int> heads;
    for (const auto& [waiter, blocker] : blockerOf) {
        const auto behind = blockerOf.find(blocker);
        if (behind == blockerOf.end()) {
            heads.insert(blocker); // the first behind a head blocker
        } else {
            EXPECT_EQ(blockerOf.count(behind->second), 0u) << "a chain longer than three sessions";
        }
    }
    EXPECT_EQ(heads.size(), 2u);
}
