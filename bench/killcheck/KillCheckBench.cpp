// What the question before a kill costs: the kill first asks sysprocesses who holds the spid now, on
// the connection the list holds, and only then sends the KILL. Not a test: it prints figures and
// asserts nothing.
//
// zorvil_killcheck_bench [RUNS]
//   killcheck runs=R check_ms=… check_p95_ms=… round_trip_ms=…
//   check_ms: the median time of the check's question as the kill asks it (a request beside the
//   starter on the connection the list holds), against the stand-in's demo and a session that is
//   there, so one row comes back; round_trip_ms: a SELECT 1 asked the same way, the least any
//   question costs there. The KILL itself is what it was.

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Request.h"
#include "db/StatementRun.h"
#include "locks/KillCheck.h"
#include "standin/Server.h"
#include "support/BesideQuestions.h"
#include "support/Measures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    try {
        standin::ServerOptions options;
        options.scenario = "demo";
        options.workload = false;
        standin::Server server(options);

        db::Database database;
        bench::connectKept(database, server.host(), server.port()); // the list's connection, as the kill finds it
        // A session of the demo's that is there, as a listed one is.
        int32_t spid = 0;
        QEventLoop loop;
        database.runInBackground(
            [&spid](db::RequestContext& context) {
                const db::SmallResult r =
                    db::selectRows(context, "SELECT spid FROM master..sysprocesses WHERE spid <> @@SPID", 1);
                if (!r.rows.empty() && r.rows.front().front())
                    spid = std::atoi(r.rows.front().front()->c_str());
            },
            [&](const db::Request&) { loop.quit(); });
        loop.exec();
        if (spid == 0) {
            std::fprintf(stderr, "zorvil_killcheck_bench: the demo has no other session\n");
            return 1;
        }

        const std::vector<double> check = bench::timeQuestion(database, locks::killCheckStatement(spid), runs);
        const std::vector<double> trip = bench::timeQuestion(database, "SELECT 1", runs);
        std::printf("killcheck runs=%d check_ms=%.3f check_p95_ms=%.3f round_trip_ms=%.3f\n", runs,
                    bench::median(check), bench::percentile(check, 0.95), bench::median(trip));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorvil_killcheck_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
