// The details pane against the head-blockers scenario: the current row's session and how it follows
// a move, the "blocked by" link, the blocking tree and a click on its nodes; and server text that
// cannot turn our words around.

#include "WindowTestSupport.h"
#include "ui/DBGrid.h"
#include "ui/SessionDetailsPane.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTreeWidget>

using namespace windowtest;

namespace {

const QString L = QStringLiteral("\u2068");
const QString R = QStringLiteral("\u2069");

QString named(const char* text)
{
    return L + QString::fromUtf8(text) + R;
}

} // namespace

class DetailsPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        testsupport::StandinConfig config;
        config.scenario = qEnvironmentVariable("ZORVIL_SOURCE_DIR").toStdString() +
                          "/standin/scenarios/head-blockers.scenario";
        start(config);
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
    }

    void cleanup()
    {
        tearDownWindows();
        boxes_.reset();
        server_.reset();
    }

    void theKeyAndTheButtonOpenAndCloseThePaneBesideTheGrid()
    {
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
        window_->sbtnDetails->click();
        QTreeWidget* tree = window_->pnlDetails->tvBlocking;
        const QString dot = QStringLiteral(" \u00b7 ");
        const QStringList expected = {
            "70" + dot + named("MUHASEBE-1") + dot + named("Tolvi Billing") + dot + "3 locks",
            "  71" + dot + named("FATURA-PC") + dot + named("Tolvi Billing") + dot + "waiting 41 s on " +
                named("LCK_M_S") + dot + "5 locks",
            "    72" + dot + named("CRM-01") + dot + named("Tolvi CRM") + dot + "waiting 30 s on " +
                named("LCK_M_X") + dot + "3 locks",
            "      73" + dot + named("CRM-02") + dot + named("Tolvi CRM") + dot + "waiting 12 s on " +
                named("LCK_M_U") + dot + "3 locks",
            "  74" + dot + named("WEB-SRV") + dot + named("Tolvi Web Shop") + dot + "waiting 9 s on " +
                named("LCK_M_X") + dot + "3 locks",
            "80" + dot + named("DEPO-PC") + dot + named("Tolvi Inventory") + dot + "1 lock",
            "  81" + dot + named("KASSA-02") + dot + named("Tolvi POS") + dot + "waiting 5 s on " +
                named("LCK_M_IX") + dot + "3 locks",
            "90" + dot + "not in this list",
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

    void aProgramNameEndingInARightToLeftOverrideTurnsNothingAround()
    {
        tearDownWindows();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("override.scenario")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "session 60 host=PC-1 program=\"Tolvi\u202e\" login=a status=sleeping cmd=\"AWAITING COMMAND\"\n"
            "session 61 host=PC-2 program=App login=b status=suspended cmd=SELECT blocked=60 waittime=1000 "
            "lastwaittype=LCK_M_S\n"
            "session 62 host=PC-3 program=App login=c status=sleeping cmd=\"AWAITING COMMAND\"\n"
            "session 63 host=PC-4 program=App login=d status=suspended cmd=SELECT blocked=62 waittime=1000 "
            "lastwaittype=LCK_M_S\n"
            "lock 60 Tolvi Invoices X TAB\n"
            "lock 61 Tolvi Invoices S TAB status=WAIT\n"
            "lock 62 Tolvi Stock X TAB\n"
            "lock 63 Tolvi Stock S TAB status=WAIT\n");
        file.close();
        testsupport::StandinConfig config;
        config.scenario = file.fileName().toStdString();
        start(config);
        QCOMPARE(window_->qryLockMon->recordCount(), 4);

        // The override reached the window as the server sent it, and is shown as what it is.
        const QString story = QTextDocumentFragment::fromHtml(window_->lblStatus->text()).toPlainText();
        QCOMPARE(story,
                 QStringLiteral("4 locks \u00b7 4 sessions \u00b7 2 waiting \u00b7 head blocker: 60 (") +
                     named("PC-1") + ", " + named("Tolvi\u27e8U+202E\u27e9") + ") blocks 1 \u00b7 +1 more");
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
        SessionDetailsPaneCheck{window_->pnlDetails}.expect({{"Program", "Tolvi\u27e8U+202E\u27e9"}});
        QVERIFY(window_->pnlDetails->tvBlocking->topLevelItem(0)->text(0).contains(
            named("Tolvi\u27e8U+202E\u27e9")));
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

    void start(const testsupport::StandinConfig& config)
    {
        server_ = testsupport::startStandin(config);
        boxes_ = std::make_unique<BoxAnswerer>();
        window_ = startMainWindow();
        QVERIFY(window_);
        QVERIFY(connectTo(window_, *server_));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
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

    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<BoxAnswerer> boxes_;
    ui::TfrmLocks* window_ = nullptr;
};

WINDOWTEST_MAIN(DetailsPaneTest)
#include "DetailsPaneTest.moc"
