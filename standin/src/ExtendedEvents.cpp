/*
 * Fills the tables behind the Extended Events views: the list of sessions, their targets, and the
 * events of system_health's file. start writes the session rows and fixes the file name, so it has
 * to come before the other calls that use that name. Events enter through record, which only puts
 * them in memory, in ring_ and pendingFile_. flush then inserts the waiting file events and
 * rebuilds the target rows if something changed; until then queries see the former targets.
 * Nothing here takes a lock, so callers must keep calls from overlapping.
 */
#include "ExtendedEvents.h"

#include "DeadlockReport.h"
#include "Prepared.h"

namespace standin {

namespace {

using Clock = std::chrono::system_clock;

// Bytes written as hex ("BF9FAA60..."): addresses and GUIDs as they are stored (GUIDs in SQL Server's
// byte order, the first three groups little-endian).
std::vector<uint8_t> hexBytes(std::string_view hex)
{
    // Takes two digits at a time and drops an odd one at the end: "0A1" gives the single byte
    // 0x0A. A pair without a hex digit makes std::stoi throw.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// package0 (the targets' package), sqlserver's package and its module.
constexpr std::string_view kPackage0 = "BF9FAA603B675345B7ED71DCA7F5E972";
constexpr std::string_view kSqlServerPackage = "3FD95F656433D540B2BA330F7FFB6491";
constexpr std::string_view kSqlServerModule = "1F8179CE801AE1408F5D7445A3F375E7";

// One of the fixed sessions. Each has an event file target; ringBuffer adds a second target to it.
struct XeSession
{
    const char* name;
    const char* address;
    bool ringBuffer; // besides its event file
};

// start and writeTargets both store these addresses, which is what ties a target row to its
// session, so an address must be unique. writeTargets finds system_health by its name here.
const XeSession kSessions[] = {
    {"system_health", "0000023A6E1B4081", true},
    {"telemetry_xevents", "0000023A6E1B6101", false},
    {"AlwaysOn_health", "0000023A6E1C2141", false},
    {"sp_server_diagnostics session", "0000023A6E1C8001", true},
};

// A Windows file time (100 ns since 1601) in a file name, as the event file target names its files.
std::string fileTime(Clock::time_point when)
{
    // Microseconds since 1970 are moved to the 1601 epoch and then multiplied by ten for 100 ns
    // units. The 1970 epoch itself gives 116444736000000000, and the last digit is always 0.
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    return std::to_string((since1970 + 11644473600LL * 1000000) * 10);
}

} // namespace

ExtendedEvents::ExtendedEvents(Catalog& catalog) : catalog_(catalog) {}

std::string ExtendedEvents::utcText(Clock::time_point when)
{
    return timeText(when, true, 'T');
}

std::string ExtendedEvents::eventXml(const std::string& name, const std::string& package, Clock::time_point when,
                                     const std::string& data)
{
    // Nothing is escaped here: data has to be well-formed markup already, and the name and package
    // must be fit for an attribute.
    return "<event name=\"" + name + "\" package=\"" + package + "\" timestamp=\"" + utcText(when) + "\">" + data +
           "</event>";
}

void ExtendedEvents::start(Clock::time_point now)
{
    // Relies on master being the first database in the catalog.
    const DatabaseInfo& master = catalog_.databases().front();
    const std::string created = catalog_.now();
    for (const XeSession& s : kSessions)
        catalog_.insert(master, "dm_xe_sessions",
                        {{"address", hexBytes(s.address)},
                         {"name", std::string(s.name)},
                         {"pending_buffers", int64_t{0}},
                         {"total_regular_buffers", int64_t{3}},
                         {"regular_buffer_size", int64_t{1398101}},
                         {"total_large_buffers", int64_t{0}},
                         {"large_buffer_size", int64_t{0}},
                         {"total_buffer_size", int64_t{4194304}},
                         {"buffer_policy_flags", int64_t{0}},
                         {"buffer_policy_desc", std::string("drop_event")},
                         {"flags", int64_t{1}},
                         {"flag_desc", std::string("flush_on_close")},
                         {"create_time", created},
                         {"session_source", std::string("server")}});
    // Kept because writeTargets builds the other sessions' file names from it at every rewrite;
    // with the current time instead, those names would change from one flush to the next.
    started_ = now;
    fileName_ = kLogFolder;
    fileName_ += "system_health_0_";
    fileName_ += fileTime(now);
    fileName_ += ".xel";
    // What system_health records on any quiet server within the hour: the scheduler monitor's
    // health record, a connectivity ring buffer record and an error the server reported.
    const auto minutes = [now](int m) { return now - std::chrono::minutes(m); };
    // The three records go in oldest first, 52, 37 and 21 minutes before now, because the ring
    // keeps the order of arrival and does not sort by timestamp.
    record({"scheduler_monitor_system_health_ring_buffer_recorded",
            eventXml("scheduler_monitor_system_health_ring_buffer_recorded", "sqlos", minutes(52),
                     "<data name=\"id\"><value>0</value></data><data name=\"process_utilization\"><value>3</value>"
                     "</data><data name=\"system_idle\"><value>94</value></data><data name=\"user_mode_time\">"
                     "<value>1562500</value></data><data name=\"kernel_mode_time\"><value>312500</value></data>"
                     "<data name=\"page_faults\"><value>84</value></data><data name=\"working_set_delta\">"
                     "<value>0</value></data><data name=\"memory_utilization\"><value>100</value></data>")});
    record({"connectivity_ring_buffer_recorded",
            eventXml("connectivity_ring_buffer_recorded", "sqlserver", minutes(37),
                     "<data name=\"type\"><value>2</value><text><![CDATA[Error]]></text></data>"
                     "<data name=\"source\"><value>2</value><text><![CDATA[Tds]]></text></data>"
                     "<data name=\"session_id\"><value>0</value></data><data name=\"os_error\"><value>0</value>"
                     "</data><data name=\"sni_error\"><value>0</value></data><data name=\"sni_consumer_error\">"
                     "<value>17830</value></data><data name=\"remote_host\"><value>10.20.4.31</value></data>"
                     "<data name=\"remote_port\"><value>51544</value></data>")});
    record({"error_reported",
            eventXml("error_reported", "sqlserver", minutes(21),
                     "<data name=\"error_number\"><value>17810</value></data><data name=\"severity\"><value>20"
                     "</value></data><data name=\"state\"><value>1</value></data><data name=\"user_defined\">"
                     "<value>false</value></data><data name=\"message\"><value>Could not connect because the "
                     "maximum number of '1' dedicated administrator connections already exists. Before a new "
                     "connection can be made, the existing dedicated administrator connection must be dropped, "
                     "either by logging off or ending the process. [CLIENT: 127.0.0.1]</value></data>")});
    // Puts the starting events and the targets into the tables at once, without waiting for a
    // later flush.
    flush();
}

void ExtendedEvents::clear()
{
    ring_.clear();
    // Goes back to zero together with the ring; otherwise writeTargets would report the cleared
    // events as dropped, since it takes the ring's size from this total.
    processed_ = 0;
    pendingFile_.clear();
    fileEvents_ = 0;
    // File rows are deleted right away, and only those under this run's file name. The target rows
    // stay as they were until the next flush, which the two flags below make rewrite them.
    Prepared p(catalog_.db(), "DELETE FROM db1.fn_xe_file_target_read_file WHERE file_name = ?1");
    p.text(1, fileName_);
    p.run();
    ringChanged_ = true;
    targetsChanged_ = true;
}

void ExtendedEvents::record(XeEvent event)
{
    if (event.targets != XeTargets::EventFile) {
        // The ring takes a copy of the text, as the whole event may be moved into pendingFile_
        // below; the move therefore has to stay last.
        ring_.push_back(event.xml);
        ++processed_;
        // One event comes in per call, so dropping the oldest one is enough to hold the limit.
        // processed_ is not lowered: with a limit of 3, five events leave 3 in the ring and a
        // total of 5.
        if (ring_.size() > kRingBufferEvents)
            ring_.erase(ring_.begin());
        ringChanged_ = true;
    }
    // While the event file is not on disk, events are not queued for it, so going back to Disk
    // does not bring them back.
    if (event.targets != XeTargets::RingBuffer && eventFile_ == XeEventFile::Disk)
        pendingFile_.push_back(std::move(event));
}

void ExtendedEvents::setEventFile(XeEventFile mode)
{
    eventFile_ = mode;
    // Every mode except Url selects the Disk store in the catalog, including one in which
    // system_health has no file there.
    catalog_.setEventFileStore(mode == XeEventFile::Url ? EventFileStore::Url : EventFileStore::Disk);
    if (mode != XeEventFile::Disk) {
        // Nothing of system_health on disk: the reader finds no file.
        Prepared p(catalog_.db(), "DELETE FROM db1.fn_xe_file_target_read_file WHERE file_name = ?1");
        p.text(1, fileName_);
        p.run();
        // The queue has to go as well, or the next flush would insert its events under the file
        // name just emptied.
        pendingFile_.clear();
    }
    targetsChanged_ = true;
}

void ExtendedEvents::setRingBuffer(bool present)
{
    // Only decides whether the target row is shown. record goes on filling the ring meanwhile, so
    // events that arrive while it is hidden appear when it is switched on again.
    ringBuffer_ = present;
    targetsChanged_ = true;
}

void ExtendedEvents::flush()
{
    if (!pendingFile_.empty()) {
        // One prepared statement serves all waiting events; each pass binds all six columns anew.
        Prepared insert(catalog_.db(), "INSERT INTO db1.fn_xe_file_target_read_file VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const XeEvent& e : pendingFile_) {
            insert.blob(1, hexBytes(kSqlServerModule));
            insert.blob(2, hexBytes(kSqlServerPackage));
            insert.text(3, e.name);
            insert.text(4, e.xml);
            insert.text(5, fileName_);
            // Events go into the file in blocks of a few; the offset is the block's.
            insert.integer(6, 4096 * (1 + fileEvents_ / 4));
            insert.run();
            // Counted after the row is written, since the offset above uses the number of events
            // before it: the first four get 4096, the fifth to eighth 8192.
            ++fileEvents_;
        }
        pendingFile_.clear();
        // The event file's target row shows the number of logged events, so new file rows make it
        // out of date.
        targetsChanged_ = true;
    }
    if (targetsChanged_ || ringChanged_)
        writeTargets();
    // The flags are cleared only after the rewrite, so if writeTargets throws they stay set and
    // the next flush tries again.
    targetsChanged_ = false;
    ringChanged_ = false;
}

void ExtendedEvents::writeTargets()
{
    // The table is rebuilt as a whole, so a target that has been switched off disappears simply by
    // not being inserted again.
    catalog_.exec("DELETE FROM db1.dm_xe_session_targets");
    Prepared insert(catalog_.db(), "INSERT INTO db1.dm_xe_session_targets VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    const auto add = [&](const XeSession& s, const char* target, const std::string& data, int64_t written) {
        insert.blob(1, hexBytes(s.address));
        insert.text(2, target);
        insert.blob(3, hexBytes(kPackage0));
        insert.integer(4, processed_ + 41);
        insert.integer(5, 12);
        insert.text(6, data);
        // A negative count stands for a target that has no such figure and becomes NULL; 0 is a
        // real value, as for the files with nothing logged.
        if (written >= 0)
            insert.integer(7, written);
        else
            insert.null(7);
        insert.run();
    };
    for (const XeSession& s : kSessions) {
        const bool health = std::string_view(s.name) == "system_health";
        // system_health shows its ring buffer only while ringBuffer_ is set; for the other
        // sessions the entry in kSessions decides alone.
        if (s.ringBuffer && (!health || ringBuffer_)) {
            std::string events;
            size_t bytes = 0;
            if (health)
                for (const std::string& e : ring_)
                    bytes += e.size();
            events.reserve(bytes + 200);
            const size_t count = health ? ring_.size() : 0;
            // Only system_health has events here; another session's ring buffer reports zeros and
            // stays empty. The dropped count is the total less what the ring still holds: 5
            // processed and 3 kept gives 2.
            events = "<RingBufferTarget truncated=\"0\" processingTime=\"0\" totalEventsProcessed=\"" +
                     std::to_string(health ? processed_ : 0) + "\" eventCount=\"" + std::to_string(count) +
                     "\" droppedCount=\"" + std::to_string(health ? processed_ - static_cast<int64_t>(count) : 0) +
                     "\" memoryUsed=\"" + std::to_string(bytes) + "\">";
            if (health)
                for (const std::string& e : ring_)
                    events += e;
            events += "</RingBufferTarget>";
            add(s, "ring_buffer", events, -1);
        }
        // Leaves out only the file target; the ring buffer row of system_health has been added by
        // now.
        if (health && eventFile_ != XeEventFile::Disk)
            continue;
        // For system_health this must be the very name that flush stores with the events, so that
        // the file shown here is the one whose rows can be read.
        const std::string file =
            health ? fileName_ : std::string(kLogFolder) + s.name + "_0_" + fileTime(started_) + ".xel";
        // Also gives the last column, at 1024 bytes an event: 5 logged events make 5120.
        const int64_t logged = health ? fileEvents_ : 0;
        add(s, "event_file",
            "<EventFileTarget truncated=\"0\"><Buffers logged=\"" + std::to_string(logged) +
                "\" dropped=\"0\" /><File name=\"" + xmlEscaped(file) + "\" /></EventFileTarget>",
            logged * 1024);
    }
}

} // namespace standin
