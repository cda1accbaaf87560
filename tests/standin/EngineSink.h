/*
 * Collects what the engine writes for a batch and turns cells into text that tests can compare.
 * run passes a fresh EngineSink to execute and returns it filled; scalar builds on run and takes a
 * single cell. A columns call opens a Result and the rows that follow go into the newest one, so
 * columns must come before row.
 */
#pragma once
// A ResultSink that keeps everything the engine wrote, for tests of the engine through its public API.

#include "standin/Engine.h"

#include <string>
#include <vector>

namespace enginetest {

// Cells sit in the same order as columns, so a column's position also indexes each row.
struct Result
{
    std::vector<standin::Column> columns;
    std::vector<std::vector<standin::Value>> rows;
};

struct EngineSink : standin::ResultSink
{
    std::vector<Result> results;
    std::vector<standin::Message> messages;
    std::vector<bool> doneErrors;
    std::vector<std::pair<std::string, std::string>> databaseChanges;

    void columns(const std::vector<standin::Column>& cols) override { results.push_back(Result{cols, {}}); }
    /// Rows as the client sees them: fixed-width text padded to its width, as the TDS side sends it.
    bool row(const std::vector<standin::Value>& values) override
    {
        Result& r = results.back();
        r.rows.push_back(values);
        // Stops at the shorter of the two lists, so a cell without a column stays unpadded.
        for (size_t i = 0; i < values.size() && i < r.columns.size(); ++i) {
            const standin::Column& c = r.columns[i];
            auto* s = std::get_if<std::string>(&r.rows.back()[i]);
            if (!s || (c.type != standin::SqlType::Char && c.type != standin::SqlType::NChar))
                continue;
            // Counts characters, not bytes, by skipping UTF-8 continuation bytes. In a
            // five-character column "0" gets four spaces; text already that long is left alone.
            size_t chars = 0;
            for (char ch : *s)
                chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            if (chars < static_cast<size_t>(c.length))
                s->append(static_cast<size_t>(c.length) - chars, ' ');
        }
        return true;
    }
    void done(bool, int64_t, bool error) override { doneErrors.push_back(error); }
    void message(const standin::Message& msg) override { messages.push_back(msg); }
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override
    {
        databaseChanges.emplace_back(oldDb, newDb);
    }
    bool cancelled() const override { return false; }

    // Informational messages, such as 5701 after USE, do not count.
    bool anyError() const
    {
        for (const standin::Message& m : messages)
            if (m.isError())
                return true;
        return false;
    }
};

/// Runs a batch and returns what it wrote.
inline EngineSink run(standin::Engine& engine, int spid, const std::string& batch)
{
    EngineSink sink;
    engine.execute(spid, batch, sink);
    return sink;
}

/// The single value of a one-row, one-column result.
inline standin::Value scalar(standin::Engine& engine, int spid, const std::string& query)
{
    EngineSink sink = run(engine, spid, query);
    // A failed query yields a text with the first message, so the caller's comparison fails and
    // prints the cause.
    if (sink.results.size() != 1 || sink.results[0].rows.size() != 1)
        return std::string("<no single row: ") + (sink.messages.empty() ? "" : sink.messages[0].text) + ">";
    return sink.results[0].rows[0][0];
}

inline std::string text(const standin::Value& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&v))
        return std::to_string(*i);
    if (std::holds_alternative<std::monostate>(v))
        return "NULL";
    return "<other>";
}

inline std::string typeText(const standin::Column& c)
{
    // Indexed by the numeric value of SqlType, so the order must match that enumeration.
    static const char* const names[] = {"tinyint", "smallint",  "int",      "bigint",          "bit",
                                        "float",   "char",      "varchar",  "nchar",           "nvarchar",
                                        "binary",  "varbinary", "datetime", "uniqueidentifier"};
    std::string t = names[static_cast<int>(c.type)];
    // Types without a length, such as smallint, get no parentheses.
    if (c.length > 0)
        t += "(" + std::to_string(c.length) + ")";
    return t;
}

} // namespace enginetest
