// The stand-in's answer to the lock statement over generated locks, byte for byte as it was when its
// speed was last worked on: columns, every row in its order (ties included), and the DONE. Work on
// the stand-in's engine may change how fast it answers, never what.

#include "TestStandin.h"
#include "locks/LockQuery.h"
#include "replay/TdsWireClient.h"

#include <gtest/gtest.h>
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
