#pragma once
// Who blocks whom, read from a fetched lock list alone: every row carries its session's Blocked value,
// so the head of each blocking chain can be named without asking the server anything more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace locks {

/// The few values of one lock row that blocking is read from. The views need only live for the call
/// that is given the row.
struct BlockingRow
{
    int32_t spid = 0;
    std::optional<std::string_view> blocked; // the Blocked text as fetched; nothing for NULL
    std::string_view status;                 // "GRANT", "WAIT", ...
    std::string_view host;
    std::string_view program;
    int32_t waittime = 0;      // milliseconds
    std::string_view waitType; // lastwaittype
};

/// A session that blocks others and is not blocked itself.
struct HeadBlocker
{
    int32_t spid = 0;
    int firstRow = -1; // its first row in the list; -1 when it holds no listed lock
    std::string host;  // from its first row, without padding
    std::string program;
    int blocksDirectly = 0; // sessions that name it in Blocked
    int blocksInAll = 0;    // those and every session whose chain ends at it

    bool listed() const { return firstRow >= 0; }
};

/// Sessions that wait on each other in a ring, as an inconsistent snapshot can show them.
struct BlockingLoop
{
    std::vector<int32_t> spids; // each waits for the next, the last for the first; the lowest spid first
    int waitingOnLoop = 0;      // sessions outside the ring whose chains end in it
};

/// One session's part in the picture: a listed session, or a blocker that holds no listed lock.
struct BlockingSession
{
    int32_t spid = 0;
    int firstRow = -1; // -1 when it holds no listed lock
    std::string host;  // these three from its first row, without padding
    std::string program;
    std::string waitType;
    int32_t waittime = 0;
    int locks = 0;          // its rows in the list
    int waitingLocks = 0;   // of those, the ones with Status WAIT
    int32_t blocker = 0;    // the session it waits for, 0 for none
    int blocksDirectly = 0; // sessions that name it in Blocked
    int blocksInAll = 0;    // those and every session whose chain runs through it
    int loop = -1;          // the loop it is part of, as an index into BlockingSummary::loops

    bool listed() const { return firstRow >= 0; }
};

struct BlockingSummary
{
    size_t locks = 0;
    size_t sessions = 0;            // distinct spids of the listed locks
    size_t waiting = 0;             // locks with Status WAIT
    size_t blockedSessions = 0;     // listed sessions that some other session blocks
    std::vector<HeadBlocker> heads; // the one blocking the most first, then by spid
    std::vector<BlockingLoop> loops;
    std::vector<int32_t> chained;        // every session that blocks another or waits for one, ascending
    std::vector<BlockingSession> bySpid; // every session of the list and every blocker, by spid

    /// The session with this spid, or nullptr.
    const BlockingSession* session(int32_t spid) const;
};

/// The blocker a Blocked text names: blanks around it ignored; nothing for NULL, "0", a text that is
/// not a whole number in smallint range, or the session's own spid (a parallel query's threads wait on
/// each other under it).
std::optional<int32_t> blockerOf(int32_t spid, std::optional<std::string_view> blocked);

/// The blocking picture of a complete lock list. Chains of any length are followed without
/// recursion; a loop is reported as one and never followed twice.
BlockingSummary summarizeBlocking(std::span<const BlockingRow> rows);

} // namespace locks
