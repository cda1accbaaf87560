#pragma once
// The server's Extended Events as the catalog shows them: the sessions that run on every SQL Server
// (system_health, telemetry_xevents, AlwaysOn_health) in sys.dm_xe_sessions, their targets in
// sys.dm_xe_session_targets, system_health's ring buffer as one XML text in target_data
// (<RingBufferTarget ...> with one <event> a recorded event, oldest first, at most 5,000), and its event
// file (system_health_0_<n>.xel in the LOG folder) as the rows of sys.fn_xe_file_target_read_file.
//
// An event is kept as the text the server wrote, whatever it is: a scenario may give XML that no parser
// takes. Recorded events reach the catalog at flush(), so that a scenario of a thousand events writes
// the ring buffer's text once.

#include "Catalog.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

/// Which of system_health's targets an event is written to.
enum class XeTargets
{
    Both,
    RingBuffer,
    EventFile,
};

/// What the server keeps of system_health's event file: the file in its LOG folder; none (as SQL
/// Server 2008, whose system_health has no event file target); or a server that reads event files
/// only from https URLs (Azure SQL Database).
enum class XeEventFile
{
    Disk,
    None,
    Url,
};

struct XeEvent
{
    std::string name; // the event's name: object_name of the event file's row
    std::string xml;  // <event name=... timestamp=...>...</event>, or any text at all
    XeTargets targets = XeTargets::Both;
};

class ExtendedEvents
{
public:
    explicit ExtendedEvents(Catalog& catalog);

    /// The sessions as a server starts them, and a few of system_health's everyday events of the hour
    /// before `now` (none of them deadlocks).
    void start(std::chrono::system_clock::time_point now);
    /// Drops every event recorded so far (a scenario that wants only its own).
    void clear();
    void record(XeEvent event);
    void setEventFile(XeEventFile mode);
    /// Without it, system_health has no ring_buffer target (the DMV's join finds no row).
    void setRingBuffer(bool present);
    /// Writes what changed into the catalog.
    void flush();

    /// The XML an event of system_health writes: <event name package timestamp> around its data.
    static std::string eventXml(const std::string& name, const std::string& package,
                                std::chrono::system_clock::time_point when, const std::string& data);
    /// "2026-12-30T21:26:10.123Z": the UTC form of an event's timestamp.
    static std::string utcText(std::chrono::system_clock::time_point when);

    static constexpr size_t kRingBufferEvents = 5000;

private:
    void writeTargets();

    Catalog& catalog_;
    std::vector<std::string> ring_; // the ring buffer's events, oldest first
    int64_t processed_ = 0;         // events the ring buffer has taken, dropped ones too
    std::vector<XeEvent> pendingFile_;
    int64_t fileEvents_ = 0;
    std::chrono::system_clock::time_point started_;
    std::string fileName_;
    XeEventFile eventFile_ = XeEventFile::Disk;
    bool ringBuffer_ = true;
    bool targetsChanged_ = true;
    bool ringChanged_ = true;
};

} // namespace standin
