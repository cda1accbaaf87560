/*
 * Picks the sessions that block others out of a blocking summary, writes the sysprocesses query
 * about them, and turns the rows that come back into a list sorted by spid, which find() searches.
 * The text functions at the end put one entry of that list into words. The column order in
 * transactionQuestion() and the row indexes in the constructor belong together: changing one means
 * changing the other.
 */
#include "locks/SessionTransactions.h"

#include "db/SmallResult.h"
#include "locks/BlockingStatusLine.h"
#include "locks/TrimmedText.h"

#include <algorithm>
#include <charconv>

namespace locks {

namespace {

constexpr size_t kColumns = 5; // spid, open_tran, status, last_batch, GETDATE()

// The whole trimmed text has to be a number: from_chars() stops at the first character it cannot
// use, so the end check turns "12a" away, and an overflow comes back as an error.
std::optional<long long> wholeNumber(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const std::string_view t = trimmedText(*text);
    long long value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

std::string counted(long long n, std::string_view one, std::string_view many)
{
    return groupedNumber(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace

std::vector<int32_t> sessionsHoldingOthersUp(const BlockingSummary& summary)
{
    std::vector<int32_t> out;
    // Past the cap it is the highest spids that are left out.
    for (const BlockingSession& s : summary.bySpid) // by spid already
        if (s.blocksDirectly > 0 && out.size() < kMostAskedSessions)
            out.push_back(s.spid);
    return out;
}

std::string transactionQuestion(std::span<const int32_t> spids)
{
    // Without this the query would end in "IN ()", which is not valid SQL.
    if (spids.empty())
        return {};
    std::string out = "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses "
                      "WHERE spid IN (";
    for (size_t i = 0; i < spids.size(); ++i)
        out += (i == 0 ? "" : ", ") + std::to_string(spids[i]);
    return out + ")";
}

SessionTransactions::SessionTransactions(const db::SmallResult& answer)
{
    for (const auto& row : answer.rows) {
        if (row.size() < kColumns)
            continue;
        const std::optional<long long> spid = wholeNumber(row[0]);
        const std::optional<long long> open = wholeNumber(row[1]);
        const std::optional<int64_t> last = row[3] ? serverTimeMs(*row[3]) : std::nullopt;
        const std::optional<int64_t> now = row[4] ? serverTimeMs(*row[4]) : std::nullopt;
        // The range check has to come before the cast below, which could turn a larger number into
        // some other session's spid.
        if (!spid || !open || !last || !now || *spid < INT32_MIN || *spid > INT32_MAX)
            continue;
        SessionTransaction t;
        t.spid = static_cast<int32_t>(*spid);
        t.openTransactions = static_cast<int>(std::clamp<long long>(*open, 0, INT32_MAX));
        // A NULL status becomes an empty text, so leftOpen() is false for it. The trimmed view
        // points into a temporary and is copied within this same statement.
        t.status = std::string(trimmedText(row[2].value_or("")));
        t.lastBatch = std::string(trimmedText(*row[3]));
        t.idleMs = std::max<int64_t>(0, *now - *last);
        bySpid_.push_back(std::move(t));
    }
    // find() needs this order, and std::unique below removes only neighbours.
    std::sort(bySpid_.begin(), bySpid_.end(),
              [](const SessionTransaction& a, const SessionTransaction& b) { return a.spid < b.spid; });
    // A spid answered twice (it cannot be, but the answer is the server's) counts once.
    bySpid_.erase(std::unique(bySpid_.begin(), bySpid_.end(),
                              [](const SessionTransaction& a, const SessionTransaction& b) {
                                  return a.spid == b.spid;
                              }),
                  bySpid_.end());
}

const SessionTransaction* SessionTransactions::find(int32_t spid) const
{
    // lower_bound() gives the first entry not below spid, which may be a higher one, hence the
    // comparison after it.
    const auto it = std::lower_bound(bySpid_.begin(), bySpid_.end(), spid,
                                     [](const SessionTransaction& t, int32_t s) { return t.spid < s; });
    return it != bySpid_.end() && it->spid == spid ? &*it : nullptr;
}

std::string idleText(int64_t milliseconds)
{
    // Each division drops the remainder, so nothing is rounded up: 59,999 ms is "59 s". 12,000,000
    // ms is 12,000 s, then 200 min, then "3 h 20 min".
    const int64_t seconds = std::max<int64_t>(0, milliseconds) / 1000;
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    const int64_t minutes = seconds / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    const int64_t hours = minutes / 60;
    if (hours < 24)
        return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
    return groupedNumber(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

std::string transactionClause(const SessionTransaction* transaction)
{
    // Null is accepted so that the result of find() can be passed straight in.
    if (!transaction || !transaction->leftOpen())
        return {};
    return "idle " + idleText(transaction->idleMs) + " with " +
           counted(transaction->openTransactions, "open transaction", "open transactions");
}

} // namespace locks
