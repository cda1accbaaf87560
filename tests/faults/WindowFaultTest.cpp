// The main window against a stand-in that misbehaves: each fault mode driven the way the
// administrator meets it (Setup, OK, Connect, then F5 and Refresh), asserting the boxes shown, whether
// the run ends or goes on, and what the window is left showing.
//
// The second table holds the servers that keep the window's request waiting: one that answers slowly,
// one that stops inside a row and ignores the cancel, one that never answers the login. The window
// must go on answering meanwhile, show what it waits for, and let the user out.

#include "ClientProcess.h"
#include "WindowTestSupport.h"
#include "db/Query.h"
#include "locks/LockColumns.h"
#include "locks/LockDecoding.h"
#include "locks/ServerText.h"
#include "ui/DBGrid.h"
#include "ui/ErrorText.h"
#include "ui/LockTableModel.h"
#include "ui/StatusLine.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

using namespace windowtest;

namespace {

enum Outcome
{
    ConnectFails, // "Error" box, then the repeated attempt's "Zorvil" box, and the run ends
    RefreshFails, // the login works; every Refresh shows the engine's text in a "Zorvil" box, the run goes on
    RowsShown,    // the list is shown as the server sent it, no box
};

/// How a request that keeps the window waiting is left.
enum Leave
{
    WaitForTheEnd, // it ends by itself with the complete list
    ByEscape,      // the user presses Escape, then Refresh again and the status line's Cancel
    ByExit,        // the user presses Exit
};

enum class Run
{
    Ended,
    WentOn,
    BoundReached,
};

/// Notes that the application was told to quit.
class QuitWatcher : public QObject
{
public:
    QuitWatcher() { qApp->installEventFilter(this); }
    ~QuitWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            seen = true;
        return false;
    }
    bool seen = false;
};

/// Runs start inside the application's event loop and tells whether the run then ended by itself or
/// went on: a run that goes on is still there two turns of the loop after the window's request has
/// ended, when every end that start asked for has been handled.
template <class Start> Run runAndSee(ui::TfrmLocks* window, Start start, int boundMs = 60000)
{
    QuitWatcher quits;
    QObject context; // owns the queued steps, so none of them outlives this call
    const QPointer<ui::TfrmLocks> guard(window);
    Run result = Run::Ended;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &context, [&] {
        result = Run::BoundReached;
        QCoreApplication::exit(1);
    });
    bound.start(boundMs);
    QTimer settled;
    settled.setInterval(10);
    QObject::connect(&settled, &QTimer::timeout, &context, [&] {
        if (!requestEnded(guard))
            return;
        settled.stop();
        QTimer::singleShot(0, &context, [&] {
            QTimer::singleShot(0, &context, [&] {
                if (!quits.seen) {
                    result = Run::WentOn;
                    QCoreApplication::exit(0);
                }
            });
        });
    });
    QTimer::singleShot(0, &context, [&] {
        start();
        settled.start();
    });
    QApplication::exec();
    return result;
}

/// The lock list as an independent client (python-tds) reads it from the same server: one map of
/// column name (lower case) to the value's text per row; NULL is an absent key.
std::vector<std::map<QString, QString>> listAsSent(const standin::Server& server,
                                                   const std::string& statement, QString& failure)
{
    standintest::TempDir dir;
    const std::string file = dir.write("lock-statement.sql", statement);
    const standintest::ProcessResult run = standintest::runProcess(
        {"/usr/bin/python3", ZORVIL_PYTDS_DRIVER, std::to_string(server.port()), "query", file});
    const std::vector<std::string> lines = standintest::splitLines(run.output);
    QJsonParseError parseError{};
    const QJsonDocument doc =
        lines.empty() ? QJsonDocument()
                      : QJsonDocument::fromJson(QByteArray::fromStdString(lines.back()), &parseError);
    if (run.exitCode != 0 || !doc.isObject()) {
        failure = QString::fromStdString(run.output);
        return {};
    }
    std::vector<QString> names;
    for (const QJsonValue& c : doc.object().value(QStringLiteral("columns")).toArray())
        names.push_back(c.toString().section(QLatin1Char(' '), 0, 0).toLower());
    std::vector<std::map<QString, QString>> rows;
    for (const QJsonValue& r : doc.object().value(QStringLiteral("rows")).toArray()) {
        std::map<QString, QString> row;
        const QJsonArray values = r.toArray();
        for (qsizetype i = 0; i < values.size() && size_t(i) < names.size(); ++i)
            if (values[i].toString() != QLatin1String("None"))
                row[names[size_t(i)]] = values[i].toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

/// The text a grid column must show for a row as the server sent it: the value itself (empty for a
/// NULL) with its controls and format characters written out, or for the two calculated columns the
/// decoding of the code (a NULL code reads as 0).
QString expectedCell(const locks::LockColumn& column, const std::map<QString, QString>& row)
{
    const auto value = [&](const char* name) {
        const auto it = row.find(QString::fromLatin1(name).toLower());
        return it == row.end() ? QString() : it->second;
    };
    const QString field = QString::fromUtf8(column.field.data(), qsizetype(column.field.size()));
    if (field == QLatin1String("LockReqModeS")) {
        const auto text = locks::lockModeText(value("LockReqMode").toInt());
        return text ? QString::fromUtf8(text->data(), qsizetype(text->size())).left(20) : QString();
    }
    if (field == QLatin1String("ReqOwnerTypeS")) {
        const auto text = locks::ownerTypeText(value("req_ownertype").toInt());
        return text ? QString::fromUtf8(text->data(), qsizetype(text->size())).left(15) : QString();
    }
    const auto it = row.find(field.toLower());
    return it == row.end() ? QString()
                           : QString::fromStdString(locks::visibleText(it->second.toUtf8().toStdString()));
}

/// Every line of the grid, each cell's display text joined by a separator no value holds.
QStringList gridLines(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.data(model.index(r, c)).toString();
        lines << cells.join(QChar(0x241F));
    }
    return lines;
}

QStringList expectedLines(const std::vector<std::map<QString, QString>>& rows)
{
    QStringList lines;
    for (const auto& row : rows) {
        QStringList cells;
        for (const locks::LockColumn& column : locks::kLockColumns)
            cells << expectedCell(column, row);
        lines << cells.join(QChar(0x241F));
    }
    return lines;
}

/// The grid's one empty line over a closed query, painted as well.
bool showsTheEmptyLine(ui::TfrmLocks* window)
{
    window->DBGrid1->viewport()->grab();
    const QAbstractItemModel* model = window->DBGrid1->model();
    if (window->qryLockMon->active() || window->DBGrid1->lockModel()->hasRecords() || model->rowCount() != 1)
        return false;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!model->data(model->index(0, c)).toString().isEmpty())
            return false;
    return true;
}

} // namespace

class WindowFaultTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void cleanup() { stop(); }

    void faultThroughTheMainWindow_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("says"); // a part of the text the "Zorvil" box must hold

        // `silent` and `slow-rows` are not here: see the top of this file.
        QTest::newRow("no fault: the comparison itself") << "" << int(RowsShown) << "";
        QTest::newRow("refuse") << "refuse" << int(ConnectFails) << "Unable to connect to data source";
        QTest::newRow("drop-after-login")
            << "drop-after-login" << int(RefreshFails) << "Unexpected EOF from the server";
        QTest::newRow("drop-after-rows:0")
            << "drop-after-rows:0" << int(RefreshFails) << "Unexpected EOF from the server";
        QTest::newRow("drop-after-rows:3")
            << "drop-after-rows:3" << int(RefreshFails) << "Unexpected EOF from the server";
        QTest::newRow("bad-length") << "bad-length" << int(RefreshFails) << "Unexpected EOF from the server";
        QTest::newRow("unknown-token") << "unknown-token" << int(RefreshFails) << "Bad token from the server";
        QTest::newRow("truncated") << "truncated" << int(RefreshFails) << "Unexpected EOF from the server";
        QTest::newRow("metadata-mismatch") << "metadata-mismatch" << int(RefreshFails)
                                           << "Field 'name' has no column of that name in the result";
        QTest::newRow("wrong-types")
            << "wrong-types" << int(RefreshFails)
            << "Field 'spid' is declared as a whole number but its column holds text";
        QTest::newRow("all-null") << "all-null" << int(RowsShown) << "";
        QTest::newRow("long-texts") << "long-texts" << int(RowsShown) << "";
    }

    void faultThroughTheMainWindow()
    {
        QFETCH(QString, fault);
        QFETCH(int, outcome);
        QFETCH(QString, says);
        testsupport::StandinConfig config;
        config.scenario = "demo";
        config.fault = fault.toStdString();
        startServer(config);

        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QPointer<ui::TfrmLocks> guard(window);

        // Setup, the stand-in's name, OK.
        window->sbtnSetup->click();
        QVERIFY(ui::frmLockSetup);
        ui::frmLockSetup->edServername->setText(QString::fromStdString(testsupport::serverName(*server_)));
        ui::frmLockSetup->BitBtn1->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!ui::frmLockSetup);

        const Run connected = runAndSee(window, [&] { window->SpeedButton1->click(); });
        QVERIFY(connected != Run::BoundReached);
        const QByteArray shown = texts(boxes_->boxes);

        if (outcome == ConnectFails) {
            QCOMPARE(connected, Run::Ended);
            QCOMPARE(boxes_->boxes.size(), size_t(2));
            QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Error"));
            QCOMPARE(boxes_->boxes[0].text, QStringLiteral("Can not connect database..."));
            checkFailureBox(boxes_->boxes[1], says);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!guard); // the run took the window with it
            QVERIFY(!ui::frmLocks);
            return;
        }

        QVERIFY2(connected == Run::WentOn, shown.constData());
        QCOMPARE(ui::frmLocks, window);

        if (outcome == RefreshFails) {
            // Connect's own Refresh, then F5, then the Refresh button: one "Zorvil" box each.
            QVERIFY2(boxes_->boxes.size() == 1, shown.constData());
            checkFailureBox(boxes_->boxes[0], says);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(showsTheEmptyLine(window));
            QTRY_COMPARE(server_->liveConnections(), 0); // the failed attempt left no connection behind

            pressKey(window, Qt::Key_F5);
            QVERIFY(settle(window));
            QCOMPARE(boxes_->boxes.size(), size_t(2));
            checkFailureBox(boxes_->boxes[1], says);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(showsTheEmptyLine(window));

            const Run refreshed = runAndSee(window, [&] { window->sbtnYenile->click(); });
            QCOMPARE(refreshed, Run::WentOn);
            QCOMPARE(boxes_->boxes.size(), size_t(3));
            checkFailureBox(boxes_->boxes[2], says);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(showsTheEmptyLine(window));
            QCOMPARE(ui::frmLocks, window);
            QTRY_COMPARE(server_->liveConnections(), 0);
            QVERIFY(server_->logins().size() >= 3); // each attempt reached the server

            // Nothing of the failures sticks: the same window reaches a healthy server.
            testsupport::StandinConfig healthyConfig;
            healthyConfig.scenario = "demo";
            const std::unique_ptr<standin::Server> healthy = testsupport::startStandin(healthyConfig);
            window->sbtnSetup->click();
            QVERIFY(ui::frmLockSetup);
            ui::frmLockSetup->edServername->setText(
                QString::fromStdString(testsupport::serverName(*healthy)));
            ui::frmLockSetup->BitBtn1->click();
            QCOMPARE(runAndSee(window, [&] { window->SpeedButton1->click(); }), Run::WentOn);
            QCOMPARE(boxes_->boxes.size(), size_t(3));
            QVERIFY(window->qryLockMon->active());
            QVERIFY(window->DBGrid1->lockModel()->hasRecords());
            QCOMPARE(window->DBGrid1->model()->rowCount(), window->qryLockMon->recordCount());

            // And back to the failing server while the list shows rows, the current one further down:
            // the failed Refresh leaves the empty line, nothing of the earlier list.
            window->DBGrid1->setFocus();
            window->qryLockMon->last();
            QTRY_COMPARE(window->DBGrid1->currentRow(), window->qryLockMon->recordCount() - 1);
            window->sbtnSetup->click();
            QVERIFY(ui::frmLockSetup);
            ui::frmLockSetup->edServername->setText(
                QString::fromStdString(testsupport::serverName(*server_)));
            ui::frmLockSetup->BitBtn1->click();
            QCOMPARE(runAndSee(window, [&] { window->SpeedButton1->click(); }), Run::WentOn);
            QCOMPARE(boxes_->boxes.size(), size_t(4));
            checkFailureBox(boxes_->boxes[3], says);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(showsTheEmptyLine(window));
            QCOMPARE(window->DBGrid1->currentRow(), 0);
            QTRY_COMPARE(healthy->liveConnections(), 0);
            QCOMPARE(boxes_->boxes.size(), size_t(4)); // painting the empty lines raised nothing
            return;
        }

        // RowsShown: the grid holds what the server sent, cell for cell, after Connect and after F5.
        QVERIFY2(boxes_->boxes.empty(), shown.constData());
        QVERIFY(window->qryLockMon->active());
        QString failure;
        const auto sent = listAsSent(*server_, window->qryLockMon->statementText(), failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!sent.empty());
        // The fault did reach the rows: no value at all, or texts with the awkward characters.
        for (const auto& row : sent) {
            if (fault == QLatin1String("all-null"))
                QVERIFY2(row.empty(), "a value of the row is not NULL");
            if (fault == QLatin1String("long-texts")) {
                const QString name =
                    row.count(QStringLiteral("name")) ? row.at(QStringLiteral("name")) : QString();
                QVERIFY2(name.contains(QChar(0x130)) && name.contains(QStringLiteral("\U0001F600")) &&
                             name.contains(QChar(0x7F)),
                         qPrintable(name));
            }
        }
        QStringList expected = expectedLines(sent);
        expected.sort(); // rows equal in the sort keys come in the server's order
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                pressKey(window, Qt::Key_F5);
                QVERIFY(settle(window));
                QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
            }
            QCOMPARE(window->qryLockMon->recordCount(), int(sent.size()));
            QStringList lines = gridLines(*window->DBGrid1->model());
            lines.sort();
            QCOMPARE(lines, expected);
        }
        if (fault == QLatin1String("long-texts")) {
            // Shown as sent, not cut to a width: Type (column 12) passes the 8 characters it is declared
            // with, Resource (column 25) the 16 the statement cuts it to.
            const QAbstractItemModel& model = *window->DBGrid1->model();
            for (auto [c, width] : {std::pair{12, 8}, std::pair{25, 16}}) {
                const QString shownText = model.data(model.index(0, c)).toString();
                QVERIFY2(shownText.size() > width && shownText.contains(QChar(0x131)), qPrintable(shownText));
            }
        }
        // Painting the rows (the cell hook reads the codes of every painted row) goes through.
        window->DBGrid1->viewport()->grab();
        QVERIFY(boxes_->boxes.empty());
    }

    void requestThatKeepsTheWindowWaiting_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("locks");
        QTest::addColumn<QString>("waitsFor"); // what the status line says the request does
        QTest::addColumn<int>("leave");

        QTest::newRow("slow answer: rows show as they come")
            << "slow-rows:40" << 30 << "fetching" << int(WaitForTheEnd);
        QTest::newRow("stall inside a row, cancel ignored: Escape, then Cancel")
            << "stall-mid-row:3" << 30 << "fetching" << int(ByEscape);
        QTest::newRow("silent login: Escape, then Cancel") << "silent" << 0 << "logging in" << int(ByEscape);
        QTest::newRow("Exit during a fetch") << "stall-mid-row:3" << 30 << "fetching" << int(ByExit);
    }

    void requestThatKeepsTheWindowWaiting()
    {
        QFETCH(QString, fault);
        QFETCH(int, locks);
        QFETCH(QString, waitsFor);
        QFETCH(int, leave);
        testsupport::StandinConfig config;
        config.locks = locks;
        config.fault = fault.toStdString();
        startServer(config);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QPointer<ui::TfrmLocks> guard(window);
        setConnection(window, testsupport::serverName(*server_));

        // The grid's model stays consistent as it grows, and the window answers all along: its status
        // line tells what the request waits for while it waits, a timer of its thread keeps firing, and
        // it paints. (How long its longest pause is, is a bench's figure: bench/support/StallWatch.h.)
        QAbstractItemModelTester tester(window->DBGrid1->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        window->SpeedButton1->click();
        QVERIFY(window->requestInFlight());
        QTRY_VERIFY_WITH_TIMEOUT(window->sbtnCancel->isVisible(), 5000);
        QVERIFY(window->pnlStatus->isVisible());
        QTRY_VERIFY2(window->lblStatus->text().contains(waitsFor), qPrintable(window->lblStatus->text()));
        window->DBGrid1->viewport()->grab();
        const int ticksBefore = ticks;
        QTRY_VERIFY(ticks > ticksBefore + 5);

        if (leave == WaitForTheEnd) {
            // Some rows are shown while the rest is still on its way, and the current row stays where
            // the user puts it.
            QTRY_VERIFY_WITH_TIMEOUT(window->DBGrid1->lockModel()->hasRecords(), 5000);
            QVERIFY(window->requestInFlight());
            QVERIFY(window->qryLockMon->recordCount() < locks);
            window->DBGrid1->viewport()->grab();
            // Every row shown has its calculated text: the mode's words beside its code.
            const QAbstractItemModel& shown = *window->DBGrid1->model();
            for (int r = 0; r < window->DBGrid1->lockModel()->rowCount(); ++r) {
                const auto mode = locks::lockModeText(shown.data(shown.index(r, 3)).toInt());
                QVERIFY(mode);
                QCOMPARE(shown.data(shown.index(r, 7)).toString(),
                         QString::fromUtf8(mode->data(), qsizetype(mode->size())).left(20));
            }
            window->DBGrid1->setFocus();
            window->qryLockMon->last();
            const int placed = window->qryLockMon->recNo();
            QVERIFY(settle(window));
            QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
            QVERIFY(window->qryLockMon->active());
            QCOMPARE(window->qryLockMon->recNo(), placed);
            QCOMPARE(window->DBGrid1->currentRow(), placed);
            QVERIFY(!window->sbtnCancel->isVisible());
            // The complete list is the one the server sent.
            QString failure;
            const auto sent = listAsSent(*server_, window->qryLockMon->statementText(), failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(int(sent.size()), locks);
            QStringList expected = expectedLines(sent);
            QStringList lines = gridLines(*window->DBGrid1->model());
            expected.sort();
            lines.sort();
            QCOMPARE(lines, expected);
            return;
        }

        if (leave == ByExit) {
            // Ended by itself, through the requests' stop (how soon: bench/ladder.sh).
            QVERIFY(runUntilEnd([&] { window->sbtnVazgec->click(); }));
            QVERIFY(boxes_->boxes.empty());
            QVERIFY(!guard);
            QTRY_COMPARE(server_->liveConnections(), 0);
            return;
        }

        // Escape, and on a second request the Cancel control: each frees the window, with no box, as a
        // failed open without rows, by the cancel's ladder (how soon: bench/ladder.sh); the run goes on.
        for (bool byButton : {false, true}) {
            if (byButton) {
                window->sbtnYenile->click();
                QVERIFY(window->requestInFlight());
                QTRY_VERIFY_WITH_TIMEOUT(window->sbtnCancel->isVisible(), 5000);
                QTRY_VERIFY(window->lblStatus->text().contains(waitsFor));
            }
            const Run run = runAndSee(window, [&] {
                if (byButton)
                    window->sbtnCancel->click();
                else
                    pressKey(window, Qt::Key_Escape);
            });
            QCOMPARE(run, Run::WentOn);
            QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
            QCOMPARE(ui::frmLocks, window);
            QVERIFY(showsTheEmptyLine(window));
            QVERIFY(!window->sbtnCancel->isVisible());
            QVERIFY2(window->lblStatus->text().endsWith(QStringLiteral("cancelled.")),
                     qPrintable(window->lblStatus->text()));
            // A cancelled Connect is not followed by its Refresh: nothing more reaches the server.
            QVERIFY(!window->requestInFlight());
        }
        if (fault != QLatin1String("silent"))
            QTRY_COMPARE(server_->liveConnections(), 0); // the dropped connections are gone
    }

private:
    static void checkFailureBox(const Box& box, const QString& says)
    {
        QCOMPARE(box.caption, QStringLiteral("Zorvil"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.text.trimmed().isEmpty());
        QCOMPARE(ui::errorBoxText(box.text), box.text);
        if (!says.isEmpty())
            QVERIFY2(box.text.contains(says), qPrintable(box.text));
        qInfo("Zorvil box: %s", qPrintable(box.text));
    }
};

WINDOWTEST_MAIN(WindowFaultTest)
#include "WindowFaultTest.moc"
