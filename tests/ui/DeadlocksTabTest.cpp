// The details pane's Deadlocks tab in the main window, against a stand-in whose system_health
// session holds the scenario's events: what it asks and on which connection, the list, the ring
// buffer when there is no event file, the refusal without a box, long events, the odd shapes, the
// drawing, Copy and Save as .xdl, and how the question gives way to the window's own.

#include "ui/DeadlocksTab.h"

#include "DeadlockFixtures.h"
#include "FreeTdsConfFile.h"
#include "WindowTestSupport.h"
#include "locks/DeadlockRecord.h"
#include "ui/DeadlockDrawing.h"
#include "ui/DeadlockListModel.h"
#include "ui/DeadlockReading.h"
#include "ui/SessionDetailsPane.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <fstream>

using namespace windowtest;
using deadlockfixtures::cycleReport;

namespace {

struct Event
{
    std::string xml;
    // The defaults let a test give the XML alone. An event given that way is found in the event
    // file, and in the ring buffer when there is no event file.
    std::string name = "xml_deadlock_report";
    std::string target = "both";
};

// An event of another kind, as the ring buffer holds many.
const Event kWaitInfo{R"(<event name="wait_info" package="sqlos" timestamp="2026-02-18T07:00:00.000Z">)"
                      R"(<data name="wait_type"><value>LCK_M_S</value></data></event>)",
                      "wait_info"};

// systemHealth adds options to the system_health line, such as "eventfile=none"; more holds whole
// lines that go before it, such as a login, and must end in a line break.
std::string scenarioText(const std::string& systemHealth, const std::vector<Event>& events,
                         const std::string& more = "")
{
    std::string text = "# The Deadlocks tab's test: system_health's events, nothing else recorded.\n" + more +
                       "system_health events=clear " + systemHealth + "\n";
    // Each event stands between a marker and the same marker on a line of its own, so its XML may
    // run over many lines but must not hold such a line itself. Events are written in the order
    // given.
    for (const Event& e : events)
        text += "event " + e.name + " target=" + e.target + " <<END_OF_EVENT\n" + e.xml + "\nEND_OF_EVENT\n";
    return text;
}

// The length is passed along, so the text is not cut at a null character.
QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// moc needs QObject to be the first base. The window, the server and the recorded message boxes
// come from ConnectedWindow.
class DeadlocksTabTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, failed ones included, so the
    // next one starts with its own server and window.
    void cleanup() { stop(); }

    void theTabListsTheRecordedDeadlocksNewestFirstAndDrawsTheChosenOne()
    {
        // The older deadlock comes first and an event of another kind stands between the two, so
        // both the sorting and the filtering have something to do.
        start(scenarioText("", {{deadlockfixtures::event(cycleReport(2, 60), "2026-02-18T08:00:00.000Z")},
                                kWaitInfo,
                                {deadlockfixtures::event(cycleReport(3, 70), "2026-02-18T09:30:00.500Z")}}));
        ui::DeadlocksTab* tab = openTab();
        QVERIFY(tab);
        // The answer arrives through the event loop, which this macro keeps running while it
        // polls. Looking at the list before this point would be a race.
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->lblDeadlocks->text(), QStringLiteral("2 recorded deadlocks, from the event file."));
        QCOMPARE(tab->model()->rowCount(), 2);
        // Columns are addressed by name here; the enum's values are the model's column numbers.
        const auto cell = [tab](int row, locks::DeadlockColumn c) {
            return tab->model()->index(row, int(c)).data().toString();
        };
        // Three processes: row 0 is the 09:30 event, although it was written last.
        QCOMPARE(cell(0, locks::DeadlockColumn::Processes), QStringLiteral("3"));
        QCOMPARE(cell(0, locks::DeadlockColumn::Victim),
                 QStringLiteral("70 \u00b7 \u2068FATURA-PC\u2069 \u00b7 \u2068Tolvi Billing\u2069 \u00b7 "
                                "\u2068tolvi\\user0\u2069"));
        QCOMPARE(cell(1, locks::DeadlockColumn::Objects),
                 QStringLiteral("\u2068Tolvi.dbo.Invoices\u2069 (\u2068PK_Invoices\u2069), "
                                "\u2068Tolvi.dbo.Payments\u2069 (\u2068PK_Payments\u2069)"));
        QCOMPARE(tab->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("2026-02-18 09:30:00.500 UTC"));

        // Exactly the two statements, on the connection the list holds.
        const std::vector<standin::RequestRecord> asked = requestsAfterTheList();
        // requestsAfterTheList() keeps only the tab's own statements, so a question from another
        // part of the pane does not upset the count.
        QCOMPARE(int(asked.size()), 2);
        QCOMPARE(asked[0].text, std::string(locks::kWholeTextsStatement));
        QCOMPARE(asked[1].text, std::string(locks::kDeadlockEventFileStatement));
        // The same connection as the lock list's: opening the tab must not cost a second login.
        QCOMPARE(asked[1].connection, listConnection());

        // The newest is chosen and drawn: three processes, three resources, six arrows; the
        // processes' details beside it, with the word on their times.
        QCOMPARE(drawnCount("process"), 3);
        QCOMPARE(drawnCount("resource"), 3);
        // Each resource has one arrow to its owner and one from the process that wants it, so
        // three resources make six arrows.
        QCOMPARE(drawnCount("arrow"), 6);
        QVERIFY(tab->lblProcessTimes->text().contains(QStringLiteral("server's local time, not UTC")));
        const QString details = tab->memDeadlockProcesses->toPlainText();
        QVERIFY(details.contains(QStringLiteral("  Transaction started: 2026-02-18T00:26:23.073\n")));
        QVERIFY(details.contains(QStringLiteral("    EXEC Tolvi.dbo.PostInvoices @id = 7, @p = 12.50\n")));
        // Choosing another row redraws at once, with no wait and no new question. Two resources
        // make four arrows.
        tab->grdDeadlocks->selectRow(1);
        QCOMPARE(drawnCount("process"), 2);
        QCOMPARE(drawnCount("arrow"), 4);

        // Reload asks again; nothing went to a box or to the window's status line.
        tab->btnReload->click();
        QTRY_VERIFY(!tab->reading()->running());
        // Reload sends both statements again, the whole-texts one included: two before, four now.
        QCOMPARE(int(requestsAfterTheList().size()), 4);
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theDeadlocksScenarioIsListedWithItsVictimsAndObjects()
    {
        // The stand-in's own record of the shop's deadlocks, in every shape readers have met.
        start(testsupport::scenarioFile("deadlocks"), true);
        // The scenario was started through the overload that takes a file of the source tree; its
        // bool only tells the two apart.
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        // The unreadable record is counted among the ten as well as named apart.
        QCOMPARE(tab->lblDeadlocks->text(),
                 QStringLiteral("10 recorded deadlocks, from the event file, 1 of them unreadable."));
        // Joins columns 1 to 4 and strips the direction isolates so the expected lines stay
        // legible. Column 0 is left out because it shows local time.
        const auto line = [tab](int row) {
            QStringList cells;
            for (int c = 1; c < 5; ++c)
                cells << tab->model()
                             ->index(row, c)
                             .data()
                             .toString()
                             .remove(QChar(0x2068))
                             .remove(QChar(0x2069));
            return cells.join(QStringLiteral(" | "));
        };
        // The tooltip is in UTC, so it reads the same on any machine.
        const auto utc = [tab](int row) {
            return tab->model()->index(row, 0).data(Qt::ToolTipRole).toString();
        };
        QCOMPARE(tab->model()->rowCount(), 10);
        QCOMPARE(utc(0), QStringLiteral("2026-12-30 08:40:02.020 UTC"));
        // Two victims are joined by a semicolon, and an object without an index name stands
        // without brackets.
        QCOMPARE(line(2),
                 QStringLiteral("59 \u00b7 OFIS-PC \u00b7 Tolvi Admin \u00b7 yonetici; 60 \u00b7 RAPOR-SRV "
                                "\u00b7 Tolvi Reports \u00b7 rapor | 2 | Tolvi.dbo.Products | S, X"));
        QCOMPARE(line(3), QStringLiteral("no victim named | 2 | Tolvi.dbo.Stock (PK_Stock) | X, S, U"));
        QCOMPARE(line(5),
                 QStringLiteral("58 \u00b7 MUHASEBE-1 \u00b7 Tolvi Billing \u00b7 fatura | 2 | "
                                "Tolvi.dbo.Invoices (<Name of Missing Index, sysname,>), Tolvi.dbo.Payments "
                                "| X, IX"));
        QCOMPARE(line(7),
                 QStringLiteral("54 \u00b7 KASSA-02 \u00b7 Tolvi POS \u00b7 kassa | 2 | Tolvi.dbo.Stock "
                                "(PK_Stock) | X, U"));
        QCOMPARE(utc(8), QStringLiteral("2026-12-01 17:45:00.000 UTC")); // the event file alone keeps it
        // A text that is not an event at all comes last, as unreadable, with its text to copy.
        QCOMPARE(line(9),
                 QStringLiteral("Unreadable: the report breaks off before its </deadlock> |  |  | "));
        // For a record that cannot be read, chosenXml() gives the text as the server sent it.
        tab->grdDeadlocks->selectRow(9);
        QVERIFY(tab->chosenXml().startsWith(QStringLiteral("this is not XML: the record was cut here")));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void theRingBufferIsReadWhenTheServerHasNoEventFile_data()
    {
        // The two ways a server can be without a usable event file; both must lead to the same
        // fallback.
        QTest::addColumn<QString>("eventFile");
        // SQL Server 2008 has no event file target; Azure SQL Database reads event files from URLs only.
        QTest::newRow("none") << "none";
        QTest::newRow("url") << "url";
    }

    void theRingBufferIsReadWhenTheServerHasNoEventFile()
    {
        QFETCH(QString, eventFile);
        // The deadlock goes to both targets by default, so it is still there for the ring buffer
        // query to find.
        start(
            scenarioText("eventfile=" + eventFile.toStdString(),
                         {kWaitInfo, {deadlockfixtures::event(cycleReport(2), "2026-02-18T08:00:00.000Z")}}));
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->model()->rowCount(), 1);
        // Only the start is compared, since the reason given for the event file follows it. One
        // deadlock is told in the singular.
        QVERIFY2(tab->lblDeadlocks->text().startsWith(QStringLiteral(
                     "1 recorded deadlock, from the ring buffer. The event file could not be read: ")),
                 qPrintable(tab->lblDeadlocks->text()));
        const std::vector<standin::RequestRecord> asked = requestsAfterTheList();
        // The whole-texts statement, the event file's, which fails, and then the ring buffer's.
        QCOMPARE(int(asked.size()), 3);
        QCOMPARE(asked[1].text, std::string(locks::kDeadlockEventFileStatement));
        QCOMPARE(asked[2].text, std::string(locks::kDeadlockRingBufferStatement));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aRefusalIsToldInTheTabWithoutABox()
    {
        // The login line goes in through scenarioText()'s last argument. The window itself still
        // connects with this login; only the tab's question is refused.
        start(scenarioText("", {{deadlockfixtures::event(cycleReport(2))}},
                           "login izleyici Izleyici-2026 viewserverstate=no\n"),
              "", "izleyici", "Izleyici-2026");
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        QVERIFY2(
            tab->lblDeadlocks->text().contains(QStringLiteral("VIEW SERVER STATE permission was denied")),
            qPrintable(tab->lblDeadlocks->text()));
        QCOMPARE(tab->model()->rowCount(), 0);
        // Cancel is there only while a question is on its way, so a refusal has to hide it again
        // just as a good answer does.
        QVERIFY(!tab->btnCancel->isVisible());
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        // The refusal must leave the window ready for its own requests and its status line
        // untouched.
        QVERIFY(!window_->requestInFlight());
        QVERIFY(!window_->lblStatus->text().contains(QStringLiteral("permission")));
        // Both were asked: the event file, then the ring buffer.
        QCOMPARE(int(requestsAfterTheList().size()), 3);
    }

    void aLongEventArrivesWholeWhateverTheDriversTextSize()
    {
        // The driver's text size for the server of this freetds.conf's section is 4 KB: it has the
        // server cut every long text at login. An event of some 600 KB comes whole all the same.
        const testsupport::FreeTdsConfFile conf;
        // Handed to start() in place of testsupport::serverName. The section needs the server's
        // port, so it can only be written once the server runs and before the window logs in,
        // which is when startOn() calls this.
        const auto section = [&conf](const standin::Server& server) {
            conf.write("freetds.conf",
                       "[global]\n\ttext size = 4096\n" +
                           testsupport::freetdsSection("Tolvi-Prod", "127.0.0.1", server.port()));
            return std::string("Tolvi-Prod");
        };
        std::string batch;
        // The running length serves as the product number, so no two lines are alike and a lost or
        // repeated piece would not go unseen by eye.
        while (batch.size() < 600000)
            batch += "UPDATE dbo.Stock SET Quantity = Quantity - 1 WHERE ProductID = " +
                     std::to_string(batch.size()) + ";\n";
        // The long batch takes the place of the first process's statement text, closing tag
        // included.
        const std::string report = deadlockfixtures::replaced(
            cycleReport(2), "EXEC Tolvi.dbo.PostInvoices @id = 7, @p = 12.50   </inputbuf>",
            batch + "</inputbuf>");
        start(scenarioText("", {{deadlockfixtures::event(report)}}), "", "sa", "", section);
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->model()->rowCount(), 1);
        const locks::DeadlockEntry* entry = tab->chosen();
        QVERIFY(entry && entry->deadlock);
        // The length of the whole report has to match, so an event cut anywhere on the way fails
        // here.
        QCOMPARE(entry->deadlock->xml.size(), report.size());
        QCOMPARE(entry->deadlock->processes.at(0).inputBuffer.size(),
                 batch.size() - 1); // its last line break
    }

    void everyOddShapeIsReadOrListedAsUnreadable()
    {
        // One report as a server might write it, and whether the reader is expected to make sense
        // of it.
        struct Shape
        {
            std::string report;
            bool readable;
        };
        const std::string base = deadlockfixtures::deadlock();
        // The order counts: the last checks of this test find shape 2, with the empty victim list,
        // and shape 3, with two victims, by their place. A new shape goes in after those, and the
        // row numbers at the end have to follow.
        const std::vector<Shape> shapes = {
            {deadlockfixtures::replaced(base, R"(indexname="PK_Invoices")",
                                        R"(indexname="<Name of Missing Index, sysname,>")"),
             true},
            {deadlockfixtures::replaced(base, "</victim-list>", ""), true},
            {deadlockfixtures::deadlock("<victim-list/>"), true},
            {deadlockfixtures::deadlock(
                 R"(<victim-list><victimProcess id="processA"/><victimProcess id="processB"/></victim-list>)"),
             true},
            {deadlockfixtures::deadlock(
                 R"(<victim-list><victimProcess id="processA"/></victim-list>)",
                 R"(<resource-list><exchangeEvent id="Pipe7f" WaitType="e_waitPipeGetRow" nodeId="3"><owner-list><owner id="processB"/></owner-list><waiter-list><waiter id="processA"/></waiter-list></exchangeEvent><threadpool id="scheduler3"><owner-list><owner id="processA"/></owner-list><waiter-list><waiter id="processB"/></waiter-list></threadpool><rowgrouplock hobtid="7205" dbid="5" objectname="Tolvi.dbo.Sales" indexname="CCI_Sales" id="lock9" mode="X"><owner-list><owner id="processA" mode="X"/></owner-list><waiter-list><waiter id="processB" mode="S"/></waiter-list></rowgrouplock></resource-list>)"),
             true},
            {deadlockfixtures::replaced(base, "</resource-list>",
                                        "</resource-list><querystats future=\"1\"/>"),
             true},
            {base.substr(0, base.size() / 2), false},
            {"", false},
        };
        std::vector<Event> events;
        // The index becomes the minute, 08:00 to 08:07, which gives each shape its own time and a
        // known row. It is a single digit, so this holds for ten shapes at most.
        for (size_t i = 0; i < shapes.size(); ++i)
            events.push_back({deadlockfixtures::event(shapes[i].report,
                                                      "2026-02-18T08:0" + std::to_string(i) + ":00.000Z")});
        start(scenarioText("", events));
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->model()->rowCount(), int(shapes.size()));
        QTemporaryDir saved;
        QVERIFY(saved.isValid());
        for (size_t i = 0; i < shapes.size(); ++i) {
            // With eight shapes, shape 0 is the oldest and sits in row 7, and shape 7 sits in row
            // 0.
            const int row = int(shapes.size() - 1 - i); // newest first
            tab->grdDeadlocks->selectRow(row);
            const locks::DeadlockEntry* entry = tab->chosen();
            QVERIFY(entry);
            QCOMPARE(bool(entry->deadlock), shapes[i].readable);
            const QString victim =
                tab->model()->index(row, int(locks::DeadlockColumn::Victim)).data().toString();
            // Compared both ways: an unreadable event must carry the word, and a readable one must
            // not.
            QCOMPARE(victim.startsWith(QStringLiteral("Unreadable: ")), !shapes[i].readable);
            if (shapes[i].readable) {
                // Copying gives the report exactly as the server wrote it, even where it is not
                // well-formed; only the saved file is put right.
                QCOMPARE(tab->chosenXml(), fromUtf8(shapes[i].report));
                QVERIFY(drawnCount("process") >= 2);
                QVERIFY(tab->btnSaveXdl->isEnabled());
                // The file is XML a strict reader takes, whatever the server wrote.
                const QString file = saved.filePath(QStringLiteral("shape%1.xdl").arg(i));
                // Called with a path directly, so no file dialog opens.
                QVERIFY(tab->saveXdl(file));
                QFile xdl(file);
                QVERIFY(xdl.open(QIODevice::ReadOnly));
                // This reader stops at the first fault. Shape 0 has a bare < in an attribute and
                // shape 1 lacks a closing tag, so neither would pass if it were saved as it came.
                QXmlStreamReader xml(&xdl);
                QStringList indexes;
                // atEnd() is also true after an error, so the loop ends on a broken file and
                // hasError() tells the two apart.
                while (!xml.atEnd())
                    if (xml.readNext() == QXmlStreamReader::StartElement &&
                        xml.attributes().hasAttribute(QStringLiteral("indexname")))
                        indexes << xml.attributes().value(QStringLiteral("indexname")).toString();
                QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
                // The reader decodes entities, so the name comes back as the server meant it,
                // though the file has to hold it escaped.
                if (i == 0)
                    QCOMPARE(indexes.value(0), QStringLiteral("<Name of Missing Index, sysname,>"));
            } else {
                // The event as it came, to copy, and why; nothing to draw or save.
                QCOMPARE(tab->chosenXml(), fromUtf8(entry->raw));
                // What is copied here is the whole event with its wrapper, so there is something
                // to copy even when the report inside is empty, as in shape 7.
                QVERIFY(tab->chosenXml().contains(QStringLiteral("xml_deadlock_report")));
                QVERIFY(tab->memDeadlockProcesses->toPlainText().startsWith(
                    QStringLiteral("This event could not be read: ") + fromUtf8(entry->unreadable)));
                // The row before this one may have been a readable deadlock, so its drawing has to
                // be cleared.
                QCOMPARE(drawnCount("process"), 0);
                QVERIFY(!tab->btnSaveXdl->isEnabled());
            }
        }
        // Row 8 - 4 = 4 is shape 3, since a shape's row is 7 less its index.
        tab->grdDeadlocks->selectRow(int(shapes.size()) - 4); // the several victims
        QCOMPARE(drawnVictims(), 2);
        // Row 8 - 3 = 5 is shape 2.
        tab->grdDeadlocks->selectRow(int(shapes.size()) - 3); // the empty victim list
        QCOMPARE(drawnVictims(), 0);
    }

    void copyGivesTheXmlAndTheSavedFileReadsBackAsTheSame()
    {
        const std::string report = cycleReport(2);
        start(scenarioText("", {{deadlockfixtures::event(report, "2026-02-18T08:26:24.698Z")}}));
        ui::DeadlocksTab* tab = openTab();
        QTRY_VERIFY(!tab->reading()->running());
        QVERIFY(tab->chosen());

        tab->btnCopyDeadlock->click();
        // The bare report, without the event wrapper it came in.
        QCOMPARE(QGuiApplication::clipboard()->text(), fromUtf8(report));

        // Ctrl+C in the list copies its lines, as the lock grid does.
        tab->grdDeadlocks->setFocus();
        // The key goes to the list, which has the focus, so its rows are copied with their
        // headings and not the XML.
        QTest::keyClick(tab->grdDeadlocks, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("When\tVictim\tProcesses\tObjects\tLock modes\n")));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Without a suffix, to see the dialog add it.
        const QString path = dir.filePath(QStringLiteral("tolvi-deadlock"));
        QString offered;
        // Set before the click because the dialog blocks inside click(); the timer then fires in
        // the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("dlgSaveXdl"));
            // Read before another file is chosen: this is the name the tab proposed.
            offered = dialog->selectedFiles().value(0);
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog keeps its own protected
        });
        tab->btnSaveXdl->click();
        // By now the dialog has closed and the file is written, since click() returns only after
        // both.
        QVERIFY(offered.endsWith(QStringLiteral(".xdl")));
        // Where the user chose, with the suffix the dialog adds, and nothing else.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tolvi-deadlock.xdl")});
        QFile file(path + QStringLiteral(".xdl"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A report that is already well-formed is saved byte for byte.
        QCOMPARE(bytes, QByteArray::fromStdString(report));
        // The reader takes a bare report as well as one wrapped in an event, so a saved file can
        // be read back.
        const std::vector<locks::DeadlockEntry> back = locks::readDeadlockEvents(bytes.toStdString());
        QCOMPARE(int(back.size()), 1);
        QVERIFY(back[0].deadlock);
        QCOMPARE(back[0].deadlock->xml, tab->chosen()->deadlock->xml);
        QVERIFY(tab->lblDeadlocks->text().startsWith(QStringLiteral("The deadlock was saved as ")));

        // A place that cannot be written: said in the tab, no box.
        QVERIFY(!tab->saveXdl(dir.filePath(QStringLiteral("no-such-folder/x.xdl"))));
        QVERIFY(tab->lblDeadlocks->text().startsWith(QStringLiteral("The deadlock could not be saved as ")));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

    void aTabOpenedBeforeConnectAsksWhenTheListHasCome()
    {
        // Written here and not through start(), which would also log in. startOn() is passed by as
        // well, so listRequests_ is not set for this server and requestsAfterTheList() must not be
        // used in this test.
        QVERIFY(scenarioDir_.isValid());
        const QString path = scenarioDir_.filePath(QStringLiteral("deadlocks.scenario"));
        std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc)
            << scenarioText("", {{deadlockfixtures::event(cycleReport(2))}});
        testsupport::StandinConfig config;
        config.scenario = path.toStdString();
        startServer(config);
        window_ = startMainWindow();
        QVERIFY(window_);
        ui::DeadlocksTab* tab = openTab();
        QVERIFY(tab);
        // Nothing to log in with yet: told in the tab, no box.
        QTRY_VERIFY(!tab->reading()->running());
        QVERIFY(!tab->lblDeadlocks->text().isEmpty());
        QCOMPARE(tab->model()->rowCount(), 0);
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        // From here the tab acts unasked: no click on Reload, yet its row arrives once the window
        // has its list.
        QVERIFY(connectTo(window_, *server_));
        QTRY_COMPARE(tab->model()->rowCount(), 1);
        QCOMPARE(tab->lblDeadlocks->text(), QStringLiteral("1 recorded deadlock, from the event file."));
    }

    void theQuestionGivesWayToRefreshAndEscape()
    {
        // Every row comes 300 ms late, so the question is seen on its way.
        start(scenarioText("", {{deadlockfixtures::event(cycleReport(2))}}), "slow-rows:300");
        ui::DeadlocksTab* tab = openTab();
        // Reading has begun by the time openTab() returns; no turn of the event loop is needed.
        QVERIFY(tab->reading()->running());
        // Waits until the server has the question, so that Refresh really finds it under way.
        QTRY_COMPARE(eventFileQuestions(), 1);

        // Refresh goes at once; the question waits for it, then is asked again.
        const int runs = lockStatementRuns(*server_);
        window_->sbtnYenile->click();
        // All three are checked straight after the click: the window's request is out, the tab's
        // is no longer running, and the tab remembers that it has to ask again.
        QVERIFY(window_->requestInFlight());
        QVERIFY(!tab->reading()->running());
        QVERIFY(tab->reading()->waitingForWindow());
        QCOMPARE(tab->lblDeadlocks->text(), QStringLiteral("Waiting for the window's request to end\u2026"));
        // Exactly one more run of the lock statement: the refresh itself.
        QTRY_COMPARE(lockStatementRuns(*server_), runs + 1);
        QVERIFY(settle(window_));
        // The tab asks a second time by itself once the window's request has ended.
        QTRY_COMPARE(eventFileQuestions(), 2);
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->model()->rowCount(), 1);

        // Escape drops it: said in the tab, nothing asked again, no box.
        tab->btnReload->click();
        // Waiting for the third question makes sure that Escape stops a request the server has
        // already received.
        QTRY_COMPARE(eventFileQuestions(), 3);
        QVERIFY(tab->btnCancel->isVisible());
        pressKey(window_, Qt::Key_Escape);
        // No polling here: Escape has to take effect at once.
        QVERIFY(!tab->reading()->running());
        QCOMPARE(tab->lblDeadlocks->text(), QStringLiteral("Reading the recorded deadlocks was cancelled."));
        QVERIFY(!tab->btnCancel->isVisible());
        QCOMPARE(tab->model()->rowCount(), 1); // what it showed stays

        // The tab's Cancel climbs the request's ladder.
        tab->btnReload->click();
        QTRY_COMPARE(eventFileQuestions(), 4);
        tab->btnCancel->click();
        // Unlike after Escape, the end is waited for, since Cancel may need more than one step to
        // stop the request.
        QTRY_VERIFY(!tab->reading()->running());
        QCOMPARE(tab->lblDeadlocks->text(), QStringLiteral("Reading the recorded deadlocks was cancelled."));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }

private:
    // Writes the scenario text to a file and connects a window to a server that plays it. The
    // defaults are no fault, the sa login and the server's own address as its name.
    void start(const std::string& scenario, const char* fault = "", const char* user = "sa",
               const char* password = "",
               const std::function<std::string(const standin::Server&)>& serverName = testsupport::serverName)
    {
        QVERIFY(scenarioDir_.isValid());
        const QString path = scenarioDir_.filePath(QStringLiteral("deadlocks.scenario"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the server opens it. The file of an earlier test is overwritten.
        std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << scenario;
        startOn(path.toStdString(), fault, user, password, serverName);
    }

    /// The stand-in on a scenario file of the source tree.
    void start(const std::string& scenarioFile, bool)
    {
        startOn(scenarioFile, "", "sa", "", testsupport::serverName);
    }

    // The order is fixed: the server first, as its name depends on its port, then the window, then
    // the mark that divides the window's own requests from the tab's.
    void startOn(const std::string& scenarioFile, const char* fault, const char* user, const char* password,
                 const std::function<std::string(const standin::Server&)>& serverName)
    {
        testsupport::StandinConfig config;
        config.scenario = scenarioFile;
        config.fault = fault;
        startServer(config);
        QVERIFY(startWindow(serverName(*server_), user, password));
        // Taken after the window has connected, so the requests made until then are left out of
        // requestsAfterTheList().
        listRequests_ = server_->requests().size();
    }

    // Opens the details pane and brings the tab to the front. Gives null when the tab is not there
    // or is not labelled Deadlocks; it needs a window but no connection.
    ui::DeadlocksTab* openTab()
    {
        window_->sbtnDetails->click();
        auto* tab = window_->findChild<ui::DeadlocksTab*>(QStringLiteral("tabDeadlocks"));
        if (!tab)
            return nullptr;
        // The label is looked up by the tab's place, so it is the text the user sees that is
        // checked and not the object name.
        QTabWidget* tabs = window_->pnlDetails->tabDetails;
        if (tabs->tabText(tabs->indexOf(tab)) != QStringLiteral("Deadlocks"))
            return nullptr;
        tabs->setCurrentWidget(tab); // opening it asks
        return tab;
    }

    // The tab's statements the server received after the list was there (the pane's own question
    // for the current row's batch may come between them).
    std::vector<standin::RequestRecord> requestsAfterTheList() const
    {
        const std::vector<standin::RequestRecord> all = server_->requests();
        std::vector<standin::RequestRecord> out;
        // The three statements are matched by their whole text; anything else the window sends is
        // passed over.
        for (size_t i = listRequests_; i < all.size(); ++i)
            if (all[i].text == locks::kWholeTextsStatement ||
                all[i].text == locks::kDeadlockEventFileStatement ||
                all[i].text == locks::kDeadlockRingBufferStatement)
                out.push_back(all[i]);
        return out;
    }

    /// The connection the first lock statement ran on, as the stand-in numbers it (a spid may pass
    /// from an ended session to the next login).
    int listConnection() const
    {
        // The lock statement is known by the system table it reads, and the first match gives the
        // connection.
        for (const standin::RequestRecord& r : server_->requests())
            if (r.text.find("master.dbo.syslockinfo") != std::string::npos)
                return r.connection;
        // No lock statement was seen. A test comparing this with a request's connection then fails
        // instead of matching by chance.
        return -1;
    }

    // Counts since the server started, not since the mark, so a test can wait for the next number
    // each time the tab asks.
    int eventFileQuestions() const
    {
        int n = 0;
        for (const standin::RequestRecord& r : server_->requests())
            n += r.text == locks::kDeadlockEventFileStatement;
        return n;
    }

    // Counts the items of one kind in the tab's scene as it stands. Items without a kind give an
    // empty string and match none.
    int drawnCount(const char* kind) const
    {
        const auto* tab = window_->findChild<ui::DeadlocksTab*>(QStringLiteral("tabDeadlocks"));
        int n = 0;
        for (QGraphicsItem* item : tab->scene->items())
            n += item->data(ui::kDrawnKind).toString() == QLatin1String(kind);
        return n;
    }

    // Items that carry no victim value read as false and add nothing.
    int drawnVictims() const
    {
        const auto* tab = window_->findChild<ui::DeadlocksTab*>(QStringLiteral("tabDeadlocks"));
        int n = 0;
        for (QGraphicsItem* item : tab->scene->items())
            n += item->data(ui::kDrawnVictim).toBool();
        return n;
    }

    // One folder for the whole run, removed with the test object. Each test writes its scenario to
    // the same name in it.
    QTemporaryDir scenarioDir_;
    // The number of requests the server had received when the window was connected; an index into
    // server_->requests() and valid only for the server startOn() started last.
    size_t listRequests_ = 0;
};

WINDOWTEST_MAIN(DeadlocksTabTest)
#include "DeadlocksTabTest.moc"
