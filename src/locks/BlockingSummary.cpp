/*
 * Reads Blocked values and looks up sessions in a finished summary; the counting and chain
 * following are left to BlockingCensus, fed row by row.
 */
#include "locks/BlockingSummary.h"

#include "locks/BlockingCensus.h"
#include "locks/TrimmedText.h"

#include <algorithm>
#include <charconv>

namespace locks {

std::optional<int32_t> blockerOf(int32_t spid, std::optional<std::string_view> blocked)
{
    if (!blocked)
        return std::nullopt;
    std::string_view text = trimmedText(*blocked);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "61x" is caught by the end
    // check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value == 0 || value == spid || value < INT16_MIN || value > INT16_MAX)
        return std::nullopt;
    return value;
}

const BlockingSession* BlockingSummary::session(int32_t spid) const
{
    // Needs bySpid in ascending spid order; the pointer returned leads into that vector.
    auto it = std::lower_bound(bySpid.begin(), bySpid.end(), spid,
                               [](const BlockingSession& s, int32_t wanted) { return s.spid < wanted; });
    return it != bySpid.end() && it->spid == spid ? &*it : nullptr;
}

BlockingSummary summarizeBlocking(std::span<const BlockingRow> rows)
{
    BlockingCensus census;
    for (const BlockingRow& row : rows)
        census.add(row);
    return census.finish();
}

} // namespace locks
