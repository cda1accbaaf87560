#include "EngineFixture.h"
#include "db/Error.h"
#include "db/Field.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::unique_ptr<db::Query> killQuery(int spid)
{
    auto q = EngineFixture::makeQuery({"KILL :Spid"});
    q->paramByName("Spid").setAsInteger(spid);
    return q;
}

std::string execError(db::Query& q, long* native = nullptr)
{
    try {
        q.execSql();
    } catch (const db::Error& e) {
        if (native)
            *native = e.nativeError();
        return e.what();
    }
    return "succeeded";
}

} // namespace

TEST_F(EngineFixture, killEndsALiveSessionAndIsSuccessWithoutRows)
{
    db::Database other;
    other.setDatabaseName("dbOther");
    other.setKeepConnection(true);
    for (const std::string& line : db::buildParamList({testsupport::serverName(*server), "tolvi", "sa", ""}))
        other.addParam(line);
    other.setConnected(true);
    ASSERT_EQ(server->liveSpids().size(), 1u);
    int victim = server->liveSpids().front();

    auto q = killQuery(victim);
    q->execSql();
    EXPECT_EQ(database->useCount(), 0);
    EXPECT_FALSE(database->connected());
    std::vector<standin::RequestRecord> requests = server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().kind, "batch");
    EXPECT_EQ(requests.back().text, "KILL " + std::to_string(victim) + "\r\n");
    // The server lets go of the killed connection on its own thread.
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));
    std::vector<int> live = server->liveSpids();
    EXPECT_EQ(std::find(live.begin(), live.end(), victim), live.end());
}

TEST_F(EngineFixture, killOfZeroOrOfAnUnknownSpidShowsTheServersMessage)
{
    long native = 0;
    auto zero = killQuery(0);
    EXPECT_EQ(execError(*zero, &native),
              "Process ID 0 is not a valid process ID. Choose a number between 1 and 32767.");
    EXPECT_EQ(native, 6101);
    auto unknown = killQuery(4321);
    EXPECT_EQ(execError(*unknown, &native), "Process ID 4321 is not an active process ID.");
    EXPECT_EQ(native, 6106);
    EXPECT_EQ(database->useCount(), 0);
    EXPECT_FALSE(database->connected());
}

TEST_F(EngineFixture, executingWithAParameterWithoutValueFailsBeforeAnyLogin)
{
    auto q = makeQuery({"KILL :Spid"});
    EXPECT_EQ(execError(*q), "Parameter 'Spid' has no value.");
    EXPECT_TRUE(server->logins().empty());
}

// The server goes away in the middle of a result: the open fails with the driver's text, the query
// stays closed and the broken connection is dropped, even where connections are kept. The server
// sends the first rows and then half a row, and waits there (stall-mid-row), so however late the
// stop comes on a loaded machine, the result cannot have ended before it; the stop comes once the
// client has stored rows of it.
TEST_F(EngineFixture, aConnectionDroppedInTheMiddleOfAResultFailsTheOpen)
{
    testsupport::StandinConfig config = standinConfig("empty", 20000);
    config.fault = "stall-mid-row:5000";
    startServer(config);
    database->setKeepConnection(true);
    auto q = makeQuery({"select convert(smallint, req_spid) as spid, rsc_text from master.dbo.syslockinfo"});
    db::Field spid(nullptr, *q, "spid", db::FieldKind::Smallint);
    std::atomic<int> stored{0};
    q->onCalcFields = [&](db::Query&) { ++stored; };
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && stored == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->stop();
    });
    std::string error, state;
    try {
        q->open();
    } catch (const db::Error& e) {
        error = e.what();
        state = e.sqlState();
    }
    done = true;
    stopper.join();
    EXPECT_GT(stored, 0) << "no row arrived before the server stopped";
    EXPECT_LE(stored, 5000) << "rows past the last whole one the server sent";
    EXPECT_FALSE(error.empty()) << "the open succeeded although the server stopped in a row";
    EXPECT_EQ(error.find('['), std::string::npos) << error;
    EXPECT_NE(error.find("Unexpected EOF from the server"), std::string::npos) << state << " " << error;
    EXPECT_FALSE(q->active());
    EXPECT_EQ(database->useCount(), 0);
    EXPECT_FALSE(database->connected());
}
