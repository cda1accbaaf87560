#pragma once
// The watch's part of the status line: whether it is on and when it refreshes next, why it waits
// longer after a failure, what changed since the list before, and what the last Refresh cost.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace locks {

struct WatchStatus
{
    enum class Next
    {
        In,         // counting down: nextSeconds
        Refreshing, // a Refresh runs now
        Held,       // due, but a box or the Setup window is open
    };

    bool watching = false;
    int intervalSeconds = 0;
    Next next = Next::In;
    int nextSeconds = 0;
    /// The driver's or the server's message of the Refresh that failed last, while the watch waits
    /// to try again.
    std::optional<std::string> failure;
    std::optional<std::chrono::milliseconds> lastRefresh;
    struct Changes
    {
        size_t added = 0;
        size_t gone = 0;
        std::string since; // when the list compared with was complete, "14:02:10"
    };
    std::optional<Changes> changes;
};

/// "watching every 10 s · next in 4 s · +2 new, −1 gone since 14:02:10 · last Refresh 310 ms", or
/// "paused", or with a failure "watching every 2 s · ⁨Login failed.⁩ · retrying in 8 s · ...". The
/// message is the server's own text: set apart in U+2068..U+2069, its invisible characters written out.
std::string watchStatusText(const WatchStatus& status);

/// "310 ms" under a second, "2.3 s" under ten, whole seconds from there on.
std::string durationText(std::chrono::milliseconds duration);

} // namespace locks
