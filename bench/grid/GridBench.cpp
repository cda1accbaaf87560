// Times the lock grid over a long lock list served by the stand-in in this process:
//   first_paint_s: Refresh (close, open) until the grid's first screen is painted;
//   scroll_s:      from the first row to the last by Page Down, painting each screen;
//   rss_mb:        the process's peak resident memory.
// Usage: zorvil_grid_bench [rows [first-screen.png]]   (default 100000 rows, no picture)

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Query.h"
#include "locks/LockQuery.h"
#include "standin/Server.h"
#include "ui/DBGrid.h"
#include "ui/LockCellDrawing.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakRssMb()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long rows = argc > 1 ? std::atoll(argv[1]) : 100000;
    QApplication app(argc, argv);

    standin::ServerOptions options;
    options.scenario = "empty";
    options.locks = rows;
    options.workload = false;
    standin::Server server(options);

    db::Database database;
    database.setDatabaseName("dbTolvi");
    database.setLoginPrompt(false);
    database.setKeepConnection(false); // as the window has it: every Refresh logs in anew
    for (const std::string& line :
         db::buildParamList({server.host() + "," + std::to_string(server.port()), "Tolvi", "sa", ""}))
        database.addParam(line);

    QWidget window;
    window.resize(1024, 768);
    auto* query = new db::Query(&window);
    query->setDatabaseName("dbTolvi");
    locks::declareLockQuery(*query);
    query->onCalcFields = locks::fillLockTexts;
    auto* source = new db::DataSource(&window);
    source->setDataSet(query);
    auto* grid = new DBGrid(&window);
    grid->setDataSource(source);
    grid->setColumns(locks::kLockColumns);
    grid->onDrawColumnCell = [query](DBGrid& sender, const QRect& rect, int dataCol,
                                     const locks::LockColumn& column, CellState state) {
        drawLockColumnCell(sender, *query, rect, dataCol, column, state);
    };
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    window.show();
    grid->setFocus();
    app.processEvents();

    for (int round = 1; round <= 2; ++round) {
        const auto refreshStart = std::chrono::steady_clock::now();
        query->close();
        query->open();
        const double opened = secondsSince(refreshStart);
        app.processEvents();
        grid->viewport()->repaint();
        const double firstPaint = secondsSince(refreshStart);
        if (round == 1 && argc > 2)
            window.grab().save(QString::fromLocal8Bit(argv[2]));

        const int last = grid->model()->rowCount() - 1;
        const auto scrollStart = std::chrono::steady_clock::now();
        int pages = 0;
        for (int guard = 0; grid->currentRow() < last && guard <= last; ++guard) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(grid, &down);
            grid->viewport()->repaint();
            grid->verticalHeader()->viewport()->repaint();
            ++pages;
        }
        const double scroll = secondsSince(scrollStart);

        std::printf("grid rows=%d first_paint_s=%.3f scroll_s=%.3f rss_mb=%.1f\n", query->recordCount(),
                    firstPaint, scroll, peakRssMb());
        std::printf("# %s Refresh: open %.3f s, first screen %.3f s after it; %d pages; last row %s\n",
                    round == 1 ? "first (cold)" : "second", opened, firstPaint - opened, pages,
                    grid->currentRow() == last ? "reached" : "NOT reached");
        std::fflush(stdout);
    }
    return 0;
}
