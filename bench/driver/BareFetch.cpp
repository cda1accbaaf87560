/*
 * Runs one statement over a fresh ODBC login and counts its rows and columns, as a baseline to
 * time against. run() executes first, then has the driver describe each column, picks a C type and
 * cell width from that, and binds buffers which the fetches fill in place. Connection, statement
 * and buffers are local to the call; the environment and driver name are kept between runs.
 */
#include "BareFetch.h"

#include "db/ConnectionParams.h"
#include "db/Odbc.h"

#include <utility>
#include <vector>

namespace bench {

namespace {

constexpr SQLULEN kArrayRows = 80;

struct BoundColumn
{
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
};

} // namespace

// The driver name is read from environment_, so that member must stay declared ahead of driver_.
BareFetch::BareFetch(std::string host, uint16_t port)
    : driver_(environment_.freetdsDriver()), host_(std::move(host)), port_(port)
{
}

BareFetchResult BareFetch::run(const std::string& statement, WideBinding binding) const
{
    using db::odbc::check;
    db::odbc::Connection connection(environment_);
    connection.connect(
        driver_, db::mapParams(db::buildParamList({host_ + "," + std::to_string(port_), "tolvi", "sa", ""})));
    db::odbc::Statement s(connection);
    SQLHSTMT h = s.get();
    std::vector<SQLWCHAR> wideStatement = db::odbc::toWide(statement);
    check(SQLExecDirectW(h, wideStatement.data(), static_cast<SQLINTEGER>(wideStatement.size() - 1)),
          SQL_HANDLE_STMT, h, "Executing");
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "Counting the columns");

    BareFetchResult result;
    result.columns = count;
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
          SQL_HANDLE_STMT, h, "Binding");
    check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArrayRows), 0),
          SQL_HANDLE_STMT, h, "Binding");
    // The driver writes each block's row count through this pointer, so fetched must outlive the
    // loop: 200 rows arrive as 80, 80 and 40.
    check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, h, "Binding");
    std::vector<BoundColumn> columns(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(h, i, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_HANDLE_STMT,
              h, "Describing");
        const bool wide = type == SQL_WCHAR || type == SQL_WVARCHAR;
        const bool text = wide || type == SQL_CHAR || type == SQL_VARCHAR;
        result.wideColumns += wide;
        SQLSMALLINT cType = SQL_C_SLONG;
        SQLLEN width = sizeof(SQLINTEGER);
        // Binary cells hold no terminator: with a two-byte SQLWCHAR a size of 30 takes 60 bytes,
        // against 62 as SQL_C_WCHAR.
        if (wide && binding == WideBinding::Binary) {
            cType = SQL_C_BINARY;
            width = static_cast<SQLLEN>(size * sizeof(SQLWCHAR));
        } else if (text) {
            cType = SQL_C_WCHAR;
            width = static_cast<SQLLEN>((size + 1) * sizeof(SQLWCHAR));
        }
        BoundColumn& c = columns[i - 1];
        // SQLBindCol keeps these addresses, so neither vector may be resized until the last fetch.
        c.data.resize(static_cast<size_t>(width) * kArrayRows);
        c.indicators.resize(kArrayRows);
        check(SQLBindCol(h, i, cType, c.data.data(), width, c.indicators.data()), SQL_HANDLE_STMT, h,
              "Binding");
    }
    while (check(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, h, "Fetching", true) != SQL_NO_DATA)
        result.rows += static_cast<long>(fetched);
    return result;
}

} // namespace bench
