// Times the lock grid over a long lock list served by the stand-in in this process.
//
// zorvil_grid_bench [rows [first-screen.png]]  (default 100000 rows, no picture): a grid over a lock
// query opened the blocking way,
//   first_paint_s: Refresh (close, open) until the grid's first screen is painted;
//   scroll_s:      from the first row to the last by Page Down, painting each screen;
//   rss_mb:        the process's peak resident memory.
//
// zorvil_grid_bench --live rows [progress.png]: first the same grid opened the blocking way,
//   blocking rows=N total_s=…    Refresh (close, open) until the complete list is painted;
// then the main window itself, connected, and its Refresh button pressed, twice:
//   first_rows_s:        from the press to the first painting of the grid that shows rows;
//   total_s:             from the press to the end of the request, the list complete;
//   max_stall_ms:        the longest the window's event loop went without running, by a 5 ms timer;
//   server_first_row_s:  from the press to the moment the first row reached the client.
// With a picture name, the screen is saved while the status line shows the fetch.

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Request.h"
#include "locks/LockQuery.h"
#include "standin/Server.h"
#include "support/Measures.h"
#include "support/WindowBench.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/LockCellDrawing.h"
#include "ui/LockTableModel.h"
#include "ui/Locks.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using bench::Clock;
using bench::secondsSince;

std::vector<std::string> paramsFor(const standin::Server& server)
{
    return db::buildParamList({server.host() + "," + std::to_string(server.port()), "Tolvi", "sa", ""});
}

/// A grid over a lock query of its own, opened the blocking way: the whole list is fetched on the
/// window's thread before anything is painted, the yardstick the live Refresh is held against.
struct BlockingGrid
{
    db::Database database;
    QWidget window;
    db::Query* query = nullptr;
    ui::DBGrid* grid = nullptr;

    explicit BlockingGrid(const standin::Server& server)
    {
        database.setDatabaseName("dbBench");
        database.setLoginPrompt(false);
        database.setKeepConnection(false); // as the window has it: every Refresh logs in anew
        for (const std::string& line : paramsFor(server))
            database.addParam(line);
        window.resize(1024, 768);
        query = new db::Query(&window);
        query->setDatabaseName("dbBench");
        locks::declareLockQuery(*query);
        query->onCalcFields = locks::fillLockTexts;
        auto* source = new db::DataSource(&window);
        source->setDataSet(query);
        grid = new ui::DBGrid(&window);
        grid->setDataSource(source);
        grid->setColumns(locks::kLockColumns);
        grid->onDrawColumnCell = [q = query](ui::DBGrid& sender, const QRect& rect, int dataCol,
                                             const locks::LockColumn& column, ui::CellState state) {
            ui::drawLockColumnCell(sender, *q, rect, dataCol, column, state);
        };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        window.show();
        grid->setFocus();
        QCoreApplication::processEvents();
    }

    struct Times
    {
        double opened;  // seconds until the query held the complete list
        double painted; // seconds until that list was on the screen
    };
    /// Close, open, paint.
    Times refresh()
    {
        const auto start = Clock::now();
        query->close();
        query->open();
        const double opened = secondsSince(start);
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        return {opened, secondsSince(start)};
    }
};

int gridRun(int argc, char** argv, long long rows)
{
    standin::Server server(bench::stagedLocks(rows));
    BlockingGrid b(server);
    for (int round = 1; round <= 2; ++round) {
        const auto [opened, firstPaint] = b.refresh();
        if (round == 1 && argc > 2)
            b.window.grab().save(QString::fromLocal8Bit(argv[2]));

        const int last = b.grid->model()->rowCount() - 1;
        const auto scrollStart = Clock::now();
        int pages = 0;
        for (int guard = 0; b.grid->currentRow() < last && guard <= last; ++guard) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(b.grid, &down);
            b.grid->viewport()->repaint();
            b.grid->verticalHeader()->viewport()->repaint();
            ++pages;
        }
        const double scroll = secondsSince(scrollStart);

        std::printf("grid rows=%d first_paint_s=%.3f scroll_s=%.3f rss_mb=%.1f\n", b.query->recordCount(),
                    firstPaint, scroll, bench::peakRssMb());
        std::printf("# %s Refresh: open %.3f s, first screen %.3f s after it; %d pages; last row %s\n",
                    round == 1 ? "first (cold)" : "second", opened, firstPaint - opened, pages,
                    b.grid->currentRow() == last ? "reached" : "NOT reached");
        std::fflush(stdout);
    }
    return 0;
}

int liveRun(long long rows, const char* picture)
{
    standin::Server server(bench::stagedLocks(rows));
    {
        BlockingGrid b(server);
        for (int round = 1; round <= 2; ++round) {
            const double total = b.refresh().painted;
            std::printf("blocking rows=%d total_s=%.3f\n", b.query->recordCount(), total);
            std::fflush(stdout);
        }
    }

    ui::TfrmLocks* window = bench::connectedWindow(server, picture != nullptr);

    // The first painting of the grid that shows rows.
    bench::PaintWatch watch(*window->DBGrid1,
                            [window] { return window->DBGrid1->lockModel()->hasRecords(); });
    if (qEnvironmentVariableIsSet("BENCH_STALLS"))
        watch.stalls().onLongStall = [window](double ms, double at) {
            std::printf("# stall %.1f ms at %.3f s, %d rows shown, %d fetched\n", ms, at,
                        window->qryLockMon->recordCount(), window->qryLockMon->fetchedRows());
        };
    const int rounds =
        qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 2;
    for (int round = 1; round <= rounds; ++round) {
        bool pictureTaken = picture == nullptr || round > 1;
        QTimer camera;
        QObject::connect(&camera, &QTimer::timeout, [&] {
            if (pictureTaken || !window->sbtnCancel->isVisible() ||
                !window->lblStatus->text().contains(QStringLiteral("fetching")) ||
                window->qryLockMon->fetchedRows() < rows / 3)
                return;
            QScreen* screen = window->screen();
            const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
            const QPixmap shot = offscreen ? window->grab() : screen->grabWindow(0);
            shot.save(QString::fromLocal8Bit(picture));
            pictureTaken = true;
        });
        camera.start(100);

        watch.start();
        window->sbtnYenile->click();
        const QPointer<db::Request> request = window->qryLockMon->request();
        std::optional<Clock::time_point> firstRow;
        Clock::time_point done;
        QObject::connect(window, &ui::TfrmLocks::requestFinished, &camera, [&] {
            done = Clock::now();
            if (request)
                firstRow = request->firstRowAt();
        });
        bench::settle(*window);
        watch.stop();
        camera.stop();
        const auto seconds = [&](std::optional<Clock::time_point> t) {
            return t ? secondsSince(watch.started(), *t) : -1.0;
        };
        std::printf("live rows=%d first_rows_s=%.3f total_s=%.3f max_stall_ms=%.1f server_first_row_s=%.3f\n",
                    window->qryLockMon->recordCount(), seconds(watch.painted()), seconds(done),
                    watch.maxStallMs(), seconds(firstRow));
        std::printf("# %s live Refresh; peak rss %.1f MB%s\n", round == 1 ? "first" : "second",
                    bench::peakRssMb(),
                    picture && round == 1 ? "; the picture was taken in it, which stalls the window" : "");
        std::fflush(stdout);
    }
    delete window;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenUnlessTold();
    ui::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc > 1 && std::strcmp(argv[1], "--live") == 0)
        return liveRun(argc > 2 ? std::atoll(argv[2]) : 100000, argc > 3 ? argv[3] : nullptr);
    return gridRun(argc, argv, argc > 1 ? std::atoll(argv[1]) : 100000);
}
