/*
 * Stateless helpers that read the process's clocks and memory, take medians and split addresses.
 */
#include "support/Measures.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>

namespace bench {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle two: 1, 2, 3, 10 gives 2.5. An empty list gives 0.
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double wallSeconds()
{
    // The clock's epoch is arbitrary, so only the difference between two calls means anything.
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
    // Linux gives ru_maxrss in kilobytes: 2048 becomes 2.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::pair<std::string, uint16_t> splitAddress(const std::string& address)
{
    // Splitting at the last colon keeps earlier ones in the host.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return {address, 0};
    return {address.substr(0, colon), static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1))};
}

} // namespace bench
