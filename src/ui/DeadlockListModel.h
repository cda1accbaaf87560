#pragma once
// The recorded deadlocks as a table: when, the victim, how many processes, the objects and the lock
// modes. Newest first; a click on a column's title sorts by it, up, down and back, as the lock grid
// does. Every text in it is server text already made safe to show (locks::deadlockListLine).

#include "locks/CopiedRows.h"
#include "locks/DeadlockRecord.h"
#include "locks/LockListOrder.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace ui {

class DeadlockListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DeadlockListModel(QObject* parent = nullptr);

    /// A new record; nullptr empties the list. The sort the user chose stays.
    void setRecord(std::shared_ptr<const locks::DeadlockRecord> record);
    const locks::DeadlockRecord* record() const { return record_.get(); }
    /// The entry a line shows, or nullptr.
    const locks::DeadlockEntry* entry(int line) const;

    /// Ascending, descending, then the list's own order again.
    void cycleSort(int column);
    int sortColumn() const { return sortColumn_; }
    locks::SortDirection sortDirection() const { return direction_; }

    /// The When column: the desktop's local time of a UTC timestamp.
    static QString localTime(int64_t utcMs);

    /// The lines as the clipboard takes them: the titles, then each line's cells as shown.
    locks::CopiedText copiedLines(const std::vector<int>& lines) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(int line, int column) const;
    void reorder();

    std::shared_ptr<const locks::DeadlockRecord> record_;
    std::vector<int> order_;
    int sortColumn_ = -1;
    locks::SortDirection direction_ = locks::SortDirection::None;
};

} // namespace ui
