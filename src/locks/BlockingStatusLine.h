#pragma once
// The status line's story of a lock list: how many locks, sessions and waits, and who blocks them.

#include "locks/BlockingSummary.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace locks {

struct BlockingStatusLine
{
    std::string text;
    // Where the parts a reader can act on lie in text, as (byte offset, byte length); (0, 0) when the
    // line has no such part, or its end was cut off.
    std::pair<size_t, size_t> head{0, 0}; // the head blocker named: "61 (WS-ANKARA, Muhasebe)"
    std::pair<size_t, size_t> more{0, 0}; // "+1 more"
};

/// The status line for the summary, at most maxChars characters: the counts, then one head blocker
/// (the shownHead-th, the first when there is no such) with its host, program and the sessions it
/// holds up, headNote after that when there is one ("idle 12 min with 1 open transaction"), and how
/// many others there are, or the loop, or that nothing blocks. Host and program give way first when
/// the line is too long, then the count of direct waiters, then the note, and the line is cut only
/// when the rest does not fit.
BlockingStatusLine blockingStatusLine(const BlockingSummary& summary, size_t maxChars = 140,
                                      size_t shownHead = 0, std::string_view headNote = {});

/// The head blocker the line names: the shownHead-th, the first when there is no such; nullptr when
/// nothing blocks.
const HeadBlocker* shownHeadBlocker(const BlockingSummary& summary, size_t shownHead);

/// "blocking loop: 61 → 62 → 61", and how many more wait on it.
std::string blockingLoopText(const BlockingLoop& loop);

/// The text alone.
std::string blockingStatusText(const BlockingSummary& summary, size_t maxChars = 140);

/// A whole number with "," between groups of three digits.
std::string groupedNumber(long long value);

} // namespace locks
