#pragma once
// The deadlocks a server recorded: its system_health session's xml_deadlock_report events, read
// one by one from the XML the server wrote. The server writes it without escaping every name, older
// versions leave an end tag out, newer ones add elements; each event is read on its own, so one that
// cannot be read is listed as such, with why and its text, and the others are read all the same.
//
// Every name and text here is the server's, as it wrote it: whoever shows one shows it as server
// text (ServerText.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace locks {

/// An owner or a waiter of a resource: the process's id inside the report, and its lock mode.
struct DeadlockLockRequest
{
    std::string process;
    std::string mode;
};

struct DeadlockResource
{
    std::string kind;   // the element's name: keylock, pagelock, objectlock, ridlock, rowgrouplock,
                        // exchangeEvent, threadpool, metadatalock, ... (newer ones as they come)
    std::string object; // objectname, as the report names it
    std::string index;  // indexname
    std::string mode;
    std::string detail; // what names a resource without an object: an exchange's wait type, a
                        // metadata lock's subresource, else its id
    std::vector<DeadlockLockRequest> owners;
    std::vector<DeadlockLockRequest> waiters;
};

struct DeadlockProcess
{
    std::string id; // the report's own name for it ("process27b9b0b9848")
    int32_t spid = 0;
    int32_t ecid = 0; // a parallel query's threads share a spid
    bool victim = false;
    std::string host;
    std::string login;
    std::string program;
    std::string isolationLevel;
    int64_t waitTimeMs = 0;
    std::string lockMode;
    std::string waitResource;
    std::string transactionName;
    std::string lastTranStarted;  // the server's local time, as written
    std::string lastBatchStarted; // the server's local time, as written
    std::string database;         // currentdbname, else currentdb's number
    std::string inputBuffer;      // the last batch, its surrounding blanks taken off
};

struct Deadlock
{
    std::vector<std::string> victims; // process ids, as the victim list names them
    std::vector<DeadlockProcess> processes;
    std::vector<DeadlockResource> resources;
    std::string xml; // the <deadlock> element as the server wrote it: what Copy gives
    std::string xdl; // the same written anew as XML any reader takes, when the server's is not
                     // (an unescaped name, a missing end tag); empty when it is

    /// What a .xdl file holds: the server's own text when it is well-formed XML.
    const std::string& fileXml() const { return xdl.empty() ? xml : xdl; }
};

/// One xml_deadlock_report event.
struct DeadlockEntry
{
    std::string timestamp;        // the event's, UTC, as written
    std::optional<int64_t> utcMs; // the same in milliseconds since 1970, when it reads as a time
    std::optional<Deadlock> deadlock;
    std::string unreadable; // why, when there is no deadlock
    std::string raw;        // the event's text, when there is no deadlock
};

/// Every xml_deadlock_report event in text, in the order written: the whole ring buffer
/// (<RingBufferTarget> with events of every kind, the others passed over), one row of the event
/// file (one <event>), or a bare <deadlock> such as a .xdl file holds.
std::vector<DeadlockEntry> readDeadlockEvents(std::string_view text);
/// The same, added to out.
void appendDeadlockEvents(std::string_view text, std::vector<DeadlockEntry>& out);

/// The process of the report with this id, or nullptr.
const DeadlockProcess* findProcess(const Deadlock& deadlock, std::string_view id);

} // namespace locks
