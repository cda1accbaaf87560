#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace db {

class Field;
class RowStore;

/// One row of a query, read by field where it lies: nothing moves the query's current record, so
/// a view can read any row while the user stands on another.
class Record
{
public:
    /// No rows: every field reads as NULL.
    Record() = default;
    Record(const RowStore* rows, int row) : rows_(rows), row_(row) {}

    bool exists() const { return rows_ != nullptr; }
    int row() const { return row_; }
    /// True for a NULL, a field not bound to the result, and a row that does not exist.
    bool isNull(const Field& field) const;
    /// 0 for a NULL, a text, or no row.
    int32_t asInteger(const Field& field) const;
    /// UTF-8 as the server sent it, integers in decimal; empty for a NULL or no row.
    std::string asString(const Field& field) const;
    /// A text field's value without its trailing blanks, where it lies in the query's rows (it lasts
    /// as long as they do); empty for an integer field, a NULL or no row.
    std::string_view textBody(const Field& field) const;

private:
    const RowStore* rows_ = nullptr;
    int row_ = -1;
};

} // namespace db
