// What the question after each list costs: once a list is complete the window asks sysprocesses about
// every session that holds another up (at most 100), on the list's connection, beside the window.
// Not a test: it prints figures and asserts nothing.
//
// zorvil_headquestion_bench [RUNS]
//   headquestion runs=R locks=L spids=N question_ms=… question_p95_ms=… one_spid_ms=… round_trip_ms=…
//                list_ms=… share=… history_add_us=… history_day_kb=…
//   Against the stand-in with L generated locks over 400 sessions and 50 chains (a head blocker
//   and two sessions behind it), so that N = 100 sessions hold others up: question_ms, the median of
//   the question as the window asks it (a request beside the starter on the connection the list
//   holds); one_spid_ms the same for one session; round_trip_ms a SELECT 1 asked the same way, the
//   least any question costs there; list_ms the median of the Refresh it follows (the lock list
//   closed and fetched again, logging in anew), and share the question's part of the two.
//   history_add_us: one moment added to the timeline's history for that list; history_day_kb what a
//   day of moments at 2 s (43,200) holds in memory.

#include "db/Database.h"
#include "locks/BlockingCensus.h"
#include "locks/BlockingHistory.h"
#include "locks/LockQuery.h"
#include "locks/SessionTransactions.h"
#include "standin/Server.h"
#include "support/BesideQuestions.h"
#include "support/EngineLockQuery.h"
#include "support/Measures.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr int64_t kLocks = 100'000;

} // namespace

int main(int argc, char** argv)
{
    standin::ServerOptions options;
    options.scenario = "empty";
    options.workload = false;
    options.locks = kLocks;
    options.spread = standin::LockSpread{400, 500, 3000, 50};
    return bench::runBesideBench(
        argc, argv, "zorvil_headquestion_bench", options,
        [](standin::Server& server, db::Database& database, int runs) {
            // The sessions that hold others up, as the complete list names them.
            bench::EngineLockQuery list(server.host(), server.port());
            std::vector<double> listMs;
            for (int i = 0; i < 5; ++i) {
                const double t0 = bench::wallSeconds();
                list.refresh();
                listMs.push_back((bench::wallSeconds() - t0) * 1000.0);
            }
            locks::BlockingCensus census;
            locks::addToCensus(census, list.query(), 0, list.query().recordCount() - 1);
            const locks::BlockingSummary summary = census.finish();
            const std::vector<int32_t> spids = locks::sessionsHoldingOthersUp(summary);
            if (spids.empty())
                throw std::runtime_error("nobody holds anyone up in the list");

            db::SmallResult answer;
            const std::vector<double> question = bench::timeQuestion(
                database, locks::transactionQuestion(spids), runs, locks::kMostAskedSessions, &answer);
            const std::vector<double> one = bench::timeQuestion(
                database, locks::transactionQuestion(std::vector<int32_t>{spids.front()}), runs);
            const std::vector<double> trip = bench::timeQuestion(database, "SELECT 1", runs);
            const locks::SessionTransactions read(answer);

            locks::BlockingHistory day;
            const double h0 = bench::wallSeconds();
            for (int64_t i = 0; i < 43'200; ++i)
                day.addList(i * 2000, summary);
            const double addUs = (bench::wallSeconds() - h0) * 1e6 / 43'200.0;

            const double q = bench::median(question);
            const double l = bench::median(listMs);
            std::printf("headquestion runs=%d locks=%lld spids=%zu answered=%zu question_ms=%.3f "
                        "question_p95_ms=%.3f "
                        "one_spid_ms=%.3f round_trip_ms=%.3f list_ms=%.1f share=%.4f history_add_us=%.3f "
                        "history_day_kb=%zu\n",
                        runs, static_cast<long long>(kLocks), spids.size(), read.size(), q,
                        bench::percentile(question, 0.95), bench::median(one), bench::median(trip), l,
                        q / (q + l), addUs, day.memoryBytes() / 1024);
        });
}
