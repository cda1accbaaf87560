/*
 * The engine's calls become tokens at once, except that the DONE of a statement waits in pending_
 * until the next call or the end of the reply. The calls build on each other: columns stores the
 * layout that row encodes against, and done clears it. An error message marks the DONE of its own
 * statement through statementError_ and the whole reply through errorSeen_. With a fault set, row
 * hands over to faultyRow, which can flush or hang up the packet writer itself. finishBatch or
 * finishProcedure has to come last, or a held DONE would never go out.
 */
#include "TdsResultSink.h"

#include "TdsPacketWriter.h"

namespace standin {

namespace {
constexpr uint16_t kCmdSelect = 0xC1;
// No token has this number: a client that meets it can no longer follow the stream.
constexpr uint8_t kUnknownToken = 0x5A;
} // namespace

TdsResultSink::TdsResultSink(TdsTokenWriter& tokens, TdsPacketWriter& packets, std::string serverName,
                             bool inProcedure, std::function<bool()> stopRequested,
                             std::function<void(const std::string&)> onDatabaseChange)
    : tokens_(tokens), packets_(packets), serverName_(std::move(serverName)), inProcedure_(inProcedure),
      stopRequested_(std::move(stopRequested)), onDatabaseChange_(std::move(onDatabaseChange))
{
}

void TdsResultSink::flushPending(bool more)
{
    if (!pending_)
        return;
    // A procedure's DONEs differ only in the token chosen on the next line; the status, command
    // and count stay as done() stored them.
    const uint16_t status = static_cast<uint16_t>(pending_->status | (more ? tds::kDoneMore : 0));
    tokens_.done(inProcedure_ ? tds::kDoneInProc : tds::kDone, status, pending_->curCmd, pending_->rowCount);
    pending_.reset();
}

void TdsResultSink::columns(const std::vector<Column>& cols)
{
    flushPending(true);
    columns_ = cols;
    curCmd_ = kCmdSelect;
    rowsOfResult_ = 0;
    if (cols.empty())
        return;
    // columns_ keeps the full list while the client is told of one column fewer, so each row that
    // follows carries one value more than announced. The return above guarantees there is a last
    // column to leave out.
    if (fault_ && fault_->kind == FaultMode::Kind::MetadataMismatch) {
        tokens_.columns(std::vector<Column>(cols.begin(), cols.end() - 1));
        return;
    }
    tokens_.columns(cols);
    // A count of 0 has to act here, since faultyRow runs only once a row arrives.
    if (fault_ && fault_->kind == FaultMode::Kind::DropAfterRows && fault_->count == 0) {
        packets_.flush();
        packets_.hangUp();
    }
}

bool TdsResultSink::row(const std::vector<Value>& values)
{
    if (cancelled())
        return false;
    if (fault_)
        return faultyRow(values);
    tokens_.row(columns_, values);
    return !packets_.failed();
}

void TdsResultSink::setFault(const FaultMode& mode, std::function<void(std::chrono::milliseconds)> pause,
                             std::function<void()> stall)
{
    // Only the address is kept, so the mode must outlive this sink.
    fault_ = &mode;
    pause_ = std::move(pause);
    stall_ = std::move(stall);
}

bool TdsResultSink::faultyRow(const std::vector<Value>& values)
{
    ++rowsOfResult_;
    switch (fault_->kind) {
    case FaultMode::Kind::SlowRows:
        if (pause_)
            pause_(std::chrono::milliseconds(fault_->count));
        // The client may have asked to stop during the pause, so this asks again before writing
        // the row.
        if (cancelled())
            return false;
        tokens_.row(columns_, values);
        // Each row goes out as it comes, so the client sees the trickle rather than a full packet.
        packets_.flush();
        break;
    case FaultMode::Kind::DropAfterRows:
        tokens_.row(columns_, values);
        // With a count of 3, the third row still goes out whole and the connection ends right
        // after it.
        if (rowsOfResult_ >= fault_->count) {
            packets_.flush();
            packets_.hangUp();
        }
        break;
    case FaultMode::Kind::StallMidRow:
        // With a count of 2, rows 1 and 2 go out whole and the third is the one cut short.
        if (rowsOfResult_ <= fault_->count) {
            tokens_.row(columns_, values);
            break;
        }
        // The ROW token and the first byte of its first value: a client reading it waits for the
        // rest inside a value, where no timeout of its own can hand it a clean end.
        {
            static constexpr uint8_t kHalfRow[] = {0xD1, 0x00};
            packets_.write(kHalfRow, sizeof kHalfRow);
        }
        packets_.flush();
        if (stall_)
            stall_();
        return false;
    case FaultMode::Kind::UnknownToken:
        // The bad byte stands in place of the first row; the rows after it are written normally.
        if (rowsOfResult_ == 1)
            packets_.write(&kUnknownToken, 1);
        else
            tokens_.row(columns_, values);
        break;
    default:
        tokens_.row(columns_, values);
        break;
    }
    return !packets_.failed();
}

void TdsResultSink::done(bool hasCount, int64_t rowCount, bool error)
{
    flushPending(true);
    uint16_t status = 0;
    if (hasCount)
        status |= tds::kDoneCount;
    if (error || statementError_)
        status |= tds::kDoneError;
    // A negative or unclaimed row count is stored as 0, so the conversion to unsigned cannot turn
    // it into a huge number.
    pending_ = PendingDone{status, curCmd_, hasCount && rowCount > 0 ? static_cast<uint64_t>(rowCount) : 0};
    curCmd_ = 0;
    statementError_ = false;
    columns_.clear();
}

void TdsResultSink::message(const Message& msg)
{
    flushPending(true);
    if (msg.isError()) {
        errorSeen_ = true;
        statementError_ = true;
    }
    tokens_.message(msg, serverName_);
}

void TdsResultSink::databaseChanged(const std::string& oldDb, const std::string& newDb)
{
    flushPending(true);
    tokens_.envChange(tds::kEnvDatabase, newDb, oldDb);
    if (onDatabaseChange_)
        onDatabaseChange_(newDb);
}

bool TdsResultSink::cancelled() const
{
    return packets_.failed() || (stopRequested_ && stopRequested_());
}

void TdsResultSink::finishBatch(bool attention)
{
    if (attention) {
        // The acknowledgement must be the last DONE, so a held one goes out first and says that
        // more follows.
        flushPending(true);
        tokens_.done(tds::kDone, tds::kDoneAttention, 0, 0);
    } else if (pending_) {
        flushPending(false);
    } else {
        // Nothing is held when no statement ran, or when a message or database change after the
        // last statement already released its DONE with DONE_MORE. The client still needs a final
        // DONE to end the reply.
        tokens_.done(tds::kDone, errorSeen_ ? tds::kDoneError : tds::kDoneFinal, 0, 0);
    }
}

void TdsResultSink::finishProcedure()
{
    flushPending(true);
}

} // namespace standin
