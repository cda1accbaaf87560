#pragma once
// The clocks of the benchmarks: wall time, the process's CPU time (every thread's) and its peak memory.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench {

double median(std::vector<double> values);
/// Seconds on a steady clock.
double wallSeconds();
/// User and system time of the whole process so far.
double cpuSeconds();
/// The process's peak resident memory so far.
double peakRssMb();
/// HOST:PORT split; the port is 0 when there is none.
std::pair<std::string, uint16_t> splitAddress(const std::string& address);

} // namespace bench
