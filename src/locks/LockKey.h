#pragma once
// What makes a lock the same lock in two lists of the server's locks: the session that requested it,
// what it locks, and how and in which state. Rows are matched by it across a Refresh (the current
// row stays on its lock) and between two lists (which locks are new, which have gone).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace db {
class Field;
class Query;
class Record;
} // namespace db

namespace locks {

struct LockKey
{
    int32_t spid = 0;
    // The texts without the blanks that pad them to their column's width.
    std::string table; // the locked object's name (field name)
    std::string type;
    std::string resource;
    std::string mode;
    std::string status;

    bool operator==(const LockKey&) const = default;
};

/// The six fields of a lock query that a key is read from, looked up once so that every row of a long
/// list can be read without finding them again. The query's fields must outlive it.
class LockKeyFields
{
public:
    /// Throws db::Error naming the first of the six that the query does not declare.
    explicit LockKeyFields(const db::Query& query);
    /// The fields of a query that declares all six; nothing for one that does not.
    static std::optional<LockKeyFields> find(const db::Query& query);

    LockKey keyOf(const db::Record& record) const;
    /// Whether the row holds the lock of `key`, read where it lies: nothing is copied.
    bool matches(const db::Record& record, const LockKey& key) const;
    int32_t spidOf(const db::Record& record) const;

private:
    const db::Field* spid_;
    const db::Field* table_;
    const db::Field* type_;
    const db::Field* resource_;
    const db::Field* mode_;
    const db::Field* status_;
};

/// The key of the lock in a row of the query (row 0 and up); nothing when the query does not declare
/// the six fields.
std::optional<LockKey> lockKeyAt(const db::Query& query, int row);

} // namespace locks

template <> struct std::hash<locks::LockKey>
{
    size_t operator()(const locks::LockKey& key) const noexcept;
};
