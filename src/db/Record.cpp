/*
 * Reads the fields of one row straight from the row store. The getters ask isNull() before they
 * touch the store, so a missing store or a negative slot never reaches its reading calls.
 */
#include "db/Record.h"

#include "db/Field.h"
#include "db/RowStore.h"

namespace db {

bool Record::isNull(const Field& field) const
{
    return !rows_ || field.slot() < 0 || rows_->isNull(row_, field.slot());
}

int32_t Record::asInteger(const Field& field) const
{
    if (!field.isNumeric() || isNull(field))
        return 0;
    return rows_->intAt(row_, field.slot());
}

std::string Record::asString(const Field& field) const
{
    if (isNull(field))
        return {};
    return rows_->textAt(row_, field.slot());
}

std::string_view Record::textBody(const Field& field) const
{
    if (isNull(field))
        return {};
    return rows_->textBodyAt(row_, field.slot());
}

} // namespace db
