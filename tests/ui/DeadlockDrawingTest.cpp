// A recorded deadlock drawn, the view it is drawn in, and the list of recorded deadlocks, read from
// reports as the server writes them: real scenes and views on the offscreen platform.

#include "ui/DeadlockDrawing.h"

#include "DeadlockFixtures.h"
#include "locks/DeadlockRecord.h"
#include "ui/DeadlockListModel.h"
#include "ui/DeadlockView.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QTimeZone>
#include <QtTest>
#include <memory>

namespace {

// Feeds recorded deadlock reports through the real reader and checks what becomes of them on
// screen. The drawing tests turn report text into one locks::Deadlock, let ui::drawDeadlock fill a
// scene, then read back the data values set on the scene's items, so they compare names and box
// numbers instead of pixels. The list test goes by way of addDeadlockRows and the list model
// instead. Anything but exactly one readable event comes back here as an empty Deadlock, so a bad
// report shows as a failed comparison in the test and not as an empty optional being dereferenced.
locks::Deadlock readOne(const std::string& report)
{
    const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(report);
    return entries.size() == 1 && entries[0].deadlock ? *entries[0].deadlock : locks::Deadlock{};
}

// A scene boiled down to strings and counts that QCOMPARE can print when they differ.
struct Drawn
{
    QStringList processes; // each box's lines, joined by '|', in the drawing's order
    QStringList resources;
    QStringList arrows; // "from-box-index label to-box-index"
    int victims = 0;
    // Victims that have at least one plain rectangle among their direct children; equal to victims
    // when each is marked by shape as well as by colour.
    int victimsWithSecondBorder = 0;
};

Drawn drawn(const QGraphicsScene& scene)
{
    Drawn d;
    // scene.items() gives the topmost item first by default; ascending order keeps the boxes in
    // the order the expected lists are written in.
    QList<QGraphicsItem*> items = scene.items(Qt::AscendingOrder);
    for (QGraphicsItem* item : items) {
        const QString kind = item->data(ui::kDrawnKind).toString();
        const QString text =
            item->data(ui::kDrawnText).toString().replace(QLatin1Char('\n'), QLatin1Char('|'));
        // An item with no kind set yields an empty string here and falls through all three
        // branches.
        if (kind == QLatin1String("process"))
            d.processes << text;
        else if (kind == QLatin1String("resource"))
            d.resources << text;
        else if (kind == QLatin1String("arrow"))
            d.arrows << QStringLiteral("%1 %2 %3")
                            .arg(item->data(ui::kDrawnFrom).toInt())
                            .arg(text)
                            .arg(item->data(ui::kDrawnTo).toInt());
        // Looked at apart from the kind, since being a victim is a separate value on the item. One
        // victim adds at most one to each count, however many rectangles it holds.
        if (item->data(ui::kDrawnVictim).toBool()) {
            ++d.victims;
            const QList<QGraphicsItem*> children = item->childItems();
            if (std::any_of(children.begin(), children.end(),
                            [](QGraphicsItem* c) { return c->type() == QGraphicsRectItem::Type; }))
                ++d.victimsWithSecondBorder;
        }
    }
    // Sorted as text, so the order in which arrows were added does not matter. The expected lists
    // are written in this sorted order.
    d.arrows.sort();
    return d;
}

} // namespace

// Each slot builds its own scene, view or model, so a slot can be run alone. The slot ending in
// _data supplies the rows for the slot of the same name.
class DeadlockDrawingTest : public QObject
{
    Q_OBJECT

private slots:
    void cyclesOfTwoAndThreeProcesses_data()
    {
        // With two processes, boxes 0 and 1 are processes and boxes 2 and 3 are resources. Process
        // 0 wants resource 1, which is box 3, hence "0 wants U 3"; box 3 is owned by process 1,
        // hence "3 holds X 1".
        QTest::addColumn<int>("processes");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("arrows");
        // Boxes are the processes, then the resources; resource i is owned by process i and
        // wanted by process i-1.
        QTest::newRow("two") << 2
                             << QStringList{"VICTIM|spid 60|FATURA-PC|Tolvi Billing|tolvi\\user0",
                                            "spid 61|WEB-SRV|Tolvi Web Shop|tolvi\\user1"}
                             << QStringList{"0 wants U 3", "1 wants U 2", "2 holds X 0", "3 holds X 1"};
        // The cycle closes at its end: process 2 wants resource 0, which is box 3 once three
        // processes come before it.
        QTest::newRow("three") << 3
                               << QStringList{"VICTIM|spid 60|FATURA-PC|Tolvi Billing|tolvi\\user0",
                                              "spid 61|WEB-SRV|Tolvi Web Shop|tolvi\\user1",
                                              "spid 62|DEPO-02|Tolvi Stock|tolvi\\user2"}
                               << QStringList{"0 wants U 4", "1 wants U 5", "2 wants U 3",
                                              "3 holds X 0", "4 holds X 1", "5 holds X 2"};
    }

    void cyclesOfTwoAndThreeProcesses()
    {
        QFETCH(int, processes);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, arrows);
        // An unreadable report would give a Deadlock without processes, which the count on the
        // next line catches before anything is drawn.
        const locks::Deadlock d = readOne(deadlockfixtures::event(deadlockfixtures::cycleReport(processes)));
        QCOMPARE(int(d.processes.size()), processes);
        QGraphicsScene scene;
        ui::drawDeadlock(scene, d);
        const Drawn got = drawn(scene);
        QCOMPARE(got.processes, boxes);
        QCOMPARE(got.resources.size(), processes);
        QCOMPARE(got.resources.first(), QStringLiteral("keylock|Tolvi.dbo.Invoices|PK_Invoices"));
        QCOMPARE(got.arrows, arrows);
        // The victim: its word and a second border, whatever the colours.
        QCOMPARE(got.victims, 1);
        QCOMPARE(got.victimsWithSecondBorder, 1);
        // No two boxes overlap.
        QList<QRectF> rects;
        // Arrows are left out because they run between boxes, and so are items without a kind,
        // which are not boxes of their own.
        for (QGraphicsItem* item : scene.items())
            if (!item->data(ui::kDrawnKind).toString().isEmpty() &&
                item->data(ui::kDrawnKind) != QStringLiteral("arrow"))
                rects << item->sceneBoundingRect();
        // Each pair is compared once: three processes and three resources make 6 boxes and 15
        // pairs. Boxes whose edges merely touch do not count as intersecting.
        for (qsizetype i = 0; i < rects.size(); ++i)
            for (qsizetype j = i + 1; j < rects.size(); ++j)
                QVERIFY2(!rects[i].intersects(rects[j]),
                         qPrintable(QStringLiteral("boxes %1 and %2").arg(i).arg(j)));
    }

    void namesAreDrawnAsPlainTextWithTheirInvisibleCharactersShown()
    {
        // The host name gets raw markup and U+202E, the right-to-left override, which has no shape
        // of its own but turns the text after it around. A bare < inside an attribute is not
        // well-formed XML, and the report has to be read all the same.
        std::string report = deadlockfixtures::replaced(
            deadlockfixtures::deadlock(), R"(hostname="FATURA-PC")", "hostname=\"<b>FATURA</b>\u202e\"");
        report = deadlockfixtures::replaced(report, R"(indexname="PK_Invoices")",
                                            R"(indexname="<Name of Missing Index, sysname,>")");
        const locks::Deadlock d = readOne(report);
        QGraphicsScene scene;
        ui::drawDeadlock(scene, d);
        // Every text of the drawing is a plain text item: markup in a name stays as written.
        QStringList texts;
        // scene.items() returns child items too, so texts placed inside boxes are found. The cast
        // gives null for items of another type.
        for (QGraphicsItem* item : scene.items())
            if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item))
                texts << text->text();
        QVERIFY(std::any_of(texts.begin(), texts.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("<b>FATURA</b>")); }));
        // Only the start is compared, because the end of a long line may have been cut to fit the
        // box.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(QStringLiteral("<Name of Missing"));
        }));
        // A line too long for its box is cut short there; the box's tooltip holds it whole, escaped.
        const Drawn got = drawn(scene);
        // The data value holds the uncut text, with the invisible character spelled out as its
        // code between angle brackets.
        QCOMPARE(got.processes.value(0),
                 QStringLiteral("VICTIM|spid 62|<b>FATURA</b>\u27e8U+202E\u27e9|Tolvi Billing|"
                                "tolvi\\billing"));
        QCOMPARE(got.resources.value(0),
                 QStringLiteral("keylock|Tolvi.dbo.Invoices|<Name of Missing Index, sysname,>"));
        // The <qt> wrapper makes Qt show the tooltip as rich text, so names have to be escaped.
        // Escaping comes before the line breaks are put in; the other way round the <br> tags
        // would be escaped too.
        for (QGraphicsItem* item : scene.items())
            if (item->data(ui::kDrawnKind) == QStringLiteral("process") ||
                item->data(ui::kDrawnKind) == QStringLiteral("resource"))
                QCOMPARE(item->toolTip(), QStringLiteral("<qt>") +
                                              item->data(ui::kDrawnText)
                                                  .toString()
                                                  .toHtmlEscaped()
                                                  .replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                                              QStringLiteral("</qt>"));
    }

    void separateCyclesAreDrawnApart()
    {
        // One report of two cycles: a and b ids never meet.
        std::string two = deadlockfixtures::cycleReport(2, 60, "a");
        // Spids start at 60 in the first cycle and at 70 in this one, which is how the boxes are
        // told apart further down.
        const std::string three = deadlockfixtures::cycleReport(3, 70, "b");
        // Gives what stands between a list's opening and closing tags. The list must be in the
        // report and its opening tag must carry no attributes, since the tag is matched whole.
        const auto inner = [](const std::string& report, const char* list) {
            const std::string open = std::string("<") + list + ">", close = std::string("</") + list + ">";
            const size_t from = report.find(open) + open.size();
            return report.substr(from, report.find(close) - from);
        };
        two = deadlockfixtures::replaced(two, "</process-list>",
                                         inner(three, "process-list") + "</process-list>");
        two = deadlockfixtures::replaced(two, "</resource-list>",
                                         inner(three, "resource-list") + "</resource-list>");
        const locks::Deadlock d = readOne(two);
        // Two processes and three: both cycles were read as one deadlock.
        QCOMPARE(int(d.processes.size()), 5);
        QGraphicsScene scene;
        ui::drawDeadlock(scene, d);
        // Both start as null rectangles; uniting a null rectangle with a box gives that box, so
        // each grows to enclose its cycle's processes.
        QRectF a, b;
        for (QGraphicsItem* item : scene.items()) {
            const QString text = item->data(ui::kDrawnText).toString();
            const QString kind = item->data(ui::kDrawnKind).toString();
            if (kind != QLatin1String("process"))
                continue;
            // Counted from the end, the spid line is the fourth whether or not a VICTIM line
            // stands above it. mid(5) drops "spid ", so "spid 71" gives 71.
            const int spid = text.section(QLatin1Char('\n'), -4, -4).mid(5).toInt();
            (spid < 70 ? a : b) |= item->sceneBoundingRect();
        }
        // An empty rectangle intersects nothing, so without these two checks the last one could
        // pass with a cycle not drawn at all.
        QVERIFY(!a.isEmpty());
        QVERIFY(!b.isEmpty());
        QVERIFY2(!a.intersects(b), "the two cycles' processes share room");
    }

    void theViewFitsTheDrawingUntilTheUserZooms()
    {
        QGraphicsScene scene;
        ui::drawDeadlock(scene, readOne(deadlockfixtures::cycleReport(6)));
        ui::DeadlockView view;
        view.setScene(&scene);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // True when the scene's whole rectangle, mapped to viewport pixels, lies inside the
        // viewport. It is worked out anew at each call, so it can be polled.
        const auto whole = [&] {
            return view.viewport()->rect().contains(view.mapFromScene(scene.sceneRect()).boundingRect());
        };
        QTRY_VERIFY(whole());
        QVERIFY(view.fitting());
        const double fitted = view.zoom();
        // Below 1 shows that six processes did not fit at full size and the view really had to
        // shrink them.
        QVERIFY(fitted < 1);
        view.zoomIn();
        QVERIFY(!view.fitting());
        QCOMPARE(view.zoom(), fitted * 1.25);
        // While the view is fitting, a new size would change the zoom; after zoomIn() it must not.
        view.resize(300, 200);
        QTRY_COMPARE(view.width(), 300);
        QCOMPARE(view.zoom(), fitted * 1.25); // the user's zoom stays
        // The 0 key goes back to fitting, now for the smaller window.
        QTest::keyClick(&view, Qt::Key_0);
        QVERIFY(view.fitting());
        QTRY_VERIFY(whole());
        QTest::keyClick(&view, Qt::Key_Minus);
        QVERIFY(view.zoom() < fitted);
    }

    void theListIsNewestFirstSortsAndCopies()
    {
        auto record = std::make_shared<locks::DeadlockRecord>();
        // Given out of time order on purpose: 08:00, 10:30, 09:00. Newest first makes row 0 the
        // three-process event, row 1 the empty report and row 2 the two-process event.
        locks::addDeadlockRows(
            *record,
            {deadlockfixtures::event(deadlockfixtures::cycleReport(2, 60), "2026-02-18T08:00:00.000Z"),
             deadlockfixtures::event(deadlockfixtures::cycleReport(3, 70), "2026-02-18T10:30:00.250Z"),
             deadlockfixtures::event("", "2026-02-18T09:00:00.000Z")});
        ui::DeadlockListModel model;
        // Attached before the record is set, so that it also checks the signals the model sends
        // while its rows change.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecord(record);
        QCOMPARE(model.rowCount(), 3);
        const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
        // The cell shows local time without milliseconds. The expected text is converted in the
        // same way, so the test holds in any time zone.
        const QDateTime newest = QDateTime(QDate(2026, 2, 18), QTime(10, 30), QTimeZone::utc());
        QCOMPARE(cell(0, 0), newest.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("2026-02-18 10:30:00.250 UTC"));
        QCOMPARE(cell(0, 2), QStringLiteral("3"));
        QVERIFY(cell(1, 1).startsWith(QStringLiteral("Unreadable: ")));
        // Each name stands between U+2068 and U+2069, which isolate its writing direction, so a
        // right-to-left name cannot reorder the text around it.
        QCOMPARE(cell(2, 1),
                 QStringLiteral("60 \u00b7 \u2068FATURA-PC\u2069 \u00b7 \u2068Tolvi Billing\u2069 \u00b7 "
                                "\u2068tolvi\\user0\u2069"));
        QCOMPARE(cell(2, 3), QStringLiteral("\u2068Tolvi.dbo.Invoices\u2069 (\u2068PK_Invoices\u2069), "
                                            "\u2068Tolvi.dbo.Payments\u2069 (\u2068PK_Payments\u2069)"));
        QCOMPARE(cell(2, 4), QStringLiteral("X, U"));

        model.cycleSort(2); // Processes, ascending: the unreadable one has none
        QCOMPARE(cell(0, 2), QString());
        // Ascending gives none, 2, 3; the next call turns that round, and the third drops the
        // sort.
        QCOMPARE(cell(2, 2), QStringLiteral("3"));
        model.cycleSort(2);
        QCOMPARE(cell(0, 2), QStringLiteral("3"));
        model.cycleSort(2); // back to newest first
        QCOMPARE(model.sortDirection(), locks::SortDirection::None);
        QCOMPARE(cell(0, 2), QStringLiteral("3"));
        QCOMPARE(cell(2, 2), QStringLiteral("2"));

        const locks::CopiedText copied = model.copiedLines({0, 2});
        const QStringList lines = QString::fromStdString(copied.text).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("When\tVictim\tProcesses\tObjects\tLock modes"));
        QVERIFY(
            lines.value(1).startsWith(cell(0, 0) + QLatin1Char('\t') + cell(0, 1) + QStringLiteral("\t3\t")));
        QVERIFY(lines.value(2).startsWith(cell(2, 0) + QLatin1Char('\t')));
        QVERIFY(QString::fromStdString(copied.html).startsWith(QStringLiteral("<table>\n<tr><th>When</th>")));
    }
};

// Makes the QApplication that the view needs. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DeadlockDrawingTest)
#include "DeadlockDrawingTest.moc"
