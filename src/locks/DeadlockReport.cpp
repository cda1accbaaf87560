/*
 * Finds the deadlock events in a server text or a bare report and reads each into a DeadlockEntry.
 * appendDeadlockEvents() cuts the text into events, readEvent() parses one and finds its deadlock
 * element, and deadlockOf() gathers victims, processes and resources from it. The parsed elements
 * lie in a flat list in document order, where an element's last index bounds its descendants; the
 * loops rely on that to walk or skip whole subtrees. An entry ends up with either a deadlock or
 * the raw text and a reason why it could not be read.
 */
#include "locks/DeadlockReport.h"

#include "locks/DateTimeText.h"
#include "locks/TolerantXml.h"
#include "locks/TrimmedText.h"
#include "locks/WellFormedXml.h"

#include <algorithm>
#include <charconv>

namespace locks {

namespace {

constexpr std::string_view kDeadlockEvent = "xml_deadlock_report";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the leading digits, so "120 ms" gives 120. Text that does not start with a number, or a
// number too large for Int, gives 0.
template <class Int> Int number(std::string_view s)
{
    s = trimmedText(s);
    Int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() ? value : 0;
}

// The offset of the next "<event" start tag at or after from.
size_t nextEvent(std::string_view text, size_t from)
{
    constexpr std::string_view open = "<event";
    for (size_t at = text.find(open, from); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const size_t k = at + open.size();
        // Only the whole tag name counts, so "<events>" is passed over; a text that ends right
        // after "<event" still counts as a start.
        if (k >= text.size() || isSpace(text[k]) || text[k] == '>' || text[k] == '/')
            return at;
    }
    return std::string_view::npos;
}

// The name its start tag gives the event, or nothing.
std::string eventName(std::string_view event)
{
    // Parsing the start tag alone is enough to tell the kinds of event apart, without reading the
    // bodies of those that are not wanted.
    const size_t tagEnd = event.find('>');
    const std::vector<XmlElement> tag =
        readTolerantXml(event.substr(0, tagEnd == std::string_view::npos ? event.size() : tagEnd + 1));
    const std::string* name = tag.empty() ? nullptr : tag.front().attribute("name");
    return name ? *name : std::string();
}

size_t firstNamed(const std::vector<XmlElement>& elements, std::string_view name)
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name)
            return i;
    return XmlElement::kNone;
}

// Looks at every ancestor and not just the parent, up to but not including stopAt, so nothing
// outside the report counts.
bool inside(const std::vector<XmlElement>& elements, size_t i, std::string_view ancestor, size_t stopAt)
{
    for (size_t p = elements[i].parent; p != XmlElement::kNone && p != stopAt; p = elements[p].parent)
        if (elements[p].name == ancestor)
            return true;
    return false;
}

// SQL Server 2008 leaves </victim-list> out: the report with it before the process list, where the
// server meant it, so that a file written anew keeps the processes out of the victim list.
std::string victimListClosed(std::string_view xml)
{
    std::string text(xml);
    const size_t list = text.find("<victim-list");
    if (list == std::string::npos || text.find("</victim-list>") != std::string::npos)
        return text;
    const size_t tagEnd = text.find('>', list);
    const size_t processes = text.find("<process-list", list);
    // Without a complete, non-empty start tag and a process list after it there is no place for
    // the end tag, and the text goes back unchanged. writtenAnew() tells the two cases apart by
    // length.
    if (tagEnd == std::string::npos || text[tagEnd - 1] == '/' || processes == std::string::npos)
        return text;
    return text.insert(processes, "</victim-list>");
}

DeadlockProcess processOf(const std::vector<XmlElement>& elements, size_t i)
{
    const XmlElement& e = elements[i];
    DeadlockProcess p;
    p.id = e.value("id");
    p.spid = number<int32_t>(e.value("spid"));
    p.ecid = number<int32_t>(e.value("ecid"));
    p.host = e.value("hostname");
    p.login = e.value("loginname");
    p.program = e.value("clientapp");
    p.isolationLevel = e.value("isolationlevel");
    p.waitTimeMs = number<int64_t>(e.value("waittime"));
    p.lockMode = e.value("lockMode");
    p.waitResource = e.value("waitresource");
    p.transactionName = e.value("transactionname");
    p.lastTranStarted = e.value("lasttranstarted");
    p.lastBatchStarted = e.value("lastbatchstarted");
    // The name is preferred; a report without that attribute gives the value of currentdb instead.
    p.database = e.attribute("currentdbname") ? e.value("currentdbname") : e.value("currentdb");
    for (size_t j = i + 1; j <= e.last; ++j) {
        if (elements[j].name == "inputbuf") {
            p.inputBuffer = trimmedText(elements[j].text);
            break;
        }
    }
    return p;
}

DeadlockResource resourceOf(const std::vector<XmlElement>& elements, size_t i)
{
    const XmlElement& e = elements[i];
    DeadlockResource r;
    r.kind = e.name;
    r.object = e.value("objectname");
    r.index = e.value("indexname");
    r.mode = e.value("mode");
    // The first of these that is present and not empty wins, so an empty WaitType falls through to
    // subresource.
    for (std::string_view detail : {"WaitType", "subresource", "id"}) {
        if (const std::string* value = e.attribute(detail); value && !value->empty()) {
            r.detail = *value;
            break;
        }
    }
    for (size_t j = i + 1; j <= e.last; ++j) {
        const XmlElement& request = elements[j];
        if (request.name == "owner")
            r.owners.push_back({std::string(request.value("id")), std::string(request.value("mode"))});
        else if (request.name == "waiter")
            r.waiters.push_back({std::string(request.value("id")), std::string(request.value("mode"))});
    }
    return r;
}

// Reads the report whose deadlock element is elements[at]. The offsets in elements must come from
// source itself, because the report's XML is cut out of it by them.
Deadlock deadlockOf(const std::vector<XmlElement>& elements, size_t at, std::string_view source)
{
    const XmlElement& report = elements[at];
    Deadlock d;
    d.xml = source.substr(report.begin, report.end - report.begin);
    const auto addVictim = [&d](std::string_view id) {
        // A victim may be named both by the attribute and in the victim list; it is kept once, in
        // the order first met.
        if (!id.empty() && std::find(d.victims.begin(), d.victims.end(), id) == d.victims.end())
            d.victims.emplace_back(id);
    };
    addVictim(report.value("victim")); // the deadlock-list form names its one victim here
    for (size_t i = at + 1; i <= report.last; ++i) {
        const XmlElement& e = elements[i];
        if (e.name == "victimProcess") {
            addVictim(e.value("id"));
        } else if (e.name == "process" && inside(elements, i, "process-list", at)) {
            d.processes.push_back(processOf(elements, i));
            i = e.last;
        } else if (e.name == "resource-list") {
            // Stepping past each child's last descendant visits the resources alone: one at 10
            // whose last is 14 is followed by 15. Their owners and waiters are left to
            // resourceOf().
            for (size_t j = i + 1; j <= e.last; j = elements[j].last + 1)
                d.resources.push_back(resourceOf(elements, j));
            i = e.last;
        }
    }
    // Done at the end, so the flags come out right whichever of the two lists the report gives
    // first.
    for (DeadlockProcess& p : d.processes)
        p.victim = std::find(d.victims.begin(), d.victims.end(), p.id) != d.victims.end();
    return d;
}

// Compares the victims' ids but only the number of processes and resources, enough to notice that
// the added end tag changed how the report reads.
bool sameShape(const Deadlock& a, const Deadlock& b)
{
    return a.victims == b.victims && a.processes.size() == b.processes.size() &&
           a.resources.size() == b.resources.size();
}

// What a .xdl file holds when the server's text is not well-formed: the report written anew, from
// its text with the victim list's end tag put back where it was left out, unless that reads as
// another report than the server's (a '<process-list' inside a name).
std::string writtenAnew(const Deadlock& d, const std::vector<XmlElement>& elements, size_t at)
{
    const std::string closed = victimListClosed(d.xml);
    // A different length means the end tag was put in, and only then is there a second text to
    // parse and compare.
    if (closed.size() != d.xml.size()) {
        const std::vector<XmlElement> tree = readTolerantXml(closed, {"inputbuf"});
        const size_t root = firstNamed(tree, "deadlock");
        if (root != XmlElement::kNone && tree[root].closed && sameShape(deadlockOf(tree, root, closed), d))
            return writtenXml(tree, root);
    }
    return writtenXml(elements, at);
}

// Reads one event or bare report. Failures do not throw: they leave the reason in unreadable and
// the text in raw.
DeadlockEntry readEvent(std::string_view text)
{
    DeadlockEntry entry;
    std::vector<XmlElement> elements = readTolerantXml(text, {"inputbuf"});
    if (const size_t event = firstNamed(elements, "event"); event != XmlElement::kNone) {
        entry.timestamp = elements[event].value("timestamp");
        entry.utcMs = utcMilliseconds(entry.timestamp);
    }
    size_t at = firstNamed(elements, "deadlock");
    // SQL Server 2008 gives the report as a string: the whole <deadlock> escaped inside <value>.
    std::string unescaped;
    std::string_view source = text;
    if (at == XmlElement::kNone) {
        for (const XmlElement& e : elements) {
            if (e.name == "value" && e.text.find("<deadlock") != std::string::npos) {
                // Copied, because elements is replaced below and its texts go with it. The copy is
                // declared outside the block since source points into it until deadlockOf() has
                // run.
                unescaped = e.text;
                break;
            }
        }
        if (!unescaped.empty()) {
            elements = readTolerantXml(unescaped, {"inputbuf"});
            // The offsets now count within the unescaped text, so source has to change together
            // with elements.
            source = unescaped;
            at = firstNamed(elements, "deadlock");
        }
    }
    // The order matters: elements[at] may be touched only once at is known to be an element, and a
    // report that breaks off is refused before its parts are gathered.
    if (at == XmlElement::kNone)
        entry.unreadable = "the event holds no <deadlock> element";
    else if (!elements[at].closed)
        entry.unreadable = "the report breaks off before its </deadlock>";
    else if (Deadlock d = deadlockOf(elements, at, source); d.processes.empty())
        entry.unreadable = "the report lists no process";
    else {
        if (!wellFormed(elements, at))
            d.xdl = writtenAnew(d, elements, at);
        entry.deadlock = std::move(d);
    }
    if (!entry.deadlock)
        entry.raw = text;
    return entry;
}

} // namespace

// Adds to out without clearing it, so addDeadlockRows() can gather many rows in one list. An empty
// text, or a ring buffer without events, adds nothing.
void appendDeadlockEvents(std::string_view text, std::vector<DeadlockEntry>& out)
{
    // A bare report (a .xdl file) is one, whatever its elements are named.
    std::string_view rest = trimmedText(text);
    if (rest.starts_with("<?xml"))
        if (const size_t declared = rest.find("?>"); declared != std::string_view::npos)
            rest = trimmedText(rest.substr(declared + 2));
    // The declaration is skipped for this test only; readEvent() still gets the text whole.
    if (rest.starts_with("<deadlock")) {
        out.push_back(readEvent(text));
        return;
    }
    size_t start = nextEvent(text, 0);
    if (start == std::string_view::npos) {
        // A ring buffer that holds no event; anything else is a row that should have been an
        // event.
        if (rest.find("<deadlock") != std::string_view::npos)
            out.push_back(readEvent(text));
        else if (!rest.empty() && !rest.starts_with("<RingBufferTarget")) {
            DeadlockEntry entry;
            entry.unreadable = "the text holds no event";
            entry.raw = text;
            out.push_back(std::move(entry));
        }
        return;
    }
    // The last event has no next one to end it, so it stops at the buffer's own end tag, or at the
    // end of the text when there is none.
    const size_t bufferEnd = text.rfind("</RingBufferTarget");
    while (start != std::string_view::npos) {
        const size_t next = nextEvent(text, start + 1);
        size_t end = next != std::string_view::npos                             ? next
                     : bufferEnd != std::string_view::npos && bufferEnd > start ? bufferEnd
                                                                                : text.size();
        std::string_view event = text.substr(start, end - start);
        // Drops what stands between this event and the next. An event cut off before its end tag
        // keeps all its text, so that readEvent() can report what is wrong with it.
        if (const size_t close = event.rfind("</event>"); close != std::string_view::npos)
            event = event.substr(0, close + 8);
        const std::string name = eventName(event);
        // An event whose name cannot be read is kept as well: it shows up as an entry instead of
        // vanishing from the list.
        if (name.empty() || name == kDeadlockEvent)
            out.push_back(readEvent(event));
        start = next;
    }
}

std::vector<DeadlockEntry> readDeadlockEvents(std::string_view text)
{
    std::vector<DeadlockEntry> out;
    appendDeadlockEvents(text, out);
    return out;
}

// Gives the first process with this id, or null. The pointer leads into deadlock.processes, so it
// is good only while that list stays alive and unchanged.
const DeadlockProcess* findProcess(const Deadlock& deadlock, std::string_view id)
{
    for (const DeadlockProcess& p : deadlock.processes)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace locks
