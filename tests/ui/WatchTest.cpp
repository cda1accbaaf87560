// The watch through the window against the stand-in: the list refreshed on its own, paused and
// resumed, a Refresh of its own cancelled by Escape, the new and gone locks between two lists, and a
// server that goes away and comes back while nobody is there to close boxes. The stand-in is reached
// through a relay that can refuse or hang from one connection to the next. Where the waits matter the
// watch reads a clock the test moves on, so no test waits out a real backoff.

#include "RecordingRelay.h"
#include "WindowTestSupport.h"
#include "db/Field.h"
#include "db/Query.h"
#include "ui/DBGrid.h"
#include "ui/LockFilterBar.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/LockWatch.h"
#include "ui/StatusLine.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

using namespace windowtest;
using Mode = testsupport::RecordingRelay::Mode;
using std::chrono::seconds;

class WatchTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(startBehindRelay("head-blockers"));
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        watch_ = window_->watch();
        QVERIFY(watch_);
        QVERIFY(!watch_->watching()); // off at start, and the line says nothing of it
        QVERIFY(line().isEmpty());
        server_->clearRecords();
    }

    void cleanup() { stop(); }

    void aTwoSecondWatchRefreshesOnItsOwnUntilPaused()
    {
        watch_->intervalBox()->setCurrentIndex(0);
        QCOMPARE(watch_->intervalBox()->currentText(), QStringLiteral("2 s"));
        watch_->toggle()->click();
        QVERIFY(watch_->toggle()->isChecked());
        QVERIFY2(line().startsWith(QStringLiteral("watching every 2 s \u00b7 ")), qPrintable(line()));

        // Each Refresh of the watch is the Parts' own: a login of its own, then the statement.
        QTRY_VERIFY_WITH_TIMEOUT(lockStatementRuns(*server_) >= 2, 15000);
        QVERIFY(settle(window_));
        const int runs = lockStatementRuns(*server_);
        const std::vector<standin::LoginRecord> logins = server_->logins();
        QCOMPARE(static_cast<int>(logins.size()), runs);
        for (const standin::LoginRecord& login : logins)
            QVERIFY(login.succeeded);
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QTRY_VERIFY2(line().contains(QRegularExpression(QStringLiteral(
                         "^watching every 2 s \u00b7 next in [0-2] s \u00b7 \\+0 new, \u22120 "
                         "gone since \\d\\d:\\d\\d:\\d\\d \u00b7 last Refresh \\d+(\\.\\d)? m?s$"))),
                     qPrintable(line()));

        // F6 pauses: an hour goes by and only the user's own Refresh reaches the server.
        pressKey(window_, Qt::Key_F6);
        QVERIFY(!watch_->toggle()->isChecked());
        QVERIFY(settle(window_));
        useTestClock();
        const int pausedAt = lockStatementRuns(*server_);
        QVERIFY2(line().startsWith(QStringLiteral("paused")), qPrintable(line()));
        now_ += std::chrono::hours{1};
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(lockStatementRuns(*server_), pausedAt + 1);

        // F6 again resumes, counting from the end of that Refresh.
        pressKey(window_, Qt::Key_F6);
        QVERIFY(watch_->toggle()->isChecked());
        QTRY_VERIFY2(line().startsWith(QStringLiteral("watching every 2 s \u00b7 next in 2 s")),
                     qPrintable(line()));
        QCOMPARE(lockStatementRuns(*server_), pausedAt + 1);
        now_ += seconds{2};
        QTRY_COMPARE(lockStatementRuns(*server_), pausedAt + 2);
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
    }

    void escapeEndsTheWatchsRefreshAndTheWatchGoesOn()
    {
        useTestClock();
        watch_->toggle()->click();
        relay_->setMode(Mode::Silent);
        now_ += seconds{10};
        QTRY_VERIFY(window_->requestInFlight());
        QTRY_VERIFY(line().contains(QStringLiteral("refreshing")));
        pressKey(window_, Qt::Key_Escape);
        QVERIFY(settle(window_, 5000));
        QVERIFY2(window_->lblStatus->text().endsWith(QStringLiteral(" · Refresh cancelled.")),
                 qPrintable(window_->lblStatus->text()));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QVERIFY(watch_->watching());
        QTRY_VERIFY2(line().startsWith(QStringLiteral("watching every 10 s \u00b7 next in 10 s")),
                     qPrintable(line()));

        relay_->setMode(Mode::Pass);
        now_ += seconds{10};
        QTRY_COMPARE(lockStatementRuns(*server_), 1);
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theLocksThatCameAreMarkedAndThoseThatWentCounted()
    {
        useTestClock();
        watch_->toggle()->click(); // the list on the screen is the one the next is compared with
        // Filtered to the till at KASSA-02, sorted by Table, standing on its key lock on Orders.
        QTest::keyClicks(window_->pnlFilter->edFilter, QStringLiteral("KASSA-02"));
        QHeaderView* titles = window_->DBGrid1->horizontalHeader();
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));
        QTRY_COMPARE(shownLines(), (QStringList{QStringLiteral("81 Orders TAB IX GRANT"),
                                                QStringLiteral("81 Orders KEY X GRANT"),
                                                QStringLiteral("81 Stock TAB IX WAIT")}));
        const locks::LockKey till{81, "Orders", "KEY", "(77c5e0a1b2d3)", "X", "GRANT"};
        window_->DBGrid1->showLock(till);
        QTRY_VERIFY(window_->DBGrid1->currentLock() == till);
        // The stock count at DEPO-PC ends, and the till waiting for it gets its lock.
        server_->exec("DELETE FROM master.dbo.syslockinfo WHERE req_spid = 80");
        server_->exec(
            "UPDATE master.dbo.syslockinfo SET req_status = 1 WHERE req_spid = 81 AND req_status = 3");
        now_ += seconds{10};
        QTRY_COMPARE(lockStatementRuns(*server_), 1);
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 22);

        std::vector<QString> marked;
        for (int row = 0; row < window_->qryLockMon->recordCount(); ++row)
            if (watch_->isNew(row))
                marked.push_back(describe(row));
        QCOMPARE(marked, std::vector<QString>{QStringLiteral("81 Stock TAB IX GRANT")});
        // The filter and the order stay, and so does the lock the user stood on.
        QTRY_COMPARE(shownLines(), (QStringList{QStringLiteral("81 Orders TAB IX GRANT"),
                                                QStringLiteral("81 Orders KEY X GRANT"),
                                                QStringLiteral("81 Stock TAB IX GRANT")}));
        QTRY_VERIFY(window_->DBGrid1->currentLock() == till);
        QCOMPARE(describe(window_->qryLockMon->recNo()), QStringLiteral("81 Orders KEY X GRANT"));
        const int markedRow = firstMarkedRow();
        const QImage markedCell = spidCell(markedRow);
        QVERIFY2(line().contains(QRegularExpression(
                     QStringLiteral(" \u00b7 \\+1 new, \u22122 gone since \\d\\d:\\d\\d:\\d\\d \u00b7 "))),
                 qPrintable(line()));

        // The next list has nothing new: no marks, and the line says so.
        now_ += seconds{10};
        QTRY_COMPARE(lockStatementRuns(*server_), 2);
        QVERIFY(settle(window_));
        for (int row = 0; row < window_->qryLockMon->recordCount(); ++row)
            QVERIFY(!watch_->isNew(row));
        // The same spid drawn again without its mark: the font differs, the row's colour does not.
        QCOMPARE(describe(markedRow), QStringLiteral("81 Stock TAB IX GRANT"));
        const QImage plainCell = spidCell(markedRow);
        QCOMPARE(plainCell.size(), markedCell.size());
        QVERIFY(plainCell != markedCell);
        QCOMPARE(plainCell.pixel(2, plainCell.height() / 2), markedCell.pixel(2, markedCell.height() / 2));
        QVERIFY2(line().contains(QStringLiteral("+0 new, \u22120 gone")), qPrintable(line()));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aServerThatGoesAwayIsAskedLessOftenWithoutABoxUntilItComesBack()
    {
        useTestClock();
        watch_->intervalBox()->setCurrentIndex(0);
        watch_->toggle()->click();
        relay_->setMode(Mode::Refuse);
        for (int wait : {2, 4, 8, 16}) {
            now_ += seconds{wait};
            QTRY_VERIFY2(line().contains(QStringLiteral(" \u00b7 retrying in %1 s").arg(wait * 2)),
                         qPrintable(line()));
            QVERIFY(settle(window_));
            QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
            // The driver's message, set apart as text the program did not write.
            QVERIFY2(line().contains(QRegularExpression(QStringLiteral("\u2068[^\u2069]+\u2069"))),
                     qPrintable(line()));
        }
        QVERIFY(server_->logins().empty()); // nothing reached the server while it was away
        QVERIFY(!window_->qryLockMon->active());

        // A second short of the wait nothing is sent; at the wait the server answers again.
        relay_->setMode(Mode::Pass);
        now_ += seconds{31};
        QTRY_VERIFY(line().contains(QStringLiteral("retrying in 1 s")));
        QVERIFY(server_->logins().empty());
        now_ += seconds{1};
        QTRY_COMPARE(lockStatementRuns(*server_), 1);
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        QTRY_VERIFY2(line().startsWith(QStringLiteral("watching every 2 s \u00b7 next in 2 s")),
                     qPrintable(line()));
        QVERIFY2(!line().contains(QStringLiteral("retrying")), qPrintable(line()));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theUsersOwnRefreshDuringAFailingWatchShowsItsBox()
    {
        useTestClock();
        watch_->toggle()->click();
        relay_->setMode(Mode::Refuse);
        now_ += seconds{10};
        QTRY_VERIFY(line().contains(QStringLiteral("retrying in 20 s")));
        QVERIFY(settle(window_));
        QVERIFY(boxes_->boxes.empty());

        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(static_cast<int>(boxes_->boxes.size()), 1);
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Zorvil"));
        QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Critical);
        // The watch goes on, and counts that failure as well.
        QVERIFY(watch_->watching());
        QTRY_VERIFY2(line().contains(QStringLiteral("retrying in 40 s")), qPrintable(line()));
    }

    void nothingStartsWhileTheSetupWindowIsOpen()
    {
        useTestClock();
        watch_->toggle()->click();
        window_->sbtnSetup->click();
        QTRY_VERIFY(ui::frmLockSetup && ui::frmLockSetup->isVisible());
        now_ += seconds{60};
        QTRY_VERIFY2(line().contains(QStringLiteral("next once the open window closes")), qPrintable(line()));
        QVERIFY(server_->requests().empty());
        ui::frmLockSetup->close();
        QTRY_COMPARE(lockStatementRuns(*server_), 1);
        QVERIFY(settle(window_));
    }

private:
    QString line() const { return window_->pnlStatus->note(ui::StatusLine::Note::Watch); }

    void useTestClock()
    {
        now_ = ui::LockWatch::Clock::now();
        watch_->setClock([this] { return now_; });
    }

    /// The grid's lines as the user sees them, in their order.
    QStringList shownLines() const
    {
        QStringList lines;
        const ui::LockTableModel* model = window_->DBGrid1->lockModel();
        if (window_->DBGrid1->ordering()->pending())
            return lines;
        for (int line = 0; line < model->rowCount(); ++line)
            lines << describe(model->sourceRow(line));
        return lines;
    }

    int firstMarkedRow() const
    {
        for (int row = 0; row < window_->qryLockMon->recordCount(); ++row)
            if (watch_->isNew(row))
                return row;
        return -1;
    }

    /// The spid cell of the row as the grid paints it.
    QImage spidCell(int row) const
    {
        ui::DBGrid* grid = window_->DBGrid1;
        const QModelIndex index = grid->model()->index(grid->lockModel()->lineOf(row), 0);
        grid->scrollTo(index);
        return grid->viewport()->grab(grid->visualRect(index)).toImage();
    }

    QString describe(int row) const
    {
        const db::Record record = window_->qryLockMon->record(row);
        QStringList parts;
        for (const char* name : {"spid", "name", "Type", "Mode", "Status"})
            parts
                << QString::fromStdString(record.asString(window_->qryLockMon->fieldByName(name))).trimmed();
        return parts.join(QLatin1Char(' '));
    }

    ui::LockWatch* watch_ = nullptr;
    ui::LockWatch::Clock::time_point now_;
};

WINDOWTEST_MAIN(WatchTest)
#include "WatchTest.moc"
