// How long a request takes to end against a server that misbehaves: from the user's cancel, and by
// the deadlines of a statement and of a login. The tests show that each of these ends the request
// and how; how soon is a figure of the machine it runs on, so it is measured here. Not a test: it
// prints figures and asserts nothing.
//
// zorvil_ladder_bench [RUNS]
//   ladder case=NAME runs=R median_ms=… max_ms=… promised_ms=… outcome=…
//   cancel_stalled_row: the cancel of an open whose server stopped inside a row and ignores the
//     ATTENTION, from cancel() to done (promised: a second).
//   cancel_silent_login: the cancel of a login the server never answers, from cancel() to done
//     (promised: a second, well before the login timeout of 2 s).
//   deadline_stalled_row: an open (in the foreground) whose server stopped inside a row, under a
//     MAX QUERY TIME of 3 s, from the open to its failure (promised: that time and two seconds).
//   deadline_slow_rows: rows a second apart under a MAX QUERY TIME of 2 s: no call waits 2 s, the
//     whole open may not take longer (promised: that time and two seconds).
//   deadline_silent_login: a login the server never answers, with a login timeout of 2 s.
//   deadline_stalled_row_background: the first as a request beside its starter, MAX QUERY TIME 2 s.

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/Request.h"
#include "locks/LockQuery.h"
#include "standin/Server.h"
#include "support/Measures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A run that has not ended after this long is reported as such, and the bench goes on.
constexpr int kGiveUpMs = 30'000;

struct Run
{
    double ms = 0;
    std::string outcome; // the error's text and state, "cancelled", or "no end" after kGiveUpMs
};

struct Target
{
    std::unique_ptr<standin::Server> server;
    db::Database database;

    Target(const std::string& fault, long long locks, int maxQueryTime, int loginTimeoutSeconds)
    {
        standin::ServerOptions options;
        options.scenario = "empty";
        options.locks = locks;
        options.workload = false;
        options.fault = fault;
        server = std::make_unique<standin::Server>(options);
        database.setDatabaseName("dbBench");
        database.setKeepConnection(false);
        database.setLoginPrompt(false);
        for (std::string line :
             db::buildParamList({server->host() + "," + std::to_string(server->port()), "tolvi", "sa", ""})) {
            if (line.rfind("MAX QUERY TIME=", 0) == 0)
                line = "MAX QUERY TIME=" + std::to_string(maxQueryTime);
            database.addParam(line);
        }
        if (loginTimeoutSeconds > 0)
            database.setLoginTimeoutSeconds(loginTimeoutSeconds);
    }
};

std::unique_ptr<db::Query> lockQuery()
{
    auto q = std::make_unique<db::Query>();
    q->setDatabaseName("dbBench");
    locks::declareLockQuery(*q);
    q->onCalcFields = locks::fillLockTexts;
    return q;
}

std::string describe(const db::Request& r)
{
    if (r.outcome() == db::Request::Outcome::Cancelled)
        return "cancelled";
    try {
        if (r.failure())
            std::rethrow_exception(r.failure());
    } catch (const db::Error& e) {
        return std::string(e.what()) + " [" + e.sqlState() + "]";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "succeeded";
}

// Runs the event loop until `ended` holds, or kGiveUpMs passed; true when it held.
bool runUntil(const std::function<bool()>& ended)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ended())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    if (!ended())
        loop.exec();
    return ended();
}

enum class CancelWhen
{
    Never,         // the clock runs from the start to the end by a deadline
    LoggingIn,     // from the cancel, once the request logs in
    StatementSent, // from the cancel, once the server has the statement
};

// An open in the background against the target.
Run backgroundOpen(Target& target, CancelWhen when)
{
    auto q = lockQuery();
    Run run;
    bool ended = false;
    double t0 = bench::wallSeconds();
    q->openInBackground([&](const db::Request& r) {
        run.outcome = describe(r);
        ended = true;
    });
    if (when != CancelWhen::Never) {
        const bool reached = runUntil([&] {
            if (ended || !q->request())
                return true;
            if (when == CancelWhen::StatementSent)
                return !target.server->requests().empty();
            return q->request()->step() == db::RequestStep::LoggingIn;
        });
        if (!reached || ended || !q->request()) {
            run.outcome = "ended before its cancel: " + run.outcome;
            return run;
        }
        t0 = bench::wallSeconds();
        q->request()->cancel();
    }
    if (!runUntil([&] { return ended; }))
        run.outcome = "no end";
    run.ms = (bench::wallSeconds() - t0) * 1000.0;
    return run;
}

Run foregroundOpen(Target&)
{
    auto q = lockQuery();
    Run run;
    const double t0 = bench::wallSeconds();
    try {
        q->open();
        run.outcome = "succeeded";
    } catch (const db::Error& e) {
        run.outcome = std::string(e.what()) + " [" + e.sqlState() + "]";
    }
    run.ms = (bench::wallSeconds() - t0) * 1000.0;
    return run;
}

struct Case
{
    const char* name;
    const char* fault;
    long long locks;
    int maxQueryTime;
    int loginTimeoutSeconds;
    int promisedMs;
    std::function<Run(Target&)> measure;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<Case> cases = {
        {"cancel_stalled_row", "stall-mid-row:0", 40, 300, 0, 1000,
         [](Target& t) { return backgroundOpen(t, CancelWhen::StatementSent); }},
        {"cancel_silent_login", "silent", 40, 300, 2, 1000,
         [](Target& t) { return backgroundOpen(t, CancelWhen::LoggingIn); }},
        {"deadline_stalled_row", "stall-mid-row:0", 40, 3, 0, 5000, foregroundOpen},
        {"deadline_slow_rows", "slow-rows:1000", 8, 2, 0, 4000, foregroundOpen},
        {"deadline_silent_login", "silent", 40, 300, 2, 4000, foregroundOpen},
        {"deadline_stalled_row_background", "stall-mid-row:0", 40, 2, 0, 6000,
         [](Target& t) { return backgroundOpen(t, CancelWhen::Never); }},
    };
    try {
        for (const Case& c : cases) {
            std::vector<double> ms;
            std::string outcome;
            for (int i = 0; i < runs; ++i) {
                Target target(c.fault, c.locks, c.maxQueryTime, c.loginTimeoutSeconds);
                const Run run = c.measure(target);
                ms.push_back(run.ms);
                if (outcome.empty() || run.outcome != outcome)
                    outcome = outcome.empty() ? run.outcome : outcome + " | " + run.outcome;
            }
            std::printf("ladder case=%s runs=%d median_ms=%.0f max_ms=%.0f promised_ms=%d outcome=\"%s\"\n",
                        c.name, runs, bench::median(ms), *std::max_element(ms.begin(), ms.end()),
                        c.promisedMs, outcome.c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorvil_ladder_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
