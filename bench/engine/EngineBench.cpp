// Times our layer's close + open of the lock statement (login, execute, fetch every row, calculated
// fields) against FreeTDS's own command-line clients fetching the same statement from the same
// stand-in, and reports our peak memory per row. Not a test: it prints figures and asserts nothing.
//
// zorvil_bench_engine --host HOST --port PORT --rows N [--runs R]

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/RowStore.h"
#include "locks/LockQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long rssBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmRSS:") {
            status >> value;
            return value * 1024;
        }
    return 0;
}

long peakRssBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss * 1024;
}

double timeCommand(const std::string& command, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(command.c_str());
        times.push_back(seconds(std::chrono::steady_clock::now() - t0));
        if (rc != 0)
            return -1;
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 1433;
    long rows = 0;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--host")
            host = argv[i + 1];
        else if (a == "--port")
            port = std::atoi(argv[i + 1]);
        else if (a == "--rows")
            rows = std::atol(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }

    db::Database database;
    database.setDatabaseName("dbTolvi");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (const std::string& line : db::buildParamList({host + "," + std::to_string(port), "tolvi", "sa", ""}))
        database.addParam(line);

    db::Query query;
    query.setDatabaseName("dbTolvi");
    locks::declareLockQuery(query);
    query.onCalcFields = locks::fillLockTexts; // the window's handler: fields looked up by name each row

    long baseline = rssBytes();
    std::vector<double> ours;
    size_t storeBytes = 0;
    try {
        query.open();
        if (query.recordCount() != rows)
            std::cerr << "warning: " << query.recordCount() << " rows where " << rows << " were staged\n";
        for (int i = 0; i < runs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            query.close();
            query.open();
            ours.push_back(seconds(std::chrono::steady_clock::now() - t0));
        }
        storeBytes = query.rows() ? query.rows()->bytes() : 0;
        query.close();
    } catch (const std::exception& e) {
        std::cerr << "zorvil_bench_engine: " << e.what() << "\n";
        return 1;
    }
    double perRow = rows > 0 ? static_cast<double>(peakRssBytes() - baseline) / static_cast<double>(rows) : 0;

    // FreeTDS's own clients, output to /dev/null; the faster one counts.
    char sqlPath[] = "/tmp/zorvil-bench-XXXXXX";
    int fd = mkstemp(sqlPath);
    if (fd < 0)
        return 1;
    close(fd);
    std::string oneLine;
    {
        std::ofstream sql(sqlPath, std::ios::binary);
        sql << locks::lockStatementText();
        for (std::string_view line : locks::kLockStatement)
            oneLine += std::string(line) + " ";
    }
    std::string oneLinePath = std::string(sqlPath) + ".isql";
    {
        std::ofstream sql(oneLinePath, std::ios::binary);
        sql << oneLine << "\n";
    }
    std::string bsqldb = "bsqldb -S " + host + ":" + std::to_string(port) + " -U sa -P '' -D tolvi -i " +
                         sqlPath + " >/dev/null 2>&1";
    std::string isql = "isql -b -k 'DRIVER=FreeTDS;SERVER=" + host + ";PORT=" + std::to_string(port) +
                       ";UID=sa;PWD=;DATABASE=tolvi;TDS_Version=7.4;ClientCharset=UTF-8' < " + oneLinePath +
                       " >/dev/null 2>&1";
    double rawB = timeCommand(bsqldb, runs);
    double rawI = timeCommand(isql, runs);
    std::remove(sqlPath);
    std::remove(oneLinePath.c_str());
    double raw = rawB < 0 ? rawI : rawI < 0 ? rawB : std::min(rawB, rawI);
    double zorvil = median(ours);
    std::printf("rows=%ld zorvil_s=%.3f raw_s=%.3f ratio=%.2f bytes_per_row=%.0f\n", rows, zorvil, raw,
                raw > 0 ? zorvil / raw : 0.0, perRow);
    std::fprintf(stderr, "# rows=%ld bsqldb_s=%.3f isql_s=%.3f row_store_bytes_per_row=%.0f\n", rows, rawB,
                 rawI, rows > 0 ? static_cast<double>(storeBytes) / static_cast<double>(rows) : 0.0);
    return 0;
}
