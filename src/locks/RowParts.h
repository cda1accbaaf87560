#pragma once
// A long list cut into parts, each gone through by a thread of its own, for work that only reads rows
// no one writes any more (a filter, a copy) beside the window: the parts are joined in their order.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace locks {

/// How many parts `count` rows are cut into: one for every `rowsPerThread` rows, as a thread started
/// for fewer would cost more than it saves, and no more than the machine's cores or eight.
size_t partsFor(size_t count, size_t rowsPerThread);

/// Where part `part` of `parts` begins and ends among `count` rows: the parts differ by a row at most.
struct PartBounds
{
    size_t begin = 0;
    size_t end = 0;
};
PartBounds partBounds(size_t count, size_t part, size_t parts);

/// Runs work(part) for every part below `parts`, the first on this thread and each other on a thread
/// of its own; returns when all have ended.
template <class Work> void eachPart(size_t parts, const Work& work)
{
    std::vector<std::jthread> workers;
    for (size_t part = 1; part < parts; ++part)
        workers.emplace_back(std::cref(work), part);
    if (parts > 0)
        work(size_t{0});
}

} // namespace locks
