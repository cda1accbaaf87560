/*
 * Reads a lock's identity out of a query's rows, either copied into a key or compared in place.
 * The fields are looked up once and kept as pointers, and the hash lets keys be used in unordered
 * containers.
 */
#include "locks/LockKey.h"

#include "db/Field.h"
#include "db/Query.h"
#include "db/Record.h"

namespace locks {

LockKeyFields::LockKeyFields(const db::Query& query)
    : spid_(&query.fieldByName("spid")), table_(&query.fieldByName("name")),
      type_(&query.fieldByName("Type")), resource_(&query.fieldByName("Resource")),
      mode_(&query.fieldByName("Mode")), status_(&query.fieldByName("Status"))
{
}

std::optional<LockKeyFields> LockKeyFields::find(const db::Query& query)
{
    // Checking all six names first means the constructor, which throws on a missing one, is
    // reached only when it can succeed.
    for (const char* name : {"spid", "name", "Type", "Resource", "Mode", "Status"})
        if (!query.findField(name))
            return std::nullopt;
    return LockKeyFields(query);
}

// Looks the fields up again on each call; a loop over many rows should keep one LockKeyFields
// instead.
std::optional<LockKey> lockKeyAt(const db::Query& query, int row)
{
    const std::optional<LockKeyFields> fields = LockKeyFields::find(query);
    if (!fields)
        return std::nullopt;
    return fields->keyOf(query.record(row));
}

LockKey LockKeyFields::keyOf(const db::Record& record) const
{
    return LockKey{record.asInteger(*spid_),
                   std::string(record.textBody(*table_)),
                   std::string(record.textBody(*type_)),
                   std::string(record.textBody(*resource_)),
                   std::string(record.textBody(*mode_)),
                   std::string(record.textBody(*status_))};
}

// Has to compare the same fields as LockKey's operator==, or a row could match here and yet give
// an unequal key.
bool LockKeyFields::matches(const db::Record& record, const LockKey& key) const
{
    return record.asInteger(*spid_) == key.spid && record.textBody(*resource_) == key.resource &&
           record.textBody(*table_) == key.table && record.textBody(*mode_) == key.mode &&
           record.textBody(*status_) == key.status && record.textBody(*type_) == key.type;
}

int32_t LockKeyFields::spidOf(const db::Record& record) const
{
    return record.asInteger(*spid_);
}

} // namespace locks

size_t std::hash<locks::LockKey>::operator()(const locks::LockKey& key) const noexcept
{
    size_t h = std::hash<int32_t>()(key.spid);
    // Each step depends on the hash so far, so the same texts in other fields normally hash
    // differently.
    const auto mix = [&h](const std::string& text) {
        h ^= std::hash<std::string>()(text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    mix(key.table);
    mix(key.type);
    mix(key.resource);
    mix(key.mode);
    mix(key.status);
    return h;
}
