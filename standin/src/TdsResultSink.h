#pragma once
// Turns what the engine reports while a batch runs into TDS tokens as it comes. A DONE is held back
// until the next token shows whether more follows, because SQL Server marks every DONE but the last
// with DONE_MORE; inside an RPC every DONE becomes a DONEINPROC, always with DONE_MORE.

#include "Engine.h"
#include "FaultMode.h"
#include "TdsTokenWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin {

class TdsPacketWriter;

class TdsResultSink : public ResultSink
{
public:
    /// stopRequested: true once the client sent ATTENTION or went away.
    TdsResultSink(TdsTokenWriter& tokens, TdsPacketWriter& packets, std::string serverName, bool inProcedure,
                  std::function<bool()> stopRequested,
                  std::function<void(const std::string&)> onDatabaseChange);

    void columns(const std::vector<Column>& cols) override;
    bool row(const std::vector<Value>& values) override;
    void done(bool hasCount, int64_t rowCount, bool error) override;
    void message(const Message& msg) override;
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override;
    bool cancelled() const override;

    /// Ends a batch's reply: the last DONE without DONE_MORE, or an attention acknowledgement.
    void finishBatch(bool attention);
    /// Ends the statement part of an RPC: the held DONE goes out as DONEINPROC with DONE_MORE.
    void finishProcedure();

    bool errorSeen() const { return errorSeen_; }

    /// Plays the fault modes that act on the stream of a result (slow-rows, drop-after-rows,
    /// unknown-token, metadata-mismatch, stall-mid-row). pause waits the given time or until the client
    /// asks to stop; stall waits until the connection is gone, whatever the client asks meanwhile.
    void setFault(const FaultMode& mode, std::function<void(std::chrono::milliseconds)> pause,
                  std::function<void()> stall);

private:
    struct PendingDone
    {
        uint16_t status;
        uint16_t curCmd;
        uint64_t rowCount;
    };
    void flushPending(bool more);
    bool faultyRow(const std::vector<Value>& values);

    TdsTokenWriter& tokens_;
    TdsPacketWriter& packets_;
    std::string serverName_;
    bool inProcedure_;
    std::function<bool()> stopRequested_;
    std::function<void(const std::string&)> onDatabaseChange_;
    std::vector<Column> columns_;
    std::optional<PendingDone> pending_;
    uint16_t curCmd_ = 0;
    bool errorSeen_ = false;
    bool statementError_ = false;
    const FaultMode* fault_ = nullptr;
    std::function<void(std::chrono::milliseconds)> pause_;
    std::function<void()> stall_;
    int64_t rowsOfResult_ = 0;
};

} // namespace standin
