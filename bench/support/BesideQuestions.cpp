#include "support/BesideQuestions.h"

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Request.h"
#include "db/StatementRun.h"
#include "standin/Server.h"
#include "support/Measures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace bench {

void connectKept(db::Database& database, const std::string& host, uint16_t port)
{
    database.setDatabaseName("dbTolvi");
    database.setKeepConnection(true);
    database.setLoginPrompt(false);
    for (const std::string& line : db::buildParamList({host + "," + std::to_string(port), "tolvi", "sa", ""}))
        database.addParam(line);
    database.setConnected(true);
}

std::vector<double> timeQuestion(db::Database& database, const std::string& statement, int runs,
                                 size_t maxRows, db::SmallResult* answer)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        bool failed = false;
        auto result = std::make_shared<db::SmallResult>();
        const double t0 = wallSeconds();
        // The work shares ownership of the result, while the done callback refers to locals of
        // this pass, which live on because exec() below holds the frame. That callback must come
        // out of the event loop: a quit() before exec() is lost.
        database.runInBackground(
            [statement, result, maxRows](db::RequestContext& context) {
                *result = db::selectRows(context, statement, maxRows);
            },
            [&](const db::Request& request) {
                failed = request.outcome() != db::Request::Outcome::Succeeded;
                loop.quit();
            });
        loop.exec();
        if (failed)
            throw db::Error("the question failed: " + statement);
        ms.push_back((wallSeconds() - t0) * 1000.0);
        if (answer)
            *answer = *result;
    }
    return ms;
}

int runBesideBench(int& argc, char** argv, const char* name, const standin::ServerOptions& options,
                   const std::function<void(standin::Server& server, db::Database& database, int runs)>& body)
{
    QCoreApplication app(argc, argv);
    // Zero, a negative number or text that is no number still gives one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    try {
        // Declared before the database, so that the database is destroyed first, while its server
        // still exists.
        standin::Server server(options);
        db::Database database;
        connectKept(database, server.host(), server.port());
        body(server, database, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 200 values, p = 0.5 takes index 100 of the sorted copy; p = 1 would give 200, one past
    // the end, and is held to 199.
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

} // namespace bench
