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

#include "db/Database.h"
#include "locks/KillCheck.h"
#include "standin/Server.h"
#include "support/BesideQuestions.h"
#include "support/Measures.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

int main(int argc, char** argv)
{
    standin::ServerOptions options;
    options.scenario = "demo";
    options.workload = false;
    return bench::runBesideBench(
        argc, argv, "zorvil_killcheck_bench", options,
        [](standin::Server&, db::Database& database, int runs) {
            // A session of the demo's that is there, as a listed one is.
            db::SmallResult other;
            bench::timeQuestion(database, "SELECT spid FROM master..sysprocesses WHERE spid <> @@SPID", 1, 1,
                                &other);
            const int32_t spid = !other.rows.empty() && other.rows.front().front()
                                     ? std::atoi(other.rows.front().front()->c_str())
                                     : 0;
            if (spid == 0)
                throw std::runtime_error("the demo has no other session");

            const std::vector<double> check =
                bench::timeQuestion(database, locks::killCheckStatement(spid), runs);
            const std::vector<double> trip = bench::timeQuestion(database, "SELECT 1", runs);
            std::printf("killcheck runs=%d check_ms=%.3f check_p95_ms=%.3f round_trip_ms=%.3f\n", runs,
                        bench::median(check), bench::percentile(check, 0.95), bench::median(trip));
        });
}
