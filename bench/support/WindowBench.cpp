#include "support/WindowBench.h"

#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/Locks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <cstdio>
#include <string>

namespace bench {

double secondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

void useOffscreenUnlessTold()
{
    // A variable that is set but empty counts as unset here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

standin::ServerOptions stagedLocks(long long rows)
{
    standin::ServerOptions options;
    options.scenario = "empty";
    options.locks = rows;
    options.workload = false;
    return options;
}

ui::TfrmLocks* connectedWindow(const standin::Server& server, bool maximised)
{
    // Set before the click below, so that a box raised while connecting is answered without a
    // user.
    ui::Application::current()->setBoxWatcher([](QMessageBox& box) {
        std::printf("# box: %s\n", qUtf8Printable(box.text()));
        box.accept();
    });
    ui::TfrmLocks* window = ui::createMainWindow();
    if (maximised)
        window->setGeometry(window->screen()->availableGeometry()); // even with no window manager
    window->FServerName = server.host() + "," + std::to_string(server.port());
    window->FDbName = "Tolvi";
    window->FUserName = "sa";
    window->SpeedButton1->click(); // Connect, and the Refresh that follows it
    settle(*window);
    return window;
}

void settle(ui::TfrmLocks& window)
{
    while (window.requestInFlight())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

PaintWatch::PaintWatch(ui::DBGrid& grid, std::function<bool()> ready) : ready_(std::move(ready))
{
    grid.viewport()->installEventFilter(this);
}

void PaintWatch::start()
{
    // Forgets the previous painting; otherwise wait() would return at once with the old moment.
    painted_.reset();
    stalls_.start();
}

double PaintWatch::wait()
{
    while (!painted_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    stalls_.stop();
    return secondsSince(stalls_.started(), *painted_);
}

bool PaintWatch::eventFilter(QObject*, QEvent* event)
{
    // Paints that come while ready_() is false are passed over, and after the first that counts
    // later ones leave the moment unchanged.
    if (event->type() == QEvent::Paint && !painted_ && ready_())
        painted_ = Clock::now();
    // False lets the event go on to the viewport, which still has to paint.
    return false;
}

} // namespace bench
