/*
 * Wraps one SQLite statement from preparation to finalization. Callers bind parameters by SQLite's
 * 1-based index, then either loop on next() to read rows or call run() for a statement that yields
 * none. Failures while stepping go through fail(), which resets the statement and throws with its
 * SQL attached.
 */
#include "Prepared.h"

#include <cstdio>
#include <ctime>

namespace standin {

// The base gets the message with the SQL appended, while message_ keeps SQLite's text alone.
PrepareError::PrepareError(const std::string& message, std::string_view sql)
    : CatalogError(message + " in: " + std::string(sql)), message_(message)
{
}

Prepared::Prepared(sqlite3* db, const std::string& sql) : db_(db)
{
    // A failed prepare leaves stmt_ null, so throwing here leaks nothing although the destructor
    // won't run.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        throw PrepareError(sqlite3_errmsg(db), sql);
}

Prepared::~Prepared()
{
    sqlite3_finalize(stmt_);
}

void Prepared::text(int i, std::string_view s) const
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die before the step, as
    // value()'s local buf does.
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void Prepared::integer(int i, int64_t v) const
{
    sqlite3_bind_int64(stmt_, i, v);
}

void Prepared::null(int i) const
{
    sqlite3_bind_null(stmt_, i);
}

void Prepared::blob(int i, const std::vector<uint8_t>& bytes) const
{
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void Prepared::value(int i, const Value& v) const
{
    if (std::holds_alternative<std::monostate>(v)) {
        null(i);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
        integer(i, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
        sqlite3_bind_double(stmt_, i, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        text(i, *s);
    } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&v)) {
        blob(i, *b);
    } else if (const auto* dt = std::get_if<DateTimeValue>(&v)) {
        // Days since 1900-01-01 and 1/300 s ticks, to the stored text form.
        std::tm tm{};
        tm.tm_year = 0;
        tm.tm_mon = 0;
        // timegm normalizes the oversized day: days = 31 gives January 32, which becomes
        // 1900-02-01.
        tm.tm_mday = 1 + dt->days;
        tm.tm_isdst = -1;
        std::time_t t = timegm(&tm);
        gmtime_r(&t, &tm);
        // Multiplying first keeps the fraction: 300 ticks become 1000 ms.
        uint32_t msTotal = dt->ticks * 10 / 3;
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02u:%02u:%02u.%03u", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, msTotal / 3600000, msTotal / 60000 % 60, msTotal / 1000 % 60,
                      msTotal % 1000);
        text(i, buf);
    }
}

bool Prepared::next() const
{
    switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        fail();
    }
}

void Prepared::run() const
{
    if (sqlite3_step(stmt_) != SQLITE_DONE)
        fail();
    // Reset keeps the bindings, so a rerun needs only changed parameters bound again.
    sqlite3_reset(stmt_);
}

void Prepared::fail() const
{
    // Copied first, because later SQLite calls may overwrite the connection's message.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw CatalogError(message + " in: " + sqlite3_sql(stmt_));
}

} // namespace standin
