/*
 * Sizes types for the translator: textWidth() gives the room a value needs once written as text,
 * and columnOf() turns a bound type into a result column.
 */
#include "TypeRules.h"

#include <algorithm>

namespace standin {

using T = SqlType;

int textWidth(const Ty& t)
{
    switch (t.type) {
    case T::TinyInt:
        return 3;
    case T::SmallInt:
        return 6;
    case T::Int:
        return 11;
    case T::BigInt:
        // 19 digits and a sign, as in -9223372036854775808.
        return 20;
    case T::Bit:
        return 1;
    case T::Float:
        return 30;
    case T::DateTime:
        return 30;
    case T::UniqueIdentifier:
        return 36;
    case T::Binary:
    case T::VarBinary:
        return t.length;
    default:
        return t.length;
    }
}

Column columnOf(const std::string& name, const Ty& t)
{
    Column c;
    c.name = name;
    c.type = t.type;
    // Length 0 becomes 1.
    c.length = (isText(t.type) || isBinary(t.type)) ? std::max(1, t.length) : 0;
    c.nullable = t.nullable;
    return c;
}

} // namespace standin
