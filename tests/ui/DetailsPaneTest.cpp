// The details pane against the head-blockers scenario: the current row's session and how it follows
// a move, the "blocked by" link, the blocking tree and a click on its nodes; and server text that
// cannot turn our words around.

#include "WindowTestSupport.h"
#include "ui/DBGrid.h"
#include "ui/DetailsFollower.h"
#include "ui/SessionDetailsPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>

using namespace windowtest;

namespace {

const QString kTillBatch =
    QStringLiteral("BEGIN TRAN\nUPDATE Stock SET Quantity = Quantity - 1 WHERE ProductID = 1042\n"
                   "INSERT INTO OrderLines (OrderID, ProductID, Quantity) VALUES (40117, 1042, 1)");
const QString kReportBatch = QStringLiteral(
    "SELECT p.Name, s.Quantity FROM Stock s JOIN Products p ON p.ProductID = s.ProductID WHERE "
    "s.Quantity < 5");

std::string inputBuffer(int spid)
{
    return "DBCC INPUTBUFFER(" + std::to_string(spid) + ") WITH NO_INFOMSGS";
}

const QString L = QStringLiteral("\u2068");
const QString R = QStringLiteral("\u2069");

QString named(const char* text)
{
    return L + QString::fromUtf8(text) + R;
}

} // namespace

class DetailsPaneTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void cleanup() { stop(); }

    void theKeyAndTheButtonOpenAndCloseThePaneBesideTheGrid()
    {
        start("head-blockers");
        QVERIFY(!window_->pnlDetails->isVisible());
        QVERIFY(!window_->sbtnDetails->isChecked());
        QCOMPARE(window_->sbtnDetails->text(), QStringLiteral("Details"));
        pressKey(window_, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(window_->pnlDetails->isVisible());
        QVERIFY(window_->sbtnDetails->isChecked());
        // Beside the grid, which keeps the larger part.
        QVERIFY(window_->pnlDetails->geometry().left() >= window_->DBGrid1->geometry().right());
        QVERIFY(window_->DBGrid1->width() > window_->pnlDetails->width());
        QVERIFY(window_->pnlDetails->width() >= window_->width() / 4);
        // Closed and opened again, at the width it had.
        const int given = window_->pnlDetails->width();
        window_->sbtnDetails->click();
        QTRY_VERIFY(!window_->pnlDetails->isVisible());
        QTRY_COMPARE(window_->DBGrid1->width(), window_->splDetails->width());
        pressKey(window_, Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(window_->pnlDetails->isVisible());
        QTRY_COMPARE(window_->pnlDetails->width(), given);
    }

    void thePaneFollowsTheCurrentRowAndItsBlockedByLinkGoesToTheBlocker()
    {
        start("head-blockers");
        window_->sbtnDetails->click();
        SessionDetailsPaneCheck pane{window_->pnlDetails};
        // The list starts on a row of customer service's session, which waits for the print run.
        QCOMPARE(currentSpid(window_), 72);
        const std::vector<std::pair<QString, QString>> first = {
            {"Session", "72"},
            {"Login", "musteri"},
            {"NT user", "elif"},
            {"Host", "CRM-01"},
            {"Program", "Tolvi CRM"},
            {"Net library", "TCP/IP"},
            {"Status", "suspended"},
            {"Command", "UPDATE"},
            {"Wait", named("LCK_M_X") + ", 30 s (30,400 ms)"},
            {"Blocked", "blocked by 71"},
            {"Holds up", "1 session in all, 1 directly"},
            {"Locks", "3 held, 0 waited for"},
        };
        pane.expect(first);

        window_->qryLockMon->setRecNo(firstRowOf(window_, 70));
        pane.expect({{"Session", "70"},
                     {"Host", "MUHASEBE-1"},
                     {"Command", "AWAITING COMMAND"},
                     {"Memory", "22 pages (176 KB)"},
                     {"Blocked", "not blocked"},
                     {"Holds up", "4 sessions in all, 2 directly"},
                     {"Locks", "3 held, 0 waited for"}});

        window_->qryLockMon->setRecNo(firstRowOf(window_, 73));
        pane.expect({{"Session", "73"}, {"Blocked", "blocked by 72"}});
        clickLink(window_->pnlDetails->findChild<QLabel*>(QStringLiteral("lblBlocked")),
                  QStringLiteral("72"));
        QTRY_COMPARE(window_->qryLockMon->recNo(), firstRowOf(window_, 72));
        QCOMPARE(window_->DBGrid1->currentIndex().row(), firstRowOf(window_, 72));
        pane.expect(first);
        QVERIFY(killsReceived(*server_).empty());
    }

    void theTreeShowsEveryChainAndAClickOnANodeGoesToItsSession()
    {
        start("head-blockers");
        window_->sbtnDetails->click();
        QTreeWidget* tree = window_->pnlDetails->tvBlocking;
        const QString dot = QStringLiteral(" \u00b7 ");
        const QStringList expected = {
            "70" + dot + named("MUHASEBE-1") + dot + named("Tolvi Billing") + dot + "3 locks" + dot +
                "idle 12 min with 1 open transaction",
            "  71" + dot + named("FATURA-PC") + dot + named("Tolvi Billing") + dot + "waiting 41 s on " +
                named("LCK_M_S") + dot + "5 locks",
            "    72" + dot + named("CRM-01") + dot + named("Tolvi CRM") + dot + "waiting 30 s on " +
                named("LCK_M_X") + dot + "3 locks",
            "      73" + dot + named("CRM-02") + dot + named("Tolvi CRM") + dot + "waiting 12 s on " +
                named("LCK_M_U") + dot + "3 locks",
            "  74" + dot + named("WEB-SRV") + dot + named("Tolvi Web Shop") + dot + "waiting 9 s on " +
                named("LCK_M_X") + dot + "3 locks",
            "80" + dot + named("DEPO-PC") + dot + named("Tolvi Inventory") + dot + "1 lock" + dot +
                "idle 5 min with 1 open transaction",
            "  81" + dot + named("KASSA-02") + dot + named("Tolvi POS") + dot + "waiting 5 s on " +
                named("LCK_M_IX") + dot + "3 locks",
            "90" + dot + "not in this list" + dot + "idle 50 min with 1 open transaction",
            "  91" + dot + named("RAPOR-SRV") + dot + named("Tolvi Reports") + dot + "waiting 1 min 4 s on " +
                named("LCK_M_S") + dot + "2 locks",
        };
        QCOMPARE(nodes(tree), expected);

        window_->pnlDetails->tabDetails->setCurrentWidget(tree);
        QTRY_VERIFY(tree->isVisible());
        // A node deep in a chain, then the head; the blocker without rows goes nowhere.
        const std::vector<std::pair<QString, int>> clicks = {{"73", 73}, {"81", 81}, {"70", 70}, {"90", 70}};
        for (const auto& [node, spid] : clicks) {
            const QList<QTreeWidgetItem*> found =
                tree->findItems(node + dot, Qt::MatchStartsWith | Qt::MatchRecursive);
            QCOMPARE(found.size(), 1);
            QTreeWidgetItem* item = found.front();
            const QRect at = tree->visualItemRect(item);
            QVERIFY(at.isValid());
            // Near the start of the text: a long node reaches past the pane's right edge.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(at.left() + 8, at.center().y()));
            QTRY_COMPARE(currentSpid(window_), spid);
            QCOMPARE(window_->qryLockMon->recNo(), firstRowOf(window_, spid));
        }

        // A Refresh empties the tree at once and builds it again from the new list.
        window_->sbtnYenile->click();
        QCOMPARE(tree->topLevelItemCount(), 0);
        QVERIFY(settle(window_));
        QCOMPARE(nodes(tree), expected);
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theLastBatchOfTheCurrentRowsSessionFollowsTheRowOnceItStaysPut()
    {
        start("session-batches");
        QPlainTextEdit* batch = window_->pnlDetails->memInputBuffer;
        QVERIFY(batch->isReadOnly());
        QVERIFY(QFontInfo(batch->font()).fixedPitch());
        QCOMPARE(batch->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // A closed pane asks nothing.
        QVERIFY(batchQuestions().empty());

        window_->sbtnDetails->click();
        QCOMPARE(currentSpid(window_), 60);
        QTRY_COMPARE(batch->toPlainText(), kTillBatch);
        QCOMPARE(window_->pnlDetails->lblEventType->text(), QStringLiteral("Language Event"));
        // Exactly the statement, on the connection the list holds.
        QCOMPARE(batchQuestions(), std::vector<std::string>{inputBuffer(60)});
        QCOMPARE(questionsBesideTheList(), std::vector<std::string>{});

        // Moves in a row ask for the last one only, once it has stayed put.
        window_->qryLockMon->setRecNo(firstRowOf(window_, 61));
        window_->qryLockMon->setRecNo(firstRowOf(window_, 62));
        QVERIFY(batch->toPlainText().isEmpty()); // the old session's batch goes at once
        QTRY_COMPARE(window_->pnlDetails->lblEventType->text(), QStringLiteral("No Event"));
        QCOMPARE(batch->toPlainText(), QString());
        window_->qryLockMon->setRecNo(firstRowOf(window_, 61));
        QTRY_COMPARE(batch->toPlainText(), kReportBatch);
        QCOMPARE(batchQuestions(),
                 (std::vector<std::string>{inputBuffer(60), inputBuffer(62), inputBuffer(61)}));
        // Another row of the same session asks nothing more.
        int other = -1;
        for (int row = 0; row < window_->qryLockMon->recordCount(); ++row)
            if (row != window_->qryLockMon->recNo() &&
                window_->qryLockMon->record(row).asInteger(window_->qryLockMon->fieldByName("spid")) == 61)
                other = row;
        QVERIFY(other >= 0);
        const QTimer* settleTimer = window_->findChild<QTimer*>(QStringLiteral("tmrSettle"));
        QVERIFY(settleTimer && !settleTimer->isActive());
        window_->qryLockMon->setRecNo(other);
        QVERIFY(!settleTimer->isActive()); // nothing to wait for: nothing will be asked
        QCOMPARE(batchQuestions().size(), size_t(3));
        QCOMPARE(batch->toPlainText(), kReportBatch);

        // A Refresh clears it and asks again for the lock the grid stays on, once the list is complete.
        window_->sbtnYenile->click();
        QVERIFY(batch->toPlainText().isEmpty());
        QVERIFY(settle(window_));
        QCOMPARE(currentSpid(window_), 61);
        QTRY_COMPARE(batch->toPlainText(), kReportBatch);
        QCOMPARE(batchQuestions().size(), size_t(4));
        QCOMPARE(batchQuestions().back(), inputBuffer(61));
        QCOMPARE(questionsBesideTheList(), std::vector<std::string>{});
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aRefusalTakesTheBatchsPlaceWithoutABox()
    {
        // The scenario's login without VIEW SERVER STATE may read its own session's batch only.
        start("session-batches", "", "izleyici", "Izleyici-2026");
        window_->sbtnDetails->click();
        QCOMPARE(currentSpid(window_), 60);
        QTRY_COMPARE(window_->pnlDetails->memInputBuffer->toPlainText(),
                     QStringLiteral("User 'izleyici' does not have permission to run DBCC inputbuffer."));
        QVERIFY(window_->pnlDetails->lblEventType->text().isEmpty());
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QVERIFY(!window_->requestInFlight());
        QVERIFY(!window_->lblStatus->text().contains(QStringLiteral("permission")));
    }

    void theBatchGivesWayToRefreshAndEscape()
    {
        // Every row comes 300 ms late, the batch's one too, so the question is seen on its way.
        start("session-batches", "slow-rows:300");
        QPlainTextEdit* batch = window_->pnlDetails->memInputBuffer;
        window_->sbtnDetails->click();
        QTRY_COMPARE(batchQuestions().size(), size_t(1));
        QVERIFY(batch->toPlainText().isEmpty());

        // Refresh goes at once; the old list's answer never shows.
        QCOMPARE(follower()->batchInFlight(), 60);
        const int runs = lockStatementRuns(*server_);
        window_->sbtnYenile->click();
        QVERIFY(window_->requestInFlight());
        QCOMPARE(follower()->batchInFlight(), 0);
        QTRY_COMPARE(lockStatementRuns(*server_), runs + 1);
        QVERIFY(batch->toPlainText().isEmpty());
        QVERIFY(settle(window_));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QTRY_COMPARE(batchQuestions().size(), size_t(2)); // asked again for the complete list
        QTRY_COMPARE(batch->toPlainText(), kTillBatch);

        // Escape drops it, with nothing on the status line and no box; the next move asks again.
        window_->qryLockMon->setRecNo(firstRowOf(window_, 61));
        QTRY_COMPARE(batchQuestions().size(), size_t(3));
        QCOMPARE(follower()->batchInFlight(), 61);
        pressKey(window_, Qt::Key_Escape);
        QCOMPARE(follower()->batchInFlight(), 0); // given up at once, its answer dropped
        QVERIFY(batch->toPlainText().isEmpty());
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QVERIFY(!window_->lblStatus->text().contains(QStringLiteral("ancel")));
        window_->qryLockMon->setRecNo(firstRowOf(window_, 60));
        QTRY_COMPARE(batch->toPlainText(), kTillBatch);

        // Moves while a question is on its way: one at a time, and then only the row stood on last.
        window_->qryLockMon->setRecNo(firstRowOf(window_, 61));
        QTRY_COMPARE(batchQuestions().size(), size_t(5));
        window_->qryLockMon->setRecNo(firstRowOf(window_, 62));
        window_->qryLockMon->setRecNo(firstRowOf(window_, 60));
        QTRY_COMPARE(batch->toPlainText(), kTillBatch);
        QTRY_COMPARE(follower()->batchInFlight(), 0);
        const std::vector<std::string> asked = batchQuestions();
        QCOMPARE(std::vector<std::string>(asked.end() - 2, asked.end()),
                 (std::vector<std::string>{inputBuffer(61), inputBuffer(60)}));
        // The questions before the Escape went on the list's connection, and those after it on the
        // window's next.
        QCOMPARE(questionsBesideTheList(3), std::vector<std::string>{});
    }

    void aProgramNameEndingInARightToLeftOverrideTurnsNothingAround()
    {
        start("bidi-names");
        QCOMPARE(window_->qryLockMon->recordCount(), 8);

        // The override reached the window as the server sent it, and is shown as what it is.
        const QString story = QTextDocumentFragment::fromHtml(window_->lblStatus->text()).toPlainText();
        QCOMPARE(story,
                 QStringLiteral("8 locks \u00b7 4 sessions \u00b7 2 waiting \u00b7 head blocker: 60 (") +
                     named("FATURA-PC") + ", " + named("Tolvi Billing\u27e8U+202E\u27e9") +
                     ") blocks 1 \u00b7 idle 6 min with 1 open transaction \u00b7 +1 more");
        // Laid out as the label lays it out, our words after the name still read left to right.
        QTextLayout layout(story, window_->lblStatus->font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        QVERIFY(line.isValid());
        const auto x = [&](const QString& part) { return line.cursorToX(int(story.indexOf(part))); };
        QVERIFY(x(QStringLiteral("blocks")) < x(QStringLiteral("+1 more")));
        QVERIFY(x(QStringLiteral("head blocker")) < x(QStringLiteral("blocks")));

        window_->sbtnDetails->click();
        window_->qryLockMon->setRecNo(firstRowOf(window_, 60));
        SessionDetailsPaneCheck{window_->pnlDetails}.expect({{"Program", "Tolvi Billing\u27e8U+202E\u27e9"}});
        QVERIFY(window_->pnlDetails->tvBlocking->topLevelItem(0)->text(0).contains(
            named("Tolvi Billing\u27e8U+202E\u27e9")));
        // A batch is whatever a client sent: the override in it is shown, not obeyed.
        window_->qryLockMon->setRecNo(firstRowOf(window_, 62));
        QTRY_COMPARE(
            window_->pnlDetails->memInputBuffer->toPlainText(),
            QStringLiteral("DELETE FROM Payments WHERE PaymentID = 77 -- \u27e8U+202E\u27e9gnitset ylno"));
    }

private:
    /// Reads the pane's lines by caption.
    struct SessionDetailsPaneCheck
    {
        ui::SessionDetailsPane* pane;
        void expect(const std::vector<std::pair<QString, QString>>& lines) const
        {
            for (const auto& [caption, value] : lines)
                QTRY_COMPARE(pane->value(caption), value);
        }
    };

    ui::DetailsFollower* follower() const
    {
        return window_->findChild<ui::DetailsFollower*>(QStringLiteral("DetailsFollower"));
    }

    /// The DBCC INPUTBUFFER statements the window sent.
    std::vector<std::string> batchQuestions() const
    {
        std::vector<std::string> out;
        for (const standin::RequestRecord& r : server_->requests())
            if (r.text.rfind("DBCC", 0) == 0)
                out.push_back(r.text);
        return out;
    }

    /// The questions that did not go on the list's connection, the one the last lock statement before
    /// them ran on. A question dropped takes that connection with it: from the `droppedAt`th question
    /// on, one may come on a connection logged in after the list's. Connections are told by the
    /// stand-in's numbers for them (given in the order it accepted them), since a new login may or may
    /// not take the spid that an ended session left.
    std::vector<std::string> questionsBesideTheList(size_t droppedAt = SIZE_MAX) const
    {
        std::vector<std::string> out;
        int listConnection = 0;
        size_t asked = 0;
        for (const standin::RequestRecord& r : server_->requests()) {
            if (r.text.find("master.dbo.syslockinfo") != std::string::npos)
                listConnection = r.connection;
            if (r.text.rfind("DBCC", 0) != 0)
                continue;
            const bool afterTheDrop = asked++ >= droppedAt;
            if (r.connection != listConnection && !(afterTheDrop && r.connection > listConnection))
                out.push_back(r.text);
        }
        return out;
    }

    void start(const char* scenario, const char* fault = "", const char* user = "sa",
               const char* password = "")
    {
        testsupport::StandinConfig config;
        config.scenario = testsupport::scenarioFile(scenario);
        config.fault = fault;
        startServer(config);
        QVERIFY(startWindow(testsupport::serverName(*server_), user, password));
    }

    static QStringList nodes(QTreeWidget* tree)
    {
        QStringList out;
        std::vector<std::pair<QTreeWidgetItem*, int>> stack;
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
            stack.emplace_back(tree->topLevelItem(i), 0);
        while (!stack.empty()) {
            auto [item, depth] = stack.back();
            stack.pop_back();
            out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
            for (int i = item->childCount() - 1; i >= 0; --i)
                stack.emplace_back(item->child(i), depth + 1);
        }
        return out;
    }
};

WINDOWTEST_MAIN(DetailsPaneTest)
#include "DetailsPaneTest.moc"
