#pragma once
// What the process holds right now, for tests that must show no growth: resident memory, heap in use,
// threads and open file descriptors, the stand-in's accepted sockets told apart from the rest.

#include <cstdint>
#include <string>
#include <vector>

namespace processprobe {

/// AddressSanitizer's own tables (the stack depot that keeps every distinct allocation stack, the
/// registry of every thread that ever ran) grow with a run and are resident too: bounds on resident
/// memory allow for them there. The heap figures are the program's alone in both builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Memory
{
    long rssKb = 0;        // VmRSS after the allocator gave back what it caches
    long peakRssKb = 0;    // VmHWM: the most the process was resident at any time
    int64_t heapBytes = 0; // allocated and not freed (glibc's arenas, or AddressSanitizer's allocator)
};

/// Returns freed memory to the system first (malloc_trim, or AddressSanitizer's quarantine purge), so
/// the figures are what is live rather than what the allocator keeps for later.
Memory memory();

struct Descriptors
{
    int total = 0;
    /// TCP sockets accepted on serverPort (the stand-in's end of its connections).
    int serverSide = 0;
    /// Everything else: the clients' sockets, files, pipes, eventfds.
    int rest() const { return total - serverSide; }
    /// "fd=target" of the rest, for a failure message.
    std::vector<std::string> others;
};

Descriptors descriptors(uint16_t serverPort);

/// The process's threads, each by the name it has in /proc (its "comm").
std::vector<std::string> threads();

/// The figures as "key=value" words for test output.
std::string describe(const Memory& m);
std::string describe(const Descriptors& d);

} // namespace processprobe
