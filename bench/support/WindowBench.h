#pragma once
// What the benchmarks of the main window share: a stand-in with a staged lock list, the window
// connected to it, the event loop run until the window is idle, and the moment the grid first paints
// what was asked of it.

#include "standin/Server.h"
#include "support/StallWatch.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace ui {
class DBGrid;
class TfrmLocks;
} // namespace ui

namespace bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start, Clock::time_point end = Clock::now());

/// Before the application is made: the offscreen platform unless QT_QPA_PLATFORM says otherwise.
void useOffscreenUnlessTold();

/// A stand-in holding `rows` generated locks and nothing that changes them.
standin::ServerOptions stagedLocks(long long rows);

/// The main window, connected to the server as sa with its first Refresh done; every message box is
/// printed as a comment line and answered OK. Full screen when `maximised`.
ui::TfrmLocks* connectedWindow(const standin::Server& server, bool maximised);

/// Runs the event loop until the window has no request in flight.
void settle(ui::TfrmLocks& window);

/// From start() until the grid paints while `ready` holds: the moment of that painting, and the
/// longest pause of the window's event loop meanwhile.
class PaintWatch : public QObject
{
public:
    PaintWatch(ui::DBGrid& grid, std::function<bool()> ready);

    void start();
    void stop() { stalls_.stop(); }
    /// Runs the event loop until the painting came, stops, and gives the seconds since start().
    double wait();

    Clock::time_point started() const { return stalls_.started(); }
    std::optional<Clock::time_point> painted() const { return painted_; }
    double maxStallMs() const { return stalls_.maxStallMs(); }
    StallWatch& stalls() { return stalls_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> ready_;
    StallWatch stalls_;
    std::optional<Clock::time_point> painted_;
};

} // namespace bench
