#pragma once
// A recursive-descent parser for the T-SQL subset the stand-in runs: SELECT (with joins, WHERE, GROUP BY,
// HAVING, ORDER BY, TOP, DISTINCT), INSERT, UPDATE, DELETE, SET, USE, KILL, BEGIN TRAN/COMMIT/ROLLBACK,
// PRINT and EXEC. A batch is parsed whole before anything runs, as SQL Server compiles a batch: a syntax
// error anywhere means nothing of the batch runs.

#include "Ast.h"

#include <string_view>
#include <vector>

namespace standin {

/// Throws SqlError: 102 "Incorrect syntax near '%s'." (156 when the token is a reserved keyword),
/// and the tokenizer's 105 and 113.
std::vector<Statement> parseBatch(std::string_view batch);

/// True for T-SQL's reserved keywords (case ignored).
bool isReservedWord(std::string_view word);

} // namespace standin
