#pragma once
// One SQLite statement, prepared for one use and finalised on every path. Every prepare is checked: a
// statement that SQLite refuses never runs.

#include "Catalog.h"
#include "Engine.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace standin {

/// SQLite would not prepare a statement. what() names the statement too; sqliteMessage() is SQLite's
/// message alone, which the T-SQL path turns into SQL Server's.
class PrepareError : public CatalogError
{
public:
    PrepareError(const std::string& message, std::string_view sql);
    const std::string& sqliteMessage() const { return message_; }

private:
    std::string message_;
};

class Prepared
{
public:
    /// Throws PrepareError when SQLite refuses the statement.
    Prepared(sqlite3* db, const std::string& sql);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    sqlite3_stmt* get() const { return stmt_; }

    // Parameters, numbered from 1.
    void text(int i, std::string_view s) const;
    void integer(int i, int64_t v) const;
    void null(int i) const;
    void blob(int i, const std::vector<uint8_t>& bytes) const;
    void value(int i, const Value& v) const;

    /// One step: SQLITE_ROW, SQLITE_DONE or SQLite's error code.
    int step() const { return sqlite3_step(stmt_); }
    /// Steps a query: true with a row to read, false at its end; throws CatalogError when it fails.
    bool next() const;
    /// Runs a statement without rows to its end and makes it ready to run again with new parameters;
    /// throws CatalogError when it fails.
    void run() const;

private:
    [[noreturn]] void fail() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace standin
