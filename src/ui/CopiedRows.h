#pragma once
// Lines of the lock grid as the clipboard takes them, so that a paste into a mail or a spreadsheet
// keeps the columns.

#include <QString>
#include <span>

namespace ui {

class LockTableModel;

struct CopiedRows
{
    QString text; // text/plain: the titles, then one line per row, cells apart by tabs
    QString html; // text/html: the same as a table
};

/// The model's lines in the given order, of the given columns (model indexes) in the given order,
/// each cell as the grid shows it. A tab or line break inside a value becomes a blank in the text, so
/// it cannot shift the columns; the table holds every value escaped.
CopiedRows copiedRows(const LockTableModel& model, std::span<const int> lines, std::span<const int> columns);

} // namespace ui
