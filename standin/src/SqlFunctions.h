#pragma once
// SQLite functions that give translated T-SQL SQL Server's semantics where SQLite's differ:
//   zv_convert(x, type, length, sourceType, assign)  CONVERT/CAST, and the conversion of a value stored
//                                                  into a column (assign = 1: strings too long fail)
//   zv_substring(x, start, length)                  SUBSTRING (and LEFT)
//   zv_right(x, n)                                  RIGHT
//   zv_div(a, b), zv_mod(a, b)                      / and % failing on a zero divisor
//   zv_pad(x, n)                                    a stored char/nchar value padded to its width
//   zv_now()                                        GETDATE() as stored datetime text, on the
//                                                  catalog's clock
// A failing function reports SQL Server's error through sqlite3_result_error as
// "zv:<number>:<severity>:<text>", which decodeSqlServerError turns back into a message.

#include "Engine.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>

namespace standin {

/// clockOffsetMs: how far the server's clock is ahead of the machine's (see Catalog::now); it must
/// outlive the connection.
void registerSqlFunctions(sqlite3* db, const std::atomic<int64_t>* clockOffsetMs);

/// The SQL Server message a failed step carried, or nullopt when SQLite failed by itself.
std::optional<Message> decodeSqlServerError(const std::string& sqliteMessage);

/// SQL Server's name of a type ("smallint", "nvarchar").
const char* sqlTypeName(SqlType type);

/// Parses stored datetime text into days since 1900-01-01 and 1/300 s ticks; false when malformed.
bool parseDateTime(const std::string& text, DateTimeValue& out);

} // namespace standin
