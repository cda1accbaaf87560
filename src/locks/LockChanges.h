#pragma once
// What changed between two lock lists: the rows of the new list whose lock was not in the old one,
// and how many of the old one's are gone. A lock that appears twice in a list (two keys whose
// resource texts differ only past the statement's cut) counts twice, so one of them leaving shows.

#include <cstddef>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

namespace locks {

struct LockChanges
{
    std::vector<bool> isNew; // by row of the new list
    size_t added = 0;
    size_t gone = 0;
};

template <class Key, class Hash = std::hash<Key>>
LockChanges compareLocks(std::span<const Key> before, std::span<const Key> after)
{
    // The old list's keys are counted where they lie: a list of many locks is not copied once more.
    struct ByKey
    {
        size_t operator()(const Key* key) const { return Hash()(*key); }
        bool operator()(const Key* a, const Key* b) const { return *a == *b; }
    };
    std::unordered_map<const Key*, size_t, ByKey, ByKey> left;
    left.reserve(before.size());
    for (const Key& key : before)
        ++left[&key];
    LockChanges changes;
    changes.isNew.resize(after.size(), false);
    for (size_t row = 0; row < after.size(); ++row) {
        auto found = left.find(&after[row]);
        if (found != left.end() && found->second > 0) {
            --found->second;
        } else {
            changes.isNew[row] = true;
            ++changes.added;
        }
    }
    for (const auto& [key, count] : left)
        changes.gone += count;
    return changes;
}

} // namespace locks
