#include "locks/RowParts.h"

#include <algorithm>
#include <cstdint>

namespace locks {

namespace {

// The most threads one list is gone through by, however many cores the machine has.
constexpr size_t kMostThreads = 8;

} // namespace

size_t partsFor(size_t count, size_t rowsPerThread)
{
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<size_t>(std::min(cores, kMostThreads), 1, std::max<size_t>(1, count / rowsPerThread));
}

PartBounds partBounds(size_t count, size_t part, size_t parts)
{
    const auto at = [&](size_t p) {
        return static_cast<size_t>(static_cast<uint64_t>(count) * p / std::max<size_t>(parts, 1));
    };
    return {at(part), at(part + 1)};
}

} // namespace locks
