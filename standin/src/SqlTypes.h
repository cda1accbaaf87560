#pragma once
// SQL Server's rules between its types, as the translator and the SQLite functions both apply them.

#include "Engine.h"

namespace standin {

bool isInteger(SqlType t); // tinyint, smallint, int, bigint, bit
bool isNumeric(SqlType t); // an integer type or float
bool isText(SqlType t);    // char, varchar, nchar, nvarchar
bool isUnicode(SqlType t); // nchar, nvarchar
bool isBinary(SqlType t);  // binary, varbinary

/// SQL Server's data type precedence: the higher one wins when two types meet.
int precedence(SqlType t);
/// The widest a (n)varchar can be: 4000 characters of nvarchar, 8000 of varchar.
int maxText(SqlType t);

} // namespace standin
