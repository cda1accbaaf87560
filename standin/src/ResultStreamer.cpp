#include "ResultStreamer.h"

#include "SqlError.h"
#include "SqlFunctions.h"
#include "SqlTypes.h"
#include "StepFailure.h"

#include <algorithm>

namespace standin {

namespace {

// SQLite virtual machine steps between two looks at whether the client asked to stop.
constexpr int kProgressSteps = 4000;

} // namespace

ResultStreamer::ResultStreamer(Catalog& catalog) : catalog_(catalog)
{
    sqlite3_progress_handler(catalog_.db(), kProgressSteps, &ResultStreamer::onProgress, this);
}

// Reads the result in chunks and hands each to the client with the lock released (Relay): other
// sessions run between two chunks, and changes they make meanwhile may or may not show in the rest
// of this result, as SQLite promises for a connection that writes while it reads.
void ResultStreamer::run(Session& s, const SelectPlan& plan, const Statement& st, Relay& sink)
{
    Prepared query = prepareStatement(catalog_, plan.sql, st, "SELECT");
    sqlite3_stmt* stmt = query.get();
    sink.columns(plan.columns);
    // The client gets the columns before a statement that takes long to find its first row.
    sink.release();
    int64_t count = 0;
    const size_t width = plan.columns.size();
    while (!s.killed && !sink.cancelled()) {
        int rc = step(stmt, sink);
        if (rc == SQLITE_DONE || (rc == SQLITE_INTERRUPT && sink.cancelled()))
            break; // a cancel ends the statement quietly, as SQL Server does on attention
        if (rc != SQLITE_ROW) {
            try {
                stepFailed(sqlite3_errmsg(catalog_.db()), st, "SELECT");
            } catch (SqlError& e) {
                s.rowCount = count;
                throw;
            }
        }
        std::vector<Value>& row = sink.nextRow(width);
        size_t bytes = 0;
        for (size_t i = 0; i < width; ++i)
            bytes += readValue(stmt, static_cast<int>(i), plan.columns[i], s.textSize, row[i]);
        sink.countBytes(bytes);
        ++count;
        if (sink.full())
            sink.release();
    }
    s.rowCount = count;
    sink.done(!s.nocount, count, false);
}

// Steps a statement; a read-only one stops with SQLITE_INTERRUPT once the client asks to cancel.
// (A write is never interrupted: SQLite answers that by rolling back every open transaction,
// pending reads of other sessions included.)
int ResultStreamer::step(sqlite3_stmt* stmt, const ResultSink& sink)
{
    watched_ = sqlite3_stmt_readonly(stmt) ? &sink : nullptr;
    int rc = sqlite3_step(stmt);
    watched_ = nullptr;
    return rc;
}

int ResultStreamer::onProgress(void* self)
{
    const ResultSink* sink = static_cast<ResultStreamer*>(self)->watched_;
    return sink && sink->cancelled() ? 1 : 0;
}

// Reads a column into v, reusing the text or bytes it already holds; returns the bytes of text or
// binary read (to size the chunk). Fixed-width text goes out without its padding: the TDS side pads
// it (Engine.h). Nothing is longer than its column, and a (max) value is cut at the session's
// TEXTSIZE, which counts bytes as they go out: two of them for each character of an nvarchar(max).
size_t ResultStreamer::readValue(sqlite3_stmt* stmt, int i, const Column& col, int64_t textSize, Value& v)
{
    Column c = col;
    if (isMax(col.type, col.length) && textSize >= 0)
        c.length = static_cast<int>(
            std::min<int64_t>(col.type == SqlType::NVarChar ? textSize / 2 : textSize, col.length));
    int kind = sqlite3_column_type(stmt, i);
    if (kind == SQLITE_NULL) {
        v = std::monostate{};
        return 0;
    }
    switch (c.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit:
        v = static_cast<int64_t>(sqlite3_column_int64(stmt, i));
        return 0;
    case SqlType::Float:
        v = sqlite3_column_double(stmt, i);
        return 0;
    case SqlType::Char:
    case SqlType::NChar:
    case SqlType::VarChar:
    case SqlType::NVarChar: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        auto* text = std::get_if<std::string>(&v);
        if (!text)
            text = &v.emplace<std::string>();
        auto width = static_cast<size_t>(c.length);
        // ASCII text, by far the most common, needs no decoding to be cut.
        if (std::all_of(p, p + n, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
            text->assign(p, std::min(n, width));
        } else {
            text->assign(p, n);
            if (textLength(*text) > c.length)
                *text = cutText(*text, c.length);
        }
        return text->size();
    }
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::UniqueIdentifier: {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
        auto n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        auto* bytes = std::get_if<std::vector<uint8_t>>(&v);
        if (!bytes)
            bytes = &v.emplace<std::vector<uint8_t>>();
        bytes->assign(p, p + n);
        size_t width = c.type == SqlType::UniqueIdentifier ? 16 : static_cast<size_t>(c.length);
        if (c.type != SqlType::VarBinary || bytes->size() > width)
            bytes->resize(width, 0);
        return bytes->size();
    }
    case SqlType::DateTime: {
        const unsigned char* p = sqlite3_column_text(stmt, i);
        DateTimeValue dt;
        if (parseDateTime(reinterpret_cast<const char*>(p), dt))
            v = dt;
        else
            v = std::monostate{};
        return 0;
    }
    }
    v = std::monostate{};
    return 0;
}

} // namespace standin
