#pragma once
// The lock grid's title row and indicator column (DBGrid's own headers): fixed colour, raised
// edges, left-aligned titles with the sort's arrow, and the arrow of the current row.

#include <QHeaderView>

namespace ui {

class DBGrid;

/// The indicator column's width, in pixels.
constexpr int kGridIndicatorWidth = 12;
/// Room between a cell's edge and its text, in pixels.
constexpr int kGridTextMargin = 2;

// Its size hints never look at the sections' contents, so a long result costs nothing here.
class DBGridHeader : public QHeaderView
{
public:
    DBGridHeader(Qt::Orientation orientation, DBGrid* grid);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    /// A right-click on the titles or the indicator opens the grid's menu too.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DBGrid* grid_;
};

} // namespace ui
