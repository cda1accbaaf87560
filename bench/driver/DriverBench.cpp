// The engine held against the driver's own best loop over the same bytes. Not a test: it prints
// figures and asserts nothing.
//
// zorvil_bench_driver --replay HOST:PORT --rows N [--runs R]
//   driver rows=N bare_wchar_s=… bare_binary_s=… zorvil_s=… ratio=…
//   CPU seconds of the process for one run of each, taking turns, medians of R runs: the bare loop
//   with the UTF-16 columns bound as SQL_C_WCHAR, the same with them bound as SQL_C_BINARY, and the
//   engine's Refresh (close, log in, execute, fetch into the row store, the calculated fields).
//   ratio is the engine's CPU over the bare SQL_C_WCHAR loop's.

#include "BareFetch.h"
#include "locks/LockQuery.h"
#include "support/EngineLockQuery.h"
#include "support/Measures.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string address;
    long rows = 0;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--replay")
            address = argv[i + 1];
        else if (a == "--rows")
            rows = std::atol(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    const auto [host, port] = bench::splitAddress(address);
    if (port == 0 || runs < 1) {
        std::cerr << "usage: zorvil_bench_driver --replay HOST:PORT --rows N [--runs R]\n";
        return 2;
    }
    try {
        const std::string statement = locks::lockStatementText();
        bench::EngineLockQuery engine(host, port);
        engine.query().open();
        const bench::BareFetch bareLoop(host, port);
        bareLoop.run(statement, bench::WideBinding::Wchar); // the driver's first load
        std::vector<double> wchar, binary, ours;
        bench::BareFetchResult bare;
        auto cpuOf = [](auto&& work) {
            const double c0 = bench::cpuSeconds();
            work();
            return bench::cpuSeconds() - c0;
        };
        for (int i = 0; i < runs; ++i) {
            wchar.push_back(cpuOf([&] { bare = bareLoop.run(statement, bench::WideBinding::Wchar); }));
            binary.push_back(cpuOf([&] { bare = bareLoop.run(statement, bench::WideBinding::Binary); }));
            ours.push_back(cpuOf([&] { engine.refresh(); }));
        }
        if (bare.rows != rows || engine.query().recordCount() != rows)
            std::cerr << "warning: " << bare.rows << " rows by the bare loop and "
                      << engine.query().recordCount() << " by the engine where " << rows << " were staged\n";
        engine.query().close();
        const double wcharS = bench::median(wchar);
        std::printf("driver rows=%ld bare_wchar_s=%.3f bare_binary_s=%.3f zorvil_s=%.3f ratio=%.2f\n", rows,
                    wcharS, bench::median(binary), bench::median(ours),
                    wcharS > 0 ? bench::median(ours) / wcharS : 0.0);
        std::printf("# driver: %d columns, %d of them UTF-16; runs %d\n", bare.columns, bare.wideColumns,
                    runs);
    } catch (const std::exception& e) {
        std::cerr << "zorvil_bench_driver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
