#pragma once
// A data-aware grid over one query: a title row, an indicator column with an arrow at the current
// row, and one line per row of the query. The view's current row is the query's current record,
// both ways. No cell can be edited.
//
// Painting a data cell goes in these steps, so that a handler can recolour a cell the way the
// lock monitor does:
//   1. canvas(): brush = window colour, font = the column's font, text colour = window text;
//   2. paintedRow() names the row being painted; the hook reads that row's fields through
//      Query::record(), so the query's current record never moves for the painting;
//   3. on the current cell while the grid has the focus: brush = highlight, text = highlight text;
//   4. defaultDrawColumnCell(): fill the rect with the brush, write the painted row's field text
//      with the column's alignment;
//   5. onDrawColumnCell(), if set; it may change canvas() and call defaultDrawColumnCell() again;
//   6. on the current cell while the grid has the focus: the focus rectangle.
// Step 5 is skipped while the query is closed, or opening with no row yet; while it is open
// without rows the grid shows one empty line and still runs the handler for it (the fields then
// read empty/0).
//
// Font: the desktop's sans-serif at 11 px character height, semi-condensed and unsmoothed, as the
// stand-in for the small classic bitmap face; bold for the bold columns, regular for the titles.
//
// Colours: data cells on QPalette::Base/Text, the current cell on Highlight/HighlightedText,
// the title row and the indicator column on QPalette::Button (our stand-in for the "active
// border" system colour: on the desktops we run on the two are the same neutral grey).

#include "db/Query.h"
#include "locks/LockColumns.h"
#include "locks/LockKey.h"
#include "ui/WindowPart.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QStaticText>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAction;
class QPainter;

namespace ui {

class LockListOrdering;
class LockTableModel;
class RowCopying;

/// Flags a painted data cell carries, as the draw-cell hook sees them.
struct CellState
{
    bool selected = false; // the current cell
    bool focused = false;  // the current cell while the grid has the keyboard focus
};

class DBGrid;

/// The painter of the cell being painted, valid only during its painting. The cell's default drawing
/// is put down when the hook paints over it with a brush that lets it show, or takes this painter,
/// or returns: a hook that draws the cell again in an opaque colour costs one drawing, not two.
class CellPainter
{
public:
    QPainter* get() const;
    QPainter* operator->() const { return get(); }
    operator QPainter*() const { return get(); }

private:
    friend class DBGrid;
    QPainter* painter_ = nullptr;
    DBGrid* grid_ = nullptr;
};

/// What a data cell is drawn with. The hook may change any of it before drawing again.
struct GridCanvas
{
    QColor brushColor;
    QColor textColor;
    QFont font;
    CellPainter painter;
};

class DBGrid : public QTableView, public WindowPart
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    /// The data set must already be set on the source. nullptr detaches the grid.
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return source_; }
    db::Query* query() const;

    /// The columns, left to right; the lock columns unless changed.
    void setColumns(std::span<const locks::LockColumn> columns);
    std::span<const locks::LockColumn> columns() const { return columns_; }

    /// The menu that a right-click, the menu key or Shift+F10 opens (not owned).
    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return popupMenu_; }

    /// Called once per painted data cell after the default drawing; never for the title row or the
    /// indicator, never while the query is closed. dataCol is the column's model index (0 = the
    /// first column of setColumns), whatever place the user has dragged it to.
    std::function<void(DBGrid& sender, const QRect& rect, int dataCol, const locks::LockColumn& column,
                       CellState state)>
        onDrawColumnCell;

    /// The canvas of the cell being painted.
    GridCanvas& canvas() { return canvas_; }

    /// The model row being painted, during a data cell's painting; -1 otherwise.
    int paintedRow() const { return paintedRow_; }

    /// Fills rect with the canvas brush and writes the column's field text of the painted row in
    /// the canvas font and text colour, with the column's alignment.
    void defaultDrawColumnCell(const QRect& rect, int dataCol, const locks::LockColumn& column,
                               CellState state);

    /// The fixed colour of the title row and the indicator column.
    QColor fixedColor() const;

    /// Model row of the current line (also while the query is closed: the empty line, 0).
    int currentRow() const;

    LockTableModel* lockModel() const { return model_; }

    // Sorting, filtering and the current row that stays on its lock.
    //
    // A click on a column's title sorts by it (LockListOrdering::cycleSort). The lines are the
    // query's rows in the order asked for, and the query's current record is always the row of the
    // current line: Kill User and whatever reads the current record act on the row the user sees.
    // The grid keeps the lock of its current line (currentLock()) through every change of the
    // lines: a new order, a filter, and the complete list of a Refresh, where it makes current the
    // same lock if it is listed again, else the first line of its session, else the first line, and
    // keeps that line where it stood on screen.

    LockListOrdering* ordering() const { return ordering_; }
    /// The query's list is complete: the order asked for is worked out on it (the Blocking filter
    /// by its sessions in a blocking chain), and the current lock is found in it again.
    void listComplete(const locks::BlockingSummary& blocking) override;
    /// The lock of the current line as the grid keeps it: the one the user last stood on, even while
    /// a Refresh brings its list anew; nothing before any list had rows.
    const std::optional<locks::LockKey>& currentLock() const { return currentLock_; }
    /// Makes current the line of that lock, else the first line of its session, else the first
    /// line; the current line stays where it stood on screen.
    void showLock(const locks::LockKey& key);

    /// Copies the selected lines (the current one when none is) to the clipboard, as tab-separated
    /// text and as an HTML table, each with the titles first, columns as they stand on screen: a
    /// long selection is written beside the window (RowCopying), a short one at once.
    void copySelection();
    RowCopying* rowCopying() const { return rowCopying_; }
    /// "Copy" (Ctrl+C while the grid has the focus), for the grid's menu too.
    QAction* copyAction() const { return actCopy_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class DBGridDelegate;
    friend class DBGridHeader;

    friend class CellPainter;

    /// Hands every data cell's painting to paintCell.
    void useCellDrawing();
    void paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index);
    /// Fills rect and writes the painted row's text of the column with the given brush, pen and font.
    void drawCell(QPainter* p, const QRect& rect, int dataCol, const QColor& brush, const QColor& text,
                  const QFont& font);
    /// Puts down the default drawing that waits, if any.
    void drawPending();
    void queryCurrentChanged(int row);
    void queryReset();
    void makeRowCurrent(int row);
    void openPopup(const QPoint& globalPos);
    QFont fontFor(int dataCol) const;
    void showRows(std::shared_ptr<const std::vector<int>> rows);
    void rememberCurrentLock();
    std::optional<locks::LockKey> lockAt(int sourceRow) const;
    /// The query's rows of the selected lines (of the current one when none is), in the order shown.
    std::vector<int> selectedRows() const;

    QPointer<db::DataSource> source_;
    LockTableModel* model_ = nullptr;
    LockListOrdering* ordering_ = nullptr;
    QAction* actCopy_ = nullptr;
    RowCopying* rowCopying_ = nullptr;
    std::optional<locks::LockKey> currentLock_;
    int currentLockRow_ = -1; // its row in the list the query holds; -1 once another list comes
    int currentOffset_ = -1;  // the current line's place among the lines on screen; -1 for none
    bool restoring_ = false;  // while the lines change under the current one
    bool severalSelected_ = false;
    std::vector<locks::LockColumn> columns_;
    QPointer<QMenu> popupMenu_;
    GridCanvas canvas_;
    struct PendingDrawing
    {
        bool waiting = false;
        QRect rect;
        int dataCol = 0;
        QColor brush;
        QColor text;
        QFont font;
    } pending_; // the default drawing of the cell being painted, not yet put down
    QFont boldFont_;
    QHash<QString, QStaticText> shapedText_[2]; // by the grid's regular and bold font
    int currentColumn_ = 0;                     // kept over the resets of a Refresh, as the column stays
    int paintedRow_ = -1;
    bool followingQuery_ = false;
};

} // namespace ui
