/*
 * Forwards reads and writes of a field to its query, which holds the values, and answers null, 0
 * or empty text once the query has detached it.
 */
#include "db/Field.h"

#include "db/Error.h"
#include "db/Query.h"

namespace db {

Field::Field(QObject* owner, Query& dataSet, std::string fieldName, FieldKind kind, int size)
    : QObject(owner), dataSet_(&dataSet), fieldName_(std::move(fieldName)), kind_(kind), size_(size)
{
    dataSet_->registerField(this);
}

Field::~Field()
{
    // A query destroyed first has set this to null through detach().
    if (dataSet_)
        dataSet_->unregisterField(this);
}

bool Field::isNull() const
{
    return !dataSet_ || dataSet_->valueIsNull(*this);
}

int32_t Field::asInteger() const
{
    return dataSet_ ? dataSet_->valueAsInteger(*this) : 0;
}

std::string Field::asString() const
{
    return dataSet_ ? dataSet_->valueAsString(*this) : std::string();
}

void Field::setAsString(std::string_view text)
{
    if (!calculated())
        throw Error("Field '" + fieldName_ + "' is read-only: only calculated fields can be written.");
    // A detached field is refused here, before the pointer is used.
    if (!dataSet_ || !dataSet_->calculating())
        throw Error("Field '" + fieldName_ + "' can be written only while its row is being calculated.");
    dataSet_->setCalculatedValue(*this, text);
}

} // namespace db
