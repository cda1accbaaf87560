#include "ui/DBGrid.h"

#include "db/Field.h"
#include "db/Query.h"
#include "db/RowStore.h"
#include "locks/LockListOrder.h"
#include "ui/Application.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/RowCopying.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtMath>
#include <algorithm>

namespace ui {

namespace {

// The window's face, drawn without smoothing like the bitmap face it stands in for (which also
// keeps the pixels of the row colours exact).
QFont classicFont()
{
    QFont f = Application::windowFont();
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

constexpr int kIndicatorWidth = 12;
constexpr int kTextMargin = 2;
constexpr qsizetype kShapedTextLimit = 8192;
constexpr int kSortArrowWidth = 7;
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

// The title row and the indicator column: fixed colour, raised edges, left-aligned titles, and the
// arrow of the current row. Its size hints never look at the sections' contents, so a long result
// costs nothing here.
class DBGridHeader : public QHeaderView
{
public:
    DBGridHeader(Qt::Orientation orientation, DBGrid* grid) : QHeaderView(orientation, grid), grid_(grid) {}

    QSize sizeHint() const override
    {
        if (orientation() == Qt::Horizontal)
            return {length(), grid_->verticalHeader()->defaultSectionSize()};
        return {kIndicatorWidth, length()};
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        painter->save();
        painter->fillRect(rect, grid_->fixedColor());
        const QPalette& pal = grid_->palette();
        painter->setPen(pal.color(QPalette::Light));
        painter->drawLine(rect.topLeft(), rect.topRight());
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->setPen(pal.color(QPalette::Dark));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
        if (orientation() == Qt::Horizontal) {
            painter->setFont(grid_->font());
            painter->setPen(pal.color(QPalette::WindowText));
            const QString title =
                model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
            QRect box = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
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

    void mousePressEvent(QMouseEvent* event) override
    {
        if (orientation() == Qt::Vertical) {
            // Either button on an indicator cell makes its row current; rows are not resized here.
            const int row = logicalIndexAt(event->position().toPoint());
            if (row >= 0)
                grid_->makeRowCurrent(row);
            event->accept();
            return;
        }
        QHeaderView::mousePressEvent(event);
    }

    // A right-click on the titles or the indicator opens the grid's menu too.
    void contextMenuEvent(QContextMenuEvent* event) override { grid_->contextMenuEvent(event); }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (orientation() == Qt::Vertical) {
            event->accept();
            return;
        }
        QHeaderView::mouseDoubleClickEvent(event);
    }

private:
    DBGrid* grid_;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setFont(classicFont());
    boldFont_ = font();
    boldFont_.setBold(true);

    auto* horizontal = new DBGridHeader(Qt::Horizontal, this);
    auto* vertical = new DBGridHeader(Qt::Vertical, this);
    setHorizontalHeader(horizontal);
    setVerticalHeader(vertical);

    model_ = new LockTableModel(this);
    setModel(model_);
    setItemDelegate(new DBGridDelegate(this));

    // Lines are selected whole, as in any list, for copying; the current cell is marked by the
    // painting above, and the selection only once it holds more than the current line.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    const int rowHeight = QFontMetrics(font()).height() + 4;
    vertical->setMinimumSectionSize(1);
    vertical->setDefaultSectionSize(rowHeight);
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setSectionsClickable(false);
    vertical->setHighlightSections(false);
    vertical->setFixedWidth(kIndicatorWidth);

    horizontal->setMinimumSectionSize(1);
    horizontal->setSectionsClickable(true); // a title click sorts; it selects nothing
    horizontal->setSectionsMovable(true);
    horizontal->setSectionResizeMode(QHeaderView::Interactive);
    horizontal->setHighlightSections(false);
    horizontal->setStretchLastSection(false);
    horizontal->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontal->setFixedHeight(rowHeight);

    connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::queryReset);
    setColumns(locks::kLockColumns);

    ordering_ = new LockListOrdering(this);
    ordering_->setObjectName(QStringLiteral("ordering"));
    connect(horizontal, &QHeaderView::sectionClicked, this,
            [this](int column) { ordering_->cycleSort(column); });
    connect(ordering_, &LockListOrdering::orderChanged, horizontal,
            [horizontal] { horizontal->viewport()->update(); });
    connect(ordering_, &LockListOrdering::ready, this, &DBGrid::showRows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!restoring_ && model_->hasRecords())
            currentOffset_ = currentRow() - verticalScrollBar()->value();
    });

    actCopy_ = new QAction(QStringLiteral("Copy"), this);
    actCopy_->setObjectName(QStringLiteral("actCopy"));
    actCopy_->setShortcut(QKeySequence::Copy);
    actCopy_->setShortcutContext(Qt::WidgetShortcut);
    addAction(actCopy_);
    connect(actCopy_, &QAction::triggered, this, &DBGrid::copySelection);
    rowCopying_ = new RowCopying(this);
    rowCopying_->setObjectName(QStringLiteral("rowCopying"));
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(db::DataSource* source)
{
    if (db::Query* old = query())
        disconnect(old, nullptr, this, nullptr);
    source_ = source;
    db::Query* q = query();
    model_->setQuery(q);
    ordering_->setQuery(q);
    if (q) {
        connect(q, &db::Query::currentChanged, this, &DBGrid::queryCurrentChanged);
        // The lock's row belongs to the list it was found in; a new list finds it by its key.
        connect(q, &db::Query::openingStarted, this, [this] { currentLockRow_ = -1; });
        connect(q, &db::Query::closed, this, [this] { currentLockRow_ = -1; });
    }
}

db::Query* DBGrid::query() const
{
    const db::DataSource* source = source_.data();
    return source ? source->dataSet() : nullptr;
}

void DBGrid::setColumns(std::span<const locks::LockColumn> columns)
{
    columns_.assign(columns.begin(), columns.end());
    model_->setColumns(columns_);
    for (int i = 0; i < static_cast<int>(columns_.size()); ++i)
        setColumnWidth(i, columns_[static_cast<size_t>(i)].width);
}

void DBGrid::setPopupMenu(QMenu* menu)
{
    popupMenu_ = menu;
}

QColor DBGrid::fixedColor() const
{
    return palette().color(QPalette::Button);
}

int DBGrid::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : 0;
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
    const CellState state{current, current && hasFocus(), false};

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
    const QRect box = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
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

void DBGrid::makeRowCurrent(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : currentColumn_;
    setCurrentIndex(model_->index(row, qBound(0, column, model_->columnCount() - 1)));
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        currentColumn_ = current.column();
    if (previous.row() != current.row()) {
        verticalHeader()->viewport()->update();
        if (!followingQuery_ && current.isValid() && model_->hasRecords()) {
            db::Query* q = query();
            const int row = model_->sourceRow(current.row());
            if (q->recNo() != row)
                q->setRecNo(row);
        }
    }
    if (!restoring_ && current.isValid() && model_->hasRecords())
        rememberCurrentLock();
}

void DBGrid::queryCurrentChanged(int row)
{
    if (row < 0 || !model_->hasRecords())
        return;
    const int line = model_->lineOf(row);
    if (line == currentIndex().row())
        return;
    if (line < 0) {
        // A row the filter hides (the head blocker's, say): the filter gives way, the sort stays,
        // and the row becomes current once the lines are worked out again. Until then the query
        // stays on the line the user sees.
        if (std::optional<locks::LockKey> lock = lockAt(row)) {
            currentLock_ = std::move(lock);
            currentLockRow_ = row;
            currentOffset_ = -1;
        }
        query()->setRecNo(model_->sourceRow(currentRow()));
        ordering_->clearFilter();
        return;
    }
    followingQuery_ = true;
    makeRowCurrent(line);
    followingQuery_ = false;
}

void DBGrid::queryReset()
{
    // A fresh result starts at the query's current record (its first row); the column stays.
    db::Query* q = query();
    const int line = q && model_->hasRecords() ? qMax(0, model_->lineOf(q->recNo())) : 0;
    const bool wasRestoring = restoring_;
    restoring_ = true;
    followingQuery_ = true;
    makeRowCurrent(line);
    followingQuery_ = false;
    restoring_ = wasRestoring;
    verticalHeader()->viewport()->update();
}

void DBGrid::listComplete(const locks::BlockingSummary& blocking)
{
    ordering_->listComplete(blocking.chained);
}

void DBGrid::showRows(std::shared_ptr<const std::vector<int>> rows)
{
    if (rows || !model_->showsAllRows()) {
        restoring_ = true;
        model_->setShownRows(std::move(rows));
        restoring_ = false;
    }
    if (currentLock_)
        showLock(*currentLock_);
    else if (model_->hasRecords())
        rememberCurrentLock();
}

void DBGrid::showLock(const locks::LockKey& key)
{
    db::Query* q = query();
    if (!q || !model_->hasRecords() || !locks::LockKeyFields::find(*q))
        return;
    // In the list it was found in, the lock's row is known: only its line is looked for.
    int line =
        currentLockRow_ >= 0 && currentLock_ && *currentLock_ == key ? model_->lineOf(currentLockRow_) : -1;
    if (line < 0)
        line = locks::positionOfLock(*q, model_->shownRows(), model_->rowCount(), key);
    const int offset = currentOffset_;
    restoring_ = true;
    makeRowCurrent(line);
    // Even where the line was current already, the query's record is that line's row now.
    q->setRecNo(model_->sourceRow(line));
    const int visible = qMax(1, viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()));
    if (offset >= 0 && offset < visible)
        verticalScrollBar()->setValue(qMax(0, line - offset));
    else
        scrollTo(model_->index(line, qMax(0, currentIndex().column())), QAbstractItemView::PositionAtCenter);
    restoring_ = false;
    rememberCurrentLock();
}

std::optional<locks::LockKey> DBGrid::lockAt(int sourceRow) const
{
    const db::Query* q = query();
    if (!q || sourceRow < 0)
        return std::nullopt;
    const std::optional<locks::LockKeyFields> fields = locks::LockKeyFields::find(*q);
    if (!fields)
        return std::nullopt;
    return fields->keyOf(q->record(sourceRow));
}

void DBGrid::rememberCurrentLock()
{
    const int row = model_->sourceRow(currentRow());
    if (std::optional<locks::LockKey> lock = lockAt(row)) {
        currentLock_ = std::move(lock);
        currentLockRow_ = row;
        currentOffset_ = currentRow() - verticalScrollBar()->value();
    }
}

void DBGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Counted by ranges, never by line: a selection of the whole list is one range.
    qsizetype lines = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        lines += range.height();
    const bool several = lines > 1;
    if (several != severalSelected_) {
        severalSelected_ = several;
        viewport()->update();
    }
}

std::vector<int> DBGrid::selectedRows() const
{
    // Taken by ranges, never line by line: a selection of the whole list is one range, and its rows
    // are read off in one pass. Ranges that overlap (cells of one line picked apart) give each line once.
    std::vector<std::pair<int, int>> ranges;
    size_t most = 0;
    if (model_->hasRecords())
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            ranges.emplace_back(range.top(), range.bottom());
            most += static_cast<size_t>(range.height());
        }
    std::sort(ranges.begin(), ranges.end());
    std::vector<int> rows;
    rows.reserve(most);
    int next = 0; // the first line not taken yet
    for (const auto& [top, bottom] : ranges) {
        for (int line = std::max(top, next); line <= bottom; ++line)
            rows.push_back(model_->sourceRow(line));
        next = std::max(next, bottom + 1);
    }
    if (rows.empty())
        rows.push_back(model_->sourceRow(currentRow()));
    return rows;
}

void DBGrid::copySelection()
{
    // The columns as the user sees them: in the order they were dragged to.
    std::vector<locks::CopiedColumn> columns;
    for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (horizontalHeader()->isSectionHidden(logical))
            continue;
        const db::Field* f = model_->field(logical);
        columns.push_back({std::string(model_->column(logical).title), f ? f->slot() : -1});
    }
    // Only the rows' numbers are taken here; their text is written from the rows where they lie.
    std::vector<int> rows = selectedRows();
    const db::Query* q = query();
    std::shared_ptr<const db::RowStore> store = q ? q->sharedRows() : nullptr;
    if (!store) // the empty line of a closed list: the titles and one line of empty cells
        store = std::make_shared<const db::RowStore>(std::vector<bool>{});
    rowCopying_->copy(std::move(store), std::move(rows), std::move(columns));
}

void DBGrid::openPopup(const QPoint& globalPos)
{
    if (QMenu* menu = popupMenu_.data())
        menu->popup(globalPos);
}

void DBGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = popupMenu_.data();
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        // The press has already moved the current row; this covers a menu that arrives without it.
        const QPoint inViewport = viewport()->mapFromGlobal(event->globalPos());
        const QModelIndex index =
            viewport()->rect().contains(inViewport) ? indexAt(inViewport) : QModelIndex();
        if (index.isValid()) {
            // A right-click inside the selection keeps it, for the menu's Copy.
            if (selectionModel()->isRowSelected(index.row(), {}))
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else
                setCurrentIndex(index);
        }
        openPopup(event->globalPos());
        return;
    }
    // From the keyboard: some platforms send this after the key press that already opened it.
    if (menu->isVisible())
        return;
    QRect cell = visualRect(currentIndex()).intersected(viewport()->rect());
    if (cell.isEmpty())
        cell = viewport()->rect();
    openPopup(viewport()->mapToGlobal(cell.center()));
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::keyboardSearch(const QString&)
{
    // Typing into the grid neither edits nor moves to a matching row.
}

void DBGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void DBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        boldFont_ = font();
        boldFont_.setBold(true);
        for (auto& cache : shapedText_)
            cache.clear();
    }
    QTableView::changeEvent(event);
}

void DBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

} // namespace ui
