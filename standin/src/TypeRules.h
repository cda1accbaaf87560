#pragma once
// How the translator types what it binds: the SQL Server type of a value and its SQLite form.

#include "Engine.h"
#include "SqlTypes.h"

#include <string>

namespace standin {

/// The SQL Server type of a bound expression; nullLiteral: the NULL keyword, which takes any type.
struct Ty
{
    SqlType type = SqlType::Int;
    int length = 0;
    bool nullable = true;
    bool nullLiteral = false;
};

/// A bound expression: its SQLite form and its type.
struct Bound
{
    std::string sql;
    Ty ty;
    bool unpadded = false; // a stored char/nchar value, not yet padded to its width
};

/// The width of a value of a non-text type written as text (int: 11, datetime: 30, ...).
int textWidth(const Ty& t);
/// The result column of a value of that type: text and binary at least one wide, others without width.
Column columnOf(const std::string& name, const Ty& t);

} // namespace standin
