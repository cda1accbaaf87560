#pragma once
// The objects that point at each other on purpose keep their lists of each other this way: a
// database its open queries, the session its databases, a query its fields. Each enters when made
// (or opened) and leaves when destroyed (or closed), at most once, in the order it came.

#include <algorithm>
#include <vector>

namespace db {

template <class T> class PointerList
{
public:
    /// True when p was not on the list.
    bool add(T* p)
    {
        if (std::find(items_.begin(), items_.end(), p) != items_.end())
            return false;
        items_.push_back(p);
        return true;
    }
    void remove(const T* p) { items_.erase(std::remove(items_.begin(), items_.end(), p), items_.end()); }
    void clear() { items_.clear(); }
    const std::vector<T*>& items() const { return items_; }
    /// A copy, to walk while the walk makes the items leave (closing the queries of a database).
    std::vector<T*> copy() const { return items_; }

    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T*> items_;
};

} // namespace db
