// Two hundred sessions at once against the stand-in, each running the lock statement, killing
// scripted sessions of its own and asking who it is, over real TDS through the engine layer.
// Every answer is checked against what that session alone must see; afterwards the stand-in must
// have let go of every connection and answer a fresh login.

#include "ClientProcess.h"
#include "LockList.h"
#include "ProcessProbe.h"
#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockQuery.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr int kClients = 200;
constexpr int kScriptedPerClient = 2; // each client kills these, one per round
constexpr int kRounds = 6;            // lock list, a kill while there is one left, identity
constexpr int kFirstScriptedSpid = 1000;
const char* const kIdentitySql =
    "select @@spid as spid, hostname from master.dbo.sysprocesses where spid = @@spid";

int scriptedSpid(int client, int k)
{
    return kFirstScriptedSpid + client * kScriptedPerClient + k;
}
int ownerOf(int spid)
{
    return (spid - kFirstScriptedSpid) / kScriptedPerClient;
}
bool isScripted(int spid)
{
    return spid >= kFirstScriptedSpid && spid < scriptedSpid(kClients, 0);
}
std::string clientHost(int client)
{
    return "load-" + std::to_string(client);
}
std::string scriptedHost(int client)
{
    return "scripted-" + std::to_string(client);
}
std::string resourceOf(int spid)
{
    return "R" + std::to_string(spid);
}

// Each client's scripted sessions, each holding one lock on Tolvi whose resource names its session.
std::string loadScenario()
{
    static const char* const kModes[] = {"X", "S", "IX"};
    std::ostringstream s;
    for (int c = 0; c < kClients; ++c)
        for (int k = 0; k < kScriptedPerClient; ++k) {
            const int spid = scriptedSpid(c, k);
            s << "session " << spid << " host=" << scriptedHost(c) << " program=\"load " << c
              << "\" login=load\n"
              << "lock " << spid << " Tolvi Orders " << kModes[k % 3] << " KEY resource=" << resourceOf(spid)
              << "\n";
        }
    return s.str();
}

std::vector<std::string> paramsFor(const standin::Server& server, const std::string& hostName)
{
    std::vector<std::string> params =
        db::buildParamList({testsupport::serverName(server), "tolvi", "sa", ""});
    for (std::string& line : params)
        if (line.rfind("HOST NAME=", 0) == 0)
            line = "HOST NAME=" + hostName;
    return params;
}

std::string rtrim(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// One client's components. The default session's list of databases is not synchronised (the program
// has one thread), so these are made and destroyed on the test's thread and only used on the
// client's own thread in between.
struct Client
{
    Client(int clientIndex, const standin::Server& server)
        : index(clientIndex), databaseName("dbLoad" + std::to_string(clientIndex)), lockList(databaseName)
    {
        database.setDatabaseName(databaseName);
        database.setKeepConnection(true); // one session for the whole run
        database.setLoginPrompt(false);
        for (const std::string& line : paramsFor(server, clientHost(index)))
            database.addParam(line);
        identity.setDatabaseName(databaseName);
        identity.addSql(kIdentitySql);
        kill.setDatabaseName(databaseName);
        kill.addSql("KILL :Spid");
    }

    int index;
    std::string databaseName;
    db::Database database;
    LockList lockList;
    db::Query identity;
    db::Field identitySpid{nullptr, identity, "spid", db::FieldKind::Smallint};
    db::Field identityHost{nullptr, identity, "hostname", db::FieldKind::FixedText, 128};
    db::Query kill;

    // What the run saw.
    int spid = 0;
    int statements = 0;
    int answered = 0;
    long lockRows = 0;
    std::vector<int> killed;
    std::vector<std::string> problems;

    void problem(const std::string& what) { problems.push_back(clientHost(index) + ": " + what); }

    template <class Run> bool statement(const char* what, Run run)
    {
        ++statements;
        try {
            run();
            ++answered;
            return true;
        } catch (const db::Error& e) {
            problem(std::string(what) + " failed: " + e.what());
            return false;
        }
    }

    void checkIdentity()
    {
        statement("identity", [&] {
            identity.open();
            const int seen = identitySpid.asInteger();
            const std::string host = rtrim(identityHost.asString());
            const int rows = identity.recordCount();
            identity.close();
            if (rows != 1 || host != clientHost(index))
                problem("identity answered " + std::to_string(rows) + " rows, host '" + host + "'");
            if (spid == 0)
                spid = seen;
            else if (seen != spid)
                problem("@@spid changed from " + std::to_string(spid) + " to " + std::to_string(seen));
        });
    }

    // Every row must be one of the staged locks, whole (its resource and host belong to its session);
    // this client's own sessions must be exactly those it has not killed yet; and as locks are only
    // ever killed, a list is never longer than the one before.
    void checkLockList(int round, int& previousRows)
    {
        statement("lock statement", [&] {
            lockList.refresh();
            db::Query& q = lockList.query();
            std::set<int> own;
            for (q.first(); !q.eof(); q.next()) {
                const int rowSpid = lockList.integer("spid");
                if (!isScripted(rowSpid)) {
                    problem("a lock of spid " + std::to_string(rowSpid) + " that nobody staged");
                    continue;
                }
                const std::string resource = lockList.text("Resource");
                const std::string host = lockList.text("HostName");
                if (resource != resourceOf(rowSpid) || host != scriptedHost(ownerOf(rowSpid)))
                    problem("mixed row: spid " + std::to_string(rowSpid) + " resource '" + resource +
                            "' host '" + host + "'");
                if (ownerOf(rowSpid) == index)
                    own.insert(rowSpid);
            }
            std::set<int> expected;
            for (int k = std::min(round, kScriptedPerClient); k < kScriptedPerClient; ++k)
                expected.insert(scriptedSpid(index, k));
            if (own != expected)
                problem("round " + std::to_string(round) + ": own sessions listed " +
                        std::to_string(own.size()) + ", expected " + std::to_string(expected.size()));
            const int rows = q.recordCount();
            if (previousRows >= 0 && rows > previousRows)
                problem("the lock list grew from " + std::to_string(previousRows) + " to " +
                        std::to_string(rows));
            previousRows = rows;
            lockRows += rows;
            q.close();
        });
    }

    void run(const std::function<void()>& arrive)
    {
        bool connected = false;
        try {
            database.setConnected(true);
            connected = true;
        } catch (const db::Error& e) {
            problem(std::string("login failed: ") + e.what());
        }
        arrive(); // every session is open before any starts working
        if (!connected)
            return;
        checkIdentity();
        int previousRows = -1;
        for (int round = 0; round < kRounds; ++round) {
            checkLockList(round, previousRows);
            if (round < kScriptedPerClient) {
                const int victim = scriptedSpid(index, round);
                kill.paramByName("Spid").setAsInteger(victim);
                if (statement("KILL", [&] { kill.execSql(); }))
                    killed.push_back(victim);
            }
            checkIdentity();
        }
        database.setConnected(false);
    }
};

// Waits, bounded, until every client has logged in (or failed to), then lets them all go at once.
class StartLine
{
public:
    explicit StartLine(int expected) : expected_(expected) {}

    void arriveAndWait()
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(120), [this] { return open_; });
    }

    bool waitForAll(std::chrono::seconds bound)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return arrived_ == expected_; });
    }

    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int expected_;
    int arrived_ = 0;
    bool open_ = false;
};

} // namespace

TEST(Load, twoHundredSessionsAtOnceGetEachTheirOwnAnswersAndTheStandinAnswersAfterwards)
{
    standintest::TempDir dir;
    testsupport::StandinConfig config;
    config.scenario = dir.write("load.scenario", loadScenario());
    auto server = testsupport::startStandin(config);
    const uint16_t port = server->port();
    const processprobe::Memory before = processprobe::memory();
    const processprobe::Descriptors fdsBefore = processprobe::descriptors(port);
    ASSERT_EQ(server->liveConnections(), 0);

    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::make_unique<Client>(c, *server));

    StartLine startLine(kClients);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& client : clients)
        threads.emplace_back([&startLine, c = client.get()] { c->run([&] { startLine.arriveAndWait(); }); });
    const bool allArrived = startLine.waitForAll(std::chrono::seconds(60));
    const int liveAtOnce = server->liveConnections();
    const size_t spidsAtOnce = server->liveSpids().size();
    startLine.open();
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const processprobe::Memory during = processprobe::memory();

    EXPECT_TRUE(allArrived);
    EXPECT_EQ(liveAtOnce, kClients);
    EXPECT_EQ(spidsAtOnce, size_t(kClients));

    // Each session saw only its own answers.
    int statements = 0, answered = 0;
    long lockRows = 0;
    std::vector<std::string> problems;
    std::set<int> spids;
    for (const auto& c : clients) {
        statements += c->statements;
        answered += c->answered;
        lockRows += c->lockRows;
        problems.insert(problems.end(), c->problems.begin(), c->problems.end());
        EXPECT_EQ(c->killed.size(), size_t(kScriptedPerClient)) << clientHost(c->index);
        spids.insert(c->spid);
    }
    EXPECT_EQ(spids.size(), size_t(kClients)) << "two clients had the same session";
    for (size_t i = 0; i < std::min<size_t>(problems.size(), 20); ++i)
        ADD_FAILURE() << problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
    EXPECT_EQ(statements, kClients * (1 + 2 * kRounds + kScriptedPerClient));
    EXPECT_EQ(answered, statements);

    // The server's record: every statement arrived once, from the session that sent it, and every KILL
    // named one of its sender's own scripted sessions; each client logged in once, as itself.
    std::map<int, const Client*> bySpid;
    for (const auto& c : clients)
        bySpid[c->spid] = c.get();
    std::map<int, int> received;
    int foreignKills = 0;
    const std::string lockText = locks::lockStatementText();
    const std::string identityText = std::string(kIdentitySql) + "\r\n";
    for (const standin::RequestRecord& r : server->requests()) {
        auto owner = bySpid.find(r.spid);
        if (owner == bySpid.end())
            continue; // a statement the driver sends on its own
        if (r.text == lockText || r.text == identityText) {
            ++received[r.spid];
        } else if (r.text.rfind("KILL ", 0) == 0) {
            ++received[r.spid];
            const int victim = std::stoi(r.text.substr(5));
            if (!isScripted(victim) || ownerOf(victim) != owner->second->index)
                ++foreignKills;
        }
    }
    EXPECT_EQ(foreignKills, 0);
    for (const auto& c : clients)
        EXPECT_EQ(received[c->spid], c->statements) << clientHost(c->index);
    std::map<std::string, std::vector<standin::LoginRecord>> loginsByHost;
    for (const standin::LoginRecord& l : server->logins())
        loginsByHost[l.hostName].push_back(l);
    for (const auto& c : clients) {
        const auto& logins = loginsByHost[clientHost(c->index)];
        ASSERT_EQ(logins.size(), 1u) << clientHost(c->index);
        EXPECT_TRUE(logins[0].succeeded);
        EXPECT_EQ(logins[0].spid, c->spid) << clientHost(c->index);
    }

    // Every connection is let go of: no session, no socket, no growth beyond the allocator's reach.
    clients.clear();
    EXPECT_TRUE(server->waitForLiveConnections(0, 20000)) << server->liveConnections() << " still open";
    processprobe::Descriptors fdsAfter = processprobe::descriptors(port);
    // The stand-in closes a finished connection's socket when its accept loop next wakes (at most a
    // second later).
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         fdsAfter.serverSide > 0 && std::chrono::steady_clock::now() < deadline;
         fdsAfter = processprobe::descriptors(port))
        std::this_thread::yield();
    EXPECT_EQ(fdsAfter.serverSide, 0);
    EXPECT_EQ(fdsAfter.rest(), fdsBefore.rest())
        << "before: " << processprobe::describe(fdsBefore) << "\nafter: " << processprobe::describe(fdsAfter);
    server->clearRecords(); // checked above; what is left now should be what was there before
    const processprobe::Memory after = processprobe::memory();

    // And it answers a fresh login: the lock list is empty now (every scripted session was killed).
    {
        db::Database fresh;
        fresh.setDatabaseName("dbAfterLoad");
        fresh.setKeepConnection(false);
        fresh.setLoginPrompt(false);
        for (const std::string& line : paramsFor(*server, "after-load"))
            fresh.addParam(line);
        LockList list("dbAfterLoad");
        ASSERT_NO_THROW(list.refresh());
        EXPECT_EQ(list.query().recordCount(), 0);
        db::Query who;
        who.setDatabaseName("dbAfterLoad");
        who.addSql(kIdentitySql);
        db::Field host(nullptr, who, "hostname", db::FieldKind::FixedText, 128);
        ASSERT_NO_THROW(who.open());
        EXPECT_EQ(rtrim(host.asString()), "after-load");
        list.query().close();
        who.close();
        EXPECT_FALSE(fresh.connected());
    }
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));

    // Memory: what stays after the run against what was there before. The heap in use is the sharp
    // measure: a leak of one lock row per statement (some 1,600 statements of 1 KB rows) or of one
    // fetch buffer per session (1 MB) would pass 4 MB at once. Resident memory gets a generous bound:
    // 200 client and 400 server threads came and went, and glibc keeps the arenas they touched (up to
    // eight per core) with their free space mapped, about 1 to 2 MB each even after malloc_trim; a
    // leak of the rows themselves (230,000 rows of about 1 KB) would still pass 256 MB. Under
    // AddressSanitizer its own tables come on top (see kAddressSanitizer).
    const long growthKb = after.rssKb - before.rssKb;
    const int64_t heapGrowth = after.heapBytes - before.heapBytes;
    constexpr long kRssGrowthBoundKb = (processprobe::kAddressSanitizer ? 512 : 256) * 1024;
    constexpr int64_t kHeapGrowthBound = 4 * 1024 * 1024;
    EXPECT_LT(growthKb, kRssGrowthBoundKb);
    EXPECT_LT(heapGrowth, kHeapGrowthBound);

    std::ostringstream figures;
    figures << "sessions=" << kClients << " at_once=" << liveAtOnce << " statements=" << statements
            << " lock_statements=" << kClients * kRounds << " lock_rows=" << lockRows
            << " kills=" << kClients * kScriptedPerClient << " elapsed_s=" << elapsed
            << " peak_rss_kb=" << after.peakRssKb << " rss_before_kb=" << before.rssKb
            << " rss_after_clients_kb=" << during.rssKb << " rss_after_kb=" << after.rssKb
            << " heap_before=" << before.heapBytes << " heap_after=" << after.heapBytes
            << " fds_before=" << fdsBefore.total << " fds_after=" << fdsAfter.total;
    std::cout << "load: " << figures.str() << std::endl;
    ::testing::Test::RecordProperty("figures", figures.str());
}
