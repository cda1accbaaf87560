/*
 * Paints the grid's titles and indicator cells by hand and decides which mouse events reach
 * QHeaderView. One class serves both orientations, and the methods branch on it: a horizontal
 * section gets its title and the sort's arrow, a vertical one the arrow of the current row.
 * Colours, font, order and current row are read from the grid at each painting, so a change in
 * them shows only once the header is painted again.
 */
#include "ui/DBGridHeader.h"

#include "locks/LockListOrder.h"
#include "ui/DBGrid.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace ui {

namespace {

// Tied to the arrow's points below, which run from x to x + 6: change both together.
constexpr int kSortArrowWidth = 7;

} // namespace

DBGridHeader::DBGridHeader(Qt::Orientation orientation, DBGrid* grid)
    : QHeaderView(orientation, grid), grid_(grid)
{
}

QSize DBGridHeader::sizeHint() const
{
    // Only the thickness is chosen here, one grid row for the titles; length() is the sum of the
    // section sizes.
    if (orientation() == Qt::Horizontal)
        return {length(), grid_->verticalHeader()->defaultSectionSize()};
    return {kGridIndicatorWidth, length()};
}

void DBGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // Pen, brush and font are changed below and must not leak into the next section painted.
    painter->save();
    painter->fillRect(rect, grid_->fixedColor());
    const QPalette& pal = grid_->palette();
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn after the light edges, so the two shared corners, top right and bottom left, end up
    // dark.
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    if (orientation() == Qt::Horizontal) {
        painter->setFont(grid_->font());
        painter->setPen(pal.color(QPalette::WindowText));
        const QString title =
            model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        QRect box = rect.adjusted(kGridTextMargin, 0, -kGridTextMargin, 0);
        const locks::LockListOrder& order = grid_->ordering()->order();
        if (order.sorts() && order.sortColumn == logicalIndex && box.width() > kSortArrowWidth) {
            // The direction at the title's right end: pointing up for ascending, down for descending.
            const int x = box.right() - kSortArrowWidth + 1;
            const int y = rect.center().y();
            const bool up = order.direction == locks::SortDirection::Ascending;
            const QPolygon arrow =
                up ? QPolygon({QPoint(x, y + 2), QPoint(x + 6, y + 2), QPoint(x + 3, y - 2)})
                   : QPolygon({QPoint(x, y - 2), QPoint(x + 6, y - 2), QPoint(x + 3, y + 2)});
            painter->setPen(pal.color(QPalette::WindowText));
            painter->setBrush(pal.color(QPalette::WindowText));
            painter->drawPolygon(arrow);
            // With the box's right edge at 97 the arrow takes 91 to 97 and the text now ends at
            // 89, so a long title is clipped before it reaches the arrow.
            box.setRight(x - 2);
        }
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    } else if (grid_->lockModel()->queryActive() && logicalIndex == grid_->currentRow()) {
        const QPoint c = rect.center();
        const QPolygon arrow(
            {QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)});
        painter->setPen(pal.color(QPalette::WindowText));
        painter->setBrush(pal.color(QPalette::WindowText));
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

void DBGridHeader::mousePressEvent(QMouseEvent* event)
{
    if (orientation() == Qt::Vertical) {
        // Either button on an indicator cell makes its row current; rows are not resized here.
        const int row = logicalIndexAt(event->position().toPoint());
        if (row >= 0)
            grid_->makeRowCurrent(row);
        // The base class never sees the press, so it starts no selection or resize of its own.
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void DBGridHeader::contextMenuEvent(QContextMenuEvent* event)
{
    grid_->contextMenuEvent(event);
}

void DBGridHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Swallowed for the same reason: the base class would report a double-click on a section or
    // its resize handle.
    if (orientation() == Qt::Vertical) {
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

} // namespace ui
