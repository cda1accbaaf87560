#pragma once
// Runs a session's T-SQL batch statement by statement: SELECTs through the result streamer, the
// changes, SET, USE, KILL, PRINT and the transaction statements here, each error as SQL Server
// reports it and with its scope (the statement or the rest of the batch). The caller holds the
// engine's lock, which a long result releases between chunks.

#include "Ast.h"
#include "Catalog.h"
#include "Relay.h"
#include "ResultStreamer.h"
#include "SessionTable.h"
#include "Translator.h"

#include <string_view>

namespace standin {

class Workload;

class StatementRunner
{
public:
    StatementRunner(Catalog& catalog, SessionTable& sessions, ResultStreamer& streamer);

    /// The demo workload, told of its sessions that KILL ends; null for none.
    void setWorkload(Workload* workload) { workload_ = workload; }

    /// Runs a batch for the session. A KILL of a live session is left in pendingKill for the caller to
    /// hand to the kill handler once the engine's lock is released.
    void runBatch(Session& session, std::string_view text, Relay& sink, int& pendingKill);

private:
    enum class Outcome
    {
        Continue,
        AbortBatch,
    };

    Outcome runStatement(Session& s, const Statement& st, Relay& sink, int& pendingKill);
    Outcome runChange(Session& s, const std::string& sql, const Statement& st, ResultSink& sink,
                      const char* verb);
    Outcome runSet(Session& s, const Statement& st, ResultSink& sink);
    Outcome runUse(Session& s, const Statement& st, ResultSink& sink);
    Outcome runKill(Session& s, const Statement& st, ResultSink& sink, int& pendingKill);
    Outcome runPrint(Session& s, const Statement& st, ResultSink& sink);
    Outcome runDbcc(Session& s, const Statement& st, ResultSink& sink);
    TranslationContext contextFor(const Session& s) const;

    Catalog& catalog_;
    SessionTable& sessions_;
    ResultStreamer& streamer_;
    Workload* workload_ = nullptr;
};

} // namespace standin
