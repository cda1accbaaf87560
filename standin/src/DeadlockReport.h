#pragma once
// A deadlock as SQL Server 2012 and later report it: the xml_deadlock_report event of system_health,
// <deadlock> with its victim list, its processes (who, from where, what they ran, their input buffer)
// and its resources (keylock, pagelock, objectlock) with their owners and waiters. The event's
// timestamp is UTC; the times inside a process are the server's local time, as the server writes them.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct DeadlockProcess
{
    std::string id; // "process2a4f1c3e8c8": the victim list, owners and waiters name it
    int spid = 0;
    int64_t waitTimeMs = 0;
    std::string waitResource; // "KEY: 7:72057594045792256 (8194443284a0)"
    std::string lockMode;     // the mode it waits for
    int64_t transactionId = 0;
    std::string transactionName = "user_transaction";
    int logUsed = 0;
    int tranCount = 1;
    std::string isolationLevel = "read committed (2)";
    std::string clientApp;
    std::string hostName;
    int hostPid = 0;
    std::string loginName;
    int dbid = 7;
    std::string dbName = "Tolvi";
    std::string statement;   // the frame's statement
    std::string inputBuffer; // the batch it sent
    std::chrono::system_clock::time_point lastTranStarted;
    std::chrono::system_clock::time_point lastBatchStarted;
};

struct DeadlockLockHolder
{
    std::string process; // a process id
    std::string mode;
};

struct DeadlockResource
{
    std::string kind; // keylock, pagelock or objectlock
    int dbid = 7;
    std::string objectName; // "Tolvi.dbo.Stock"
    std::string indexName;  // keylock
    int64_t hobtId = 0;     // keylock, pagelock
    int objectId = 0;       // objectlock
    int fileId = 1;         // pagelock
    int pageId = 0;         // pagelock
    std::string mode;       // the mode held
    std::vector<DeadlockLockHolder> owners;
    std::vector<DeadlockLockHolder> waiters;
};

struct Deadlock
{
    std::chrono::system_clock::time_point when;
    std::vector<std::string> victims; // process ids
    std::vector<DeadlockProcess> processes;
    std::vector<DeadlockResource> resources;
};

/// The xml_deadlock_report event's XML, as the event file and the ring buffer hold it.
std::string deadlockEventXml(const Deadlock& d);

/// Text escaped for XML, in an attribute's value or between elements.
std::string xmlEscaped(std::string_view text);

/// "2026-12-30T23:01:02.345": a time of day the server writes inside a report, in its local time.
std::string localTimeText(std::chrono::system_clock::time_point when);

} // namespace standin
