#pragma once
// Runs a SELECT and streams its rows to the client in chunks, each handed over with the engine's lock
// released (Relay), and stops it promptly when the client asks to cancel.

#include "Ast.h"
#include "Catalog.h"
#include "Relay.h"
#include "Session.h"
#include "Translator.h"

#include <sqlite3.h>

namespace standin {

class ResultStreamer
{
public:
    /// Watches the catalog's SQLite connection for cancels while a read-only statement steps.
    explicit ResultStreamer(Catalog& catalog);
    ResultStreamer(const ResultStreamer&) = delete;
    ResultStreamer& operator=(const ResultStreamer&) = delete;

    /// Runs the plan for the session; its done carries the row count (none under NOCOUNT). Throws
    /// SqlError when SQLite fails the statement.
    void run(Session& s, const SelectPlan& plan, const Statement& st, Relay& sink);

private:
    int step(sqlite3_stmt* stmt, const ResultSink& sink);
    static int onProgress(void* self);
    static size_t readValue(sqlite3_stmt* stmt, int i, const Column& c, int64_t textSize, Value& v);

    Catalog& catalog_;
    // The sink of the statement being stepped, for SQLite's progress handler; set under the lock.
    const ResultSink* watched_ = nullptr;
};

} // namespace standin
