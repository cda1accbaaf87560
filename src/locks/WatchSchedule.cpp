/*
 * Works out when the next Refresh is due from the end of the last one. start and refreshEnded set
 * that moment through plan, due and remaining compare it with the time handed in, and pause leaves
 * it as it was.
 */
#include "locks/WatchSchedule.h"

#include <algorithm>

namespace locks {

WatchSchedule::WatchSchedule(Seconds interval) : interval_(interval) {}

void WatchSchedule::setInterval(Seconds interval)
{
    interval_ = interval;
    if (lastEnd_)
        next_ = *lastEnd_ + wait();
}

void WatchSchedule::start(Clock::time_point now)
{
    watching_ = true;
    plan(now);
}

void WatchSchedule::pause()
{
    watching_ = false;
}

void WatchSchedule::refreshEnded(Ended how, Clock::time_point now)
{
    if (how == Ended::Succeeded)
        failures_ = 0;
    else if (how == Ended::Failed)
        ++failures_;
    lastEnd_ = now;
    plan(now);
}

WatchSchedule::Seconds WatchSchedule::wait() const
{
    Seconds wait = interval_;
    // With 10 s, three failures give 80 s and five give 320, cut to 300. Stopping at the limit
    // keeps many failures from overflowing.
    for (int i = 0; i < failures_ && wait < kLongestWait; ++i)
        wait *= 2;
    return std::min(wait, kLongestWait);
}

bool WatchSchedule::due(Clock::time_point now) const
{
    return watching_ && now >= next_;
}

WatchSchedule::Seconds WatchSchedule::remaining(Clock::time_point now) const
{
    if (now >= next_)
        return Seconds{0};
    return std::chrono::ceil<Seconds>(next_ - now);
}

void WatchSchedule::plan(Clock::time_point now)
{
    next_ = lastEnd_ ? std::max(*lastEnd_ + wait(), now) : now;
}

} // namespace locks
