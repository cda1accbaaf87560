#include "ui/LockTableModel.h"

#include "db/Field.h"
#include "db/Query.h"
#include "locks/ServerText.h"

#include <QFont>
#include <algorithm>

namespace ui {

LockTableModel::LockTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    setColumns(locks::kLockColumns);
}

LockTableModel::~LockTableModel()
{
    for (const auto& c : connections_)
        disconnect(c);
}

void LockTableModel::setQuery(db::Query* query)
{
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    query_ = query;
    if (query_) {
        // Opening binds the fields and starts a new row store, closing drops it: both change every
        // row. Rows fetched while the query opens, and the rest when it has opened, are added.
        connections_.push_back(connect(query_, &db::Query::openingStarted, this, &LockTableModel::rebind));
        connections_.push_back(connect(query_, &db::Query::rowsFetched, this, &LockTableModel::follow));
        connections_.push_back(connect(query_, &db::Query::opened, this, &LockTableModel::follow));
        connections_.push_back(connect(query_, &db::Query::closed, this, &LockTableModel::rebind));
    }
    rebind();
}

void LockTableModel::setColumns(std::span<const locks::LockColumn> columns)
{
    columns_.assign(columns.begin(), columns.end());
    rebind();
}

void LockTableModel::rebind()
{
    const db::Query* q = query_.data();
    if (rows_ == 0 && (!q || q->recordCount() == 0) && fields_.size() == columns_.size()) {
        // The empty line before and after: nothing to reset, so nothing that looks at it loses it.
        bindFields();
        shown_.reset();
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        return;
    }
    beginResetModel();
    bindFields();
    shown_.reset(); // a new list, or none: whatever was sorted or filtered belonged to the old one
    rows_ = q ? q->recordCount() : 0;
    endResetModel();
}

void LockTableModel::setShownRows(std::shared_ptr<const std::vector<int>> rows)
{
    const db::Query* q = query_.data();
    beginResetModel();
    shown_ = std::move(rows);
    rows_ = shown_ ? static_cast<int>(shown_->size()) : (q ? q->recordCount() : 0);
    endResetModel();
}

int LockTableModel::sourceRow(int line) const
{
    if (line < 0 || line >= rows_)
        return -1;
    return shown_ ? (*shown_)[static_cast<size_t>(line)] : line;
}

int LockTableModel::lineOf(int sourceRow) const
{
    if (!shown_)
        return sourceRow >= 0 && sourceRow < rows_ ? sourceRow : -1;
    // Asked once per move of the query's current record, never per cell: a look along the list is
    // cheaper than keeping its inverse.
    const auto at = std::find(shown_->begin(), shown_->end(), sourceRow);
    return at == shown_->end() ? -1 : static_cast<int>(at - shown_->begin());
}

void LockTableModel::bindFields()
{
    fields_.assign(columns_.size(), nullptr);
    const db::Query* q = query_.data();
    if (q && (q->active() || q->opening()))
        for (size_t i = 0; i < columns_.size(); ++i)
            fields_[i] = q->findField(std::string(columns_[i].field));
}

void LockTableModel::follow()
{
    if (shown_)
        return; // a sorted or filtered list is complete: nothing more joins it
    const db::Query* q = query_.data();
    const int count = q ? q->recordCount() : 0;
    if (count == rows_)
        return;
    if (count < rows_) {
        rebind();
        return;
    }
    if (rows_ == 0) {
        // The first row takes the empty line's place, which stays where it is: the current cell and
        // whatever looks at that line keep their index.
        bindFields();
        rows_ = 1;
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, 0);
        if (count == 1)
            return;
    }
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
}

bool LockTableModel::queryActive() const
{
    const db::Query* q = query_.data();
    return q && (q->active() || (q->opening() && rows_ > 0));
}

db::Field* LockTableModel::field(int dataCol) const
{
    if (dataCol < 0 || static_cast<size_t>(dataCol) >= fields_.size())
        return nullptr;
    return fields_[static_cast<size_t>(dataCol)];
}

QString LockTableModel::cellText(int line, int dataCol) const
{
    return recordText(sourceRow(line), dataCol);
}

QString LockTableModel::recordText(int sourceRow, int dataCol) const
{
    const db::Field* f = field(dataCol);
    const db::Query* q = query_.data();
    if (!f || !q || sourceRow < 0)
        return {};
    // Whatever a client sent (a host, a program) shows what it is: a format character such as U+202E
    // is written out, never obeyed, as in the details pane.
    return QString::fromStdString(locks::visibleText(q->record(sourceRow).asString(*f)));
}

Qt::Alignment LockTableModel::alignment(int dataCol) const
{
    switch (column(dataCol).align) {
    case locks::Align::Right:
        return Qt::AlignRight;
    case locks::Align::Centre:
        return Qt::AlignHCenter;
    case locks::Align::Left:
        break;
    }
    return Qt::AlignLeft;
}

int LockTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A closed or empty query still shows one (empty) line, as the grid always has a data line.
    return rows_ > 0 ? rows_ : 1;
}

int LockTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant LockTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment(index.column()) | Qt::AlignVCenter);
    case Qt::FontRole:
        if (isBold(index.column())) {
            QFont bold; // resolves only the weight against the view's font
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant LockTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromUtf8(column(section).title.data(),
                                     static_cast<qsizetype>(column(section).title.size()));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    // The indicator column carries no text, only the current-row arrow that the grid draws.
    if (role == Qt::DisplayRole && section >= 0 && section < rowCount())
        return QString();
    return {};
}

Qt::ItemFlags LockTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Read-only rows: selectable for the current cell, never editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace ui
