#pragma once
#include <QObject>
#include <cstdint>
#include <string>
#include <string_view>

namespace db {

class Query;

enum class FieldKind
{
    Smallint,       // 16-bit signed integer
    Integer,        // 32-bit signed integer
    FixedText,      // fixed-width text of Size characters (FixedChar set)
    CalculatedText, // text of at most Size characters computed in OnCalcFields
};

/// A persistent field of a query: declared before the query opens, bound to the result column of
/// its name (case ignored) on open. Reads see the query's current row.
class Field : public QObject
{
    Q_OBJECT
public:
    /// Registers itself with the query (see Query::registerField); the owner (usually the window)
    /// destroys it.
    Field(QObject* owner, Query& dataSet, std::string fieldName, FieldKind kind, int size = 0);
    ~Field() override;

    const std::string& fieldName() const { return fieldName_; }
    FieldKind kind() const { return kind_; }
    int size() const { return size_; }
    bool fixedChar() const { return kind_ == FieldKind::FixedText; }
    bool calculated() const { return kind_ == FieldKind::CalculatedText; }
    bool isNumeric() const { return kind_ == FieldKind::Smallint || kind_ == FieldKind::Integer; }
    Query& dataSet() const { return *dataSet_; }

    /// True for a NULL and when there is no current row.
    bool isNull() const;
    /// The value as an integer; 0 for a NULL, a text, or no current row.
    int32_t asInteger() const;
    /// The value as UTF-8 text as the server sent it (integers in decimal); empty for a NULL or no row.
    std::string asString() const;
    /// Writes a text, cut to Size characters. Only calculated fields, only during OnCalcFields.
    void setAsString(std::string_view text);

    // For Query: the field's column in the row store, -1 when unbound.
    int slot() const { return slot_; }
    void setSlot(int slot) { slot_ = slot; }
    /// The query is going away before the field.
    void detach()
    {
        dataSet_ = nullptr;
        slot_ = -1;
    }

private:
    Query* dataSet_;
    std::string fieldName_;
    FieldKind kind_;
    int size_;
    int slot_ = -1;
};

} // namespace db
