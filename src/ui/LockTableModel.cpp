#include "LockTableModel.h"

#include "db/Field.h"
#include "db/Query.h"

#include <QFont>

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
        // Opening binds the fields and rebuilds the row store; closing drops it. Both change every row.
        connections_.push_back(connect(query_, &db::Query::opened, this, &LockTableModel::rebind));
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
    beginResetModel();
    fields_.assign(columns_.size(), nullptr);
    if (queryActive())
        for (size_t i = 0; i < columns_.size(); ++i)
            fields_[i] = query_.data()->findField(std::string(columns_[i].field));
    endResetModel();
}

bool LockTableModel::queryActive() const
{
    const db::Query* q = query_.data();
    return q && q->active();
}

bool LockTableModel::hasRecords() const
{
    const db::Query* q = query_.data();
    return q && q->active() && q->recordCount() > 0;
}

db::Field* LockTableModel::field(int dataCol) const
{
    if (dataCol < 0 || static_cast<size_t>(dataCol) >= fields_.size())
        return nullptr;
    return fields_[static_cast<size_t>(dataCol)];
}

QString LockTableModel::currentText(int dataCol) const
{
    const db::Field* f = field(dataCol);
    if (!f || !hasRecords())
        return {};
    return QString::fromStdString(f->asString());
}

LockTableModel::RecordPeek::RecordPeek(const LockTableModel& model, int row)
{
    db::Query* q = model.query_.data();
    if (!q || !q->active() || row < 0 || row >= q->recordCount() || q->recNo() == row)
        return; // the empty line, or already there: nothing to move, nothing to put back
    query_ = q;
    previous_ = q->recNo();
    signalsWereBlocked_ = q->blockSignals(true);
    q->setRecNo(row);
}

LockTableModel::RecordPeek::~RecordPeek()
{
    if (!query_)
        return;
    query_->setRecNo(previous_);
    query_->blockSignals(signalsWereBlocked_);
}

int LockTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A closed or empty query still shows one (empty) line, as the grid always has a data line.
    const db::Query* q = query_.data();
    return q && q->active() && q->recordCount() > 0 ? q->recordCount() : 1;
}

int LockTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

static Qt::Alignment alignmentOf(locks::Align align)
{
    switch (align) {
    case locks::Align::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case locks::Align::Centre:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case locks::Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant LockTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto& c = column(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        RecordPeek peek(*this, index.row());
        return currentText(index.column());
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(c.align));
    case Qt::FontRole:
        if (c.bold) {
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
