// Finding the lock that matters: a click on a title sorts, the filter line and its toggles narrow the
// list, Ctrl+C copies the selected lines, and the current line stays on its lock through all of it
// and through a Refresh. The window against the head-blockers scenario, over TDS.

#include "WindowTestSupport.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockColumns.h"
#include "ui/DBGrid.h"
#include "ui/LockFilterBar.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/StatusLine.h"

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolButton>

using namespace windowtest;

namespace {

// Positions counted from 0 in the order of the grid's columns. The same number serves as the
// column for `cellText` and as the header section that `clickTitle` presses, so a change to the
// column order must be carried over here.
constexpr int kSpid = 0;
constexpr int kTable = 1;
constexpr int kHost = 2;
constexpr int kMode = 14;
constexpr int kStatus = 15;

} // namespace

class SortFilterTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(start("head-blockers"));
        window_->resize(1900, 900); // every line on screen
        QCOMPARE(window_->qryLockMon->recordCount(), 23);
        server_->clearRecords();
    }

    void cleanup() { stop(); }

    void aTitleClickSortsAscendingThenDescendingThenAsTheServerSent_data()
    {
        QTest::addColumn<int>("column");
        // Says how the test compares two cells: as numbers 80 comes before 100, as text "100"
        // would come before "80".
        QTest::addColumn<bool>("numeric");
        QTest::newRow("spid, as numbers") << kSpid << true;
        QTest::newRow("HostName, as text") << kHost << false;
    }

    void aTitleClickSortsAscendingThenDescendingThenAsTheServerSent()
    {
        QFETCH(int, column);
        QFETCH(bool, numeric);
        // Taken before any click, as the order that the third click has to bring back.
        const std::vector<int> serverOrder = shownRows();
        const auto key = [&](int line) {
            // Lower case on both sides, so host names that differ only in case count as equals and
            // must then keep the server's order.
            return numeric ? QVariant(cell(line, column).toInt()) : QVariant(cell(line, column).toLower());
        };
        // Two clicks on the same title, the first for ascending and the second for descending. The
        // pass depends on the click before it, so the order of the two values matters.
        for (const bool descending : {false, true}) {
            clickTitle(column);
            QTRY_VERIFY(!grid()->ordering()->pending());
            QCOMPARE(grid()->ordering()->order().direction,
                     descending ? locks::SortDirection::Descending : locks::SortDirection::Ascending);
            QCOMPARE(lines(), 23);
            const std::vector<int> rows = shownRows();
            for (int line = 1; line < lines(); ++line) {
                // -1, 1 or 0 for the line above against this one. With spids 71 above 74 it is -1,
                // which passes ascending and fails descending.
                const int order = QVariant::compare(key(line - 1), key(line)) == QPartialOrdering::Less ? -1
                                  : QVariant::compare(key(line - 1), key(line)) == QPartialOrdering::Greater
                                      ? 1
                                      : 0;
                QVERIFY2(descending ? order >= 0 : order <= 0, qPrintable(QString::number(line)));
                if (order == 0) // equals keep the server's order, whichever way the sort goes
                    QVERIFY2(rows[size_t(line - 1)] < rows[size_t(line)], qPrintable(QString::number(line)));
            }
        }
        // The third click on the same title ends the sort.
        clickTitle(column);
        QTRY_VERIFY(!grid()->ordering()->pending());
        QCOMPARE(grid()->ordering()->order().direction, locks::SortDirection::None);
        QCOMPARE(shownRows(), serverOrder);
        QVERIFY(grid()->lockModel()->showsAllRows());
    }

    void theFilterLineAndItsTogglesShowTheirCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<int>("shown");
        QTest::newRow("a host, in another case") << "crm" << false << false << 6;
        QTest::newRow("a resource type") << "KEY" << false << false << 7;
        QTest::newRow("a wait time's digits") << "41250" << false << false << 5;
        QTest::newRow("Waiting: WAIT and CNVT") << "" << true << false << 5;
        QTest::newRow("a text and Waiting") << "crm" << true << false << 2;
        QTest::newRow("Blocking: not 80 nor 81 once they block no one") << "" << false << true << 19;
        QTest::newRow("nothing matches") << "no such lock" << false << false << 0;
    }

    void theFilterLineAndItsTogglesShowTheirCount()
    {
        QFETCH(QString, text);
        QFETCH(bool, waiting);
        QFETCH(bool, blocking);
        QFETCH(int, shown);
        // The stock count lets go of the till, which neither blocks nor waits any more.
        server_->exec("UPDATE master.dbo.sysprocesses SET blocked = 0 WHERE spid = 81");
        // The update changes only the server's table; the list has to be read again before the
        // Blocking toggle can go by it.
        refresh();
        // Counted after the refresh, whose own statement is thus part of the base, and compared at
        // the end when the filter has been set and cleared.
        const int statementRuns = lockStatementRuns(*server_);

        ui::LockFilterBar* bar = window_->pnlFilter;
        pressKey(window_, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(bar->edFilter->hasFocus());
        QTest::keyClicks(bar->edFilter, text);
        if (waiting)
            bar->sbtnWaiting->click();
        if (blocking)
            bar->sbtnBlocking->click();
        // Waits, as the list need not have followed the last key yet. The note gives the lines
        // shown against the whole list, such as "showing 6 of 23 locks".
        QTRY_COMPARE(statusNote(), QStringLiteral("showing %1 of 23 locks").arg(shown));
        QCOMPARE(lines(), shown);
        for (int line = 0; line < lines(); ++line) {
            // An empty text matches each line, so rows that use only a toggle pass here. Otherwise
            // one of the 26 columns has to contain the text, in either case of letters.
            bool found = text.isEmpty();
            for (int column = 0; column < 26; ++column)
                found = found || cell(line, column).contains(text, Qt::CaseInsensitive);
            QVERIFY2(found, qPrintable(cell(line, kTable)));
            if (waiting)
                QVERIFY(cell(line, kStatus) == "WAIT" || cell(line, kStatus) == "CNVT");
            // With 19 of 23 shown, four lines are hidden; this makes sure that none of 80's or
            // 81's is among those left.
            if (blocking)
                QVERIFY(cell(line, kSpid) != "80" && cell(line, kSpid) != "81");
        }
        QVERIFY(statusText().startsWith(statusNote())); // ahead of the story of the list

        // Escape in the line clears the text; the toggles go off by hand, and the note with them.
        QTest::keyClick(bar->edFilter, Qt::Key_Escape);
        QCOMPARE(bar->edFilter->text(), QString());
        if (waiting)
            bar->sbtnWaiting->click();
        if (blocking)
            bar->sbtnBlocking->click();
        QTRY_COMPARE(lines(), 23);
        QCOMPARE(statusNote(), QString());
        QCOMPARE(lockStatementRuns(*server_), statementRuns); // filtering asks the server nothing
    }

    // Three kills, each aimed another way: the line a sort and filter made current, a line
    // clicked, and the line Ctrl+B finds. The line number on screen differs from the query's row
    // here, so a kill that took one for the other would end the wrong session.
    void theKillAfterASortAndAFilterEndsTheSessionOfTheLineSeen()
    {
        clickTitle(kSpid);
        clickTitle(kSpid); // descending
        QTest::keyClicks(window_->pnlFilter->edFilter, "invoices");
        QTRY_COMPARE(lines(), 9);
        QTRY_VERIFY(!grid()->ordering()->pending());
        // The current line held 72's lock on Customers, which the filter hides: the first line is current.
        QCOMPARE(grid()->currentRow(), 0);
        // The highest spid among the nine lines, as the sort is descending.
        QCOMPARE(cell(0, kSpid), QStringLiteral("74"));
        window_->sbtnSil->click();
        QVERIFY(settle(window_));

        // A line further down, clicked, and the menu's kill.
        QCOMPARE(cell(4, kSpid), QStringLiteral("71"));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualRect(grid()->model()->index(4, 3)).center());
        QCOMPARE(grid()->currentRow(), 4);
        window_->Kill1->trigger();
        QVERIFY(settle(window_));

        // The head blocker hidden by the filter: Ctrl+B lets the filter go and stands on its row.
        QTest::keyClicks(window_->pnlFilter->edFilter, "x crm");
        QTRY_COMPARE(lines(), 0);
        window_->pnlFilter->edFilter->clear();
        QTest::keyClicks(window_->pnlFilter->edFilter, "crm");
        QTRY_COMPARE(lines(), 6);
        // Takes the focus out of the filter line before the shortcut is pressed.
        grid()->setFocus();
        pressKey(window_, Qt::Key_B, Qt::ControlModifier);
        QTRY_COMPARE(lines(), 23);
        QCOMPARE(window_->pnlFilter->edFilter->text(), QString());
        QCOMPARE(cell(grid()->currentRow(), kSpid), QStringLiteral("70"));
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        // Compares the whole list in order, so a kill sent twice, or one for a session not chosen,
        // fails as well.
        QCOMPARE(killsReceived(*server_),
                 (std::vector<std::string>{"KILL 74\r\n", "KILL 71\r\n", "KILL 70\r\n"}));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void refreshKeepsTheLockCurrentAndFallsBackWhenItHasGone()
    {
        window_->resize(1900, 200); // some lines below the screen
        // Fewer than eight lines fit, so at most seven are whole. With 23 lines the list can then
        // scroll to 16 or further, which the value set below needs.
        QTRY_VERIFY(grid()->viewport()->height() < 8 * grid()->verticalHeader()->defaultSectionSize());
        // 81's exclusive key lock on Orders, the third line from the top of the screen.
        const int line = 18;
        QCOMPARE(cell(line, kTable) + ' ' + cell(line, kMode), QStringLiteral("Orders X"));
        grid()->verticalScrollBar()->setValue(line - 2);
        // A column other than the first, to show that a Refresh keeps the column as well as the
        // line.
        grid()->setCurrentIndex(grid()->model()->index(line, 4));
        // The line's height on screen in pixels, the measure for `onItsPlace` after each Refresh.
        const int top = grid()->visualRect(grid()->currentIndex()).top();

        struct Step
        {
            const char* gone;    // the locks that end before the Refresh
            int line;            // the current line after it
            const char* current; // its spid, table and mode
            bool onItsPlace;     // where the line stood on screen
        };
        for (const Step& step : std::vector<Step>{
                 {"req_spid = 70 AND rsc_type = 6", 17, "81 Orders X", true},  // a page lock above it
                 {"req_spid = 81 AND req_mode = 5", 16, "81 Orders IX", true}, // its own: the session's first
                 {"req_spid = 81", 0, "72 Customers IX", false},               // the session's all: the first
             }) {
            server_->exec(std::string("DELETE FROM master.dbo.syslockinfo WHERE ") + step.gone);
            refresh();
            QCOMPARE(grid()->currentRow(), step.line);
            QCOMPARE(cell(step.line, kSpid) + ' ' + cell(step.line, kTable) + ' ' + cell(step.line, kMode),
                     QString::fromLatin1(step.current));
            // The list is neither sorted nor filtered here, so the query's row and the line have
            // the same number.
            QCOMPARE(window_->qryLockMon->recNo(), step.line); // what Kill User reads
            QCOMPARE(grid()->currentIndex().column(), 4);
            // The line's number has changed, so an unchanged top means that the list scrolled
            // along with it.
            if (step.onItsPlace)
                QCOMPARE(grid()->visualRect(grid()->currentIndex()).top(), top);
        }
    }

    void ctrlCCopiesTheSelectedLinesWithTheTitles()
    {
        QVERIFY(window_->PopupMenu1->actions().contains(grid()->copyAction()));
        clickTitle(kHost);
        clickTitle(kHost); // descending: WEB-SRV first
        QTRY_VERIFY(!grid()->ordering()->pending());
        grid()->setFocus();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualRect(grid()->model()->index(0, 0)).center());
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          grid()->visualRect(grid()->model()->index(2, 0)).center());
        QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);

        // Read without waiting, as so few lines are copied at once. The clipboard owns this object
        // and the next copy replaces it, so all reading from it comes before the second Ctrl+C.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        // The text ends in a line break, which would leave an empty last piece. What remains is
        // four pieces: the titles and three lines.
        const QStringList text = copied->text().split('\n', Qt::SkipEmptyParts);
        QStringList titles;
        for (const locks::LockColumn& c : locks::kLockColumns)
            titles << QString::fromLatin1(c.title.data(), qsizetype(c.title.size()));
        QCOMPARE(text.size(), 4);
        QCOMPARE(text[0], titles.join('\t'));
        for (int i = 1; i <= 3; ++i) {
            // Empty cells are kept in this split, so each line gives 26 pieces even where a column
            // has no value.
            const QStringList cells = text[i].split('\t');
            QCOMPARE(cells.size(), 26);
            QCOMPARE(cells.mid(0, 3), (QStringList{"74", "Invoices", "WEB-SRV"}));
            QCOMPARE(cells[13], QStringLiteral("LCK_M_X"));
        }
        // The three lines share a host, so they are equals to the sort and must be copied in the
        // order shown, the table lock first and the key lock last.
        QCOMPARE(text[1].split('\t')[12], QStringLiteral("TAB"));
        QCOMPARE(text[3].split('\t')[12], QStringLiteral("KEY"));
        const QString html = copied->html();
        QVERIFY(html.contains(QStringLiteral("<th>NT Username</th>")));
        QCOMPARE(html.count(QStringLiteral("<td>WEB-SRV</td>")), 3);

        // Ctrl+A selects every line; the current one stays what Kill User acts on.
        QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
        // The 23 locks and the line of titles.
        QCOMPARE(QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts).size(), 24);
        QCOMPARE(cell(grid()->currentRow(), kHost), QStringLiteral("WEB-SRV"));
        QCOMPARE(window_->qryLockMon->fieldByName("spid").asInteger(), 74);
    }

private:
    ui::DBGrid* grid() const { return window_->DBGrid1; }
    // Counts 0 when the model has no records, whatever its `rowCount()` says then. Tests compare
    // this rather than the row count.
    int lines() const { return grid()->lockModel()->hasRecords() ? grid()->lockModel()->rowCount() : 0; }
    // Without the blanks around the value, so that a padded cell still equals a plain text such as
    // "WAIT".
    QString cell(int line, int column) const { return grid()->lockModel()->cellText(line, column).trimmed(); }

    /// The query's row of each line.
    std::vector<int> shownRows() const
    {
        std::vector<int> rows;
        for (int line = 0; line < lines(); ++line)
            rows.push_back(grid()->lockModel()->sourceRow(line));
        return rows;
    }

    void clickTitle(int column)
    {
        // Aims at the middle of the title, clear of the edges where a press would resize the
        // column. A section at 100 that is 60 wide is clicked at 130. The position is within the
        // viewport, so the title has to be on screen.
        QHeaderView* header = grid()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                           header->height() / 2});
    }

    // The list is read first and put in order after, so the waits come in that sequence. A failed
    // check here leaves only this helper; the calling test goes on, already marked as failed.
    void refresh()
    {
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QTRY_VERIFY(!grid()->ordering()->pending());
    }

    QString statusText() const
    {
        // The label's text is markup, taken down to plain text so that it can be compared with the
        // note.
        return QTextDocumentFragment::fromHtml(window_->lblStatus->text()).toPlainText();
    }
    QString statusNote() const { return window_->pnlStatus->note(ui::StatusLine::Note::Filter); }
};

WINDOWTEST_MAIN(SortFilterTest)
#include "SortFilterTest.moc"
