// The status line after a complete list: who blocks whom, and the head blocker one click (or Ctrl+B)
// from being the current row that Kill User acts on, against the head-blockers scenario.

#include "WindowTestSupport.h"
#include "db/Field.h"
#include "db/Query.h"
#include "ui/DBGrid.h"
#include "ui/StatusLine.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <algorithm>

using namespace windowtest;

namespace {

const QString kStory = QStringLiteral(
    "23 locks \u00b7 8 sessions \u00b7 4 waiting \u00b7 head blocker: 70 "
    "(\u2068MUHASEBE-1\u2069, \u2068Tolvi Billing\u2069) blocks 4 (2 directly) \u00b7 idle 12 min with 1 open "
    "transaction \u00b7 +2 more");

} // namespace

class HeadBlockerTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(start("head-blockers"));
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        server_->clearRecords();
    }

    void cleanup() { stop(); }

    void theLineTellsWhoBlocksAndAClickOnTheHeadLetsKillUserEndIt()
    {
        QVERIFY(window_->pnlStatus->isVisible());
        QCOMPARE(statusText(), kStory);
        // The list starts on its first row, a customer service desk's; the head's rows come later.
        QCOMPARE(window_->qryLockMon->recNo(), 0);
        QCOMPARE(currentSpid(), 72);
        const int headRow = firstRowOf(70);
        QVERIFY(headRow > 0);

        clickLink(QStringLiteral("head"));
        QTRY_COMPARE(window_->qryLockMon->recNo(), headRow);
        QCOMPARE(window_->DBGrid1->currentIndex().row(), headRow);
        QCOMPARE(currentSpid(), 70);
        QVERIFY(server_->requests().empty()); // moving the current row sends nothing

        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{"KILL 70\r\n"});
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        // The rows stay until the next Refresh, and so does their story.
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        QCOMPARE(statusText(), kStory);

        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(
            statusText(),
            QStringLiteral(
                "20 locks \u00b7 7 sessions \u00b7 4 waiting \u00b7 head blocker: 71 "
                "(\u2068FATURA-PC\u2069, \u2068Tolvi Billing\u2069) blocks 2 (1 directly) \u00b7 +2 more"));
    }

    void ctrlBAndMoreGoThroughTheHeadsWithRows()
    {
        window_->DBGrid1->setFocus();
        QTRY_VERIFY(window_->DBGrid1->hasFocus());
        pressKey(window_, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(currentSpid(), 70);
        QCOMPARE(window_->qryLockMon->recNo(), firstRowOf(70));
        // Again: the next head with rows (80), then past the one without (90) back to the first.
        pressKey(window_, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(currentSpid(), 80);
        QVERIFY2(statusText().contains(QStringLiteral(
                     "head blocker: 80 (\u2068DEPO-PC\u2069, \u2068Tolvi Inventory\u2069) blocks 1 \u00b7 idle 5 "
                     "min with 1 open transaction")),
                 qPrintable(statusText()));
        pressKey(window_, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(currentSpid(), 70);
        QCOMPARE(statusText(), kStory);

        // "+2 more" names the others in turn, without moving the row; one without rows is no link.
        clickLink(QStringLiteral("more"));
        QTRY_VERIFY(statusText().contains(QStringLiteral("head blocker: 80 (\u2068DEPO-PC")));
        clickLink(QStringLiteral("more"));
        QTRY_VERIFY(statusText().contains(QStringLiteral(
            "head blocker: 90 (not in this list) blocks 1 \u00b7 idle 50 min with 1 open transaction")));
        QVERIFY(!window_->lblStatus->text().contains(QStringLiteral("href=\"head\"")));
        QCOMPARE(currentSpid(), 70);
        clickLink(QStringLiteral("more"));
        QTRY_COMPARE(statusText(), kStory);
    }

private:
    QString statusText() const
    {
        return QTextDocumentFragment::fromHtml(window_->lblStatus->text()).toPlainText();
    }

    int currentSpid() const { return windowtest::currentSpid(window_); }
    int firstRowOf(int spid) const { return windowtest::firstRowOf(window_, spid); }
    void clickLink(const QString& link) { windowtest::clickLink(window_->lblStatus, link); }
};

WINDOWTEST_MAIN(HeadBlockerTest)
#include "HeadBlockerTest.moc"
