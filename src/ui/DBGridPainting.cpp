// How the grid paints a data cell: the draw-cell steps of DBGrid.h, the row colours' hook between
// them, and the shaped texts kept for the values a lock list repeats.

#include "ui/DBGrid.h"
#include "ui/DBGridHeader.h"
#include "ui/LockTableModel.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QtMath>

namespace ui {

namespace {

constexpr qsizetype kShapedTextLimit = 8192;
// Selected lines, while there are several, under a veil of the highlight colour that lets the
// row colours show through.
constexpr int kSelectionAlpha = 96;

// A dotted frame just inside the cell, every other pixel, from the top left corner on.
void drawFocusRect(QPainter& painter, const QRect& rect, const QColor& colour)
{
    for (int x = rect.left(); x <= rect.right(); x += 2) {
        painter.fillRect(x, rect.top(), 1, 1, colour);
        painter.fillRect(x, rect.bottom(), 1, 1, colour);
    }
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        painter.fillRect(rect.left(), y, 1, 1, colour);
        painter.fillRect(rect.right(), y, 1, 1, colour);
    }
}

} // namespace

// Hands every data cell's painting to the grid, which runs the draw-cell steps itself.
class DBGridDelegate : public QStyledItemDelegate
{
public:
    explicit DBGridDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        grid_->paintCell(painter, option.rect, index);
    }

    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }

private:
    DBGrid* grid_;
};

void DBGrid::useCellDrawing()
{
    setItemDelegate(new DBGridDelegate(this));
}

QFont DBGrid::fontFor(int dataCol) const
{
    return model_->isBold(dataCol) ? boldFont_ : font();
}

QPainter* CellPainter::get() const
{
    if (grid_)
        grid_->drawPending();
    return painter_;
}

void DBGrid::paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index)
{
    const int dataCol = index.column();
    const locks::LockColumn& column = model_->column(dataCol);
    const bool current = index == currentIndex();
    const CellState state{current, current && hasFocus()};

    painter->save();
    canvas_ =
        GridCanvas{palette().color(QPalette::Base), palette().color(QPalette::Text), fontFor(dataCol), {}};
    canvas_.painter.painter_ = painter;
    canvas_.painter.grid_ = this;
    paintedRow_ = model_->sourceRow(index.row());
    if (state.focused) {
        canvas_.brushColor = palette().color(QPalette::Highlight);
        canvas_.textColor = palette().color(QPalette::HighlightedText);
    }
    if (onDrawColumnCell && model_->queryActive()) {
        // The default drawing waits: the hook will most often draw the cell again over it.
        pending_ = {true, rect, dataCol, canvas_.brushColor, canvas_.textColor, canvas_.font};
        onDrawColumnCell(*this, rect, dataCol, column, state);
        drawPending();
    } else {
        drawCell(painter, rect, dataCol, canvas_.brushColor, canvas_.textColor, canvas_.font);
    }
    paintedRow_ = -1;
    if (severalSelected_ && selectionModel()->isRowSelected(index.row(), {})) {
        QColor veil = palette().color(QPalette::Highlight);
        veil.setAlpha(kSelectionAlpha);
        painter->fillRect(rect, veil);
    }
    if (state.focused)
        drawFocusRect(*painter, rect, canvas_.textColor);
    canvas_.painter = {};
    painter->restore();
}

void DBGrid::drawPending()
{
    if (!pending_.waiting)
        return;
    pending_.waiting = false;
    drawCell(canvas_.painter.painter_, pending_.rect, pending_.dataCol, pending_.brush, pending_.text,
             pending_.font);
}

void DBGrid::defaultDrawColumnCell(const QRect& rect, int dataCol, const locks::LockColumn&, CellState)
{
    QPainter* p = canvas_.painter.painter_;
    if (!p)
        return;
    // An opaque fill over the whole cell hides whatever its default drawing would have shown.
    if (pending_.waiting && canvas_.brushColor.alpha() == 255 && rect.contains(pending_.rect))
        pending_.waiting = false;
    drawPending();
    drawCell(p, rect, dataCol, canvas_.brushColor, canvas_.textColor, canvas_.font);
}

void DBGrid::drawCell(QPainter* p, const QRect& rect, int dataCol, const QColor& brush,
                      const QColor& textColour, const QFont& font)
{
    p->fillRect(rect, brush);
    QString text = model_->recordText(paintedRow_, dataCol);
    const Qt::Alignment align = model_->alignment(dataCol);
    if (align == Qt::AlignLeft) {
        // Fixed-width values come padded with blanks; at the left they are not seen, so not drawn.
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
    }
    if (text.isEmpty())
        return;
    p->setFont(font);
    p->setPen(textColour);
    const QRect box = rect.adjusted(kGridTextMargin, 0, -kGridTextMargin, 0);
    QHash<QString, QStaticText>* cache = font == this->font() ? &shapedText_[0]
                                         : font == boldFont_  ? &shapedText_[1]
                                                              : nullptr;
    if (!cache) {
        p->drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    // Laying out text is most of a cell's cost, and a lock list repeats its values (hosts, modes,
    // programs, spids) endlessly, so shaped texts are kept; the store is emptied when it grows large.
    auto shaped = cache->constFind(text);
    if (shaped == cache->constEnd()) {
        if (cache->size() >= kShapedTextLimit)
            cache->clear();
        QStaticText fresh(text);
        fresh.setTextFormat(Qt::PlainText);
        fresh.setPerformanceHint(QStaticText::AggressiveCaching);
        fresh.prepare(QTransform(), font);
        shaped = cache->insert(text, fresh);
    }
    const QSizeF size = shaped->size();
    const int width = qCeil(size.width());
    int x = box.left();
    if (align == Qt::AlignRight)
        x = box.right() + 1 - width;
    else if (align == Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    const int y = box.top() + (box.height() - qCeil(size.height())) / 2;
    const bool overflows = width > box.width();
    if (overflows) {
        p->save();
        p->setClipRect(box, Qt::IntersectClip);
    }
    p->drawStaticText(QPoint(x, y), *shaped);
    if (overflows)
        p->restore();
}

} // namespace ui
