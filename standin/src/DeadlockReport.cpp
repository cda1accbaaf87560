/*
 * Builds the XML text of a deadlock event from a Deadlock value by plain string concatenation.
 * deadlockEventXml walks the victims, processes and resources in order and gives each process and
 * resource to a helper together with its index, from which the details the structs don't hold are
 * derived. Values pass through xmlEscaped on their way in, while element and attribute names go in
 * as they are. Nothing is stored or drawn at random here.
 */
#include "DeadlockReport.h"

#include "Catalog.h"
#include "ExtendedEvents.h"

#include <cstdio>

namespace standin {

namespace {

// The leading space lets calls be chained straight after an element name. Only the value is
// escaped, so name has to be a valid XML name already.
std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
}

// An int argument, a literal 0 included, lands here: widening to int64_t is a standard conversion
// and wins over building a std::string.
std::string attribute(const char* name, int64_t value)
{
    return attribute(name, std::to_string(value));
}

// "0x1b2a6e3e100": the memory addresses a report shows, made from a number.
std::string address(uint64_t seed)
{
    char buf[32];
    // Seeds one apart give addresses 0x1c8 apart: seed 0x3e1 becomes 0x1b20006e8c8.
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(0x1b200000000ULL + seed * 0x1c8));
    return buf;
}

// Owners and waiters share this form; wait adds the requestType attribute. With no holders the
// list is still written, as an empty pair of tags.
std::string lockList(const char* list, const char* item, const std::vector<DeadlockLockHolder>& holders, bool wait)
{
    std::string out = std::string("<") + list + ">";
    for (const DeadlockLockHolder& h : holders)
        out += std::string("<") + item + attribute("id", h.process) + attribute("mode", h.mode) +
               (wait ? attribute("requestType", "wait") : "") + "/>";
    return out + "</" + list + ">";
}

std::string processXml(const DeadlockProcess& p, size_t index)
{
    // The previous batch ends 40 ms before this one starts for the first process, 57 ms for the
    // second and 74 ms for the third, so the times differ between processes.
    const auto batchCompleted = p.lastBatchStarted - std::chrono::milliseconds(40 + 17 * static_cast<int>(index));
    // The transaction id appears as ownerId and xactid and is also the seed of XDES, so the three
    // agree. The scheduler cycles through 1 to 4 with the index.
    std::string out = "<process" + attribute("id", p.id) + attribute("taskpriority", 0) +
                      attribute("logused", p.logUsed) + attribute("waitresource", p.waitResource) +
                      attribute("waittime", p.waitTimeMs) + attribute("ownerId", p.transactionId) +
                      attribute("transactionname", p.transactionName) +
                      attribute("lasttranstarted", localTimeText(p.lastTranStarted)) +
                      attribute("XDES", address(static_cast<uint64_t>(p.transactionId))) +
                      attribute("lockMode", p.lockMode) + attribute("schedulerid", 1 + static_cast<int64_t>(index % 4)) +
                      attribute("kpid", 2000 + p.spid) + attribute("status", "suspended") + attribute("spid", p.spid) +
                      attribute("sbid", 0) + attribute("ecid", 0) + attribute("priority", 0) +
                      attribute("trancount", p.tranCount) +
                      attribute("lastbatchstarted", localTimeText(p.lastBatchStarted)) +
                      attribute("lastbatchcompleted", localTimeText(batchCompleted)) +
                      attribute("lastattention", "1900-01-01T00:00:00.000") + attribute("clientapp", p.clientApp) +
                      attribute("hostname", p.hostName) + attribute("hostpid", p.hostPid) +
                      attribute("loginname", p.loginName) + attribute("isolationlevel", p.isolationLevel) +
                      attribute("xactid", p.transactionId) + attribute("currentdb", p.dbid) +
                      attribute("currentdbname", p.dbName) + attribute("lockTimeout", "4294967295") +
                      attribute("clientoption1", 671090784) + attribute("clientoption2", 390200) + ">";
    out += "<executionStack><frame procname=\"adhoc\" line=\"" + std::to_string(2 + index % 3) +
           "\" stmtstart=\"" + std::to_string(58 + 24 * index) + "\" stmtend=\"" + std::to_string(246 + 24 * index) +
           "\" sqlhandle=\"0x02000000" + std::to_string(4817263 + 1000 * p.spid) +
           "a9f14b6c2d0e0000000000000000000000000000\">\n" + xmlEscaped(p.statement) +
           "    </frame></executionStack>";
    out += "<inputbuf>\n" + xmlEscaped(p.inputBuffer) + "   </inputbuf></process>";
    return out;
}

// The kind serves as element name and selects the attributes; whatever is neither keylock nor
// pagelock is written in the object form.
std::string resourceXml(const DeadlockResource& r, size_t index)
{
    std::string out = "<" + r.kind;
    if (r.kind == "keylock") {
        out += attribute("hobtid", r.hobtId) + attribute("dbid", r.dbid) + attribute("objectname", r.objectName) +
               attribute("indexname", r.indexName);
    } else if (r.kind == "pagelock") {
        out += attribute("fileid", r.fileId) + attribute("pageid", r.pageId) + attribute("dbid", r.dbid) +
               attribute("subresource", "FULL") + attribute("objectname", r.objectName);
    } else {
        out += attribute("lockPartition", 0) + attribute("objid", r.objectId) + attribute("subresource", "FULL") +
               attribute("dbid", r.dbid) + attribute("objectname", r.objectName);
    }
    // substr(2) drops the "0x", so the first resource is lock1b20006e8c8 and the second
    // lock1b20006ea90.
    out += attribute("id", "lock" + address(0x3e1 + index).substr(2)) + attribute("mode", r.mode) +
           attribute("associatedObjectId", r.kind == "objectlock" ? r.objectId : r.hobtId) + ">";
    out += lockList("owner-list", "owner", r.owners, false);
    out += lockList("waiter-list", "waiter", r.waiters, true);
    return out + "</" + r.kind + ">";
}

} // namespace

// One pass over the bytes, so the ampersand of a replacement isn't escaped again. Bytes of
// multi-byte UTF-8 characters never match a case and pass unchanged. Apostrophes stay too, which
// is why attribute values must stand in double quotes.
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string localTimeText(std::chrono::system_clock::time_point when)
{
    return timeText(when, false, 'T');
}

std::string deadlockEventXml(const Deadlock& d)
{
    std::string report = "<deadlock><victim-list>";
    for (const std::string& v : d.victims)
        report += "<victimProcess" + attribute("id", v) + "/>";
    report += "</victim-list><process-list>";
    for (size_t i = 0; i < d.processes.size(); ++i)
        report += processXml(d.processes[i], i);
    report += "</process-list><resource-list>";
    for (size_t i = 0; i < d.resources.size(); ++i)
        report += resourceXml(d.resources[i], i);
    report += "</resource-list></deadlock>";
    // The report goes in as nested elements, without another escaping: its values were escaped
    // when they were written.
    return ExtendedEvents::eventXml("xml_deadlock_report", "sqlserver", d.when,
                                    "<data name=\"xml_report\"><type name=\"xml\" package=\"package0\"/><value>" +
                                        report + "</value></data>");
}

} // namespace standin
