// Copying a long selection: Ctrl+A and Ctrl+C over tens of thousands of locks write the clipboard's
// texts beside the window, from the rows the list held at Ctrl+C, whatever happens to the list
// meanwhile; a newer copy wins over one still being written. The window against a stand-in with a
// generated lock list, over TDS.

#include "WindowTestSupport.h"
#include "db/Query.h"
#include "locks/LockColumns.h"
#include "ui/DBGrid.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/RowCopying.h"
#include "ui/StatusLine.h"

#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>

using namespace windowtest;

namespace {

// More than RowCopying copies at once.
constexpr int kLocks = 10000;
constexpr int kHost = 2;

} // namespace

class LongCopyTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(kLocks >= int(ui::RowCopying::kRowsBesideTheWindow)); }

    void init()
    {
        testsupport::StandinConfig config;
        config.locks = kLocks;
        QVERIFY(start(config));
        QCOMPARE(window_->qryLockMon->recordCount(), kLocks);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup() { stop(); }

    void aLongCopyIsWrittenBesideTheWindowInTheOrderShown()
    {
        clickTitle(kHost); // the lines follow the sort, not the rows' order
        QTRY_VERIFY(!grid()->ordering()->pending());
        QVERIFY(!grid()->lockModel()->showsAllRows());
        const QStringList expected = shownLines();
        selectAllAndCopy();

        // Nothing of it is on the clipboard before the worker is done; the status line says so.
        QVERIFY(grid()->rowCopying()->copying());
        QCOMPARE(copyNote(), QStringLiteral("copying 10,000 rows…"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QTRY_COMPARE(copyNote(), QStringLiteral("10,000 rows copied"));
        QVERIFY(!grid()->rowCopying()->copying());
        verifyClipboardHolds(expected);
    }

    void theListGoingDuringACopyLeavesItTheRowsItCopies_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("the list closes") << false;
        QTest::newRow("a Refresh brings a shorter list") << true;
    }

    void theListGoingDuringACopyLeavesItTheRowsItCopies()
    {
        QFETCH(bool, refresh);
        const QStringList expected = shownLines();
        const int firstSpid = currentSpid(window_);
        selectAllAndCopy();
        QVERIFY(grid()->rowCopying()->copying());
        if (refresh) {
            server_->exec("DELETE FROM master.dbo.syslockinfo WHERE req_spid = " + std::to_string(firstSpid));
            window_->sbtnYenile->click();
        } else {
            window_->qryLockMon->close();
        }
        QTRY_COMPARE(copyNote(), QStringLiteral("10,000 rows copied"));
        verifyClipboardHolds(expected);
        QVERIFY(settle(window_));
        if (refresh) {
            QVERIFY(window_->qryLockMon->active());
            QVERIFY(window_->qryLockMon->recordCount() < kLocks);
            // The next copy is of the new list.
            selectAllAndCopy();
            QTRY_VERIFY(!grid()->rowCopying()->copying());
            QCOMPARE(QGuiApplication::clipboard()->text().count('\n'),
                     window_->qryLockMon->recordCount() + 1);
        } else {
            QVERIFY(!window_->qryLockMon->active());
        }
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theWindowGoingDuringACopyGivesItUp()
    {
        selectAllAndCopy();
        QVERIFY(grid()->rowCopying()->copying());
        tearDownWindows(); // the grid waits for its worker to give up as it goes
        window_ = nullptr;
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void aNewerCopyWinsOverOneStillBeingWritten_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("Ctrl+C of one line") << true << QString();
        QTest::newRow("another program's copy") << false << QStringLiteral("copied elsewhere");
    }

    void aNewerCopyWinsOverOneStillBeingWritten()
    {
        QFETCH(bool, ours);
        QFETCH(QString, clipboard);
        const QString titles = shownLines(0).first();
        selectAllAndCopy();
        QVERIFY(grid()->rowCopying()->copying());
        if (ours) {
            // One line, copied at once: the titles and that line.
            QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                              grid()->visualRect(grid()->model()->index(0, 0)).center());
            QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
            clipboard = shownLines(1).join('\n') + '\n';
        } else {
            QGuiApplication::clipboard()->setText(clipboard);
        }
        QVERIFY(!grid()->rowCopying()->copying());
        QCOMPARE(copyNote(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // The copy given up hands nothing over, even one its worker had finished.
        QTRY_VERIFY(!grid()->rowCopying()->threadsRunning());
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(copyNote(), QString());
    }

private:
    ui::DBGrid* grid() const { return window_->DBGrid1; }
    QString copyNote() const { return window_->pnlStatus->note(ui::StatusLine::Note::Copy); }

    void clickTitle(int column)
    {
        QHeaderView* header = grid()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                           header->height() / 2});
    }

    void selectAllAndCopy()
    {
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
    }

    /// The titles, then the first `count` lines (every line by default) as the grid shows them, cells
    /// apart by tabs.
    QStringList shownLines(int count = -1) const
    {
        const ui::LockTableModel* model = grid()->lockModel();
        QStringList titles;
        for (const locks::LockColumn& c : locks::kLockColumns)
            titles << QString::fromLatin1(c.title.data(), qsizetype(c.title.size()));
        QStringList lines{titles.join('\t')};
        const int rows = count < 0 ? model->rowCount() : count;
        for (int line = 0; line < rows; ++line) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                QString text = model->cellText(line, column);
                while (text.endsWith(' '))
                    text.chop(1);
                cells << text;
            }
            lines << cells.join('\t');
        }
        return lines;
    }

    /// The clipboard holds these lines as its text, the same rows as its table, and both as UTF-8
    /// bytes that QMimeData reads back as they were written.
    void verifyClipboardHolds(const QStringList& lines)
    {
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        const QString text = copied->text();
        QCOMPARE(text.count('\n'), lines.size());
        QVERIFY(text == lines.join('\n') + '\n');
        QCOMPARE(copied->data(QStringLiteral("text/plain")), text.toUtf8());
        const QString html = copied->html();
        QCOMPARE(copied->data(QStringLiteral("text/html")), html.toUtf8());
        QVERIFY(html.startsWith(QStringLiteral("<table>\n<tr><th>spid</th><th>Table</th><th>HostName</th>")));
        QVERIFY(html.endsWith(QStringLiteral("</tr>\n</table>\n")));
        QCOMPARE(html.count(QStringLiteral("<tr>")), lines.size());
        QCOMPARE(html.count(QStringLiteral("<td>")), (lines.size() - 1) * int(locks::kLockColumns.size()));
        // A line in the middle, cell by cell, escaped as the table holds it.
        const QStringList cells = lines[lines.size() / 2].split('\t');
        QString row = QStringLiteral("<tr>");
        for (const QString& cell : cells)
            row += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        QVERIFY2(html.contains(row + QStringLiteral("</tr>\n")), qPrintable(row));
    }
};

WINDOWTEST_MAIN(LongCopyTest)
#include "LongCopyTest.moc"
