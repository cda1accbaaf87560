#pragma once
// When the watch refreshes the lock list next: the interval counted from the end of the previous
// Refresh, and after failures a wait that doubles up to five minutes, so that a server that went away
// is asked less and less often instead of being hammered.

#include <array>
#include <chrono>
#include <optional>

namespace locks {

class WatchSchedule
{
public:
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::seconds;

    /// The intervals the user chooses from, the first choice (10 s) among them.
    static constexpr std::array<int, 5> kIntervals{2, 5, 10, 30, 60};
    static constexpr int kFirstChoice = 2; // index into kIntervals
    static constexpr Seconds kLongestWait{300};

    enum class Ended
    {
        Succeeded,
        Failed,
        Cancelled, // the user stopped it: no sign of the server's health either way
    };

    explicit WatchSchedule(Seconds interval = Seconds{kIntervals[kFirstChoice]});

    Seconds interval() const { return interval_; }
    /// The next Refresh is then counted from the end of the previous one with the new interval.
    void setInterval(Seconds interval);

    bool watching() const { return watching_; }
    /// Turns the watch on: the next Refresh is due an interval (or the failure wait) after the end of
    /// the previous one, or at once when there was none or that moment has passed.
    void start(Clock::time_point now);
    void pause();

    /// Every Refresh that ends, whoever started it and whether the watch is on or not, so that the
    /// count always runs from the last one.
    void refreshEnded(Ended how, Clock::time_point now);

    /// Failed Refreshes since the last one that succeeded.
    int failures() const { return failures_; }
    /// The wait after the last Refresh: the interval, doubled for every failure, at most kLongestWait.
    Seconds wait() const;
    /// True while watching once the next Refresh's moment has come.
    bool due(Clock::time_point now) const;
    /// Whole seconds until the next Refresh, rounded up; 0 once it is due.
    Seconds remaining(Clock::time_point now) const;

private:
    void plan(Clock::time_point now);

    Seconds interval_;
    bool watching_ = false;
    int failures_ = 0;
    std::optional<Clock::time_point> lastEnd_;
    Clock::time_point next_{};
};

} // namespace locks
