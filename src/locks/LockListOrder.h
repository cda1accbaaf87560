#pragma once
// The rows of a lock list as the user asked to see them: sorted by one column, narrowed by a text
// and by two toggles. The result is a list of row numbers into the query's row store, so no row is
// ever copied; with neither a sort nor a filter the list is shown as the server sent it and no
// list of row numbers is made at all.
//
// Everything here reads a row store that no one writes any more (a complete list) and nothing else,
// so it can run on a thread beside the window.

#include "locks/LockColumns.h"
#include "locks/LockKey.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace db {
class Query;
class RowStore;
} // namespace db

namespace locks {

enum class SortDirection
{
    None, // the server's order, the statement's own ORDER BY
    Ascending,
    Descending,
};

/// How a column's values compare: integers as numbers, texts ignoring case, and Blocked, whose
/// char(5) holds a session's number, as numbers too.
enum class SortKind
{
    Integer,
    Text,
    TextAsNumber,
};

/// What the user asked to see.
struct LockListOrder
{
    int sortColumn = -1; // into kLockColumns
    SortDirection direction = SortDirection::None;
    std::string filterText;    // UTF-8, as typed
    bool waitingOnly = false;  // Status WAIT or CNVT
    bool blockingOnly = false; // sessions that block another or wait for one

    bool sorts() const { return sortColumn >= 0 && direction != SortDirection::None; }
    bool filters() const { return !filterText.empty() || waitingOnly || blockingOnly; }
    /// Whether every row this filter lets through also passes base's: each toggle base has on is on
    /// here too, and this text holds base's. Typing one more letter narrows the filter.
    bool narrows(const LockListOrder& base) const;
    bool sameFilter(const LockListOrder& other) const
    {
        return filterText == other.filterText && waitingOnly == other.waitingOnly &&
               blockingOnly == other.blockingOnly;
    }
    bool operator==(const LockListOrder&) const = default;
};

/// Where the grid's columns and the two values the toggles read lie in a query's row store.
struct LockListSlots
{
    std::array<int, kLockColumns.size()> columns{}; // -1 where the query has no such field bound
    int spid = -1;
    int status = -1;
};

/// The layout of the query's fields, as it is bound now (open, or opening).
LockListSlots lockListSlots(const db::Query& query);

/// The sort kind of a column of the grid.
SortKind sortKindOf(int column, const LockListSlots& layout, const db::RowStore& rows);

/// The rows (each < rows.rowCount()) in ascending order of their values in the slot, or descending;
/// rows of equal value keep the order they came in. NULL comes before every value. Nothing when
/// `stop` was set meanwhile.
std::optional<std::vector<int>> sortRows(const db::RowStore& rows, std::vector<int> order, int slot,
                                         SortKind kind, SortDirection direction,
                                         const std::atomic<bool>& stop);

/// The rows of one list that passed a filter, in order; a narrower filter of the same list looks
/// only at them.
struct FilteredRows
{
    LockListOrder filter;
    std::shared_ptr<const std::vector<int>> rows; // nullptr: no filter, every row
};

struct OrderedRows
{
    std::vector<int> shown;
    FilteredRows filtered;
};

/// The rows below rowCount (or those of `among`, in order) that pass the filter: some column's shown text contains the
/// filter text ignoring case (TextMatch.h), and the toggles that are on. `chained` is the blocking
/// census's list of sessions in a blocking chain, ascending. Nothing when `stop` was set meanwhile.
std::optional<std::vector<int>> filterRows(const db::RowStore& rows, int rowCount,
                                           const LockListSlots& layout, const LockListOrder& order,
                                           std::span<const int32_t> chained, const std::atomic<bool>& stop,
                                           const std::vector<int>* among = nullptr);

/// The rows to show for the order: filtered, then sorted, and the filtered rows before the sort. A
/// `base` of the same list whose filter the order's narrows (or equals) is filtered further instead
/// of the whole list. Nothing when `stop` was set meanwhile.
std::optional<OrderedRows> orderRows(const db::RowStore& rows, int rowCount, const LockListSlots& layout,
                                     const LockListOrder& order, std::span<const int32_t> chained,
                                     const std::atomic<bool>& stop, const FilteredRows* base = nullptr);

/// The position among the shown rows (`shown` row numbers, or the first `count` rows as they came when
/// there is no list) where the lock of `key` now stands: its own row if it is listed, else the first
/// row of its session, else the first row (0).
int positionOfLock(const db::Query& query, const std::vector<int>* shown, int count, const LockKey& key);

} // namespace locks
