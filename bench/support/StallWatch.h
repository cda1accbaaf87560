#pragma once
// How long the window's event loop went without running: a 5 ms timer notes each of its runs, and the
// longest gap between two is the longest the window could not answer.

#include <QTimer>
#include <chrono>
#include <functional>

namespace bench {

class StallWatch
{
public:
    using Clock = std::chrono::steady_clock;

    StallWatch();
    void start();
    /// Notes the gap up to now and stops.
    void stop();
    Clock::time_point started() const { return start_; }
    double maxStallMs() const { return std::chrono::duration<double, std::milli>(maxStall_).count(); }

    /// Told of each gap longer than 15 ms: its length and when it began, in milliseconds and seconds
    /// since start().
    std::function<void(double ms, double at)> onLongStall;

private:
    void tick();

    QTimer ticker_;
    Clock::time_point start_;
    Clock::time_point last_;
    Clock::duration maxStall_{};
};

} // namespace bench
