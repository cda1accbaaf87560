/*
 * Runs statements on a request's connection and gathers small result sets in memory as strings.
 * All work goes through runWatched, which owns the statement and reports an error after the
 * deadline as a timeout, so fetching and draining count against the deadline too. selectRows reads
 * the column names first, then fetches row by row, passing one buffer to readValue for each value.
 */
#include "db/StatementRun.h"

#include <algorithm>
#include <vector>

namespace db {

namespace {

// A piece of a value that SQLGetData hands over at once, in UTF-16 units with the terminator.
constexpr size_t kPieceUnits = 32 * 1024;

// One value of the current row, read whole in pieces; nullopt for NULL.
std::optional<std::string> readValue(SQLHSTMT h, SQLUSMALLINT column, std::vector<SQLWCHAR>& buffer,
                                     size_t maxUnits)
{
    // Pieces are joined as UTF-16 and converted once at the end, because a surrogate pair may be
    // split between two pieces.
    std::u16string units;
    const auto bytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = odbc::check(SQLGetData(h, column, SQL_C_WCHAR, buffer.data(), bytes, &indicator),
                                         SQL_HANDLE_STMT, h, "Reading the result", true);
        if (rc == SQL_NO_DATA)
            break;
        // Must come before the length arithmetic: SQL_NULL_DATA is negative and would become a
        // huge size in the casts below.
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const size_t room = buffer.size() - 1;
        const auto tooLong = [maxUnits] {
            return Error("A value of the result is longer than the " + std::to_string(maxUnits) +
                         " characters the engine reads.");
        };
        // The whole length is known from the first piece on: the value is read into a string of it,
        // or not at all when it is longer than the caller takes.
        if (indicator != SQL_NO_TOTAL && units.empty()) {
            if (static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > maxUnits)
                throw tooLong();
            units.reserve(static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
        }
        // The indicator counts the bytes left before this call, not those delivered. For 40,000
        // units, the first call reports 80,000 bytes and 32,767 units are taken; the second
        // reports 14,466 bytes, so 7,233 are taken.
        const size_t got =
            indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > room
                ? room
                : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
        units.append(reinterpret_cast<const char16_t*>(buffer.data()), got);
        // Catches values whose length the driver gave as SQL_NO_TOTAL, which skip the check above.
        if (units.size() > maxUnits)
            throw tooLong();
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

void raiseTextSize(RequestContext& context)
{
    runStatement(context, "SET TEXTSIZE 2147483647");
}

SmallResult selectRows(RequestContext& context, const std::string& text, size_t maxRows, size_t maxValueUnits)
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
            // The driver reports the name's full length even when it cut the name to fit, so the
            // length is capped at the 255 units stored.
            result.columns.push_back(
                odbc::fromWide(name, static_cast<size_t>(std::min<SQLSMALLINT>(nameLength, 255))));
        }
        std::vector<SQLWCHAR> buffer(kPieceUnits);
        while (odbc::check(SQLFetch(h), SQL_HANDLE_STMT, h, "Reading the result", true) != SQL_NO_DATA) {
            // Tested after the fetch, so one row beyond maxRows may be fetched, but its values are
            // never read.
            if (result.rows.size() == maxRows)
                break;
            auto& row = result.rows.emplace_back();
            // Columns are read in ascending order, as many drivers require of SQLGetData.
            for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i)
                row.push_back(readValue(h, i, buffer, maxValueUnits));
        }
        statement.drainResults();
    });
    return result;
}

} // namespace db
