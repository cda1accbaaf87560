// The head blocker's transaction through the main window against the forgotten-transaction
// scenario: the one question after each list and what it asks, the status line, the tree and the
// pane for a head blocker that sleeps with its transaction open and for one at work, a session gone
// since; and the timeline's figures over several lists with a failed Refresh among them.

#include "RecordingRelay.h"
#include "WindowTestSupport.h"
#include "ui/BlockingTimeline.h"
#include "ui/DetailsFollower.h"
#include "ui/SessionDetailsPane.h"

#include <QAccessible>
#include <QDateTime>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeWidget>

using namespace windowtest;
using Mode = testsupport::RecordingRelay::Mode;

namespace {

const QString L = QStringLiteral("\u2068");
const QString R = QStringLiteral("\u2069");
const QString kDot = QStringLiteral(" \u00b7 ");

QString named(const char* text)
{
    return L + QString::fromUtf8(text) + R;
}

const std::string kQuestion =
    "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses WHERE spid IN (61, 62, 63)";

} // namespace

class HeadTransactionTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(startBehindRelay("forgotten-transaction"));
        QCOMPARE(window_->qryLockMon->recordCount(), 8);
    }

    void cleanup() { stop(); }

    void oneQuestionAfterEachListOnItsConnectionForEveryoneWhoHoldsOthersUp()
    {
        // Two chains, 61 <- 62 <- 64 and 63 <- 65: 61, 62 and 63 hold someone up.
        QCOMPARE(questions(), (std::vector<std::string>{kQuestion + " (on the list's connection)"}));
        const std::vector<int32_t> asked{61, 62, 63};
        QCOMPARE(window_->headTransactions()->asked(), asked);
        QCOMPARE(window_->headTransactions()->answer().size(), size_t(3));

        server_->clearRecords();
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(questions(), (std::vector<std::string>{kQuestion + " (on the list's connection)"}));

        // A list in which nobody blocks asks nothing.
        server_->exec("UPDATE master..sysprocesses SET blocked = 0");
        server_->clearRecords();
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QVERIFY(questions().empty());
        QVERIFY(window_->headTransactions()->answer().empty());
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aHeadBlockerAsleepWithItsTransactionOpenIsNamedSoOnTheLineTheTreeAndThePane()
    {
        QCOMPARE(statusText(), QStringLiteral("8 locks \u00b7 5 sessions \u00b7 3 waiting \u00b7 head blocker: 61 (") +
                                   named("MUHASEBE-3") + ", " + named("Tolvi Billing") +
                                   ") blocks 2 (1 directly) \u00b7 idle 12 min with 1 open transaction "
                                   "\u00b7 +1 more");

        window_->sbtnDetails->click();
        QTreeWidget* tree = window_->pnlDetails->tvBlocking;
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), "61" + kDot + named("MUHASEBE-3") + kDot + named("Tolvi Billing") +
                                                     kDot + "1 lock" + kDot + "idle 12 min with 1 open transaction");
        QVERIFY(!tree->topLevelItem(0)->child(0)->text(0).contains(QStringLiteral("idle")));

        pressKey(window_, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(currentSpid(window_), 61);
        ui::SessionDetailsPane* pane = window_->pnlDetails;
        QTRY_COMPARE(pane->value(QStringLiteral("Open transactions")), QStringLiteral("1"));
        QCOMPARE(pane->value(QStringLiteral("Status")),
                 QStringLiteral("sleeping \u00b7 idle 12 min with 1 open transaction"));
        QCOMPARE(pane->value(QStringLiteral("Idle for")), QStringLiteral("12 min"));
        QVERIFY2(pane->value(QStringLiteral("Last batch at")).endsWith(QStringLiteral(" (the server's time)")),
                 qPrintable(pane->value(QStringLiteral("Last batch at"))));
        QCOMPARE(pane->memInputBuffer->toPlainText(),
                 QStringLiteral("BEGIN TRAN\nUPDATE Invoices WITH (TABLOCKX) SET Closed = 1 WHERE InvoiceDate < "
                                "'2026-12-01'"));
        // The pane asked in the request that read the batch: the transaction, then the batch.
        const std::vector<std::string> sent = sentOnTheListsConnection();
        const std::vector<std::string> last(sent.end() - 2, sent.end());
        QCOMPARE(last, (std::vector<std::string>{"SELECT spid, open_tran, status, last_batch, GETDATE() FROM "
                                                 "master..sysprocesses WHERE spid IN (61)",
                                                 "DBCC INPUTBUFFER(61) WITH NO_INFOMSGS"}));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aHeadBlockerAtWorkKeepsTheLineAsItWasAndThePaneSaysSo()
    {
        clickLink(window_->lblStatus, QStringLiteral("more"));
        QTRY_COMPARE(statusText(), QStringLiteral("8 locks \u00b7 5 sessions \u00b7 3 waiting \u00b7 head blocker: 63 (") +
                                       named("DEPO-PC") + ", " + named("Tolvi Inventory") + ") blocks 1 \u00b7 +1 more");

        window_->sbtnDetails->click();
        QTreeWidget* tree = window_->pnlDetails->tvBlocking;
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(1)->text(0),
                 "63" + kDot + named("DEPO-PC") + kDot + named("Tolvi Inventory") + kDot + "1 lock");

        window_->qryLockMon->setRecNo(firstRowOf(window_, 63));
        ui::SessionDetailsPane* pane = window_->pnlDetails;
        QTRY_COMPARE(pane->value(QStringLiteral("Idle for")), QStringLiteral("not idle: runnable"));
        QCOMPARE(pane->value(QStringLiteral("Open transactions")), QStringLiteral("1"));
        QCOMPARE(pane->value(QStringLiteral("Status")), QStringLiteral("runnable"));
        // A session that holds nobody up says the same in the pane.
        window_->qryLockMon->setRecNo(firstRowOf(window_, 65));
        QTRY_COMPARE(pane->value(QStringLiteral("Idle for")), QStringLiteral("not idle: suspended"));
        QCOMPARE(pane->value(QStringLiteral("Open transactions")), QStringLiteral("none"));
    }

    void aSessionGoneSinceLeavesTheLineAsItWasWithoutABox()
    {
        // Its row is gone from sysprocesses while its locks are still listed: the question finds no
        // row for it.
        server_->exec("DELETE FROM master..sysprocesses WHERE spid = 61");
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QVERIFY(window_->headTransactions()->answer().find(61) == nullptr);
        QVERIFY2(statusText().contains(QStringLiteral("head blocker: 61 (not in this list) blocks 2 (1 directly) "
                                                      "\u00b7 +1 more")),
                 qPrintable(statusText()));
        QVERIFY(!statusText().contains(QStringLiteral("idle")));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theTimelineDrawsEveryListAndAFailedRefreshAsAGap()
    {
        ui::BlockingTimeline* timeline = window_->pnlTimeline;
        QVERIFY(!timeline->isVisible());
        pressKey(window_, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(timeline->isVisible());
        QVERIFY(window_->sbtnTimeline->isChecked());
        QCOMPARE(window_->sbtnTimeline->text(), QStringLiteral("Timeline"));

        // The list Connect brought is the first moment; the others come a minute apart.
        int64_t now = QDateTime::currentMSecsSinceEpoch();
        timeline->setClock([&now] { return now; });
        const auto refresh = [&](int64_t at) {
            now = at;
            window_->sbtnYenile->click();
            return settle(window_);
        };
        QVERIFY(server_->nextStage()); // the print run has waited 35 s
        QVERIFY(refresh(now + 60'000));
        relay_->setMode(Mode::Refuse); // the server has gone
        QVERIFY(refresh(now + 60'000));
        QCOMPARE(boxes_->boxes.size(), size_t(1)); // the user's own Refresh says so in a box
        relay_->setMode(Mode::Pass);
        QVERIFY(server_->nextStage()); // 47 s
        QVERIFY(server_->nextStage()); // the month-end commits
        QVERIFY(refresh(now + 60'000));

        const locks::BlockingHistory& h = timeline->history();
        QCOMPARE(h.size(), size_t(4));
        struct Expected
        {
            bool gap;
            uint32_t blocked, waiting, longestMs;
            int32_t head;
        };
        const std::vector<Expected> expected = {
            {false, 3, 3, 12000, 61}, {false, 3, 3, 35000, 61}, {true, 0, 0, 0, 0}, {false, 2, 2, 4000, 62}};
        for (size_t i = 0; i < expected.size(); ++i) {
            const locks::MomentFigures f = h.figures(i);
            QCOMPARE(f.gap, expected[i].gap);
            QCOMPARE(f.blockedSessions, expected[i].blocked);
            QCOMPARE(f.waitingLocks, expected[i].waiting);
            QCOMPARE(f.longestWaitMs, expected[i].longestMs);
            QCOMPARE(f.head ? f.head->spid : 0, expected[i].head);
        }

        // Hovering over the second moment shows its figures and head blocker.
        const QRect plot = timeline->plotArea();
        const auto xOf = [&](int64_t at) {
            const auto [from, to] = timeline->span();
            return plot.left() + static_cast<int>((at - from) * plot.width() / (to - from));
        };
        const QString hover = timeline->hoverText(QPoint(xOf(h.moment(1).atMs), plot.center().y()));
        QVERIFY2(hover.endsWith(QStringLiteral(" \u00b7 3 sessions blocked \u00b7 3 waiting locks \u00b7 longest wait "
                                               "35 s \u00b7 head blocker 61 (MUHASEBE-3, Tolvi Billing)")),
                 qPrintable(hover));
        QVERIFY2(timeline->hoverText(QPoint(xOf(h.moment(2).atMs), plot.center().y()))
                     .endsWith(QStringLiteral(" \u00b7 the Refresh failed")),
                 qPrintable(timeline->hoverText(QPoint(xOf(h.moment(2).atMs), plot.center().y()))));

        // Drawn, the gap is hatched from top to bottom and the lists beside it are not.
        const QImage image = timeline->grab().toImage();
        const auto grey = [&](int x) {
            int n = 0;
            for (int y = plot.top() + 2; y < plot.bottom() - 4; ++y)
                n += image.pixelColor(x, y) == QColor(150, 150, 150);
            return n;
        };
        QVERIFY(grey(xOf(h.moment(2).atMs)) > 10);
        QCOMPARE(grey(xOf(h.moment(1).atMs)), 0);
        QCOMPARE(grey(xOf(h.moment(3).atMs)), 0);

        // The screen reader's name and summary.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(timeline);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Blocking timeline"));
        const QString summary = a->text(QAccessible::Description);
        QVERIFY2(summary.startsWith(QStringLiteral("Blocking over the last hour: 3 lists, 1 Refresh failed; 3 lists "
                                                   "with blocking, at most 3 sessions blocked and 3 locks waiting; "
                                                   "longest wait 35 s at ")),
                 qPrintable(summary));
        QVERIFY2(summary.endsWith(QStringLiteral(", head blocker 61 (MUHASEBE-3, Tolvi Billing). Last: 2 sessions "
                                                 "blocked, 2 locks waiting.")),
                 qPrintable(summary));

        // The whole run on the wider zoom; an hour later, the last hour holds none of these lists.
        timeline->zoomButton()->click();
        QCOMPARE(timeline->zoom(), ui::BlockingTimeline::Zoom::WholeRun);
        QVERIFY2(a->text(QAccessible::Description)
                     .startsWith(QStringLiteral("Blocking over the whole run: 3 lists, 1 Refresh failed")),
                 qPrintable(a->text(QAccessible::Description)));
        now += 2 * 3'600'000;
        timeline->zoomButton()->click();
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("Blocking over the last hour: no list."));
        // The box has gone; the window is the active one again, and the key hides the strip.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        pressKey(window_, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(!timeline->isVisible());
        QVERIFY(!window_->sbtnTimeline->isChecked());
    }

private:
    QString statusText() const { return QTextDocumentFragment::fromHtml(window_->lblStatus->text()).toPlainText(); }

    /// The connection the last lock statement ran on, as the stand-in numbers it (a spid may pass
    /// from an ended session to the next login).
    int listConnection() const
    {
        int connection = 0;
        for (const standin::RequestRecord& r : server_->requests())
            if (r.text.find("master.dbo.syslockinfo") != std::string::npos)
                connection = r.connection;
        return connection;
    }

    /// The questions about transactions the window sent, each saying where.
    std::vector<std::string> questions() const
    {
        const int list = listConnection();
        std::vector<std::string> out;
        for (const standin::RequestRecord& r : server_->requests())
            if (r.text.find("open_tran") != std::string::npos)
                out.push_back(r.text + (r.connection == list ? " (on the list's connection)" : " (elsewhere)"));
        return out;
    }

    std::vector<std::string> sentOnTheListsConnection() const
    {
        const int list = listConnection();
        std::vector<std::string> out;
        for (const standin::RequestRecord& r : server_->requests())
            if (r.connection == list)
                out.push_back(r.text);
        return out;
    }

};

WINDOWTEST_MAIN(HeadTransactionTest)
#include "HeadTransactionTest.moc"
