// The grid as a view: its headers, its columns and menu, the keys and the focus, and the current
// line kept on the query's current record both ways. Its cells are painted in DBGridPainting.cpp,
// the current lock is kept through the order and a new list in DBGridCurrentLock.cpp, and the
// selection is copied in DBGridCopy.cpp.

#include "ui/DBGrid.h"

#include "ui/Application.h"
#include "ui/DBGridHeader.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/RowCopying.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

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

} // namespace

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
    useCellDrawing();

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
    vertical->setFixedWidth(kGridIndicatorWidth);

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
