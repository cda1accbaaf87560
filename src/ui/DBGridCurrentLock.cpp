// The grid's current lock: the lock of the current line, kept through a new order, a filter and the
// complete list of a Refresh, with the line where it stood on screen.

#include "locks/LockListOrder.h"
#include "ui/DBGrid.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace ui {

void DBGrid::queryCurrentChanged(int row)
{
    if (row < 0 || !model_->hasRecords())
        return;
    const int line = model_->lineOf(row);
    if (line == currentIndex().row())
        return;
    if (line < 0) {
        // A row the filter hides (the head blocker's, say): the filter gives way, the sort stays,
        // and the row becomes current once the lines are worked out again. Until then the query
        // stays on the line the user sees.
        if (std::optional<locks::LockKey> lock = lockAt(row)) {
            currentLock_ = std::move(lock);
            currentLockRow_ = row;
            currentOffset_ = -1;
        }
        query()->setRecNo(model_->sourceRow(currentRow()));
        ordering_->clearFilter();
        return;
    }
    followingQuery_ = true;
    makeRowCurrent(line);
    followingQuery_ = false;
}

void DBGrid::listComplete(const locks::BlockingSummary& blocking)
{
    ordering_->listComplete(blocking.chained);
}

void DBGrid::showRows(std::shared_ptr<const std::vector<int>> rows)
{
    if (rows || !model_->showsAllRows()) {
        restoring_ = true;
        model_->setShownRows(std::move(rows));
        restoring_ = false;
    }
    if (currentLock_)
        showLock(*currentLock_);
    else if (model_->hasRecords())
        rememberCurrentLock();
}

void DBGrid::showLock(const locks::LockKey& key)
{
    db::Query* q = query();
    if (!q || !model_->hasRecords() || !locks::LockKeyFields::find(*q))
        return;
    // In the list it was found in, the lock's row is known: only its line is looked for.
    int line =
        currentLockRow_ >= 0 && currentLock_ && *currentLock_ == key ? model_->lineOf(currentLockRow_) : -1;
    if (line < 0)
        line = locks::positionOfLock(*q, model_->shownRows(), model_->rowCount(), key);
    const int offset = currentOffset_;
    restoring_ = true;
    makeRowCurrent(line);
    // Even where the line was current already, the query's record is that line's row now.
    q->setRecNo(model_->sourceRow(line));
    const int visible = qMax(1, viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()));
    if (offset >= 0 && offset < visible)
        verticalScrollBar()->setValue(qMax(0, line - offset));
    else
        scrollTo(model_->index(line, qMax(0, currentIndex().column())), QAbstractItemView::PositionAtCenter);
    restoring_ = false;
    rememberCurrentLock();
}

std::optional<locks::LockKey> DBGrid::lockAt(int sourceRow) const
{
    const db::Query* q = query();
    return q && sourceRow >= 0 ? locks::lockKeyAt(*q, sourceRow) : std::nullopt;
}

void DBGrid::rememberCurrentLock()
{
    const int row = model_->sourceRow(currentRow());
    if (std::optional<locks::LockKey> lock = lockAt(row)) {
        currentLock_ = std::move(lock);
        currentLockRow_ = row;
        currentOffset_ = currentRow() - verticalScrollBar()->value();
    }
}

} // namespace ui
