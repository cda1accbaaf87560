// Requests beside their starter, met below the window: the background open cancelled in a row the
// server stopped sending, ended there by its deadline, a login cancelled while the server says
// nothing, a worker that must be given up, and a request of its own on a database's connection
// that reads a few rows, runs a second statement, reads a text of a megabyte whole, or is dropped.

#include "ClientProcess.h"
#include "EngineFixture.h"
#include "FreeTdsConfFile.h"
#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Odbc.h"
#include "db/Request.h"
#include "db/StatementRun.h"
#include "db/WorkerThreads.h"
#include "locks/LockQuery.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window's event loop, which the requests' ladders and their done() need.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "faults_engine_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// QTRY_VERIFY's loop, for GoogleTest: events are processed while it waits.
bool eventually(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

std::string messageOf(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const db::Error& e) {
        return e.what() + std::string(" [") + e.sqlState() + "]";
    }
    return {};
}

struct BackgroundRequest : EngineFixture
{
    void SetUp() override { ensureApplication(); }

    void startFaulty(const std::string& fault, int maxQueryTime = 300, long long locks = 40)
    {
        testsupport::StandinConfig config = standinConfig("empty", locks);
        config.fault = fault;
        startServer(config);
        db::Settings settings{testsupport::serverName(*server), "tolvi", "sa", ""};
        database->clearParams();
        for (std::string line : db::buildParamList(settings)) {
            if (line.rfind("MAX QUERY TIME=", 0) == 0)
                line = "MAX QUERY TIME=" + std::to_string(maxQueryTime);
            database->addParam(line);
        }
        database->setLoginTimeoutSeconds(2);
    }

    // A login as a request on a connection of the test's own, the database's settings.
    std::unique_ptr<db::Request> loginRequest(const db::odbc::Environment& env, int timeoutSeconds = 2)
    {
        db::Database::Login login;
        login.driver = env.freetdsDriver();
        login.settings = db::mapParams(database->params());
        login.settings.loginTimeoutSeconds = timeoutSeconds;
        return std::make_unique<db::Request>(std::make_unique<db::odbc::Connection>(env),
                                             db::Database::afterLogin(login, [](db::RequestContext&) {}));
    }

    // Opens the lock list in the background against the faulty server, waits until its statement
    // has reached it, and returns the query.
    std::unique_ptr<db::Query> openStalled(std::optional<db::Request::Outcome>& outcome, std::string& failure)
    {
        auto q = std::make_unique<db::Query>();
        q->setDatabaseName("dbTest");
        locks::declareLockQuery(*q);
        q->onCalcFields = locks::fillLockTexts;
        q->openInBackground([&](const db::Request& r) {
            outcome = r.outcome();
            failure = messageOf(r.failure());
        });
        EXPECT_TRUE(q->opening());
        EXPECT_TRUE(eventually([&] { return !server->requests().empty(); }, 10000));
        return q;
    }

    // Runs work as a request of its own on the database's connection and waits for its end; the
    // request's failure as its text, empty when it succeeded.
    std::string runToEnd(std::function<void(db::RequestContext&)> work)
    {
        std::optional<db::Request::Outcome> outcome;
        std::string failure;
        database->runInBackground(std::move(work), [&](const db::Request& r) {
            outcome = r.outcome();
            failure = messageOf(r.failure());
        });
        EXPECT_TRUE(eventually([&] { return outcome.has_value(); }, 20000));
        EXPECT_EQ(outcome, db::Request::Outcome::Succeeded) << failure;
        return failure;
    }

    void expectClosed(const db::Query& q)
    {
        EXPECT_FALSE(q.opening());
        EXPECT_FALSE(q.active());
        EXPECT_EQ(q.recordCount(), 0);
        EXPECT_EQ(q.request(), nullptr);
        EXPECT_EQ(database->useCount(), 0);
        EXPECT_FALSE(database->connected());
    }
};

} // namespace

TEST_F(BackgroundRequest, aCancelInARowTheServerStoppedSendingEndsTheOpenCancelledWithinASecond)
{
    // Half a row and then nothing, and the ATTENTION ignored: the driver's cancel alone ends nothing,
    // the socket's shutdown does.
    startFaulty("stall-mid-row:0");
    std::optional<db::Request::Outcome> outcome;
    std::string failure;
    auto q = openStalled(outcome, failure);
    const auto cancelled = Clock::now();
    q->request()->cancel();
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }, 10000));
    // How soon is bench/ladder.sh's cancel_stalled_row.
    RecordProperty("cancel to done", std::to_string(secondsSince(cancelled)) + " s");
    EXPECT_EQ(*outcome, db::Request::Outcome::Cancelled) << failure;
    expectClosed(*q);
    EXPECT_TRUE(server->waitForLiveConnections(0, 5000));
}

TEST_F(BackgroundRequest, theDeadlineEndsAStalledOpenInTheBackgroundAsATimeout)
{
    startFaulty("stall-mid-row:0", 2);
    std::optional<db::Request::Outcome> outcome;
    std::string failure;
    auto q = openStalled(outcome, failure);
    // Ended by the deadline, not by the test: failed, as a timeout. How soon is bench/ladder.sh's
    // deadline_stalled_row_background.
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(*outcome, db::Request::Outcome::Failed);
    EXPECT_EQ(failure, "Timeout expired [HYT00]");
    expectClosed(*q);
}

TEST_F(BackgroundRequest, aCancelledSilentLoginEndsByItsSocketAndHandsItsConnectionBack)
{
    startFaulty("silent");
    db::odbc::Environment env;
    std::unique_ptr<db::Request> r = loginRequest(env);
    QSignalSpy done(r.get(), &db::Request::done);
    ASSERT_TRUE(server->waitForAcceptedConnections(1, 5000));
    ASSERT_TRUE(eventually([&] { return r->step() == db::RequestStep::LoggingIn; }, 5000));
    r->cancel();
    ASSERT_TRUE(done.count() == 1 || done.wait(10000));
    // Ended by the cancel, not by the login timeout of 2 s: that would fail as "Timeout expired". How
    // soon is bench/ladder.sh's cancel_silent_login.
    EXPECT_EQ(r->outcome(), db::Request::Outcome::Cancelled);
    EXPECT_EQ(messageOf(r->failure()), "The login was cancelled. [HY008]");
    // The worker ended: not given up, it handed the connection back.
    EXPECT_NE(r->takeConnection(), nullptr);
    EXPECT_TRUE(server->waitForLiveConnections(0, 5000));
}

TEST_F(BackgroundRequest, twoLoginsAtOnceShutNoSocketSoACancelGivesItsWorkerUpAndTheOtherLoginGoesOn)
{
    startFaulty("silent");
    db::odbc::Environment env;
    // The first login's own timeout is far off, so that only the cancel's ladder can end it.
    std::unique_ptr<db::Request> first = loginRequest(env, 300);
    std::unique_ptr<db::Request> second = loginRequest(env);
    QSignalSpy firstDone(first.get(), &db::Request::done);
    QSignalSpy secondDone(second.get(), &db::Request::done);
    // Both have connected, so both logins are under way when the cancel comes.
    ASSERT_TRUE(server->waitForAcceptedConnections(2, 5000));
    first->cancel();
    ASSERT_TRUE(firstDone.count() == 1 || firstDone.wait(10000));
    EXPECT_EQ(first->outcome(), db::Request::Outcome::Cancelled);
    EXPECT_EQ(first->takeConnection(), nullptr); // given up: its worker keeps the connection
    // Which socket was whose could not be told, so none was shut: the other login went on, and ended
    // by its login timeout (a shut socket fails it otherwise).
    ASSERT_TRUE(secondDone.count() == 1 || secondDone.wait(10000));
    EXPECT_EQ(second->outcome(), db::Request::Outcome::Failed);
    EXPECT_EQ(messageOf(second->failure()), "Timeout expired [HYT00]");
    EXPECT_NE(second->takeConnection(), nullptr);
    // The worker given up is still logging in; it ends once the server goes, and lets its connection
    // go on its own thread.
    EXPECT_GE(db::WorkerThreads::instance().busy(), 1);
    server->stop();
    EXPECT_TRUE(eventually([] { return db::WorkerThreads::instance().busy() == 0; }, 10000));
}

TEST_F(BackgroundRequest, aRequestOfItsOwnReadsAFewRowsThenRunsAnotherStatementAndHandsTheRowsBack)
{
    startServer();
    struct Handed
    {
        db::SmallResult identity;
    };
    auto handed = std::make_shared<Handed>();
    std::optional<db::Request::Outcome> outcome;
    std::string failure;
    database->runInBackground(
        [handed](db::RequestContext& context) {
            handed->identity = db::selectRows(
                context, "select @@spid as spid, hostname, null as nothing from master.dbo.sysprocesses "
                         "where spid = @@spid");
            db::runStatement(context, "select 1 as n from master.dbo.sysdatabases where 1 = 0");
        },
        [&](const db::Request& r) {
            outcome = r.outcome();
            failure = messageOf(r.failure());
        });
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, db::Request::Outcome::Succeeded) << failure;
    EXPECT_EQ(handed->identity.columns, (std::vector<std::string>{"spid", "hostname", "nothing"}));
    ASSERT_EQ(handed->identity.rows.size(), 1u);
    const auto& row = handed->identity.rows[0];
    ASSERT_EQ(row.size(), 3u);
    ASSERT_TRUE(row[0].has_value());
    EXPECT_EQ(std::to_string(server->logins().back().spid), *row[0]);
    EXPECT_FALSE(row[2].has_value());
    const std::vector<standin::RequestRecord> sent = server->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].text, "select 1 as n from master.dbo.sysdatabases where 1 = 0");
    EXPECT_EQ(database->useCount(), 0);

    // A failing statement ends the request with the server's own text, and sends nothing after it.
    outcome.reset();
    server->clearRecords();
    database->runInBackground(
        [](db::RequestContext& context) {
            db::selectRows(context, "select nosuchcolumn from master.dbo.sysdatabases");
            db::runStatement(context, "select 1 as n from master.dbo.sysdatabases where 1 = 0");
        },
        [&](const db::Request& r) {
            outcome = r.outcome();
            failure = messageOf(r.failure());
        });
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, db::Request::Outcome::Failed);
    EXPECT_NE(failure.find("nosuchcolumn"), std::string::npos) << failure;
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(BackgroundRequest, aDroppedRequestEndsBeforeDropReturnsAndItsWorkerEndsOnItsOwn)
{
    startFaulty("silent");
    std::optional<db::Request::Outcome> outcome;
    db::Request* r = database->runInBackground([](db::RequestContext&) {},
                                               [&](const db::Request& ended) { outcome = ended.outcome(); });
    ASSERT_TRUE(server->waitForAcceptedConnections(1, 5000));
    r->drop();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, db::Request::Outcome::Cancelled);
    EXPECT_EQ(database->useCount(), 0);
    EXPECT_FALSE(database->connected());
    // The worker given up still ends: the cancel that came with the drop shut its login's socket,
    // and it lets the connection go on its own thread.
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));
    EXPECT_TRUE(eventually([] { return db::WorkerThreads::instance().busy() == 0; }, 10000));
}

// The driver's "text size" of a freetds.conf, for a server the file names, goes to the server at
// login, which cuts an nvarchar(max) at that many bytes; once the request raises the connection's
// TEXTSIZE, a value of a million characters arrives whole, read in pieces through SQLGetData.
TEST_F(BackgroundRequest, aLongTextArrivesWholeOnceTheRequestRaisesTheConnectionsTextSize)
{
    const testsupport::FreeTdsConfFile conf;
    startServer();
    conf.write("freetds.conf", "[global]\n\ttext size = 4096\n" +
                                   testsupport::freetdsSection("Tolvi-Prod", "127.0.0.1", server->port()));
    setParams({"Tolvi-Prod", "tolvi", "sa", ""});
    const std::string piece = "Tolvi \xC3\xA7" "a\xC4\x9F \xE2\x82\xAC|"; // 12 characters
    std::string whole;
    for (int i = 0; i < 90000; ++i)
        whole += piece;
    const std::string select = "SELECT REPLICATE(CAST(N'" + piece + "' AS nvarchar(max)), 90000) AS v";
    struct Handed
    {
        db::SmallResult cut;
        db::SmallResult raised;
        std::string tooLong;
    };
    auto handed = std::make_shared<Handed>();
    ASSERT_EQ(runToEnd([handed, select](db::RequestContext& context) {
                  handed->cut = db::selectRows(context, select, 1, db::kLongTextUnits);
                  db::raiseTextSize(context);
                  handed->raised = db::selectRows(context, select, 1, db::kLongTextUnits);
                  try {
                      db::selectRows(context, select, 1);
                  } catch (const db::Error& e) {
                      handed->tooLong = e.what();
                  }
              }),
              "");
    ASSERT_EQ(handed->cut.rows.size(), 1u);
    ASSERT_TRUE(handed->cut.rows[0][0].has_value());
    // 4096 bytes: 2048 characters, the last piece cut after "Tolvi \xC3\xA7a" (2048 = 170 * 12 + 8).
    EXPECT_EQ(*handed->cut.rows[0][0], whole.substr(0, 170 * piece.size() + 9));
    ASSERT_EQ(handed->raised.rows.size(), 1u);
    ASSERT_TRUE(handed->raised.rows[0][0].has_value());
    EXPECT_EQ(handed->raised.rows[0][0]->size(), whole.size());
    EXPECT_TRUE(*handed->raised.rows[0][0] == whole);
    EXPECT_EQ(handed->tooLong, "A value of the result is longer than the 32768 characters the engine reads.");
    const std::vector<standin::RequestRecord> sent = server->requests();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].text, "set textsize 4096 ");
    EXPECT_EQ(sent[2].text, "SET TEXTSIZE 2147483647");
}

// Both statements of the deadlock record through the driver: rows for a login with VIEW SERVER STATE,
// the server's refusal for one without, and the event file's error where the server has none.
TEST_F(BackgroundRequest, theServersDeadlockRecordAnswersEachLoginAsTheServerDoes)
{
    const std::string eventFile = "SELECT CAST(event_data AS nvarchar(max)) FROM "
                                  "sys.fn_xe_file_target_read_file(N'system_health*.xel', NULL, NULL, NULL) "
                                  "WHERE object_name = N'xml_deadlock_report'";
    const std::string ringBuffer =
        "SELECT CAST(t.target_data AS nvarchar(max)) FROM sys.dm_xe_session_targets AS t JOIN sys.dm_xe_sessions "
        "AS s ON s.address = t.event_session_address WHERE s.name = N'system_health' AND t.target_name = "
        "N'ring_buffer'";
    // The server sends 300, then 297; the driver lists the diagnostics of the higher severity first.
    const std::string refused = "The user does not have permission to perform this action.\n"
                                "VIEW SERVER STATE permission was denied on object 'server', database 'master'.";
    const std::string noFile = "The log file name \"system_health*.xel\" is invalid. Verify that the file exists "
                               "and that the SQL Server service account has access to it.";
    struct Case
    {
        std::string user;
        std::string password;
        bool withoutEventFile;
        std::string fileFailure; // empty: rows
        size_t fileRows;
        std::string ringFailure;
    };
    const std::vector<Case> cases = {
        {"sa", "", false, "", 10, ""},
        {"izleyici", "Izleyici-2026", false, refused, 0, refused},
        {"sa", "", true, noFile, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + (c.withoutEventFile ? " without an event file" : ""));
        std::ifstream in(testsupport::scenarioFile("deadlocks"));
        std::stringstream text;
        text << in.rdbuf() << (c.withoutEventFile ? "system_health eventfile=none\n" : "");
        const std::string path = standintest::scratchPath("zorvil-deadlocks.scenario");
        std::ofstream(path) << text.str();
        startServer(standinConfig(path));
        setParams({testsupport::serverName(*server), "tolvi", c.user, c.password});
        struct Handed
        {
            db::SmallResult file;
            db::SmallResult ring;
            std::string fileFailure;
            std::string ringFailure;
        };
        auto handed = std::make_shared<Handed>();
        const auto read = [](db::RequestContext& context, const std::string& statement, db::SmallResult& rows,
                             std::string& failure) {
            try {
                rows = db::selectRows(context, statement, 1000, db::kLongTextUnits);
            } catch (const db::Error& e) {
                failure = e.what();
            }
        };
        runToEnd([handed, eventFile, ringBuffer, read](db::RequestContext& context) {
            db::raiseTextSize(context);
            read(context, eventFile, handed->file, handed->fileFailure);
            read(context, ringBuffer, handed->ring, handed->ringFailure);
        });
        EXPECT_EQ(handed->fileFailure, c.fileFailure);
        EXPECT_EQ(handed->file.rows.size(), c.fileRows);
        EXPECT_EQ(handed->ringFailure, c.ringFailure);
        if (c.ringFailure.empty()) {
            ASSERT_EQ(handed->ring.rows.size(), 1u);
            ASSERT_TRUE(handed->ring.rows[0][0].has_value());
            EXPECT_NE(handed->ring.rows[0][0]->find("eventCount=\"14\""), std::string::npos);
        }
        if (c.fileRows) {
            EXPECT_NE(handed->file.rows[0][0]->find("indexname=\"PK_Stock\""), std::string::npos);
        }
        std::remove(path.c_str());
    }
}

TEST_F(BackgroundRequest, aStoppedRequestEndsOnceWithItsDoneAndLeavesTheDatabaseWithoutAUse)
{
    startFaulty("stall-mid-row:0");
    int ended = 0;
    std::optional<db::Request::Outcome> outcome;
    db::Request* r = database->runInBackground(
        [](db::RequestContext& context) {
            db::selectRows(context, "select name from master.dbo.sysdatabases");
        },
        [&](const db::Request& request) {
            ++ended;
            outcome = request.outcome();
        });
    ASSERT_TRUE(eventually([&] { return !server->requests().empty(); }, 10000));
    EXPECT_EQ(database->useCount(), 1);
    r->stop();
    // Told before stop() returns, once, as any other end is told.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(*outcome, db::Request::Outcome::Cancelled);
    EXPECT_EQ(database->useCount(), 0);
    EXPECT_FALSE(database->connected());
    r->stop();
    r->cancel();
    r->drop();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));

    // The open stopped by its query's close: the same, through the query's end.
    std::string failure;
    outcome.reset();
    auto q = openStalled(outcome, failure);
    q->close();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, db::Request::Outcome::Cancelled) << failure;
    expectClosed(*q);
}

TEST_F(BackgroundRequest, aDroppedRequestEndsItsWorkerAndItsServerSessionWithoutItsOwner)
{
    // The server ignores the driver's cancel, and no deadline would end the statement for minutes:
    // only the socket's shutdown ends the worker and the server's session.
    startFaulty("stall-mid-row:0");
    std::optional<db::Request::Outcome> outcome;
    db::Request* r = database->runInBackground(
        [](db::RequestContext& context) {
            db::selectRows(context, "select name from master.dbo.sysdatabases");
        },
        [&](const db::Request& request) { outcome = request.outcome(); });
    ASSERT_TRUE(eventually([&] { return !server->requests().empty(); }, 10000));
    ASSERT_EQ(server->liveConnections(), 1);
    r->drop();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, db::Request::Outcome::Cancelled);
    EXPECT_EQ(database->useCount(), 0);
    // Nobody on this thread looks at it any more: no event loop runs while the test waits.
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));
    EXPECT_TRUE(db::WorkerThreads::instance().waitIdle(std::chrono::seconds(10)));
}

TEST_F(BackgroundRequest, theEndOfTheRunEndsWorkersGivenUpInsideTwoLoginsAtOnce)
{
    // Two logins at once shut no socket on their ladders, and a login timeout of a minute would keep
    // their workers inside the driver long after the run: the end of the run shuts their sockets.
    startFaulty("silent");
    db::odbc::Environment env;
    std::unique_ptr<db::Request> first = loginRequest(env, 60);
    std::unique_ptr<db::Request> second = loginRequest(env, 60);
    ASSERT_TRUE(eventually(
        [&] {
            return server->liveConnections() == 2 && first->step() == db::RequestStep::LoggingIn &&
                   second->step() == db::RequestStep::LoggingIn;
        },
        10000));
    first->drop();
    second->drop();
    EXPECT_EQ(first->outcome(), db::Request::Outcome::Cancelled);
    EXPECT_EQ(second->outcome(), db::Request::Outcome::Cancelled);
    EXPECT_TRUE(db::RequestWorker::endGivenUp(std::chrono::seconds(20)));
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));
}
