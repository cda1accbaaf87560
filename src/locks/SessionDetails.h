#pragma once
// What the details pane says about the session of a lock row: who it is, what it waits for, whom it
// blocks and how many locks it has in the list.

#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Query;
}

namespace locks {

/// The session's columns of one lock row, without their padding.
struct SessionRow
{
    int32_t spid = 0;
    std::string login;
    std::string ntUser;
    std::string host;
    std::string program;
    std::string netLibrary;
    std::string status;
    std::string cmd;
    std::string waitType;
    int32_t waittime = 0; // milliseconds
    int32_t memusage = 0; // pages of 8 KB
    std::optional<std::string> blocked;
};

/// Row `row` of a lock query read where it lies; nothing when there is no such row.
std::optional<SessionRow> sessionRowOf(const db::Query& query, int row);

/// One line of the pane: a caption of ours and its value, which shows server text visibly. A line
/// with a link names the session a click on it makes current.
struct DetailLine
{
    std::string caption;
    std::string value;
    int32_t link = 0;
};

/// The pane's lines for the session, in the order they are shown. What comes from the complete list
/// (whom it holds up, its locks) says so while blocking is empty because the list is not complete.
/// The last three (open transactions, last batch at, idle for) come from the question about the
/// session's transaction, and are empty while transaction is nullptr (not asked yet, refused, or the
/// session has gone); a session that went quiet with its transaction open says so on its status line.
std::vector<DetailLine> sessionDetails(const SessionRow& row, const BlockingSummary& blocking, bool complete,
                                       const SessionTransaction* transaction = nullptr);

} // namespace locks
