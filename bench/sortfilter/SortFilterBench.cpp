// Times sorting and filtering the main window's lock list, served by the stand-in in this process.
//
// zorvil_sortfilter_bench rows [picture.png]: the main window, connected, with `rows` locks listed;
//   sort rows=N column=HostName s=… max_stall_ms=…   a click on the HostName title until the sorted
//                                                      list is painted, twice (ascending, descending);
//   filter rows=N text=… s=… max_stall_ms=…         the filter text typed a key at a time, from its
//                                                      last key until the filtered list is painted;
//   copy rows=N s=… max_stall_ms=… clipboard_mb=…     Ctrl+A and Ctrl+C in the grid until the
//                                                      clipboard holds every line, and the bytes
//                                                      it holds (its text and its HTML table);
//                                                      then once more, over the first copy;
//   max_stall_ms: the longest the window's event loop went without running, by a 5 ms timer.
// Then the same with a QSortFilterProxyModel over the grid's model, to hold the window's way against
// Qt's own (a comment line).
// With a picture name, the window is saved sorted by waittime, descending, and filtered to the
// hosts POS-0020 to POS-0029.

#include "db/Query.h"
#include "locks/LockListOrder.h"
#include "standin/Server.h"
#include "support/WindowBench.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/LockFilterBar.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/Locks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr int kHostName = 2;
constexpr int kWaittime = 6;

void clickTitle(ui::DBGrid& grid, int column)
{
    QHeaderView* header = grid.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &event);
    }
}

void type(QLineEdit& edit, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&edit, &press);
        QCoreApplication::processEvents();
    }
}

/// Ctrl+A, then Ctrl+C (the grid's Copy, as its shortcut triggers it) until the clipboard holds
/// the copy: the seconds, the longest pause of the window's event loop meanwhile, and the megabytes
/// the clipboard holds.
struct CopyFigures
{
    double s;
    double maxStallMs;
    double clipboardMb;
};

CopyFigures copyAll(ui::DBGrid& grid)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::optional<Clock::time_point> set;
    const QMetaObject::Connection changed =
        QObject::connect(clipboard, &QClipboard::dataChanged, [&] { set = Clock::now(); });
    bench::StallWatch stalls;
    stalls.start();
    grid.setFocus();
    grid.selectAll();
    grid.copyAction()->trigger();
    while (!set)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    stalls.stop();
    QObject::disconnect(changed);
    // What the clipboard holds, in the form it holds it: bytes as they were given.
    const QMimeData* mime = clipboard->mimeData();
    const double mb = double(mime->data(QStringLiteral("text/plain")).size() +
                             mime->data(QStringLiteral("text/html")).size()) /
                      (1024.0 * 1024.0);
    grid.clearSelection();
    return {secondsSince(stalls.started(), *set), stalls.maxStallMs(), mb};
}

void copyFigures(ui::DBGrid& grid, int listed)
{
    QGuiApplication::clipboard()->clear();
    const CopyFigures first = copyAll(grid);
    std::printf("copy rows=%d s=%.3f max_stall_ms=%.1f clipboard_mb=%.1f\n", listed, first.s,
                first.maxStallMs, first.clipboardMb);
    // Once more, over the first: the copy that leaves the clipboard is let go of as well.
    const CopyFigures again = copyAll(grid);
    std::printf("# again, over the first copy: s=%.3f max_stall_ms=%.1f\n", again.s, again.maxStallMs);
    std::fflush(stdout);
}

/// The work itself, on this thread, without the window: the fastest of three runs.
void workFigures(const db::Query& query)
{
    const locks::LockListSlots layout = locks::lockListSlots(query);
    std::atomic<bool> stop{false};
    const auto fastest = [&](const locks::LockListOrder& order) {
        double best = 1e9;
        size_t shown = 0;
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            shown =
                locks::orderRows(*query.rows(), query.recordCount(), layout, order, {}, stop)->shown.size();
            best = std::min(best, secondsSince(start));
        }
        return std::make_pair(best, shown);
    };
    locks::LockListOrder sort;
    sort.sortColumn = kHostName;
    sort.direction = locks::SortDirection::Ascending;
    locks::LockListOrder filter;
    filter.filterText = "pos-0123";
    const auto [sortS, sorted] = fastest(sort);
    const auto [filterS, filtered] = fastest(filter);
    std::printf("# the work alone: sort by HostName %.3f s (%zu rows), filter pos-0123 %.3f s (%zu rows)\n",
                sortS, sorted, filterS, filtered);
}

void proxyFigures(ui::DBGrid& grid, int rows)
{
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(grid.lockModel());
    auto start = Clock::now();
    proxy.sort(kHostName, Qt::AscendingOrder);
    const double sort = secondsSince(start);
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    start = Clock::now();
    proxy.setFilterFixedString(QStringLiteral("pos-0123"));
    const double filter = secondsSince(start);
    std::printf(
        "# QSortFilterProxyModel rows=%d sort_s=%.3f filter_s=%.3f shown=%d (on the window's thread)\n", rows,
        sort, filter, proxy.rowCount());
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenUnlessTold();
    ui::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const long long rows = argc > 1 ? std::atoll(argv[1]) : 100000;
    const char* picture = argc > 2 ? argv[2] : nullptr;

    standin::Server server(bench::stagedLocks(rows));
    ui::TfrmLocks* window = bench::connectedWindow(server, true);
    ui::DBGrid& grid = *window->DBGrid1;
    const int listed = window->qryLockMon->recordCount();

    // The painting of the order asked for.
    bench::PaintWatch watch(grid, [&grid] { return !grid.ordering()->pending(); });
    for (int round = 0; round < 2; ++round) {
        watch.start();
        clickTitle(grid, kHostName);
        const double s = watch.wait();
        std::printf("sort rows=%d column=HostName s=%.3f max_stall_ms=%.1f\n", listed, s, watch.maxStallMs());
        std::printf("# %s\n", round == 0 ? "ascending" : "descending");
    }
    clickTitle(grid, kHostName); // the server's order again
    while (grid.ordering()->pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    QLineEdit& edit = *window->pnlFilter->edFilter;
    const auto idle = [&] {
        while (grid.ordering()->pending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    for (const QString& text : {QStringLiteral("pos-0123"), QStringLiteral("lck_m_x")}) {
        edit.clear();
        idle();
        // Typed as a person types: the list follows each key before the next comes.
        for (QChar c : text.left(text.size() - 1)) {
            type(edit, QString(c));
            idle();
        }
        watch.start();
        type(edit, text.right(1));
        const double s = watch.wait();
        std::printf("filter rows=%d text=%s s=%.3f max_stall_ms=%.1f\n", listed, qPrintable(text), s,
                    watch.maxStallMs());
        const int shown = grid.lockModel()->hasRecords() ? grid.lockModel()->rowCount() : 0;
        // The text put in at once (pasted): the whole list is looked through, as no filter before it
        // let fewer rows through than this one might.
        edit.clear();
        window->pnlFilter->sbtnWaiting->click();
        idle();
        window->pnlFilter->sbtnWaiting->click();
        idle();
        watch.start();
        edit.setText(text);
        const double whole = watch.wait();
        std::printf("# %d locks shown; the text put in at once, looked for in the whole list: s=%.3f "
                    "max_stall_ms=%.1f\n",
                    shown, whole, watch.maxStallMs());
    }
    std::fflush(stdout);

    edit.clear();
    idle();
    if (picture) {
        clickTitle(grid, kWaittime);
        clickTitle(grid, kWaittime);
        edit.setText(QStringLiteral("pos-002"));
        while (grid.ordering()->pending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        window->grab().save(QString::fromLocal8Bit(picture));
        edit.clear();
        clickTitle(grid, kWaittime);
        while (grid.ordering()->pending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    edit.clear();
    while (grid.ordering()->pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    copyFigures(grid, listed);
    workFigures(*window->qryLockMon);
    proxyFigures(grid, grid.lockModel()->rowCount());
    std::fflush(stdout);
    delete window;
    return 0;
}
