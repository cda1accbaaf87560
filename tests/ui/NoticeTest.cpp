// The notice when a wait passes the limit, through the main window against the forgotten-transaction
// scenario and a session bus of the test's own with a notification service of the test's own: one
// notice for an episode that lasts several Refreshes, a second once the blocking has ended and begun
// again, none while the limit is off, "Show" making the head blocker current; and a bus without the
// service takes the notice without a word.

#include "MessageCapture.h"
#include "TestSessionBus.h"
#include "WindowTestSupport.h"
#include "ui/DesktopNotices.h"
#include "ui/LockWatch.h"
#include "ui/WaitNotifier.h"

#include <QComboBox>
#include <QToolButton>

using namespace windowtest;

class NoticeTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!TestSessionBus::installed())
            QSKIP("dbus-daemon is not installed (scripts/setup installs it)");
        bus_ = std::make_unique<TestSessionBus>();
        QVERIFY2(bus_->running(), qPrintable(bus_->error()));
        // Read when the first notice reaches for the session bus, which nothing did before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    }

    void cleanupTestCase() { bus_.reset(); }

    void init()
    {
        QVERIFY(start("forgotten-transaction"));
        // The watch is on, but its clock stands still: the lists are the test's own Refreshes.
        window_->watch()->setClock([] { return ui::LockWatch::Clock::time_point{}; });
        window_->watch()->toggle()->click();
        QVERIFY(window_->watch()->watching());
        notifier_ = window_->waitNotifier();
        QCOMPARE(notifier_->limitBox()->currentText(), QStringLiteral("notice at 30 s"));
        QCOMPARE(notifier_->limitSeconds(), 30);
    }

    void cleanup()
    {
        stop();
        service_.reset();
    }

    void aBusWithoutTheServiceTakesTheNoticeWithoutAWord()
    {
        MessageCapture messages;
        QVERIFY(nextList()); // 35 s
        QCOMPARE(notifier_->noticesDue(), 1);
        // The error the bus answers with goes nowhere; no box comes up for it either.
        QTRY_COMPARE(notifier_->notices().waiting(), size_t(0));
        QCOMPARE(notifier_->notices().open(), size_t(0));
        QVERIFY(nextList()); // the same episode: nothing more is tried
        const QStringList said = messages.end();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QCOMPARE(notifier_->noticesDue(), 1);
    }

    void oneNoticeForEachEpisodeNoneWhileOffAndShowMakesTheHeadBlockerCurrent()
    {
        service_ = std::make_unique<TestNotifications>(bus_->address());
        QVERIFY(service_->registered());
        QCOMPARE(notifier_->noticesDue(), 0); // the first list's 12 s are within the limit

        QVERIFY(nextList()); // 35 s: past the limit
        QTRY_COMPARE(service_->calls().size(), size_t(1));
        const TestNotifications::Call first = service_->calls()[0];
        QCOMPARE(first.appName, QStringLiteral("Zorvil"));
        QCOMPARE(first.summary, QStringLiteral("1 session blocked for 35 s"));
        QCOMPARE(first.body,
                 QStringLiteral("61 \u00b7 MUHASEBE-3 \u00b7 Tolvi Billing \u00b7 idle 12 min with 1 open transaction"));
        QCOMPARE(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show"), QStringLiteral("show"),
                                             QStringLiteral("Show")}));
        QCOMPARE(first.replacesId, uint{0});

        QVERIFY(nextList()); // 47 s: the same episode
        QVERIFY(nextList()); // the month-end commits: the episode ends
        QCOMPARE(notifier_->noticesDue(), 1);

        QVERIFY(nextList()); // another forgotten transaction, and the print run has waited 31 s
        QTRY_COMPARE(service_->calls().size(), size_t(2));
        const TestNotifications::Call second = service_->calls()[1];
        QCOMPARE(second.summary, QStringLiteral("1 session blocked for 31 s"));
        QCOMPARE(second.body,
                 QStringLiteral("66 \u00b7 MUHASEBE-3 \u00b7 Tolvi Billing \u00b7 idle 5 min with 2 open transactions"));

        // "Show" on it: the window comes to the front with the head blocker's first row current.
        window_->qryLockMon->setRecNo(0);
        QVERIFY(currentSpid(window_) != 66);
        service_->invokeAction(second.id, QStringLiteral("show"));
        QTRY_COMPARE(currentSpid(window_), 66);
        QCOMPARE(window_->qryLockMon->recNo(), firstRowOf(window_, 66));
        QVERIFY(window_->isActiveWindow());
        // Another program's notice, an action we did not offer, and the first notice, whose head has
        // gone, move nothing; the click on the second notice itself moves to its head once more.
        window_->qryLockMon->setRecNo(0);
        QSignalSpy moved(window_->qryLockMon, &db::Query::currentChanged);
        service_->invokeAction(second.id + 50, QStringLiteral("show"));
        service_->invokeAction(second.id, QStringLiteral("snooze"));
        service_->invokeAction(first.id, QStringLiteral("default"));
        service_->invokeAction(second.id, QStringLiteral("default"));
        QTRY_COMPARE(currentSpid(window_), 66);
        QCOMPARE(moved.size(), 1);

        // Off: the wait goes on (45 s), and nothing is sent.
        notifier_->limitBox()->setCurrentIndex(notifier_->limitBox()->findData(0));
        QCOMPARE(notifier_->limitBox()->currentText(), QStringLiteral("notices off"));
        QVERIFY(nextList());
        QCOMPARE(notifier_->noticesDue(), 2);
        QCOMPARE(service_->calls().size(), size_t(2));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

private:
    /// The scenario's next stage, and a Refresh to see it.
    bool nextList()
    {
        if (!server_->nextStage())
            return false;
        window_->sbtnYenile->click();
        return settle(window_);
    }

    std::unique_ptr<TestSessionBus> bus_;
    std::unique_ptr<TestNotifications> service_;
    ui::WaitNotifier* notifier_ = nullptr;
};

WINDOWTEST_MAIN(NoticeTest)
#include "NoticeTest.moc"
