// The grid's selection and its copy: the selected lines' rows taken by ranges, and the columns as
// they stand on screen, handed to RowCopying.

#include "db/Field.h"
#include "db/RowStore.h"
#include "ui/DBGrid.h"
#include "ui/LockTableModel.h"
#include "ui/RowCopying.h"

#include <QHeaderView>
#include <algorithm>

namespace ui {

void DBGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Counted by ranges, never by line: a selection of the whole list is one range.
    qsizetype lines = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        lines += range.height();
    const bool several = lines > 1;
    if (several != severalSelected_) {
        severalSelected_ = several;
        viewport()->update();
    }
}

std::vector<int> DBGrid::selectedRows() const
{
    // Taken by ranges, never line by line: a selection of the whole list is one range, and its rows
    // are read off in one pass. Ranges that overlap (cells of one line picked apart) give each line once.
    std::vector<std::pair<int, int>> ranges;
    size_t most = 0;
    if (model_->hasRecords())
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            ranges.emplace_back(range.top(), range.bottom());
            most += static_cast<size_t>(range.height());
        }
    std::sort(ranges.begin(), ranges.end());
    std::vector<int> rows;
    rows.reserve(most);
    int next = 0; // the first line not taken yet
    for (const auto& [top, bottom] : ranges) {
        for (int line = std::max(top, next); line <= bottom; ++line)
            rows.push_back(model_->sourceRow(line));
        next = std::max(next, bottom + 1);
    }
    if (rows.empty())
        rows.push_back(model_->sourceRow(currentRow()));
    return rows;
}

void DBGrid::copySelection()
{
    // The columns as the user sees them: in the order they were dragged to.
    std::vector<locks::CopiedColumn> columns;
    for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (horizontalHeader()->isSectionHidden(logical))
            continue;
        const db::Field* f = model_->field(logical);
        columns.push_back({std::string(model_->column(logical).title), f ? f->slot() : -1});
    }
    // Only the rows' numbers are taken here; their text is written from the rows where they lie.
    std::vector<int> rows = selectedRows();
    const db::Query* q = query();
    std::shared_ptr<const db::RowStore> store = q ? q->sharedRows() : nullptr;
    if (!store) // the empty line of a closed list: the titles and one line of empty cells
        store = std::make_shared<const db::RowStore>(std::vector<bool>{});
    rowCopying_->copy(std::move(store), std::move(rows), std::move(columns));
}

} // namespace ui
