// Round after round of what the window sends to the server, through the real window against the
// stand-in: a Refresh, a pane question answered, a pane question dropped by a Refresh, a round of the
// watch, a kill that the server refuses and a kill without a row. Once the window is idle again the
// process holds as many threads and open descriptors as it did after the first rounds: every worker,
// every climb of a dropped request's ladder and every connection has been accounted for.

#include "ProcessProbe.h"
#include "WindowTestSupport.h"
#include "db/WorkerThreads.h"
#include "ui/DetailsFollower.h"
#include "ui/LockWatch.h"
#include "ui/SessionDetailsPane.h"

#include <QComboBox>
#include <QThreadPool>
#include <algorithm>
#include <chrono>

using namespace windowtest;

namespace {

constexpr int kWarmUp = 3;
constexpr int kRounds = 24;
// Spid 5 is one of the server's own tasks: its KILL is refused, with the server's text in a box.
constexpr int kServerTask = 5;

struct Held
{
    std::vector<std::string> threads;
    processprobe::Descriptors descriptors;
};

int qtPoolThreads(const std::vector<std::string>& names)
{
    return static_cast<int>(std::count(names.begin(), names.end(), "Thread (pooled)"));
}

QByteArray describe(const Held& held)
{
    std::vector<std::string> names = held.threads;
    std::sort(names.begin(), names.end());
    std::string text = "threads=" + std::to_string(names.size()) + " (";
    for (const std::string& n : names)
        text += n + " ";
    text += ") descriptors: " + processprobe::describe(held.descriptors);
    return QByteArray::fromStdString(text);
}

} // namespace

class WindowRoundsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        testsupport::StandinConfig config;
        config.scenario = testsupport::scenarioFile("head-blockers");
        server_ = testsupport::startStandin(config);
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Delta', 2004, 'U')");
        server_->exec("INSERT INTO master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_indid, rsc_type, "
                      "req_mode, req_status, req_refcnt, req_spid, req_ownertype) VALUES (7, 2004, 0, 5, 5, "
                      "1, 1, " +
                      std::to_string(kServerTask) + ", 1)");
        boxes_ = std::make_unique<BoxAnswerer>();
        window_ = startMainWindow();
        QVERIFY(window_);
        QVERIFY(connectTo(window_, *server_));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QVERIFY(window_->qryLockMon->recordCount() > 2);
        follower_ = window_->findChild<ui::DetailsFollower*>(QStringLiteral("DetailsFollower"));
        QVERIFY(follower_);
        window_->sbtnDetails->click();
        QVERIFY(window_->pnlDetails->isVisible());
        // The watch reads a clock the test moves on: a round of it comes when the test says so.
        now_ = ui::LockWatch::Clock::now();
        window_->watch()->setClock([this] { return now_; });
        window_->watch()->toggle()->click();
        QVERIFY(window_->watch()->watching());
    }

    void cleanup()
    {
        tearDownWindows();
        boxes_.reset();
        server_.reset();
    }

    void threadsAndDescriptorsComeBackOnceTheWindowIsIdle()
    {
        for (int i = 0; i < kWarmUp; ++i) {
            round(i);
            if (QTest::currentTestFailed())
                return;
        }
        const Held before = heldWhenIdle();
        boxes_->boxes.clear();
        for (int i = 0; i < kRounds; ++i) {
            round(i);
            if (QTest::currentTestFailed())
                return;
        }
        // Each round's two kills were answered by a box, and nothing else was.
        QCOMPARE(boxes_->boxes.size(), size_t(2 * kRounds));

        // What ends when the window is idle ends within a few seconds: the stand-in lets a connection's
        // threads go when its accept loop next wakes, a dropped request's worker once its ladder has
        // shut its socket.
        Held after;
        const bool cameBack = QTest::qWaitFor(
            [&] {
                after = heldWhenIdle();
                return after.threads.size() == before.threads.size() &&
                       after.descriptors.rest() == before.descriptors.rest();
            },
            20000);
        QVERIFY2(cameBack, "before: " + describe(before) + "\nafter: " + describe(after));
        qInfo("window rounds: rounds=%d threads=%zu descriptors=%d", kRounds, after.threads.size(),
              after.descriptors.rest());
    }

private:
    void round(int i)
    {
        db::Query& list = *window_->qryLockMon;
        // A Refresh of the user's.
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QVERIFY(list.active());
        const std::vector<int> sessions = firstRowsOfSessions();
        QVERIFY(sessions.size() > 2);

        // A pane question answered: the row stays put and its batch comes.
        const size_t asked = static_cast<size_t>(i) % sessions.size();
        list.setRecNo(sessions[asked]);
        const int spid = currentSpid(window_);
        QTRY_COMPARE_WITH_TIMEOUT(follower_->batchShown(), spid, 10000);

        // A pane question about another session, dropped by a Refresh on its way: the Refresh comes
        // as soon as the row has stayed put long enough for the question to go.
        QTimer* settleTimer = follower_->findChild<QTimer*>(QStringLiteral("tmrSettle"));
        QVERIFY(settleTimer);
        QSignalSpy settled(settleTimer, &QTimer::timeout);
        list.setRecNo(sessions[(asked + 1) % sessions.size()]);
        QVERIFY(settled.wait(10000));
        QVERIFY(follower_->batchInFlight() != 0);
        window_->sbtnYenile->click();
        QCOMPARE(follower_->batchInFlight(), 0); // dropped at once; asked again after the list
        QVERIFY(settle(window_));

        // A round of the watch.
        const int runs = lockStatementRuns(*server_);
        now_ +=
            std::chrono::seconds(window_->watch()->intervalBox()->currentText().section(' ', 0, 0).toInt());
        QTRY_VERIFY_WITH_TIMEOUT(lockStatementRuns(*server_) > runs, 10000);
        QVERIFY(settle(window_));

        // A kill the server refuses, checked first, and one without a row.
        const int serverTaskRow = firstRowOf(window_, kServerTask);
        QVERIFY(serverTaskRow >= 0);
        list.setRecNo(serverTaskRow);
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        list.close();
        window_->Kill1->trigger();
        QVERIFY(settle(window_));
        server_->clearRecords();
    }

    /// The first row of each session in the list.
    std::vector<int> firstRowsOfSessions() const
    {
        std::vector<int> rows;
        std::vector<int> seen;
        const db::Query& list = *window_->qryLockMon;
        for (int row = 0; row < list.recordCount(); ++row) {
            const int spid = list.record(row).asInteger(list.fieldByName("spid"));
            if (std::find(seen.begin(), seen.end(), spid) == seen.end()) {
                seen.push_back(spid);
                rows.push_back(row);
            }
        }
        return rows;
    }

    /// What the process holds once the window is idle: no request of it waits for the server, no
    /// worker runs, and the stand-in holds no connection. Qt's raster engine fills large areas on
    /// Qt's global thread pool, each thread of it with an event dispatcher's eventfd, at most one a
    /// core; they end after 30 s without work, which a watch every 2 s never gives them. Here they
    /// end at once instead of being waited out.
    Held heldWhenIdle() const
    {
        [&] {
            QVERIFY(settle(window_));
            QVERIFY(db::WorkerThreads::instance().waitIdle(std::chrono::seconds(10)));
            QVERIFY(server_->waitForLiveConnections(0, 10000));
            // Qt's wait for a thread returns a moment before the system's thread has gone, and a
            // paint while the test waits may start another.
            QVERIFY(QTest::qWaitFor(
                [] {
                    return QThreadPool::globalInstance()->waitForDone(10000) &&
                           qtPoolThreads(processprobe::threads()) == 0;
                },
                10000));
        }();
        Held held;
        // The stand-in's threads come and go with its connections, apart from the program's.
        for (std::string& name : processprobe::threads())
            if (name.rfind("standin", 0) != 0)
                held.threads.push_back(std::move(name));
        held.descriptors = processprobe::descriptors(server_->port());
        return held;
    }

    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<BoxAnswerer> boxes_;
    ui::TfrmLocks* window_ = nullptr;
    ui::DetailsFollower* follower_ = nullptr;
    ui::LockWatch::Clock::time_point now_;
};

WINDOWTEST_MAIN(WindowRoundsTest)

#include "WindowRoundsTest.moc"
