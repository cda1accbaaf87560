#pragma once
// A thread that acts when work outlives its time: at the first moment it runs the first action, and
// if the work still goes on at the second moment, the second action. Destroying it before a moment
// has come stops it; destruction waits for an action already running.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    /// first and second count from now; second may be empty.
    Watchdog(Clock::duration first, std::function<void()> onFirst, Clock::duration second = {},
             std::function<void()> onSecond = {});
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    /// True once the first action has run.
    bool fired() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace db
