#pragma once
// Lines of a lock list as the clipboard takes them, so that a paste into a mail or a spreadsheet
// keeps the columns: tab-separated text and an HTML table, each with the titles first, both UTF-8.
//
// They are read from the row store where the rows lie and nothing else, so a long selection is
// copied on a thread beside the window: the rows published so far never move (RowStore.h). Each
// text is written into room of its exact size, asked for once, so a copy of hundreds of megabytes
// is never moved while it grows and is held once.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace db {
class RowStore;
} // namespace db

namespace locks {

/// A column of the copy: its title, and where its values lie in the row store (-1 for a field the
/// query does not have: its cells are empty).
struct CopiedColumn
{
    std::string title;
    int slot = -1;
};

/// The bytes of each text.
struct CopiedSizes
{
    size_t text = 0;
    size_t html = 0;
};

struct CopiedText
{
    std::string text; // text/plain: the titles, then one line per row, cells apart by tabs
    std::string html; // text/html: the same as a table
};

/// Where the texts go: room for exactly `sizes.text` and `sizes.html` bytes.
using CopiedRoom = std::function<std::pair<char*, char*>(CopiedSizes sizes)>;

/// Writes the copy of `rows` (row numbers below the store's rowCount(), in the order given; -1 for
/// the grid's empty line, whose cells are empty) and of
/// `columns`, in their order, each cell as the grid shows it (a text without its trailing blanks,
/// an integer in decimal, NULL empty), into the room that `room` hands out, called once. A tab or
/// line break inside a value becomes a blank in the text, so it cannot shift the columns; the table
/// holds every value escaped (& < > " as entities). A long list is written by a few threads at once.
/// False when `stop` was set meanwhile; the room may then hold part of the copy.
bool writeCopiedRows(const db::RowStore& store, std::span<const int> rows,
                     std::span<const CopiedColumn> columns, const CopiedRoom& room,
                     const std::atomic<bool>& stop);

/// The same into two strings; nothing when `stop` was set meanwhile.
std::optional<CopiedText> copiedRows(const db::RowStore& store, std::span<const int> rows,
                                     std::span<const CopiedColumn> columns, const std::atomic<bool>& stop);

/// The same two texts of a small table held as texts (a list other than the lock list): titles,
/// then each row's cells in their order.
CopiedText copiedTable(std::span<const std::string> titles, std::span<const std::vector<std::string>> rows);

} // namespace locks
