// The lock grid over a real lock query: the stand-in serves the locks over TDS, the FreeTDS driver
// and the engine read them, and the grid paints them offscreen.

#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockDecoding.h"
#include "locks/LockQuery.h"
#include "ui/DBGrid.h"
#include "ui/LockCellDrawing.h"
#include "ui/LockTableModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

namespace {

// One lock to stage. The session's host, NT user and login are derived from spid in stageOrThrow,
// so two entries with the same spid describe two locks of one session.
struct Lock
{
    int spid;
    QString table; // rows come ordered by table name, then host
    // Written to req_mode as it is. The colour tests expect olive for 5, red for 6 and 8, and no
    // colour for 0, 3 and 7.
    int mode;
};

const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);

} // namespace

// One server and one database serve the whole run, while init builds a new window, query and grid
// for each test. A test writes its locks to the server with stage and then calls refresh, because
// the grid shows what the query read when it was last opened. Checks then go through the model,
// through the query's position, or through the pixels of a grabbed image.
class GridTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void columnLayout();
    void userMayResizeAndMoveColumnsButNotEdit();
    void rowColours_data();
    void rowColours();
    void currentCellInAColouredRow();
    void titlesAndIndicatorNeverTakeARowColour();
    void closedAndEmptyShowOneEmptyLine();
    void paintingReadsEachRowWithoutMovingTheCurrentOne();
    void clicksAndKeysMoveTheCurrentRow();
    void rightClickMakesTheRowCurrentBeforeTheMenu();
    void rightClickOutsideRowsLeavesTheCurrentRow_data();
    void rightClickOutsideRowsLeavesTheCurrentRow();
    void menuKeysOpenTheMenuOnTheCurrentRow();
    void typingChangesNothing();
    void refreshStartsAtTheFirstRow();
    void modelPassesTheModelTester();

private:
    // Returns false on failure instead of using a test macro itself: QVERIFY in a helper would
    // only leave the helper, while QVERIFY(stage(...)) in the test ends the test.
    bool stage(const std::vector<Lock>& locks);
    void stageOrThrow(const std::vector<Lock>& locks);
    bool refresh();
    QImage viewportImage() const;
    QRect cellRect(int row, int col) const;
    QColor backgroundOf(const QImage& image, int row, int col) const;
    int pixelsOf(const QImage& image, const QRect& rect, const QColor& colour) const;
    void focusGrid();
    void focusElsewhere();
    void rightClick(QWidget* widget, QPoint at);

    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<db::Database> database_;
    std::unique_ptr<QWidget> window_;
    // The raw pointers from here to other_ are not owners. The objects are created with window_ as
    // parent and go away with it; only the grid is deleted earlier, in cleanup.
    db::Query* query_ = nullptr;
    db::DataSource* source_ = nullptr;
    ui::DBGrid* grid_ = nullptr;
    QMenu* menu_ = nullptr;
    QLineEdit* other_ = nullptr;
    // Counts calls of the draw handler that init installs. A test that sets its own
    // onDrawColumnCell stops the counting.
    int hookCalls_ = 0;
};

void GridTest::initTestCase()
{
    server_ = testsupport::startStandin({});
    database_ = std::make_unique<db::Database>();
    // The name is the link between the two: init gives the query the same "dbTolvi" and no pointer
    // to this object, so both strings must change together.
    database_->setDatabaseName("dbTolvi");
    // The parameters below already carry the user and an empty password, and a prompt would wait
    // for a person.
    database_->setLoginPrompt(false);
    for (const std::string& line : db::buildParamList({testsupport::serverName(*server_), "Tolvi", "sa", ""}))
        database_->addParam(line);
}

void GridTest::cleanupTestCase()
{
    // The client side goes first, while the server it talks to still exists.
    database_.reset();
    server_.reset();
}

void GridTest::init()
{
    window_ = std::make_unique<QWidget>();
    window_->resize(1900, 300); // every column and some room right of the last one
    query_ = new db::Query(window_.get());
    query_->setDatabaseName("dbTolvi");
    locks::declareLockQuery(*query_);
    query_->onCalcFields = locks::fillLockTexts;
    source_ = new db::DataSource(window_.get());
    source_->setDataSet(query_);
    menu_ = new QMenu(window_.get());
    menu_->addAction(QStringLiteral("Bağlantıyı Kes"));

    auto* layout = new QVBoxLayout(window_.get());
    // A second widget that can take the focus. The highlight depends on whether the grid has it,
    // so focusElsewhere needs somewhere to send it.
    other_ = new QLineEdit(window_.get());
    grid_ = new ui::DBGrid(window_.get());
    grid_->setObjectName("DBGrid1");
    grid_->setDataSource(source_);
    grid_->setColumns(locks::kLockColumns);
    grid_->setPopupMenu(menu_);
    // Set before the window is first shown, so that paintings caused by showing it count as well.
    // closedAndEmptyShowOneEmptyLine relies on this when it expects zero.
    hookCalls_ = 0;
    grid_->onDrawColumnCell = [this](ui::DBGrid& sender, const QRect& rect, int dataCol,
                                     const locks::LockColumn& column, ui::CellState state) {
        ++hookCalls_;
        ui::drawLockColumnCell(sender, *query_, rect, dataCol, column, state);
    };
    layout->addWidget(other_);
    layout->addWidget(grid_, 1);
    window_->show();
    window_->activateWindow();
    // A widget has the keyboard focus only in the active window, so without this wait focusGrid
    // could fail for reasons that have nothing to do with the grid.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void GridTest::cleanup()
{
    // Runs after a failed test too, so the query may be open or closed here, with any row current.
    if (query_)
        query_->close();
    delete grid_; // before the query and fields it reads
    grid_ = nullptr;
    // Takes the query, the data source, the menu and the line edit with it. The pointers to the
    // last three are not cleared, so they may not be used again until init has set them.
    window_.reset();
    query_ = nullptr;
}

bool GridTest::stage(const std::vector<Lock>& locks)
{
    // An exception must not leave a test function, so it becomes a warning with the server's text
    // and a false that the caller verifies.
    try {
        stageOrThrow(locks);
        return true;
    } catch (const std::exception& e) {
        qWarning("staging the locks failed: %s", e.what());
        return false;
    }
}

void GridTest::stageOrThrow(const std::vector<Lock>& locks)
{
    // The three deletes remove what an earlier test staged and leave the server's own rows alone.
    // That works by number ranges: a test has to use spids of 900 or more, and the object ids made
    // below are above 100000.
    server_->exec("DELETE FROM master.dbo.syslockinfo WHERE req_spid >= 900");
    server_->exec("DELETE FROM master.dbo.sysprocesses WHERE spid >= 900");
    server_->exec("DELETE FROM Tolvi.dbo.sysobjects WHERE id >= 100000");
    std::vector<int> spids;
    int objectId = 100000;
    for (const Lock& l : locks) {
        const std::string spid = std::to_string(l.spid);
        // A session gets one process row however many locks it holds. Staging 901 on T0 and 901 on
        // T1 gives one HOST901 and two locks.
        if (std::find(spids.begin(), spids.end(), l.spid) == spids.end()) {
            spids.push_back(l.spid);
            // The names are built from the spid, so a test can tell which session a row shows: 901
            // becomes HOST901, user901 and login901. columnLayout checks the host name this way.
            server_->exec(
                "INSERT INTO master.dbo.sysprocesses (spid, blocked, waittime, lastwaittype, dbid, memusage, "
                "status, hostname, program_name, cmd, nt_username, net_library, loginame) VALUES (" +
                spid + ", 0, 0, 'MISCELLANEOUS', 7, 2, 'sleeping', 'HOST" + spid +
                "', 'TestApp', 'AWAITING COMMAND', 'user" + spid + "', 'TCP/IP', 'login" + spid + "')");
        }
        // Counted up before use, so the first lock gets object 100001 and the second 100002. Each
        // lock has an object of its own, even if two entries give the same table name.
        const std::string id = std::to_string(++objectId);
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype, parent_obj) VALUES ('" +
                      l.table.toStdString() + "', " + id + ", 'U', 0)");
        // Only object, mode and spid change from lock to lock. The other columns are the same for
        // every staged row, so a difference between two rows in the grid comes from the Lock
        // entries.
        server_->exec(
            "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, "
            "req_mode, req_status, req_refcnt, req_spid, req_ownertype) VALUES ('', 7, 0, " +
            id + ", 5, " + std::to_string(l.mode) + ", 1, 1, " + spid + ", 1)");
    }
}

bool GridTest::refresh()
{
    try {
        // Closing first makes open run the statement again and read what was staged since. It also
        // puts the query back on its first row, as refreshStartsAtTheFirstRow checks.
        query_->close();
        query_->open();
        return true;
    } catch (const std::exception& e) {
        qWarning("Refresh failed: %s", e.what());
        return false;
    }
}

QImage GridTest::viewportImage() const
{
    // grab paints the viewport at once, without waiting for a paint event, so the draw handler has
    // run for the visible cells when this returns. Callers use viewport coordinates as pixel
    // positions in the image, which needs a device pixel ratio of 1.
    return grid_->viewport()->grab().toImage();
}

QRect GridTest::cellRect(int row, int col) const
{
    // The column is the model's index, not the place on screen, so a moved column is still found.
    // The rectangle is in viewport coordinates.
    return grid_->visualRect(grid_->model()->index(row, col));
}

QColor GridTest::backgroundOf(const QImage& image, int row, int col) const
{
    // Just inside the cell's corner, where neither the text nor the focus rectangle draws.
    const QRect r = cellRect(row, col);
    // One pixel in from the corner, because the corner pixel itself belongs to the focus
    // rectangle; currentCellInAColouredRow reads that one directly.
    return image.pixelColor(r.left() + 1, r.top() + 1);
}

int GridTest::pixelsOf(const QImage& image, const QRect& rect, const QColor& colour) const
{
    int n = 0;
    // QRect's bottom and right are the last pixels inside it, hence <=. The match is exact, so the
    // blended edge pixels of smoothed text do not count, only those in the full colour. The
    // rectangle has to lie within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

void GridTest::focusGrid()
{
    grid_->setFocus();
    // The focus may arrive only after events are processed, so this retries for a while. If it
    // never comes, only this helper returns early; the test goes on but is already marked as
    // failed.
    QTRY_VERIFY(grid_->hasFocus());
}

void GridTest::focusElsewhere()
{
    other_->setFocus();
    QTRY_VERIFY(other_->hasFocus());
}

void GridTest::rightClick(QWidget* widget, QPoint at)
{
    // As the desktop delivers it: the press, then the context menu request, then the release.
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    // A mouse press sent straight to a widget does not raise a context menu request, so the
    // request is sent by hand. The event wants both the widget position and the screen position.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &request);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
}

void GridTest::columnLayout()
{
    struct Expected
    {
        const char* title;
        int width;
        Qt::Alignment align;
        bool bold;
    };
    // Short names that keep the table below readable as a table.
    const Qt::Alignment L = Qt::AlignLeft, R = Qt::AlignRight, C = Qt::AlignHCenter;
    const Expected expected[26] = {
        {"spid", 30, R, false},          {"Table", 109, L, true},         {"HostName", 128, L, true},
        {"Lock", 30, C, false},          {"NT Username", 70, L, false},   {"Mem usage", 60, R, false},
        {"waittime", 63, R, false},      {"LockReqModeS", 108, L, false}, {"program_name", 139, L, false},
        {"net_library", 58, L, false},   {"LoginName", 30, L, false},     {"DataBases", 57, L, false},
        {"Type", 29, L, false},          {"lastwaittype", 88, L, false},  {"Mode", 31, L, false},
        {"Status", 57, L, false},        {"ProsesStatus", 77, L, false},  {"Blocked", 44, L, false},
        {"cmd", 69, L, false},           {"dbid", 33, R, false},          {"ReqOwnerTypeS", 89, L, false},
        {"req_ownertype", 25, R, false}, {"LockRefCount", 62, R, false},  {"ObjId", 68, R, false},
        {"IndId", 29, R, false},         {"Resource", 59, L, false},
    };
    // The header can be checked without rows, but alignment, font and values are read from the
    // cells of row 0, so one lock is staged.
    QVERIFY(stage({{901, "T1", 5}}));
    QVERIFY(refresh());
    const QAbstractItemModel* model = grid_->model();
    const QHeaderView* header = grid_->horizontalHeader();
    QCOMPARE(model->columnCount(), 26);
    for (int c = 0; c < 26; ++c) {
        const Expected& e = expected[c];
        // The table lists the columns from left to right as the user sees them. The header turns
        // that place into the model's column, which the model and the section size need.
        const int logical = header->logicalIndex(c);
        QCOMPARE(model->headerData(logical, Qt::Horizontal).toString(), QString(e.title));
        QCOMPARE(header->sectionSize(logical), e.width);
        // The role also holds the vertical alignment, which the mask removes before the
        // comparison.
        const auto align = Qt::Alignment(model->index(0, logical).data(Qt::TextAlignmentRole).toInt());
        QCOMPARE(align & Qt::AlignHorizontal_Mask, e.align);
        const QVariant font = model->index(0, logical).data(Qt::FontRole);
        // A column that gives no font at all counts as not bold.
        QCOMPARE(font.isValid() && font.value<QFont>().bold(), e.bold);
        QVERIFY(!header->isSectionHidden(logical));
    }
    // The cell values come from the query's fields of those names.
    QCOMPARE(model->index(0, 0).data().toString(), QString("901"));
    // Trimmed so that blanks padding the value on the server do not matter; the same goes for the
    // host name.
    QCOMPARE(model->index(0, 1).data().toString().trimmed(), QString("T1"));
    QCOMPARE(model->index(0, 2).data().toString().trimmed(), QString("HOST901"));
    QCOMPARE(model->index(0, 3).data().toString(), QString("5"));
    // The staged mode 5 shows up twice, as the bare number in column 3 and as text here.
    QCOMPARE(model->index(0, 7).data().toString(), QString("X (Exclusive)"));
    QCOMPARE(grid_->fixedColor(), grid_->palette().color(QPalette::Button));
    QVERIFY(grid_->showGrid());
    QCOMPARE(grid_->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed); // no row measuring
}

void GridTest::userMayResizeAndMoveColumnsButNotEdit()
{
    QHeaderView* header = grid_->horizontalHeader();
    QVERIFY(header->sectionsMovable());
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    QCOMPARE(grid_->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid_->selectionMode(), QAbstractItemView::ExtendedSelection); // whole lines, for copying
    QCOMPARE(grid_->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(stage({{901, "T1", 3}}));
    QVERIFY(refresh());
    // A second guard besides the edit triggers: even code that asks for an editor finds the cell
    // not editable.
    QVERIFY(!(grid_->model()->flags(grid_->model()->index(0, 0)) & Qt::ItemIsEditable));

    // Dragging the separator right of "spid" widens it; dragging "Lock" onto "spid" moves it.
    const int y = header->height() / 2;
    // The last pixel of the first column, where the header takes a press as a grip on the
    // separator. With "spid" 30 wide at position 0 this is 29; dragging it 20 further gives a
    // width of 30 + 20 = 50.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, {edge, y});
    QTest::mouseMove(header->viewport(), {edge + 20, y});
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, {edge + 20, y});
    QCOMPARE(header->sectionSize(0), 50);
    // moveSection works with places on screen, so column 3 is first turned into its present place.
    // Afterwards place 0 holds model column 3, which is still "Lock": the model's own order does
    // not change.
    header->moveSection(header->visualIndex(3), 0);
    QCOMPARE(header->logicalIndex(0), 3);
    QCOMPARE(grid_->model()->headerData(header->logicalIndex(0), Qt::Horizontal).toString(), QString("Lock"));
}

void GridTest::rowColours_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QColor>("colour"); // invalid: the grid's window colour
    QTest::newRow("5 exclusive") << 5 << kOlive;
    QTest::newRow("6 intent shared") << 6 << kRed;
    QTest::newRow("8 intent exclusive") << 8 << kRed;
    // Mode 7 lies between two red modes and has no colour, so a test for the range 6 to 8 in
    // rowColour would fail here.
    QTest::newRow("7 intent update") << 7 << QColor();
    QTest::newRow("3 shared") << 3 << QColor();
    QTest::newRow("0") << 0 << QColor();
}

void GridTest::rowColours()
{
    QFETCH(int, mode);
    QFETCH(QColor, colour);
    // First the rule alone, without a grid: no value means no row colour. The painting below then
    // has to agree with it.
    QCOMPARE(locks::rowColour(mode).has_value(), colour.isValid());
    // Row 0 is current; the row under test is row 1, so the highlight is elsewhere.
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", mode}}));
    QVERIFY(refresh());
    focusGrid();
    QCOMPARE(grid_->currentRow(), 0);
    const QImage image = viewportImage();
    // An uncoloured row falls back to the palette's Base, the ground the grid is painted on.
    const QColor expected = colour.isValid() ? colour : grid_->palette().color(QPalette::Base);
    for (int c = 0; c < 26; ++c)
        QCOMPARE(backgroundOf(image, 1, c), expected);
    // The row's text is drawn in the window-text colour on every cell.
    const QColor text = grid_->palette().color(QPalette::Text);
    QVERIFY(pixelsOf(image, cellRect(1, 0), text) > 0);
}

void GridTest::currentCellInAColouredRow()
{
    // Three kinds of row: olive, red and plain. The current cell is tried on the first and the
    // last, and the red one checks that its neighbours keep their colour.
    QVERIFY(stage({{901, "T0", 5}, {902, "T1", 6}, {903, "T2", 7}}));
    QVERIFY(refresh());
    const QPalette pal = grid_->palette();
    grid_->setCurrentIndex(grid_->model()->index(0, 3)); // "Lock" of the olive row: short centred text

    focusGrid();
    QImage image = viewportImage();
    QRect cell = cellRect(0, 3);
    QCOMPARE(backgroundOf(image, 0, 3), kOlive);
    // On a coloured row the focus changes the text colour and adds the rectangle, but the ground
    // stays olive. The two zero counts make sure that neither the normal text colour nor the
    // highlight is left anywhere in the cell.
    QVERIFY(pixelsOf(image, cell, pal.color(QPalette::HighlightedText)) > 0);
    QCOMPARE(pixelsOf(image, cell, pal.color(QPalette::Text)), 0);
    QCOMPARE(pixelsOf(image, cell, pal.color(QPalette::Highlight)), 0);
    QCOMPARE(image.pixelColor(cell.topLeft()), pal.color(QPalette::HighlightedText)); // focus rectangle
    QCOMPARE(backgroundOf(image, 0, 4), kOlive); // the rest of the row as before

    focusElsewhere();
    // A new image is needed, but cell still fits, since no column or row has moved.
    image = viewportImage();
    QCOMPARE(backgroundOf(image, 0, 3), kOlive);
    QVERIFY(pixelsOf(image, cell, pal.color(QPalette::Text)) > 0);
    QCOMPARE(pixelsOf(image, cell, pal.color(QPalette::HighlightedText)), 0);
    QCOMPARE(image.pixelColor(cell.topLeft()), kOlive); // no focus rectangle

    // An uncoloured row's current cell takes the highlight, with the focus only.
    grid_->setCurrentIndex(grid_->model()->index(2, 3));
    // The focus is still in the line edit here, so the current cell of a plain row looks like any
    // other until focusGrid below.
    QCOMPARE(backgroundOf(viewportImage(), 2, 3), pal.color(QPalette::Base));
    focusGrid();
    image = viewportImage();
    QCOMPARE(backgroundOf(image, 2, 3), pal.color(QPalette::Highlight));
    QCOMPARE(backgroundOf(image, 2, 4), pal.color(QPalette::Base)); // the current cell only
    QCOMPARE(backgroundOf(image, 1, 3), kRed);
}

void GridTest::titlesAndIndicatorNeverTakeARowColour()
{
    QVERIFY(stage({{901, "T0", 5}, {902, "T1", 6}, {903, "T2", 8}}));
    QVERIFY(refresh());
    focusGrid();
    for (QHeaderView* header : {grid_->horizontalHeader(), grid_->verticalHeader()}) {
        const QImage image = header->viewport()->grab().toImage();
        const QRect all = image.rect();
        QCOMPARE(pixelsOf(image, all, kOlive), 0);
        QCOMPARE(pixelsOf(image, all, kRed), 0);
        // Makes sure the headers were painted at all; without it the two zero counts would also
        // hold for a blank image.
        QVERIFY(pixelsOf(image, all, grid_->fixedColor()) > 0);
    }
    // The arrow marks the current row in the indicator.
    const QImage indicator = grid_->verticalHeader()->viewport()->grab().toImage();
    const QColor ink = grid_->palette().color(QPalette::WindowText);
    const int h = grid_->verticalHeader()->defaultSectionSize();
    auto inkInRow = [&](int row) {
        // Rows have equal heights, so row n starts at n * h. Two pixels are cut off on each side
        // to leave out the lines between the cells: with h = 20, row 1 is searched from y 22 to
        // 37.
        return pixelsOf(indicator, QRect(2, row * h + 2, indicator.width() - 4, h - 4), ink);
    };
    QVERIFY(inkInRow(0) > 0);
    QCOMPARE(inkInRow(1), 0);
    grid_->setCurrentIndex(grid_->model()->index(2, 0));
    // The lambda reads the earlier image, so the new position of the arrow needs a new one.
    const QImage moved = grid_->verticalHeader()->viewport()->grab().toImage();
    QVERIFY(pixelsOf(moved, QRect(2, 2 * h + 2, moved.width() - 4, h - 4), ink) > 0);
}

void GridTest::closedAndEmptyShowOneEmptyLine()
{
    const QColor window = grid_->palette().color(QPalette::Base);
    const QColor text = grid_->palette().color(QPalette::Text);
    QVERIFY(!query_->active());
    // A closed query has no records, yet the model reports one row, whose cells are empty.
    QCOMPARE(grid_->model()->rowCount(), 1);
    QImage image = viewportImage();
    QCOMPARE(hookCalls_, 0); // never called while the query is closed
    for (int c = 0; c < 26; ++c)
        QCOMPARE(backgroundOf(image, 0, c), window);
    QCOMPARE(pixelsOf(image, cellRect(0, 0), text), 0);
    QCOMPARE(grid_->model()->index(0, 0).data().toString(), QString());

    QVERIFY(stage({}));
    QVERIFY(refresh());
    QVERIFY(query_->active());
    QCOMPARE(query_->recordCount(), 0);
    QCOMPARE(grid_->model()->rowCount(), 1);
    image = viewportImage();
    // At least 26, one for each column, because the window may have been painted at other times as
    // well.
    QVERIFY(hookCalls_ >= 26); // open without rows: the handler runs for the empty line, uncoloured
    for (int c = 0; c < 26; ++c)
        QCOMPARE(backgroundOf(image, 0, c), window);
    QCOMPARE(pixelsOf(image, cellRect(0, 0), text), 0);
}

void GridTest::paintingReadsEachRowWithoutMovingTheCurrentOne()
{
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}, {904, "T3", 7}}));
    QVERIFY(refresh());
    grid_->setCurrentIndex(grid_->model()->index(2, 0));
    QCOMPARE(query_->recNo(), 2);
    std::vector<int> seen(4, 0);
    // The results are collected here and checked after the painting: a failing QVERIFY inside the
    // handler would only leave the handler, once for each cell.
    bool rowMatched = true;
    grid_->onDrawColumnCell = [&](ui::DBGrid& sender, const QRect& rect, int dataCol,
                                  const locks::LockColumn& column, ui::CellState state) {
        const int row = sender.rowAt(rect.center().y());
        // The painted row goes from 0 to 3 while the query stays on 2, so a handler has to ask
        // paintedRow, not recNo, which row it is drawing.
        rowMatched = rowMatched && row == sender.paintedRow() && query_->recNo() == 2;
        if (row >= 0 && row < 4)
            ++seen[size_t(row)];
        rowMatched = rowMatched && column.title == locks::kLockColumns[size_t(dataCol)].title;
        ui::drawLockColumnCell(sender, *query_, rect, dataCol, column, state);
    };
    // Created after setCurrentIndex, which moves the query on purpose, so that only moves made by
    // the painting are counted.
    QSignalSpy moves(query_, &db::Query::currentChanged);
    viewportImage();
    QVERIFY(rowMatched);
    // No events are processed between setting the handler and this check, so there was exactly one
    // painting. Each of the 4 rows must have had its 26 cells drawn once.
    for (int n : seen)
        QCOMPARE(n, 26);
    QCOMPARE(query_->recNo(), 2);
    QCOMPARE(moves.count(), 0); // nobody sees the grid walk the rows
    // Standing at the end, the query still says so after a painting.
    query_->last();
    viewportImage();
    // Being at the end is a state apart from the row number: recNo is 3, the last of 4 rows, and
    // eof must survive the painting as well.
    QVERIFY(query_->eof());
    QCOMPARE(query_->recNo(), 3);
}

void GridTest::clicksAndKeysMoveTheCurrentRow()
{
    std::vector<Lock> locks;
    // Rows come ordered by table name, so the numbers are padded to two digits, T00 to T39.
    // Without the padding T10 would come before T2 and row i would no longer be spid 901 + i.
    for (int i = 0; i < 40; ++i)
        locks.push_back({901 + i, QString("T%1").arg(i, 2, 10, QChar('0')), 3});
    QVERIFY(stage(locks));
    QVERIFY(refresh());
    focusGrid();
    QCOMPARE(query_->recNo(), 0);
    QTest::keyClick(grid_, Qt::Key_Down);
    QCOMPARE(query_->recNo(), 1);
    QCOMPARE(query_->fieldByName("spid").asInteger(), 902);
    QTest::keyClick(grid_, Qt::Key_PageDown);
    const int afterPage = query_->recNo();
    // How far a page goes depends on the height of the viewport, so the row is only checked to
    // have moved well past the next one.
    QVERIFY(afterPage > 2);
    QCOMPARE(grid_->currentRow(), afterPage);
    QTest::keyClick(grid_, Qt::Key_Up);
    QCOMPARE(query_->recNo(), afterPage - 1);
    QTest::keyClick(grid_, Qt::Key_PageUp);
    QCOMPARE(query_->recNo(), 0);
    QTest::keyClick(grid_, Qt::Key_Tab); // Tab moves between columns, not rows
    QCOMPARE(grid_->currentIndex().column(), 1);
    QCOMPARE(query_->recNo(), 0);

    // Left-click on a data cell, either click on an indicator cell.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cellRect(3, 5).center());
    QCOMPARE(query_->recNo(), 3);
    QCOMPARE(grid_->currentIndex().column(), 5);
    QWidget* indicator = grid_->verticalHeader()->viewport();
    const int h = grid_->verticalHeader()->defaultSectionSize();
    // The middle of row 5, counted from the top of the indicator. This holds because PageUp has
    // brought the grid back to its first row, so nothing is scrolled away.
    QTest::mouseClick(indicator, Qt::LeftButton, {}, {indicator->width() / 2, 5 * h + h / 2});
    QCOMPARE(query_->recNo(), 5);
    // The indicator belongs to no column, so a click on it changes the row and keeps column 5 from
    // the click before.
    QCOMPARE(grid_->currentIndex().column(), 5);
    rightClick(indicator, {indicator->width() / 2, 6 * h + h / 2});
    QCOMPARE(query_->recNo(), 6);
    menu_->hide();
    // The query moving by itself moves the grid.
    query_->setRecNo(9);
    QCOMPARE(grid_->currentRow(), 9);
}

void GridTest::rightClickMakesTheRowCurrentBeforeTheMenu()
{
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    QCOMPARE(query_->recNo(), 0);
    // Stays empty if the menu never opens, so the comparison below also fails in that case.
    std::optional<int> spidWhenShown;
    // aboutToShow comes just before the menu appears. The spid read at that moment is the one a
    // menu action would work on, which checks the order and not only the final row.
    connect(menu_, &QMenu::aboutToShow, this,
            [&] { spidWhenShown = query_->fieldByName("spid").asInteger(); });
    rightClick(grid_->viewport(), cellRect(2, 7).center());
    QTRY_VERIFY(menu_->isVisible());
    QCOMPARE(spidWhenShown, std::optional<int>(903));
    QCOMPARE(query_->recNo(), 2);
    menu_->hide();
}

void GridTest::rightClickOutsideRowsLeavesTheCurrentRow_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("title row") << "title";
    QTest::newRow("below the last row") << "below";
    QTest::newRow("right of the last column") << "right";
}

void GridTest::rightClickOutsideRowsLeavesTheCurrentRow()
{
    QFETCH(QString, where);
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    grid_->setCurrentIndex(grid_->model()->index(1, 2));
    QCOMPARE(query_->recNo(), 1);
    QWidget* target = grid_->viewport();
    QPoint at;
    if (where == "title") {
        target = grid_->horizontalHeader()->viewport();
        at = {cellRect(0, 4).center().x(), target->height() / 2};
    } else if (where == "below") {
        at = {cellRect(0, 4).center().x(), cellRect(2, 4).bottom() + 20};
        // The click must land on the empty part of the viewport; a taller row height could push it
        // outside, and the test would then prove nothing.
        QVERIFY(at.y() < target->height());
    } else {
        // The columns add up to 1642 pixels in a window 1900 wide, so 20 pixels past the last one
        // is still inside the viewport. Wider columns need a wider window in init.
        at = {cellRect(0, 25).right() + 20, cellRect(0, 25).center().y()};
        QVERIFY(at.x() < target->width());
    }
    rightClick(target, at);
    QTRY_VERIFY(menu_->isVisible());
    QCOMPARE(query_->recNo(), 1);
    QCOMPARE(grid_->currentIndex(), grid_->model()->index(1, 2));
    menu_->hide();
}

void GridTest::menuKeysOpenTheMenuOnTheCurrentRow()
{
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    focusGrid();
    grid_->setCurrentIndex(grid_->model()->index(2, 0));
    for (auto [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                             std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(grid_, key, mods);
        QTRY_VERIFY(menu_->isVisible());
        QCOMPARE(query_->recNo(), 2);
        menu_->hide();
        // The open menu had the keyboard. The second key only reaches the grid once hiding the
        // menu has given the focus back.
        QTRY_VERIFY(grid_->hasFocus());
    }
}

void GridTest::typingChangesNothing()
{
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    focusGrid();
    grid_->setCurrentIndex(grid_->model()->index(1, 1));
    const QString before = grid_->model()->index(1, 1).data().toString();
    // "T2" is the table name of row 2 and the current cell is in the Table column, so a grid that
    // searched as one types would leave row 1.
    QTest::keyClicks(grid_, "T2x 905");
    for (int key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Insert})
        QTest::keyClick(grid_, Qt::Key(key));
    QTest::keyClick(grid_, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), grid_); // no editor took the keys
    QVERIFY(grid_->viewport()->findChildren<QLineEdit*>().isEmpty());
    QCOMPARE(grid_->model()->index(1, 1).data().toString(), before);
    QCOMPARE(query_->recNo(), 1); // typed letters do not search for a row either
    QCOMPARE(query_->recordCount(), 3);
    // Reads the rows from the server again, so a change or a delete that had gone there, and not
    // only into the grid, would show.
    QVERIFY(refresh());
    QCOMPARE(query_->recordCount(), 3);
    QCOMPARE(grid_->model()->index(1, 1).data().toString(), before);
}

void GridTest::refreshStartsAtTheFirstRow()
{
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    grid_->setCurrentIndex(grid_->model()->index(2, 4));
    QCOMPARE(query_->recNo(), 2);
    QVERIFY(refresh());
    QCOMPARE(query_->recNo(), 0);
    QCOMPARE(grid_->currentRow(), 0);
    // Only the row goes back to the start; the column the user was in is kept.
    QCOMPARE(grid_->currentIndex().column(), 4);
}

void GridTest::modelPassesTheModelTester()
{
    // Attached while the query is still closed, so it watches each change that follows: from
    // closed to three rows, to open without rows, and to closed again. Its findings count as
    // failures of this test.
    QAbstractItemModelTester tester(grid_->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(stage({{901, "T0", 3}, {902, "T1", 5}, {903, "T2", 6}}));
    QVERIFY(refresh());
    QCOMPARE(grid_->model()->rowCount(), 3);
    QVERIFY(stage({}));
    QVERIFY(refresh());
    QCOMPARE(grid_->model()->rowCount(), 1);
    query_->close();
    QCOMPARE(grid_->model()->rowCount(), 1);
}

QTEST_MAIN(GridTest)
#include "GridTest.moc"
