// The benchmark's replay server stands for the stand-in only if it sends what the stand-in sends. A
// client that logs in and runs the lock statement gets, from either, the same packets byte for byte
// (the session id in their headers aside) at the packet size it asked for, and the engine reads the
// same rows through the FreeTDS driver from both.

#include "replay/ReplayServer.h"

#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockQuery.h"
#include "replay/TdsWireClient.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Conversation
{
    std::vector<uint8_t> prelogin, login, answer;
    uint16_t spid = 0;
};

Conversation converse(uint16_t port, uint32_t packetSize)
{
    bench::WireLogin login;
    login.packetSize = packetSize;
    Conversation c;
    bench::TdsWireClient client("127.0.0.1", port);
    client.login(login, &c.prelogin, &c.login);
    c.spid = client.spid();
    client.sendBatch(locks::lockStatementText());
    client.readReply(&c.answer);
    return c;
}

// Every packet's header with its session id checked against the session's and then blanked, since
// the two servers number their sessions apart; the largest packet's length is kept too.
struct Packets
{
    std::vector<uint8_t> bytes;
    size_t largest = 0;
    bool spidsMatch = true;
};

Packets normalised(std::vector<uint8_t> packets, uint16_t spid)
{
    Packets out;
    for (size_t at = 0; at + 8 <= packets.size();) {
        const size_t length = (static_cast<size_t>(packets[at + 2]) << 8) | packets[at + 3];
        out.spidsMatch = out.spidsMatch && ((packets[at + 4] << 8) | packets[at + 5]) == spid;
        packets[at + 4] = packets[at + 5] = 0;
        out.largest = std::max(out.largest, length);
        at += std::max<size_t>(length, 8);
    }
    out.bytes = std::move(packets);
    return out;
}

// Where two byte runs first differ, or -1 when they are equal.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return x == a.end() && y == b.end() ? -1 : static_cast<long>(x - a.begin());
}

// Every value of every row as the engine's fields read it.
std::vector<std::string> engineRows(uint16_t port)
{
    db::Database database;
    database.setDatabaseName("dbReplay");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (const std::string& line :
         db::buildParamList({"127.0.0.1," + std::to_string(port), "Tolvi", "sa", ""}))
        database.addParam(line);
    db::Query query;
    query.setDatabaseName("dbReplay");
    const locks::LockRow fields = locks::declareLockQuery(query);
    query.open();
    std::vector<std::string> values;
    for (query.first(); !query.eof(); query.next())
        for (const db::Field* f : fields)
            values.push_back(f->isNull() ? "<null>" : f->asString());
    return values;
}

} // namespace

TEST(ReplayServer, SendsTheStandinsBytesAtEveryPacketSize)
{
    testsupport::StandinConfig config;
    config.locks = 2500;
    auto standin = testsupport::startStandin(config);
    bench::WireLogin login;
    bench::ReplayServer replay(
        bench::recordConversation("127.0.0.1", standin->port(), login, locks::lockStatementText()));
    EXPECT_EQ(replay.recording().packetSize, 4096u);

    // The size recorded, the least and the most a server grants, and a size no packet boundary shares.
    for (uint32_t size : {4096u, 512u, 32767u, 1000u}) {
        SCOPED_TRACE("packet size " + std::to_string(size));
        const Conversation expected = converse(standin->port(), size);
        const Conversation got = converse(replay.port(), size);
        EXPECT_EQ(firstDifference(got.prelogin, expected.prelogin), -1);
        const Packets expectedLogin = normalised(expected.login, expected.spid);
        const Packets gotLogin = normalised(got.login, got.spid);
        EXPECT_EQ(firstDifference(gotLogin.bytes, expectedLogin.bytes), -1);
        const Packets expectedAnswer = normalised(expected.answer, expected.spid);
        const Packets gotAnswer = normalised(got.answer, got.spid);
        EXPECT_TRUE(gotLogin.spidsMatch && gotAnswer.spidsMatch);
        EXPECT_EQ(gotAnswer.largest, size);
        EXPECT_GT(gotAnswer.bytes.size(), 2500u * 500);
        EXPECT_EQ(firstDifference(gotAnswer.bytes, expectedAnswer.bytes), -1)
            << gotAnswer.bytes.size() << " bytes where the stand-in sent " << expectedAnswer.bytes.size();
    }
    EXPECT_EQ(replay.strayRequests(), 0);

    const std::vector<std::string> fromStandin = engineRows(standin->port());
    EXPECT_EQ(fromStandin.size(), 2500u * locks::kLockFields.size());
    EXPECT_EQ(engineRows(replay.port()), fromStandin);
    EXPECT_EQ(replay.strayRequests(), 0);
}

TEST(ReplayServer, EndsAConnectionThatAsksForAnythingElse)
{
    auto standin = testsupport::startStandin();
    bench::ReplayServer replay(
        bench::recordConversation("127.0.0.1", standin->port(), {}, locks::lockStatementText()));
    bench::TdsWireClient client("127.0.0.1", replay.port());
    client.login({});
    client.sendBatch("select 1");
    EXPECT_THROW(client.readReply(), std::runtime_error);
    EXPECT_EQ(replay.strayRequests(), 1);
}
