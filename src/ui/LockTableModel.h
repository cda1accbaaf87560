#pragma once
// The rows of a query as a table model, read lazily: a cell is read from the query's row store
// when asked for, by making its row the current record for the moment of the read. Nothing of the
// result is copied, and the cost of a cell does not depend on the number of rows.

#include "db/Query.h"
#include "locks/LockColumns.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <span>
#include <vector>

namespace db {
class Field;
} // namespace db

class LockTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LockTableModel(QObject* parent = nullptr);
    ~LockTableModel() override;

    /// Follows the query's opening and closing from now on; nullptr detaches.
    void setQuery(db::Query* query);
    db::Query* query() const { return query_; }

    void setColumns(std::span<const locks::LockColumn> columns);
    const locks::LockColumn& column(int dataCol) const { return columns_[static_cast<size_t>(dataCol)]; }

    /// True while the query is open and has at least one row. Otherwise the model still has one
    /// row, the grid's empty line, whose cells read empty.
    bool hasRecords() const;
    bool queryActive() const;

    /// The text of the column's field in the query's current record; empty without a record.
    QString currentText(int dataCol) const;
    /// The column's field, nullptr when the query has none of that name or is closed.
    db::Field* field(int dataCol) const;

    /// Makes a row the query's current record until destroyed, then puts the previous one back.
    /// The query's signals are held back meanwhile. Does nothing for the empty line.
    class RecordPeek
    {
    public:
        RecordPeek(const LockTableModel& model, int row);
        ~RecordPeek();
        RecordPeek(const RecordPeek&) = delete;
        RecordPeek& operator=(const RecordPeek&) = delete;

    private:
        db::Query* query_ = nullptr;
        int previous_ = -1;
        bool signalsWereBlocked_ = false;
    };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void rebind();

    QPointer<db::Query> query_;
    std::vector<locks::LockColumn> columns_;
    std::vector<db::Field*> fields_; // one per column, bound while the query is open
    std::vector<QMetaObject::Connection> connections_;
};
