#pragma once
// A statement that SQLite refused or failed, told the client as SQL Server would tell it.

#include "Ast.h"
#include "Catalog.h"
#include "Prepared.h"

#include <string>

namespace standin {

/// Throws SqlError with SQL Server's message for that SQLite failure of the statement (verb: "INSERT",
/// "SELECT", ... as SQL Server names it in its texts).
[[noreturn]] void stepFailed(const std::string& sqliteMessage, const Statement& st, const char* verb);

/// A statement's SQLite form, prepared; what SQLite refuses fails as a step would.
Prepared prepareStatement(const Catalog& catalog, const std::string& sql, const Statement& st,
                          const char* verb);

} // namespace standin
