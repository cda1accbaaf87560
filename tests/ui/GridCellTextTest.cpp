// The lock grid's cells in the main window against the bidi-names scenario: a name that a client
// sent with a format character in it shows the character for what it is, in the text the model
// gives and in what the grid paints, as the details pane and the status line show it.

#include "WindowTestSupport.h"
#include "ui/DBGrid.h"
#include "ui/DBGridHeader.h"
#include "ui/LockTableModel.h"

#include <QFontMetrics>
#include <QImage>

using namespace windowtest;

namespace {

constexpr int kProgramColumn = 8; // program_name

} // namespace

class GridCellTextTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(start("bidi-names"));
        window_->resize(1200, 600);
        QCOMPARE(window_->qryLockMon->recordCount(), 8);
        QCOMPARE(model()->column(kProgramColumn).field, std::string_view("program_name"));
    }

    void cleanup() { stop(); }

    void aFormatCharacterIsWrittenOutInTheCellNotObeyed_data()
    {
        QTest::addColumn<int>("spid");
        QTest::addColumn<QString>("shown");
        // The override at the end of the name, as the pane shows it; a plain name as it came.
        QTest::newRow("U+202E at the end") << 60 << QStringLiteral("Tolvi Billing\u27e8U+202E\u27e9");
        QTest::newRow("plain") << 61 << QStringLiteral("Tolvi CRM");
    }

    void aFormatCharacterIsWrittenOutInTheCellNotObeyed()
    {
        QFETCH(int, spid);
        QFETCH(QString, shown);
        const int line = model()->lineOf(firstRowOf(window_, spid));
        QVERIFY(line >= 0);
        const QModelIndex cell = model()->index(line, kProgramColumn);
        QCOMPARE(trimmedRight(model()->data(cell, Qt::DisplayRole).toString()), shown);

        // Painted: the cell's ink ends where the shown text ends, in the grid's font.
        ui::DBGrid* grid = window_->DBGrid1;
        grid->setColumnWidth(kProgramColumn, 400);
        grid->scrollTo(cell);
        const QRect rect = grid->visualRect(cell);
        QVERIFY(grid->viewport()->rect().contains(rect));
        const QImage image = grid->viewport()->grab().toImage();
        const int inkEnd = lastInkColumn(image, rect);
        const int expected =
            rect.left() + ui::kGridTextMargin + QFontMetrics(grid->font()).horizontalAdvance(shown);
        QVERIFY2(
            qAbs(inkEnd - expected) <= 3,
            qPrintable(QStringLiteral("ink ends at %1, the shown text at %2").arg(inkEnd).arg(expected)));
    }

private:
    ui::LockTableModel* model() const { return window_->DBGrid1->lockModel(); }

    static QString trimmedRight(QString text)
    {
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    /// The rightmost column of the cell with a pixel other than the cell's background (its colour at
    /// the right end, where no text reaches); -1 for none.
    static int lastInkColumn(const QImage& image, const QRect& rect)
    {
        const QRect inside = rect.adjusted(0, 1, -2, -1);
        const QRgb background = image.pixel(inside.right(), inside.center().y());
        for (int x = inside.right(); x >= inside.left(); --x)
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                if (image.pixel(x, y) != background)
                    return x;
        return -1;
    }
};

WINDOWTEST_MAIN(GridCellTextTest)
#include "GridCellTextTest.moc"
