/*
 * Works out which rows of a lock list are shown and in which order, as vectors of row numbers,
 * leaving the stored rows untouched. orderRows() drives it: it filters first, reusing an earlier
 * filter's rows where it can, then sorts what is left. The filter runs in parts that may be on
 * several threads, while the sort turns each value into an integer key. Both look at a shared stop
 * flag and return nothing once it is set, so an empty optional means given up, not an empty list.
 * Separately, positionOfLock() finds the line a given lock is on.
 */
#include "locks/LockListOrder.h"

#include "db/Field.h"
#include "db/Query.h"
#include "db/RowStore.h"
#include "locks/RowParts.h"
#include "locks/TextMatch.h"
#include "locks/TrimmedText.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace locks {

namespace {

// How often a long loop looks whether it has been given up.
constexpr int kStopEvery = 8192;
// Below this many rows a filter runs on one thread: starting others would cost more than it saves.
constexpr size_t kRowsPerThread = 50000;

// Marks a NULL or a text that is no number. As the smallest value it sorts first in ascending
// order; it cannot be negated without overflow, so sortRows() handles it apart.
constexpr int64_t kNoNumber = std::numeric_limits<int64_t>::min();

// Relaxed order is enough because the flag only asks a loop to end; no other data is handed over
// through it.
bool stopped(const std::atomic<bool>& stop)
{
    return stop.load(std::memory_order_relaxed);
}

// The whole trimmed text has to be a number: " 58 " gives 58, while "58a", "+58" and a blank text
// give kNoNumber.
int64_t numberOf(std::string_view text)
{
    text = trimmedText(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return kNoNumber;
    return value;
}

// Ranks of a text slot's values: equal when they differ only in case, lower for the one that comes
// first. A lock list repeats its values endlessly (hosts, programs, objects), so each distinct value
// is folded once, and rows whose value is the previous row's are not even looked up.
std::optional<std::vector<int64_t>> textRanks(const db::RowStore& rows, const std::vector<int>& order,
                                              int slot, const std::atomic<bool>& stop)
{
    // Holds two things in turn: first the index of each row's distinct value, then, after the last
    // loop, that value's rank. NULL is -1 throughout and so sorts before every text. For NULL,
    // "app", "Db", "APP" the indexes are -1, 0, 1, 2 and the ranks -1, 0, 1, 0.
    std::vector<int64_t> keys(order.size());
    // The map's keys and values point into the row store's own text, so the store must not change
    // while this runs.
    std::unordered_map<std::string_view, int> distinct;
    std::vector<std::string_view> values;
    std::string_view last;
    int lastIndex = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i % kStopEvery == 0 && stopped(stop))
            return std::nullopt;
        if (rows.isNull(order[i], slot)) {
            keys[i] = -1;
            continue;
        }
        const std::string_view value = rows.textBodyAt(order[i], slot);
        // lastIndex below 0 means no value has been seen yet; without that test a first value that
        // is empty would equal the empty last and get no index.
        if (lastIndex < 0 || value != last) {
            const auto [at, added] = distinct.try_emplace(value, static_cast<int>(values.size()));
            if (added)
                values.push_back(value);
            last = value;
            lastIndex = at->second;
        }
        keys[i] = lastIndex;
    }
    std::vector<std::string> folded;
    folded.reserve(values.size());
    for (std::string_view v : values)
        folded.push_back(foldedText(v));
    std::vector<int> byFolded(values.size());
    for (size_t i = 0; i < byFolded.size(); ++i)
        byFolded[i] = static_cast<int>(i);
    std::sort(byFolded.begin(), byFolded.end(),
              [&](int a, int b) { return folded[static_cast<size_t>(a)] < folded[static_cast<size_t>(b)]; });
    std::vector<int64_t> rank(values.size());
    int64_t r = 0;
    for (size_t i = 0; i < byFolded.size(); ++i) {
        // The rank rises only where the folded text changes, so values that differ only in case
        // share one and leave their rows tied.
        if (i > 0 && folded[static_cast<size_t>(byFolded[i])] != folded[static_cast<size_t>(byFolded[i - 1])])
            ++r;
        rank[static_cast<size_t>(byFolded[i])] = r;
    }
    for (int64_t& k : keys)
        if (k >= 0)
            k = rank[static_cast<size_t>(k)];
    return keys;
}

// The decimal text of a number, as the grid shows it, holds the needle.
bool numberContains(int32_t value, std::string_view needle)
{
    // The longest int32_t, "-2147483648", takes 11 characters. The needle may lie anywhere in the
    // digits: "58" is found in 158.
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return error == std::errc() &&
           std::string_view(digits, static_cast<size_t>(end - digits)).find(needle) != std::string_view::npos;
}

// One row's test, shared by the filter's threads, which only read it. It refers to the caller's
// rows, layout and order rather than copying them, so it must not outlive the filterRows() call.
struct RowFilter
{
    const db::RowStore& rows;
    const LockListSlots& layout;
    const LockListOrder& order;
    std::span<const int32_t> chained;
    std::string needle;     // folded
    bool needleIsNumber;    // only digits and '-': integers' decimal text could hold it
    std::vector<int> texts; // the shown columns' layout, texts and integers apart
    std::vector<int> numbers;

    bool passes(int row) const
    {
        if (order.waitingOnly) {
            // A query without a status field gives an empty status here, so the waiting-only
            // filter then shows no rows.
            const std::string_view status =
                layout.status < 0 ? std::string_view() : trimmedText(rows.textBodyAt(row, layout.status));
            if (status != "WAIT" && status != "CNVT")
                return false;
        }
        // The binary search needs chained in ascending order. Without a spid field no row passes.
        if (order.blockingOnly && (layout.spid < 0 || !std::binary_search(chained.begin(), chained.end(),
                                                                          rows.intAt(row, layout.spid))))
            return false;
        if (needle.empty())
            return true;
        // Most rows hold the text nowhere: one search over all their texts at once says so.
        if (!needleIsNumber)
            if (const std::optional<std::string_view> all = rows.rowText(row);
                all && !containsFolded(*all, needle))
                return false;
        // A hit in the row's joined text is not yet a match, as it may lie in a slot that no
        // column shows; the shown slots decide one by one. This loop runs for number needles too,
        // since texts can hold digits.
        for (int slot : texts)
            if (containsFolded(rows.textBodyAt(row, slot), needle))
                return true;
        if (needleIsNumber)
            for (int slot : numbers)
                if (!rows.isNull(row, slot) && numberContains(rows.intAt(row, slot), needle))
                    return true;
        return false;
    }
};

} // namespace

// True when each row this filter passes would also pass base, so filtering base's rows is enough.
// Going from "app" to "app-01" narrows, because a text holding the second holds the first; going
// back does not. An empty base text is found in every text.
bool LockListOrder::narrows(const LockListOrder& base) const
{
    return (waitingOnly || !base.waitingOnly) && (blockingOnly || !base.blockingOnly) &&
           foldedText(filterText).find(foldedText(base.filterText)) != std::string::npos;
}

// A slot of -1 stands for a field the query does not declare; the filter and the sort both test
// for it before reading a row.
LockListSlots lockListSlots(const db::Query& query)
{
    LockListSlots s;
    const auto slotOf = [&](std::string_view name) {
        const db::Field* f = query.findField(std::string(name));
        return f ? f->slot() : -1;
    };
    for (size_t i = 0; i < kLockColumns.size(); ++i)
        s.columns[i] = slotOf(kLockColumns[i].field);
    s.spid = slotOf("spid");
    s.status = slotOf("Status");
    return s;
}

// column must be a valid index into kLockColumns. "Blocked" is a text that is compared by its
// numeric value, so that 9 comes before 10. A column without a slot counts as Text, which does no
// harm since sortRows() leaves the order alone for it.
SortKind sortKindOf(int column, const LockListSlots& layout, const db::RowStore& rows)
{
    if (kLockColumns[static_cast<size_t>(column)].field == "Blocked")
        return SortKind::TextAsNumber;
    const int slot = layout.columns[static_cast<size_t>(column)];
    return slot >= 0 && !rows.isText(slot) ? SortKind::Integer : SortKind::Text;
}

std::optional<std::vector<int>> sortRows(const db::RowStore& rows, std::vector<int> order, int slot,
                                         SortKind kind, SortDirection direction,
                                         const std::atomic<bool>& stop)
{
    if (direction == SortDirection::None || slot < 0)
        return order;
    std::vector<int64_t> keys;
    if (kind == SortKind::Text) {
        std::optional<std::vector<int64_t>> ranks = textRanks(rows, order, slot, stop);
        if (!ranks)
            return std::nullopt;
        keys = std::move(*ranks);
    } else {
        keys.resize(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            if (i % kStopEvery == 0 && stopped(stop))
                return std::nullopt;
            const int row = order[i];
            keys[i] = rows.isNull(row, slot)           ? kNoNumber
                      : kind == SortKind::TextAsNumber ? numberOf(rows.textBodyAt(row, slot))
                                                       : rows.intAt(row, slot);
        }
    }
    // Sorting (key, position) pairs keeps rows of equal key in the order they came: a stable sort
    // without the stable sort's extra memory.
    const bool descending = direction == SortDirection::Descending;
    // A descending sort negates the keys instead of reversing the result, since reversing would
    // also turn round rows of equal key. Keys 5, 7, 5 become (-5,0), (-7,1), (-5,2), which sort to
    // positions 1, 0, 2. A text column's NULL, -1, becomes 1 and falls behind the ranks, which are
    // then 0 or less.
    std::vector<std::pair<int64_t, int>> pairs(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        pairs[i] = {descending && keys[i] != kNoNumber ? -keys[i] : keys[i], static_cast<int>(i)};
    if (descending)
        for (auto& p : pairs)
            if (p.first == kNoNumber)
                p.first = std::numeric_limits<int64_t>::max(); // NULL stays at the other end
    // The last look at the flag: the sort that follows cannot be broken off.
    if (stopped(stop))
        return std::nullopt;
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> sorted(order.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        sorted[i] = order[static_cast<size_t>(pairs[i].second)];
    return sorted;
}

std::optional<std::vector<int>> filterRows(const db::RowStore& rows, int rowCount,
                                           const LockListSlots& layout, const LockListOrder& order,
                                           std::span<const int32_t> chained, const std::atomic<bool>& stop,
                                           const std::vector<int>* among)
{
    // With among, the loop counts positions in that list and rowAt() turns each into its row
    // number, so the result holds row numbers either way and keeps among's order.
    if (among)
        rowCount = static_cast<int>(among->size());
    const auto rowAt = [among](int i) { return among ? (*among)[static_cast<size_t>(i)] : i; };
    RowFilter filter{rows, layout, order, chained, foldedText(order.filterText), false, {}, {}};
    // "58" and "-1" count as numbers, "58a" does not. The integer columns are searched only for
    // such a needle.
    filter.needleIsNumber =
        !filter.needle.empty() && filter.needle.find_first_not_of("0123456789-") == std::string::npos;
    for (int slot : layout.columns)
        if (slot >= 0)
            (rows.isText(slot) ? filter.texts : filter.numbers).push_back(slot);

    // A long list is cut into parts, one per thread; the parts' rows are joined in order.
    const size_t count = static_cast<size_t>(std::max(rowCount, 0));
    const size_t threads = partsFor(count, kRowsPerThread);
    std::vector<std::vector<int>> parts(threads);
    std::atomic<bool> gaveUp{false};
    // Each part appends to its own vector, so the threads need no lock, and joining the vectors by
    // part number restores the order of the rows.
    eachPart(threads, [&](size_t part) {
        const auto [begin, end] = partBounds(count, part, threads);
        std::vector<int>& shown = parts[part];
        for (size_t i = begin; i < end; ++i) {
            // Counting from begin makes each part that has rows look at the flag on its first one,
            // wherever in the list it starts.
            if ((i - begin) % kStopEvery == 0 && stopped(stop)) {
                gaveUp = true;
                return;
            }
            if (const int row = rowAt(static_cast<int>(i)); filter.passes(row))
                shown.push_back(row);
        }
    });
    // The flag may have been set after a part's last look, so it is read once more before the
    // result is put together.
    if (gaveUp || stopped(stop))
        return std::nullopt;
    size_t total = 0;
    for (const auto& p : parts)
        total += p.size();
    std::vector<int> shown;
    shown.reserve(total);
    for (const auto& p : parts)
        shown.insert(shown.end(), p.begin(), p.end());
    return shown;
}

// base must come from the same rows and the same chained sessions: its rows are reused without
// being checked against either. Without a filter, filtered.rows is left unset and a later call
// given that result as base filters from the start.
std::optional<OrderedRows> orderRows(const db::RowStore& rows, int rowCount, const LockListSlots& layout,
                                     const LockListOrder& order, std::span<const int32_t> chained,
                                     const std::atomic<bool>& stop, const FilteredRows* base)
{
    OrderedRows out;
    out.filtered.filter = order;
    if (order.filters()) {
        // Three cases follow: the same filter shares base's rows, a narrower one looks only among
        // them, and any other goes through all the rows.
        const bool usable = base && base->rows && order.narrows(base->filter);
        if (usable && order.sameFilter(base->filter)) {
            out.filtered.rows = base->rows; // a new sort of the same filter: nothing to filter again
        } else {
            std::optional<std::vector<int>> filtered =
                filterRows(rows, rowCount, layout, order, chained, stop, usable ? base->rows.get() : nullptr);
            if (!filtered)
                return std::nullopt;
            out.filtered.rows = std::make_shared<const std::vector<int>>(std::move(*filtered));
        }
        // A copy, because sorting reorders shown while filtered.rows has to stay in unsorted order
        // for the next call to start from.
        out.shown = *out.filtered.rows;
    } else {
        out.shown.resize(static_cast<size_t>(rowCount));
        for (int i = 0; i < rowCount; ++i)
            out.shown[static_cast<size_t>(i)] = i;
    }
    if (order.sorts()) {
        std::optional<std::vector<int>> sorted =
            sortRows(rows, std::move(out.shown), layout.columns[static_cast<size_t>(order.sortColumn)],
                     sortKindOf(order.sortColumn, layout, rows), order.direction, stop);
        if (!sorted)
            return std::nullopt;
        out.shown = std::move(*sorted);
    }
    return out;
}

int positionOfLock(const db::Query& query, const std::vector<int>* shown, int count, const LockKey& key)
{
    const LockKeyFields fields(query);
    if (!shown) {
        // The lines are the rows as they came: the look ends at the lock's own row.
        int firstOfSession = -1;
        for (int row = 0; row < count; ++row) {
            const db::Record record = query.record(row);
            if (fields.spidOf(record) != key.spid)
                continue;
            if (fields.matches(record, key))
                return row;
            if (firstOfSession < 0)
                firstOfSession = row;
        }
        return std::max(firstOfSession, 0);
    }
    // The rows are read in the store's order, which is where they lie in memory: a sorted list read
    // line by line would jump about the store for every row.
    const int rows = query.recordCount();
    // Notes which rows belong to the session, so that the fallback below needs no second read of
    // the records when the lock is gone or filtered out.
    std::vector<char> sameSession(static_cast<size_t>(std::max(rows, 0)), 0);
    int own = -1;
    for (int row = 0; row < rows; ++row) {
        const db::Record record = query.record(row);
        if (fields.spidOf(record) != key.spid)
            continue;
        sameSession[static_cast<size_t>(row)] = 1;
        if (own < 0 && fields.matches(record, key))
            own = row;
    }
    const int lines = std::min(count, static_cast<int>(shown->size()));
    if (own >= 0)
        for (int i = 0; i < lines; ++i)
            if ((*shown)[static_cast<size_t>(i)] == own)
                return i;
    for (int i = 0; i < lines; ++i) {
        const int row = (*shown)[static_cast<size_t>(i)];
        // Row numbers outside the query's present rows are passed over, which keeps the index into
        // sameSession in range.
        if (row >= 0 && row < rows && sameSession[static_cast<size_t>(row)])
            return i;
    }
    return 0;
}

} // namespace locks
