/*
 * Sorts the SQL types into families, ranks them and derives text widths from the families. The
 * functions keep no state and build on one another, so moving a type into another family also
 * changes the numeric and width rules.
 */
#include "SqlTypes.h"

#include <algorithm>

namespace standin {

using T = SqlType;

bool isInteger(T t)
{
    return t == T::TinyInt || t == T::SmallInt || t == T::Int || t == T::BigInt || t == T::Bit;
}

bool isNumeric(T t)
{
    return isInteger(t) || t == T::Float;
}

bool isText(T t)
{
    return t == T::Char || t == T::VarChar || t == T::NChar || t == T::NVarChar;
}

bool isUnicode(T t)
{
    return t == T::NChar || t == T::NVarChar;
}

bool isBinary(T t)
{
    return t == T::Binary || t == T::VarBinary;
}

int precedence(T t)
{
    switch (t) {
    case T::DateTime:
        return 14;
    case T::Float:
        return 13;
    case T::BigInt:
        return 12;
    case T::Int:
        return 11;
    case T::SmallInt:
        return 10;
    case T::TinyInt:
        return 9;
    case T::Bit:
        return 8;
    case T::UniqueIdentifier:
        return 7;
    case T::NVarChar:
        return 6;
    case T::NChar:
        return 5;
    case T::VarChar:
        return 4;
    case T::Char:
        return 3;
    case T::VarBinary:
        return 2;
    case T::Binary:
        return 1;
    }
    return 0;
}

int maxText(T t)
{
    return isUnicode(t) ? 4000 : 8000;
}

bool isMax(T t, int length)
{
    // The fixed-width types are never (max), however large the length.
    return (t == T::VarChar || t == T::NVarChar || t == T::VarBinary) && length > maxText(t);
}

int textWidthOf(T t, int length)
{
    // Only kMaxLength or more stays (max) here: nvarchar of 5000 becomes 4000, though isMax calls
    // that width (max).
    return length >= kMaxLength ? kMaxLength : std::min(length, maxText(t));
}

} // namespace standin
