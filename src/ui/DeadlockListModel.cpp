/*
 * A table model over one shared, constant deadlock record. The record is never rearranged: order_
 * gives the entry number for each line on screen, and every cell, tooltip and copied line is
 * looked up through it. It is worked out again whenever the record or the sort changes, by
 * setRecord with a model reset and by cycleSort through reorder, which keeps the views' indexes on
 * their entries. Views and copying share cellText, so a copy reads as the list does.
 */
#include "ui/DeadlockListModel.h"

#include "locks/CopiedRows.h"

#include <QDateTime>
#include <QTimeZone>

namespace ui {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

DeadlockListModel::DeadlockListModel(QObject* parent) : QAbstractTableModel(parent)
{
    setObjectName(QStringLiteral("DeadlockListModel"));
}

// The sort chosen before stays in force for the new record. A null record leaves the list empty.
void DeadlockListModel::setRecord(std::shared_ptr<const locks::DeadlockRecord> record)
{
    beginResetModel();
    record_ = std::move(record);
    order_.clear();
    // Without a sort sortColumn_ is -1, which is no column; 0 is passed in its place, along with
    // the direction as it stands.
    if (record_)
        order_ =
            locks::deadlockOrder(record_->entries, record_->lines,
                                 static_cast<locks::DeadlockColumn>(std::max(sortColumn_, 0)), direction_);
    endResetModel();
}

// Takes a line on screen, not an entry number, and gives null outside the list. The pointer leads
// into the record, so it must not be kept past the next setRecord.
const locks::DeadlockEntry* DeadlockListModel::entry(int line) const
{
    if (!record_ || line < 0 || static_cast<size_t>(line) >= order_.size())
        return nullptr;
    return &record_->entries[static_cast<size_t>(order_[static_cast<size_t>(line)])];
}

// Repeated calls for column 2 go through ascending, descending and no sort, which is column -1; a
// call for another column starts at ascending there.
void DeadlockListModel::cycleSort(int column)
{
    if (sortColumn_ != column || direction_ == locks::SortDirection::None) {
        sortColumn_ = column;
        direction_ = locks::SortDirection::Ascending;
    } else if (direction_ == locks::SortDirection::Ascending) {
        direction_ = locks::SortDirection::Descending;
    } else {
        sortColumn_ = -1;
        direction_ = locks::SortDirection::None;
    }
    reorder();
}

void DeadlockListModel::reorder()
{
    // There are no lines to move, but the arrow in the titles has changed.
    if (!record_) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        return;
    }
    emit layoutAboutToBeChanged();
    // Persistent indexes hold a view's selection and current line. Their rows mean something only
    // under the old order, so the entry behind each is noted before order_ is replaced.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entriesBefore;
    for (const QModelIndex& index : before)
        entriesBefore.push_back(order_[static_cast<size_t>(index.row())]);
    order_ = locks::deadlockOrder(record_->entries, record_->lines,
                                  static_cast<locks::DeadlockColumn>(std::max(sortColumn_, 0)), direction_);
    std::vector<int> lineOf(order_.size());
    for (size_t line = 0; line < order_.size(); ++line)
        lineOf[static_cast<size_t>(order_[line])] = static_cast<int>(line);
    QModelIndexList after;
    for (size_t i = 0; i < entriesBefore.size(); ++i)
        after.push_back(
            index(lineOf[static_cast<size_t>(entriesBefore[i])], before[static_cast<qsizetype>(i)].column()));
    // The two lists match pair by pair, and the change must be made before layoutChanged tells the
    // views to look again.
    changePersistentIndexList(before, after);
    emit layoutChanged();
    // layoutChanged speaks of the cells only. All titles are announced, as the arrow may have left
    // one column for another.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QString DeadlockListModel::localTime(int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DeadlockListModel::cellText(int line, int column) const
{
    const locks::DeadlockEntry* e = entry(line);
    // This also guards the lookup below, which uses the same line. The record's lines run parallel
    // to its entries, so one number from order_ serves both.
    if (!e)
        return {};
    const locks::DeadlockListLine& l = record_->lines[static_cast<size_t>(order_[static_cast<size_t>(line)])];
    switch (static_cast<locks::DeadlockColumn>(column)) {
    case locks::DeadlockColumn::When:
        // An entry without a known time shows the timestamp's own text instead.
        return e->utcMs ? localTime(*e->utcMs) : fromUtf8(e->timestamp);
    case locks::DeadlockColumn::Victim:
        return fromUtf8(l.victim);
    case locks::DeadlockColumn::Processes:
        // Left empty rather than 0 where the entry holds no deadlock.
        return e->deadlock ? QString::number(l.processes) : QString();
    case locks::DeadlockColumn::Objects:
        return fromUtf8(l.objects);
    case locks::DeadlockColumn::Modes:
        return fromUtf8(l.modes);
    }
    return {};
}

// Rows come out in the order the lines are given; a line outside the list becomes a row of empty
// cells. The titles are taken bare, without the sort's arrow.
locks::CopiedText DeadlockListModel::copiedLines(const std::vector<int>& lines) const
{
    std::vector<std::string> titles(locks::kDeadlockColumnTitles.begin(), locks::kDeadlockColumnTitles.end());
    std::vector<std::vector<std::string>> rows;
    for (int line : lines) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < columnCount(); ++c)
            row.push_back(toUtf8(cellText(line, c)));
    }
    return locks::copiedTable(titles, rows);
}

int DeadlockListModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int DeadlockListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(locks::kDeadlockColumnTitles.size());
}

QVariant DeadlockListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    // The cell shows local time to the second, the tooltip the same moment in UTC to the
    // millisecond. An entry without a known time falls through and gets no tooltip.
    if (role == Qt::ToolTipRole && index.column() == static_cast<int>(locks::DeadlockColumn::When)) {
        const locks::DeadlockEntry* e = entry(index.row());
        if (e && e->utcMs)
            return QDateTime::fromMSecsSinceEpoch(*e->utcMs, QTimeZone::utc())
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                   QStringLiteral(" UTC");
    }
    if (role == Qt::TextAlignmentRole && index.column() == static_cast<int>(locks::DeadlockColumn::Processes))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DeadlockListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers get no text, and the section is checked before it indexes the titles.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole) {
        QString title = QString::fromLatin1(locks::kDeadlockColumnTitles[static_cast<size_t>(section)]);
        // The arrow is part of the title's text, which is why a new sort has to announce the
        // header data.
        if (section == sortColumn_ && direction_ != locks::SortDirection::None)
            title += direction_ == locks::SortDirection::Ascending ? QStringLiteral(" \u25b2")
                                                                   : QStringLiteral(" \u25bc");
        return title;
    }
    return {};
}

} // namespace ui
