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

/// The length that stands for (max) in varchar(max), nvarchar(max) and varbinary(max): as wide as any
/// value the stand-in holds, so that every rule that cuts a value to its width leaves it whole. A
/// width beyond maxText is (max) wherever it appears (isMax).
constexpr int kMaxLength = 0x3FFFFFFF;
/// True for varchar(max), nvarchar(max) and varbinary(max).
bool isMax(SqlType t, int length);
/// A (max) length stays (max); any other is cut to maxText (concatenations, string functions).
int textWidthOf(SqlType t, int length);

} // namespace standin
