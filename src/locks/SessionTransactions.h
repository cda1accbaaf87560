#pragma once
// The question after a complete list about the sessions that hold others up: their open
// transactions, status and last batch, and the server's time, so that a head blocker that went quiet
// with a transaction open (the commonest one) can be named as such. Idle time is the server's own
// difference of two of its times, never the desktop's clock.

#include "locks/BlockingSummary.h"
#include "locks/DateTimeText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db {
struct SmallResult;
}

namespace locks {

/// At most so many sessions are asked about after one list.
constexpr size_t kMostAskedSessions = 100;

/// Every session of a blocking chain that blocks another, ascending, at most kMostAskedSessions.
std::vector<int32_t> sessionsHoldingOthersUp(const BlockingSummary& summary);

/// "SELECT spid, open_tran, status, last_batch, GETDATE() FROM master..sysprocesses WHERE spid IN
/// (61, 63)"; empty for no spids.
std::string transactionQuestion(std::span<const int32_t> spids);

/// What sysprocesses said of one session.
struct SessionTransaction
{
    int32_t spid = 0;
    int openTransactions = 0;
    std::string status;    // "sleeping", "runnable", "suspended", ... without padding
    std::string lastBatch; // when its last batch began, as the server wrote it (its local time)
    int64_t idleMs = 0;    // the server's time less that, never below 0

    /// Went quiet with a transaction still open: the head blocker administrators look for first.
    bool leftOpen() const { return status == "sleeping" && openTransactions > 0; }
};

/// The answer to the question, by spid; sessions gone since have no row and no entry.
class SessionTransactions
{
public:
    SessionTransactions() = default;
    /// Reads the question's rows; a row whose values cannot be read is left out.
    explicit SessionTransactions(const db::SmallResult& answer);

    const SessionTransaction* find(int32_t spid) const;
    bool empty() const { return bySpid_.empty(); }
    size_t size() const { return bySpid_.size(); }

private:
    std::vector<SessionTransaction> bySpid_;
};

/// How long a session has been idle: "40 s", "12 min", "3 h 20 min", "2 d 4 h".
std::string idleText(int64_t milliseconds);

/// "idle 12 min with 1 open transaction" for a session that went quiet with its transaction open;
/// empty otherwise (a session at work, without a transaction, or not known).
std::string transactionClause(const SessionTransaction* transaction);

} // namespace locks
