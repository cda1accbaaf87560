// The engine's open of the lock statement held against the least any client must do with the same
// bytes. Not a test: it prints figures and asserts nothing.
//
// zorvil_bench_engine --replay HOST:PORT --rows N [--runs R]
//   engine rows=N zorvil_s=… floor_s=… ratio=… cpu_us_per_row=… rss_mb=…
//   Our close + open (login, execute, fetch of every row, calculated fields) against the replay
//   server, and the floor reader's login, statement and read to the end against the same server,
//   taking turns; medians of R runs. cpu_us_per_row is the process's CPU time of one open per row;
//   rss_mb the process's peak resident memory.
// zorvil_bench_engine --standin HOST:PORT --rows N [--runs R]
//   standin rows=N statement_s=…
//   The lock statement through the stand-in itself, read to its end by the floor reader.

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Query.h"
#include "locks/LockQuery.h"
#include "replay/TdsWireClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The login the program makes with the parameter list: its user, database, host name and packet size.
bench::WireLogin programLogin()
{
    bench::WireLogin login;
    login.user = "sa";
    login.database = "tolvi";
    login.hostName = "Administering";
    login.packetSize = 4096;
    return login;
}

bench::WireReply floorRead(const std::string& host, uint16_t port)
{
    bench::TdsWireClient client(host, port);
    client.login(programLogin());
    client.sendBatch(locks::lockStatementText());
    return client.readReply();
}

} // namespace

int main(int argc, char** argv)
{
    std::string replay, standinAddress;
    long rows = 0;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--replay")
            replay = argv[i + 1];
        else if (a == "--standin")
            standinAddress = argv[i + 1];
        else if (a == "--rows")
            rows = std::atol(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    const std::string address = replay.empty() ? standinAddress : replay;
    const size_t colon = address.rfind(':');
    if (address.empty() || colon == std::string::npos) {
        std::cerr << "usage: zorvil_bench_engine (--replay | --standin) HOST:PORT --rows N [--runs R]\n";
        return 2;
    }
    const std::string host = address.substr(0, colon);
    const auto port = static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));

    try {
        if (replay.empty()) {
            std::vector<double> times;
            bench::WireReply reply;
            for (int i = 0; i < runs; ++i) {
                const double t0 = now();
                reply = floorRead(host, port);
                times.push_back(now() - t0);
            }
            std::printf("standin rows=%ld statement_s=%.3f\n", rows, median(times));
            std::printf("# standin: %zu bytes in %zu packets; runs %d\n", reply.bytes, reply.packets, runs);
            return 0;
        }

        db::Database database;
        database.setDatabaseName("dbTolvi");
        database.setKeepConnection(false);
        database.setLoginPrompt(false);
        for (const std::string& line :
             db::buildParamList({host + "," + std::to_string(port), "tolvi", "sa", ""}))
            database.addParam(line);

        db::Query query;
        query.setDatabaseName("dbTolvi");
        locks::declareLockQuery(query);
        query.onCalcFields = locks::fillLockTexts; // the window's handler: fields looked up by name each row

        query.open();
        if (query.recordCount() != rows)
            std::cerr << "warning: " << query.recordCount() << " rows where " << rows << " were staged\n";
        std::vector<double> ours, cpu, floor;
        bench::WireReply reply;
        for (int i = 0; i < runs; ++i) {
            const double t0 = now();
            const double c0 = cpuSeconds();
            query.close();
            query.open();
            cpu.push_back(cpuSeconds() - c0);
            ours.push_back(now() - t0);
            const double f0 = now();
            reply = floorRead(host, port);
            floor.push_back(now() - f0);
        }
        query.close();
        const double zorvil = median(ours);
        const double floorS = median(floor);
        std::printf("engine rows=%ld zorvil_s=%.3f floor_s=%.3f ratio=%.2f cpu_us_per_row=%.2f rss_mb=%.1f\n",
                    rows, zorvil, floorS, floorS > 0 ? zorvil / floorS : 0.0,
                    rows > 0 ? median(cpu) * 1e6 / static_cast<double>(rows) : 0.0, peakRssMb());
        std::printf("# engine: answer %zu bytes in %zu packets; runs %d\n", reply.bytes, reply.packets, runs);
    } catch (const std::exception& e) {
        std::cerr << "zorvil_bench_engine: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
