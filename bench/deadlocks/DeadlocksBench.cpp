// Times the Deadlocks tab of the main window over a ring buffer of recorded deadlocks, served by the
// stand-in in this process.
//
// zorvil_deadlocks_bench [events] [picture.png]: system_health without an event file and with
// `events` deadlocks (two and three processes by turns, about 4 KB of XML each) in its ring buffer;
//   deadlocks events=N xml_mb=… parse_s=… reload_s=… max_stall_ms=…
//     parse_s: the reader alone over the ring buffer's text, the best of five, on this thread;
//     reload_s: a click on Reload until the list shows every event and the newest is drawn, through
//       the driver and the stand-in (its two statements, the whole text, the reading and the list);
//     max_stall_ms: the longest the window's event loop went without running meanwhile, by a 5 ms
//       timer.
// With a picture name, the window on the demo scenario with the Deadlocks tab open on its newest
// deadlock is saved there.

#include "DeadlockFixtures.h"
#include "locks/DeadlockRecord.h"
#include "standin/Server.h"
#include "support/StallWatch.h"
#include "ui/Application.h"
#include "ui/DeadlockListModel.h"
#include "ui/DeadlockReading.h"
#include "ui/DeadlocksTab.h"
#include "ui/Locks.h"
#include "ui/SessionDetailsPane.h"

#include <QGraphicsScene>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

/// The main window on the server, connected, with the details pane open on its Deadlocks tab.
ui::TfrmLocks* openWindow(const standin::Server& server)
{
    ui::TfrmLocks* window = ui::createMainWindow();
    window->setGeometry(window->screen()->availableGeometry());
    window->FServerName = server.host() + "," + std::to_string(server.port());
    window->FDbName = "Tolvi";
    window->FUserName = "sa";
    window->SpeedButton1->click();
    waitFor([window] { return !window->requestInFlight(); });
    window->sbtnDetails->click();
    return window;
}

ui::DeadlocksTab& tabOf(ui::TfrmLocks& window)
{
    return *window.findChild<ui::DeadlocksTab*>(QStringLiteral("tabDeadlocks"));
}

void showTab(ui::TfrmLocks& window)
{
    window.pnlDetails->tabDetails->setCurrentWidget(&tabOf(window));
}

void savePicture(const char* picture)
{
    standin::ServerOptions options;
    options.scenario = "demo";
    options.workload = false;
    standin::Server server(options);
    ui::TfrmLocks* window = openWindow(server);
    // As the other screenshots: 1280 by 720, the pane with room for the drawing.
    window->showNormal();
    window->setGeometry(0, 0, 1280, 720);
    QCoreApplication::processEvents();
    const int width = window->splDetails->width();
    window->splDetails->setSizes({width * 2 / 5, width - width * 2 / 5});
    ui::DeadlocksTab& tab = tabOf(*window);
    showTab(*window);
    waitFor([&tab] { return !tab.reading()->running(); });
    if (tab.model()->rowCount() == 0)
        std::printf("# the demo recorded no deadlock: %s\n", qUtf8Printable(tab.lblDeadlocks->text()));
    // The newest cycle of three, when there is one: more to see than two.
    for (int row = 0; row < tab.model()->rowCount(); ++row) {
        const locks::DeadlockEntry* entry = tab.model()->entry(row);
        if (entry && entry->deadlock && entry->deadlock->processes.size() >= 3) {
            tab.grdDeadlocks->selectRow(row);
            break;
        }
    }
    QCoreApplication::processEvents();
    window->grab().save(QString::fromLocal8Bit(picture));
    std::printf("# picture: %s\n", picture);
    delete window;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const int events = argc > 1 ? std::atoi(argv[1]) : 1000;
    const char* picture = argc > 2 ? argv[2] : nullptr;
    ui::Application::current()->setBoxWatcher([](QMessageBox& box) {
        std::printf("# box: %s\n", qUtf8Printable(box.text()));
        box.accept();
    });

    // The ring buffer as the server writes it, for the reader alone, and the same events for the
    // stand-in's scenario.
    std::string ring = "<RingBufferTarget truncated=\"0\" eventCount=\"" + std::to_string(events) + "\">";
    std::string scenario = "system_health events=clear eventfile=none\n";
    for (int i = 0; i < events; ++i) {
        const int seconds = i * 37;
        char when[32];
        std::snprintf(when, sizeof when, "2026-02-%02dT%02d:%02d:%02d.%03dZ", 1 + seconds / 86400,
                      seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, i % 1000);
        const std::string xml =
            deadlockfixtures::event(deadlockfixtures::cycleReport(2 + i % 2, 60 + i % 40), when);
        ring += xml;
        scenario +=
            "event xml_deadlock_report target=ring_buffer <<END_OF_EVENT\n" + xml + "\nEND_OF_EVENT\n";
    }
    ring += "</RingBufferTarget>";

    double parse = 1e9;
    for (int round = 0; round < 5; ++round) {
        const Clock::time_point start = Clock::now();
        locks::DeadlockRecord record;
        locks::addDeadlockRows(record, {ring});
        parse = std::min(parse, secondsSince(start));
        if (static_cast<int>(record.entries.size()) != events) {
            std::printf("# the reader found %zu of %d events\n", record.entries.size(), events);
            return 1;
        }
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("deadlocks.scenario")).toStdString();
    std::ofstream(path, std::ios::binary) << scenario;
    standin::ServerOptions options;
    options.scenario = path;
    options.workload = false;
    auto server = std::make_unique<standin::Server>(options);
    ui::TfrmLocks* window = openWindow(*server);
    ui::DeadlocksTab& tab = tabOf(*window);
    showTab(*window); // the first reading, which warms the connection
    waitFor([&tab] { return !tab.reading()->running(); });

    bench::StallWatch stalls;
    stalls.onLongStall = [](double ms, double at) {
        std::printf("# a pause of %.1f ms at %.3f s\n", ms, at);
    };
    stalls.start();
    const Clock::time_point start = Clock::now();
    tab.btnReload->click();
    waitFor([&tab, events] {
        return !tab.reading()->running() && tab.model()->rowCount() == events &&
               !tab.scene->items().isEmpty();
    });
    const double reload = secondsSince(start);
    stalls.stop();
    std::printf("deadlocks events=%d xml_mb=%.1f parse_s=%.3f reload_s=%.3f max_stall_ms=%.1f\n", events,
                static_cast<double>(ring.size()) / 1e6, parse, reload, stalls.maxStallMs());
    std::printf("# %s\n", qUtf8Printable(tab.lblDeadlocks->text()));
    delete window;
    server.reset();

    if (picture)
        savePicture(picture);
    return 0;
}
