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

#include "locks/LockQuery.h"
#include "replay/TdsWireClient.h"
#include "support/EngineLockQuery.h"
#include "support/Measures.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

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
    const auto [host, port] = bench::splitAddress(replay.empty() ? standinAddress : replay);
    if (port == 0) {
        std::cerr << "usage: zorvil_bench_engine (--replay | --standin) HOST:PORT --rows N [--runs R]\n";
        return 2;
    }

    try {
        if (replay.empty()) {
            std::vector<double> times;
            bench::WireReply reply;
            for (int i = 0; i < runs; ++i) {
                const double t0 = bench::wallSeconds();
                reply = floorRead(host, port);
                times.push_back(bench::wallSeconds() - t0);
            }
            std::printf("standin rows=%ld statement_s=%.3f\n", rows, bench::median(times));
            std::printf("# standin: %zu bytes in %zu packets; runs %d\n", reply.bytes, reply.packets, runs);
            return 0;
        }

        bench::EngineLockQuery engine(host, port);
        db::Query& query = engine.query();
        query.open();
        if (query.recordCount() != rows)
            std::cerr << "warning: " << query.recordCount() << " rows where " << rows << " were staged\n";
        std::vector<double> ours, cpu, floor;
        bench::WireReply reply;
        for (int i = 0; i < runs; ++i) {
            const double t0 = bench::wallSeconds();
            const double c0 = bench::cpuSeconds();
            engine.refresh();
            cpu.push_back(bench::cpuSeconds() - c0);
            ours.push_back(bench::wallSeconds() - t0);
            const double f0 = bench::wallSeconds();
            reply = floorRead(host, port);
            floor.push_back(bench::wallSeconds() - f0);
        }
        query.close();
        const double zorvil = bench::median(ours);
        const double floorS = bench::median(floor);
        std::printf("engine rows=%ld zorvil_s=%.3f floor_s=%.3f ratio=%.2f cpu_us_per_row=%.2f rss_mb=%.1f\n",
                    rows, zorvil, floorS, floorS > 0 ? zorvil / floorS : 0.0,
                    rows > 0 ? bench::median(cpu) * 1e6 / static_cast<double>(rows) : 0.0,
                    bench::peakRssMb());
        std::printf("# engine: answer %zu bytes in %zu packets; runs %d\n", reply.bytes, reply.packets, runs);
    } catch (const std::exception& e) {
        std::cerr << "zorvil_bench_engine: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
