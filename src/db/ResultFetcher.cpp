#include "db/ResultFetcher.h"

#include "db/Error.h"
#include "db/Odbc.h"
#include "db/RequestContext.h"
#include "db/RowStore.h"
#include "db/Text.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace db {

namespace {

bool isIntegerType(SQLSMALLINT t)
{
    return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

bool isWideType(SQLSMALLINT t)
{
    return t == SQL_WCHAR || t == SQL_WVARCHAR;
}

bool isTextType(SQLSMALLINT t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || isWideType(t);
}

const char* kindWord(SQLSMALLINT t)
{
    if (isIntegerType(t))
        return "a whole number";
    if (isTextType(t))
        return "text";
    return "another type";
}

struct ColumnInfo
{
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
};

struct ColumnBuffer
{
    SQLUSMALLINT column = 0;
    std::string_view name; // the field's
    int slot = -1;
    bool text = false;
    bool wide = false;          // the server's UTF-16LE bytes as they came, without a terminator
    size_t characters = 0;      // the most a text holds, in UTF-16 units
    size_t width = 0;           // bytes per row, even
    std::vector<char16_t> data; // UTF-16 text, or a 4-byte integer
    std::vector<SQLLEN> indicators;
};

// The rows the next fetch asks for: as many as came in about a tenth of a second at the pace the
// last block came, growing at most eightfold a step, between one row and a whole block.
size_t nextBlockRows(size_t asked, size_t got, std::chrono::steady_clock::duration took, size_t most)
{
    if (got < asked)
        return asked; // the result's end, or a row in error: nothing to learn
    const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-6);
    const double paced = static_cast<double>(got) / seconds * 0.1;
    const double capped = std::min(paced, static_cast<double>(asked) * 8);
    return std::clamp<size_t>(static_cast<size_t>(capped), 1, most);
}

// Text columns are read as UTF-16, two bytes per unit: at most this many units of a value.
constexpr size_t kMaxTextUnits = 32 * 1024 - 1;
// The rows' UTF-16 arrive bound as bytes and are read as char16_t units.
static_assert(std::endian::native == std::endian::little, "UTF-16LE bytes are read as char16_t");
// A block of rows small enough that the driver's writes into it are still in the cache when the
// rows are stored: a lock row takes some 3 KB here, most of it the blanks of fixed-width texts.
constexpr size_t kFetchBufferBytes = 256 * 1024;

} // namespace

ResultFetcher::ResultFetcher(std::vector<Column> columns, std::string prefix)
    : columns_(std::move(columns)), prefix_(std::move(prefix))
{
}

void ResultFetcher::fetchAll(void* statementHandle, RowStore& rows, RequestContext& context,
                             const RowStored& rowStored) const
{
    SQLHSTMT h = statementHandle;
    SQLSMALLINT count = 0;
    odbc::check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "Reading the result");
    std::vector<ColumnInfo> columns(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        ColumnInfo& c = columns[i - 1];
        odbc::check(SQLDescribeColW(h, i, name, 256, &nameLength, &c.type, &c.size, &digits, &nullable),
                    SQL_HANDLE_STMT, h, "Describing the result");
        c.name = odbc::fromWide(name, static_cast<size_t>(std::min<SQLSMALLINT>(nameLength, 255)));
    }

    std::vector<ColumnBuffer> buffers;
    for (const Column& f : columns_) {
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnInfo& c) { return equalsIgnoreCase(c.name, f.name); });
        if (it == columns.end())
            throw Error(prefix_ + "Field '" + f.name + "' has no column of that name in the result.");
        if (f.text ? !isTextType(it->type) : !isIntegerType(it->type))
            throw Error(prefix_ + "Field '" + f.name + "' is declared as " +
                        (f.text ? "text" : "a whole number") + " but its column holds " + kindWord(it->type) +
                        ".");
        ColumnBuffer b;
        b.column = static_cast<SQLUSMALLINT>(it - columns.begin() + 1);
        b.name = f.name;
        b.slot = f.slot;
        b.text = f.text;
        // A UTF-16 column is bound as binary: the driver then copies the server's bytes instead of
        // converting them to the UTF-16 they already are, and the store turns them into UTF-8 once.
        // Single-byte texts come in the server's code page and are still converted by the driver.
        b.wide = f.text && isWideType(it->type);
        b.characters = it->size == 0 ? kMaxTextUnits : std::min<size_t>(it->size, kMaxTextUnits);
        b.width = !f.text ? sizeof(SQLINTEGER) : (b.characters + (b.wide ? 0 : 1)) * sizeof(SQLWCHAR);
        buffers.push_back(std::move(b));
    }

    size_t rowBytes = sizeof(SQLUSMALLINT);
    for (const ColumnBuffer& b : buffers)
        rowBytes += b.width + sizeof(SQLLEN);
    const size_t blockRows = std::clamp<size_t>(kFetchBufferBytes / rowBytes, 64, 1024);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(blockRows);
    odbc::check(
        SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
        SQL_HANDLE_STMT, h, "Preparing the fetch");
    // A fetch returns only when its block is full or the result ends, and rows held in a block that
    // fills slowly are rows nobody sees. So the first fetch takes one row, returning the moment the
    // first row has come, and each later block is sized to what the server sent in the last tenth of
    // a second: whole blocks from a server that streams, a row or a few from one that trickles.
    size_t want = 1;
    auto setBlockRows = [h](size_t n) {
        odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(n), 0),
                    SQL_HANDLE_STMT, h, "Preparing the fetch");
    };
    setBlockRows(want);
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    odbc::check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, h,
                "Preparing the fetch");
    for (ColumnBuffer& b : buffers) {
        b.data.resize(b.width / sizeof(char16_t) * blockRows);
        b.indicators.resize(blockRows);
        const SQLSMALLINT cType = b.wide ? SQL_C_BINARY : b.text ? SQL_C_WCHAR : SQL_C_SLONG;
        odbc::check(
            SQLBindCol(h, b.column, cType, b.data.data(), static_cast<SQLLEN>(b.width), b.indicators.data()),
            SQL_HANDLE_STMT, h, "Binding the result");
    }

    // Integers and texts apart, each in the order of their slots: a row's texts are appended in it.
    std::vector<const ColumnBuffer*> integers, texts;
    for (const ColumnBuffer& b : buffers)
        (b.text ? texts : integers).push_back(&b);
    // A text longer than its buffer fails the fetch: it is never cut.
    const auto tooLong = [this](const ColumnBuffer& b, SQLLEN ind) {
        if (ind != SQL_NULL_DATA && (ind < 0 || static_cast<size_t>(ind) > b.characters * sizeof(SQLWCHAR)))
            throw Error(prefix_ + "The value of field '" + std::string(b.name) + "' is longer than the " +
                        std::to_string(b.characters) + " characters the engine reads.");
    };

    bool first = true;
    auto asked = std::chrono::steady_clock::now();
    while (odbc::check(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, h, "Reading the result",
                       true) != SQL_NO_DATA) {
        const auto arrived = std::chrono::steady_clock::now();
        // A row the driver could not deliver (FreeTDS marks one whose value is longer than its buffer)
        // is told by this fetch's diagnostics, which the next call on the statement clears.
        std::exception_ptr rowError;
        for (size_t r = 0; r < fetched && !rowError; ++r)
            if (status[r] == SQL_ROW_ERROR)
                rowError = std::make_exception_ptr(odbc::diagnostics(SQL_HANDLE_STMT, h, "Reading the result"));
        if (first) {
            context.noteFirstRow();
            first = false;
        }
        const size_t next = nextBlockRows(want, fetched, arrived - asked, blockRows);
        if (next != want) {
            want = next;
            setBlockRows(want);
        }
        // The block is stored, and each row handed on, while the request is wanted; a request given
        // up stops here, touching nothing of the starter's.
        bool blockFailed = false;
        std::exception_ptr failure;
        const bool wanted = context.whileWanted([&] {
            try {
                for (size_t r = 0; r < fetched; ++r) {
                    if (status[r] == SQL_ROW_ERROR) {
                        for (const ColumnBuffer* b : texts)
                            tooLong(*b, b->indicators[r]);
                        std::rethrow_exception(rowError);
                    }
                    rows.addRow();
                    for (const ColumnBuffer* b : integers) {
                        if (b->indicators[r] == SQL_NULL_DATA)
                            continue; // a new row's values are NULL
                        SQLINTEGER v;
                        std::memcpy(&v, b->data.data() + r * (b->width / sizeof(char16_t)), sizeof v);
                        rows.setInt(b->slot, v);
                    }
                    for (const ColumnBuffer* b : texts) {
                        const SQLLEN ind = b->indicators[r];
                        if (ind == SQL_NULL_DATA) {
                            rows.appendText(b->slot, {}, true);
                            continue;
                        }
                        tooLong(*b, ind);
                        // Read as UTF-16 and turned into UTF-8 by the store: cheaper than the driver's
                        // iconv.
                        rows.appendUtf16(b->slot, b->data.data() + r * (b->width / sizeof(char16_t)),
                                         static_cast<size_t>(ind) / sizeof(SQLWCHAR));
                    }
                    if (rowStored)
                        rowStored(rows.writtenRows() - 1);
                }
            } catch (...) {
                blockFailed = true;
                failure = std::current_exception();
            }
        });
        if (!wanted)
            throw Error(prefix_ + "The request was given up."); // nobody waits for the rest
        if (blockFailed)
            std::rethrow_exception(failure);
        rows.publish();
        asked = std::chrono::steady_clock::now();
    }
    rows.publish();
}

} // namespace db
