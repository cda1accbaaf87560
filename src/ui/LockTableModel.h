#pragma once
// The rows of a query as a table model, read lazily: a cell is read from the query's row store,
// where it lies, when asked for. Nothing of the result is copied, the query's current record never
// moves for it, and the cost of a cell does not depend on the number of rows. While the query opens
// in the background the model grows with the rows fetched so far, in steps, never row by row.

#include "db/Query.h"
#include "locks/LockColumns.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <memory>
#include <span>
#include <vector>

namespace db {
class Field;
} // namespace db

namespace ui {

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

    /// True while the model shows rows of the query. Otherwise it still has one row, the grid's
    /// empty line, whose cells read empty.
    bool hasRecords() const { return rows_ > 0; }
    /// True while the query is open, or opening with rows to show: then its rows are painted with
    /// the cell drawing hook.
    bool queryActive() const;

    /// Shows only these rows of the query, in this order (a sort or a filter over the complete list);
    /// nullptr shows every row as it came.
    void setShownRows(std::shared_ptr<const std::vector<int>> rows);
    bool showsAllRows() const { return shown_ == nullptr; }
    const std::vector<int>* shownRows() const { return shown_.get(); }
    /// The query's row that a line of the model shows; -1 for none (the empty line).
    int sourceRow(int line) const;
    /// The line that shows the query's row; -1 when it is not shown.
    int lineOf(int sourceRow) const;

    /// The text of the column's field on that line as the grid shows it (controls and format
    /// characters written out, locks::visibleText); empty for the empty line.
    QString cellText(int line, int dataCol) const;
    /// The text of the column's field in the query's row, shown the same way; empty outside its rows.
    QString recordText(int sourceRow, int dataCol) const;
    /// The column's field, nullptr when the query has none of that name or is closed.
    db::Field* field(int dataCol) const;
    /// How the column's values stand in their cells, across; the one source for the model's
    /// alignment role and the grid's drawing.
    Qt::Alignment alignment(int dataCol) const;
    /// Whether the column's values are drawn bold; the one source for the font role and the grid.
    bool isBold(int dataCol) const { return column(dataCol).bold; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void rebind();
    void bindFields();
    void follow();

    QPointer<db::Query> query_;
    std::vector<locks::LockColumn> columns_;
    std::vector<db::Field*> fields_; // one per column, bound while the query is open or opening
    std::vector<QMetaObject::Connection> connections_;
    int rows_ = 0; // the lines this model has announced
    std::shared_ptr<const std::vector<int>> shown_;
};

} // namespace ui
