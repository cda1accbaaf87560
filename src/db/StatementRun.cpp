/*
 * Runs statement texts on a request's connection, with or without rows to return. Both entry
 * points hand their work to runWatched, which supplies the statement and turns an error after the
 * deadline into a timeout. selectRows reads the column names first, then fetches rows and has
 * readValue assemble each value from pieces.
 */
#include "db/StatementRun.h"

namespace db {

namespace {

constexpr size_t kMaxValueUnits = 32 * 1024;

// One value of the current row, read whole in pieces; nullopt for NULL.
std::optional<std::string> readValue(SQLHSTMT h, SQLUSMALLINT column)
{
    std::u16string units;
    SQLWCHAR buffer[2048];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            odbc::check(SQLGetData(h, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator),
                        SQL_HANDLE_STMT, h, "Reading the result", true);
        if (rc == SQL_NO_DATA)
            break;
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // One unit of the buffer goes to the terminating null, which leaves 2047 for text.
        const size_t room = sizeof buffer / sizeof(SQLWCHAR) - 1;
        // The indicator gives the bytes left before this piece, not the bytes delivered. A value
        // of 5000 units reports 10000, then 5906, then 1812 bytes and arrives as 2047, 2047 and
        // 906 units.
        const size_t got =
            indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > room
                ? room
                : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
        units.append(reinterpret_cast<const char16_t*>(buffer), got);
        // Tested after each piece, so an oversized value stops being read early; exactly 32768
        // units still pass.
        if (units.size() > kMaxValueUnits)
            throw Error("A value of the result is longer than the " + std::to_string(kMaxValueUnits) +
                        " characters the engine reads.");
        if (rc == SQL_SUCCESS)
            break; // the last piece
    }
    return odbc::fromWide(reinterpret_cast<const SQLWCHAR*>(units.data()), units.size());
}

} // namespace

void runStatement(RequestContext& context, const std::string& text)
{
    runWatched(context, [&](odbc::Statement& statement) {
        statement.execDirect(text);
        statement.drainResults();
    });
}

SmallResult selectRows(RequestContext& context, const std::string& text, size_t maxRows)
{
    SmallResult result;
    runWatched(context, [&](odbc::Statement& statement) {
        if (!statement.execDirect(text))
            throw Error("The statement returned no result set.");
        context.setStep(RequestStep::Fetching);
        SQLHSTMT h = statement.get();
        SQLSMALLINT count = 0;
        odbc::check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "Reading the result");
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            SQLWCHAR name[256];
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            odbc::check(SQLDescribeColW(h, i, name, 256, &nameLength, &type, &size, &digits, &nullable),
                        SQL_HANDLE_STMT, h, "Describing the result");
            // The driver reports the full name length even when it cut the name to the 255 units
            // that fit.
            result.columns.push_back(
                odbc::fromWide(name, static_cast<size_t>(std::min<SQLSMALLINT>(nameLength, 255))));
        }
        while (odbc::check(SQLFetch(h), SQL_HANDLE_STMT, h, "Reading the result", true) != SQL_NO_DATA) {
            // Tested after the fetch, so with maxRows 1000 the 1001st row is fetched and dropped.
            if (result.rows.size() == maxRows)
                break;
            auto& row = result.rows.emplace_back();
            for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i)
                row.push_back(readValue(h, i));
        }
        statement.drainResults();
    });
    return result;
}

} // namespace db
