#include "db/Watchdog.h"

namespace db {

Watchdog::Watchdog(Clock::duration first, std::function<void()> onFirst, Clock::duration second,
                   std::function<void()> onSecond)
{
    const Clock::time_point start = Clock::now();
    thread_ = std::thread(
        [this, start, first, second, onFirst = std::move(onFirst), onSecond = std::move(onSecond)] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, start + first, [this] { return done_; }))
                return;
            fired_ = true;
            // Under the lock, so the owner cannot let go of what the action touches while it runs.
            onFirst();
            if (!onSecond || wake_.wait_until(lock, start + second, [this] { return done_; }))
                return;
            onSecond();
        });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool Watchdog::fired() const
{
    std::lock_guard lock(mutex_);
    return fired_;
}

} // namespace db
