/*
 * Builds the watch's part of the status line from a WatchStatus, piece by piece, each new piece
 * set off by a dot. A paused watch shows no countdown, failure or last duration, but the changes
 * still appear.
 */
#include "locks/WatchStatusLine.h"

#include "locks/BlockingStatusLine.h"
#include "locks/ServerText.h"

namespace locks {

namespace {

const std::string kDot = " \u00b7 ";

// A message of several lines stays on the one line, its breaks become blanks; whatever else shows
// nothing by itself is written out.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return text;
}

} // namespace

std::string durationText(std::chrono::milliseconds duration)
{
    const long long ms = duration.count();
    if (ms < 1000)
        return std::to_string(ms) + " ms";
    // From 9950 ms the tenths would round to 10.0, so whole seconds take over there: 9949 gives
    // "9.9 s" and 9950 gives "10 s".
    if (ms < 9950) {
        const long long tenths = (ms + 50) / 100;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return groupedNumber((ms + 500) / 1000) + " s";
}

std::string watchStatusText(const WatchStatus& status)
{
    std::string text;
    if (!status.watching) {
        text = "paused";
    } else {
        text = "watching every " + std::to_string(status.intervalSeconds) + " s";
        // Breaks become blanks first, or visibleText would write them out as codes. The isolate
        // marks go on last, or they would be written out too.
        if (status.failure)
            text += kDot + isolated(visibleText(oneLine(*status.failure)));
        // After a failure the same moment is called a retry, both while counting down and while
        // held.
        const std::string when = status.failure ? "retrying" : "next";
        switch (status.next) {
        case WatchStatus::Next::In:
            text += kDot + when + " in " + std::to_string(status.nextSeconds) + " s";
            break;
        case WatchStatus::Next::Refreshing:
            text += kDot + "refreshing";
            break;
        case WatchStatus::Next::Held:
            text += kDot + when + " once the open window closes";
            break;
        }
    }
    if (status.changes)
        text += kDot + "+" + groupedNumber(static_cast<long long>(status.changes->added)) + " new, \u2212" +
                groupedNumber(static_cast<long long>(status.changes->gone)) + " gone since " +
                status.changes->since;
    if (status.watching && status.lastRefresh)
        text += kDot + "last Refresh " + durationText(*status.lastRefresh);
    return text;
}

} // namespace locks
