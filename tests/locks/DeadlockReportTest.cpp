// The deadlock reports a server records, read from the XML it writes, in every shape it has been
// seen to write them: the list's lines and the drawing's nodes and arrows read from them.

#include "locks/DeadlockReport.h"

#include "DeadlockFixtures.h"
#include "locks/DateTimeText.h"
#include "locks/DeadlockGraph.h"
#include "locks/DeadlockSummary.h"
#include "locks/ServerText.h"
#include "locks/TolerantXml.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using deadlockfixtures::deadlock;
using deadlockfixtures::escaped;
using deadlockfixtures::event;

// Swaps one piece of a fixture and fails the test when that piece is not there. Without the check
// a changed fixture would leave the report as it was, and the case built on it would pass without
// testing its shape. EXPECT is used because ASSERT can't stand in a function that returns a value.
std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    EXPECT_NE(text.find(from), std::string::npos) << from;
    return deadlockfixtures::replaced(text, from, to);
}

// The kinds come out in the order the report lists its resources, so one comparison checks their
// number, their names and their order.
std::vector<std::string> kinds(const locks::Deadlock& d)
{
    std::vector<std::string> out;
    for (const locks::DeadlockResource& r : d.resources)
        out.push_back(r.kind);
    return out;
}

// One text and what must be read from it. The defaults describe the plain deadlock() fixture, two
// processes over a key lock and a page lock, so a row names only what differs.
struct Shape
{
    const char* name;
    std::string text;
    std::string unreadable; // empty: it is read
    // In the report's order; a row that expects an unreadable entry never has this compared, nor
    // the two fields below.
    std::vector<std::string> victims = {};
    size_t processes = 2;
    std::vector<std::string> resourceKinds = {"keylock", "pagelock"};
};

// Each text, whatever its wrapping, must give exactly one entry: either a deadlock or the reason
// it could not be read. A new shape needs only a row in the table.
TEST(DeadlockReport, EveryShapeTheServerWritesIsReadOrListedAsUnreadable)
{
    // Kept as a variable since the row for a cut-off text takes the first half of this same
    // string.
    const std::string whole = event(deadlock());
    const std::vector<Shape> shapes = {
        {"as SQL Server 2012 and later write it", whole, "", {"processA"}},
        {"an index name the server did not escape",
         event(replaced(deadlock(), R"x(indexname="PK_Invoices")x",
                        R"x(indexname="<Name of Missing Index, sysname,>")x")),
         "",
         {"processA"}},
        {"SQL Server 2008's victim list without its end tag",
         event(replaced(deadlock(), "</victim-list>", "")),
         "",
         {"processA"}},
        {"an empty victim list", event(deadlock("<victim-list/>")), "", {}},
        {"two victims",
         event(deadlock(
             R"x(<victim-list><victimProcess id="processA"/><victimProcess id="processB"/></victim-list>)x")),
         "",
         {"processA", "processB"}},
        {"the older form's victim attribute",
         "<deadlock-list>" + replaced(deadlock(""), "<deadlock>", R"x(<deadlock victim="processB">)x") +
             "</deadlock-list>",
         "",
         {"processB"}},
        {"SQL Server 2008's report as an escaped string",
         R"x(<event name="xml_deadlock_report" package="sqlserver" timestamp="2009-06-01T10:00:00.000Z"><data name="xml_report"><type name="unicode_string"/><value>)x" +
             escaped(deadlock()) + "</value></data></event>",
         "",
         {"processA"}},
        {"a parallel query's exchange and a worker shortage",
         event(deadlock(
             R"x(<victim-list><victimProcess id="processA"/></victim-list>)x",
             R"x(<resource-list><exchangeEvent id="Pipe7f" WaitType="e_waitPipeGetRow" nodeId="3"><owner-list><owner id="processB"/></owner-list><waiter-list><waiter id="processA"/></waiter-list></exchangeEvent><threadpool id="scheduler3"><owner-list><owner id="processA"/></owner-list><waiter-list><waiter id="processB"/></waiter-list></threadpool></resource-list>)x")),
         "",
         {"processA"},
         2,
         {"exchangeEvent", "threadpool"}},
        {"a columnstore row group",
         event(deadlock(
             R"x(<victim-list><victimProcess id="processB"/></victim-list>)x",
             R"x(<resource-list><rowgrouplock hobtid="7205" dbid="5" objectname="Tolvi.dbo.Sales" indexname="CCI_Sales" id="lock9" mode="X" associatedObjectId="7205"><owner-list><owner id="processA" mode="X"/></owner-list><waiter-list><waiter id="processB" mode="S" requestType="wait"/></waiter-list></rowgrouplock></resource-list>)x")),
         "",
         {"processB"},
         2,
         {"rowgrouplock"}},
        {"elements newer than this reader",
         event(replaced(
             replaced(
                 deadlock(), "</resource-list>",
                 R"x(<hashlock id="h1" mode="X"><owner-list><owner id="processA" mode="X"/></owner-list></hashlock></resource-list><querystats><q a="1"/></querystats>)x"),
             "<process-list>", "<process-list><futureSummary count=\"2\"/>")),
         "",
         {"processA"},
         2,
         {"keylock", "pagelock", "hashlock"}},
        {"a text the driver cut off", whole.substr(0, whole.size() / 2),
         "the report breaks off before its </deadlock>"},
        {"an event without a report", event(""), "the event holds no <deadlock> element"},
        {"a report without processes", event("<deadlock><victim-list/><process-list/></deadlock>"),
         "the report lists no process"},
        {"not XML at all", "\x01\xff garbage <<<", "the text holds no event"},
        {"a bare report, as a .xdl file holds it", deadlock(), "", {"processA"}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(s.text);
        // An ASSERT leaves the whole test, so shapes after a failing one are not tried; it has to,
        // as front() on an empty list is undefined.
        ASSERT_EQ(entries.size(), 1u);
        const locks::DeadlockEntry& e = entries.front();
        // An unreadable entry still carries the text it came from, whole, so nothing the server
        // sent is lost. The checks further down dereference the deadlock, which such an entry
        // lacks, hence the continue.
        if (!s.unreadable.empty()) {
            EXPECT_FALSE(e.deadlock);
            EXPECT_EQ(e.unreadable, s.unreadable);
            EXPECT_EQ(e.raw, s.text);
            continue;
        }
        // Streams the reader's own reason, which tells at once why a shape that should be read was
        // refused.
        ASSERT_TRUE(e.deadlock) << e.unreadable;
        EXPECT_EQ(e.deadlock->victims, s.victims);
        EXPECT_EQ(e.deadlock->processes.size(), s.processes);
        EXPECT_EQ(kinds(*e.deadlock), s.resourceKinds);
        // The flag on each process must agree with the victim list both ways: with two victims
        // both are flagged, with an empty list neither, and with the older attribute only
        // processB.
        for (const locks::DeadlockProcess& p : e.deadlock->processes)
            EXPECT_EQ(p.victim, std::find(s.victims.begin(), s.victims.end(), p.id) != s.victims.end())
                << p.id;
        // The start is compared without its closing bracket because the older form's tag goes on
        // with a victim attribute. That alone would let <deadlock-list> through; the check on the
        // end rules it out, as </deadlock-list> does not end in </deadlock>.
        EXPECT_TRUE(e.deadlock->xml.starts_with("<deadlock")) << e.deadlock->xml;
        EXPECT_TRUE(e.deadlock->xml.ends_with("</deadlock>")) << e.deadlock->xml;
    }
}

// Reads each report, takes the text meant for its file, and reads that text again. The second
// reading must need no rewriting and must agree with the first on victims, processes and
// resources.
TEST(DeadlockReport, TheFileOfABrokenReportIsWrittenAnewAsXmlAnyReaderTakes)
{
    struct Case
    {
        const char* name;
        std::string report;
        // True when the report is not well-formed, so that its text can't go into a file as it
        // stands. Elements the reader doesn't know, or an escaped report, are no reason to
        // rewrite.
        bool rewritten;
    };
    const std::string base = deadlock();
    const std::vector<Case> cases = {
        {"well-formed", base, false},
        {"newer elements", replaced(base, "</resource-list>", "</resource-list><querystats a=\"1\"/>"),
         false},
        {"SQL Server 2008's escaped string", escaped(base), false},
        {"an unescaped index name",
         replaced(base, R"x(indexname="PK_Invoices")x", R"x(indexname="<Name of Missing Index, sysname,>")x"),
         true},
        {"the victim list's end tag missing", replaced(base, "</victim-list>", ""), true},
        {"a bare ampersand", replaced(base, R"x(clientapp="Tolvi Billing")x", R"x(clientapp="Tom & Jerry")x"),
         true},
        {"a quote inside a value",
         replaced(base, R"x(clientapp="Tolvi Billing")x", R"x(clientapp="say "hi"")x"), true},
        {"a batch with a '<'", replaced(base, "WHERE Id = 7   </inputbuf>", "WHERE Id < 7</inputbuf>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The escaped report needs the older event around it, with the text in a <value>, and is
        // picked by its row's name: rename the row and it goes through event() like the rest.
        // Making one side a std::string compares the characters, not two pointers.
        const std::string text =
            c.name == std::string("SQL Server 2008's escaped string")
                ? "<event name=\"xml_deadlock_report\"><data name=\"xml_report\"><value>" + c.report +
                      "</value></data></event>"
                : event(c.report);
        const std::vector<locks::DeadlockEntry> first = locks::readDeadlockEvents(text);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_TRUE(first[0].deadlock) << first[0].unreadable;
        const locks::Deadlock& d = *first[0].deadlock;
        // xdl is filled only when the report had to be written anew; otherwise it stays empty and
        // fileXml() has the report's own text to give.
        EXPECT_EQ(!d.xdl.empty(), c.rewritten);
        // The victim list holds its victims only, as the server meant it.
        EXPECT_NE(d.fileXml().find("</victim-list><process-list>"), std::string::npos) << d.fileXml();
        // Read back, the file is well-formed and says what the report said.
        const std::vector<locks::DeadlockEntry> again = locks::readDeadlockEvents(d.fileXml());
        ASSERT_EQ(again.size(), 1u);
        ASSERT_TRUE(again[0].deadlock) << again[0].unreadable;
        const locks::Deadlock& back = *again[0].deadlock;
        // Reading the rewritten file leaves xdl empty, which shows that one rewriting is enough:
        // the reader finds nothing more to mend in its own output.
        EXPECT_TRUE(back.xdl.empty()) << back.xml;
        // Compared byte for byte, so the file holds the report alone, with no wrapping before or
        // after it.
        EXPECT_EQ(back.xml, d.fileXml());
        EXPECT_EQ(back.victims, d.victims);
        // The sizes are asserted first because the loop indexes both lists by the same i.
        ASSERT_EQ(back.processes.size(), d.processes.size());
        for (size_t i = 0; i < d.processes.size(); ++i) {
            // The fields compared are those the cases damage: the program holds the ampersand and
            // the inner quotes, the input buffer the '<', and the index further down the unescaped
            // placeholder.
            EXPECT_EQ(back.processes[i].program, d.processes[i].program);
            EXPECT_EQ(back.processes[i].inputBuffer, d.processes[i].inputBuffer);
            EXPECT_EQ(back.processes[i].lastTranStarted, d.processes[i].lastTranStarted);
        }
        ASSERT_EQ(back.resources.size(), d.resources.size());
        for (size_t i = 0; i < d.resources.size(); ++i) {
            EXPECT_EQ(back.resources[i].index, d.resources[i].index);
            EXPECT_EQ(back.resources[i].owners.size(), d.resources[i].owners.size());
        }
    }
}

// Checks single fields on a report whose index name holds a bare '<' and '>', so that the values
// around the broken attribute are shown to be read too.
TEST(DeadlockReport, AProcessAndAResourceAsTheReportGivesThem)
{
    const std::string report = replaced(deadlock(), R"x(indexname="PK_Invoices")x",
                                        R"x(indexname="<Name of Missing Index, sysname,>")x");
    const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(event(report));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].timestamp, "2026-02-18T08:26:24.698Z");
    // The same instant as the timestamp text above, in milliseconds since 1970: 1771403184 whole
    // seconds and the 698 of the fraction.
    EXPECT_EQ(entries[0].utcMs, 1771403184698);
    const locks::Deadlock& d = *entries[0].deadlock;
    // The report is kept as the server wrote it, unescaped index name included; reading it doesn't
    // alter the text.
    EXPECT_EQ(d.xml, report);

    const locks::DeadlockProcess& a = d.processes[0];
    EXPECT_EQ(a.id, "processA");
    EXPECT_EQ(a.spid, 62);
    EXPECT_EQ(a.host, "FATURA-PC");
    EXPECT_EQ(a.login, "tolvi\\billing");
    EXPECT_EQ(a.program, "Tolvi Billing");
    EXPECT_EQ(a.isolationLevel, "read committed (2)");
    EXPECT_EQ(a.waitTimeMs, 1631);
    EXPECT_EQ(a.lockMode, "S");
    EXPECT_EQ(a.waitResource, "KEY: 5:72057594043170816 (8194443284a0)");
    EXPECT_EQ(a.transactionName, "user_transaction");
    // The times of a process carry no zone, so they stay text as given: 00:26 here beside 08:26
    // UTC on the event. Nothing may treat the two as the same clock.
    EXPECT_EQ(a.lastTranStarted, "2026-02-18T00:26:23.073");
    EXPECT_EQ(a.lastBatchStarted, "2026-02-18T00:26:24.010");
    EXPECT_EQ(a.database, "Tolvi");
    // The fixture's batch starts with a line break and ends in three blanks; the reader trims
    // both.
    EXPECT_EQ(a.inputBuffer, "SELECT Total FROM Invoices WHERE Id = 7");
    EXPECT_EQ(d.processes[1].database, "5"); // no currentdbname: the number

    // The two ends of the wait are read from the resource, not from the process: processB owns the
    // key with X and processA waits for it with S.
    const locks::DeadlockResource& key = d.resources[0];
    EXPECT_EQ(key.object, "Tolvi.dbo.Invoices");
    EXPECT_EQ(key.index, "<Name of Missing Index, sysname,>");
    EXPECT_EQ(key.mode, "X");
    ASSERT_EQ(key.owners.size(), 1u);
    EXPECT_EQ(key.owners[0].process, "processB");
    EXPECT_EQ(key.owners[0].mode, "X");
    ASSERT_EQ(key.waiters.size(), 1u);
    EXPECT_EQ(key.waiters[0].process, "processA");
    EXPECT_EQ(key.waiters[0].mode, "S");
    EXPECT_EQ(d.resources[1].detail, "FULL");
}

// Puts each client text into the first process of the fixture and checks what is read back. Known
// entities are decoded, and whatever can't be one stays as it was written.
TEST(DeadlockReport, NamesAndBatchesComeOutAsTheClientWroteThem)
{
    struct Case
    {
        const char* name;
        std::string attribute; // the clientapp attribute as the server wrote it
        std::string program;
        std::string inputbuf; // the batch as the server wrote it
        std::string batch;
    };
    // In the first row &#65; is decimal for A and &#x42; is hexadecimal for B. In the row of
    // references to no character, 0, the surrogate D800 and 1114112, one past the last code point
    // 10FFFF, each become U+FFFD. Doubled single quotes stay doubled, since XML does not escape a
    // quote by doubling it.
    const std::vector<Case> cases = {
        {"entities", R"x("A&amp;B &lt;x&gt; &quot;q&quot; &#65;&#x42;")x", "A&B <x> \"q\" AB", "a &lt; b",
         "a < b"},
        {"an ampersand that starts no entity", R"x("Tom & Jerry &bogus;")x", "Tom & Jerry &bogus;", "x & y",
         "x & y"},
        {"a quote inside the value", R"x("say "hi" now")x", "say \"hi\" now", "", ""},
        {"a batch the server did not escape", R"x("p")x", "p", "SELECT 1 WHERE a <b AND c<d OR <x>y",
         "SELECT 1 WHERE a <b AND c<d OR <x>y"},
        {"a reference to no character", R"x("&#0;&#xD800;&#1114112;")x", "\ufffd\ufffd\ufffd", "", ""},
        {"single quotes", "'it''s'", "it''s", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attribute brings its own quotes, which lets one row use single quotes and another
        // put double quotes inside double quotes.
        std::string report =
            replaced(deadlock(), R"x(clientapp="Tolvi Billing")x", "clientapp=" + c.attribute);
        // The whole content of the input buffer is swapped, its leading line break and trailing
        // blanks included, so the expected batch depends on the row alone.
        report = replaced(report, "\nSELECT Total FROM Invoices WHERE Id = 7   ", c.inputbuf);
        const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(event(report));
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].deadlock) << entries[0].unreadable;
        EXPECT_EQ(entries[0].deadlock->processes[0].program, c.program);
        EXPECT_EQ(entries[0].deadlock->processes[0].inputBuffer, c.batch);
        EXPECT_EQ(entries[0].deadlock->processes[0].host, "FATURA-PC"); // what follows is intact
    }
}

// A ring buffer holds many events, of other kinds too. The deadlock reports among them must come
// out in order, and a broken one must not take its neighbours with it.
TEST(DeadlockReport, TheRingBufferIsSplitIntoEventsEachReadOnItsOwn)
{
    const std::string first = event(deadlock(), "2026-02-18T08:00:00.000Z");
    // Without its end tag the report runs on to the end of its event. The reader must stop there
    // and not look for the </deadlock> of the next event.
    const std::string broken = event(replaced(deadlock(), "</deadlock>", ""), "2026-02-18T09:00:00.000Z");
    // Another spid marks this report, so the check below can tell that the third entry is really
    // the last event and not the first read twice.
    const std::string last =
        event(replaced(deadlock(), R"x(spid="62")x", R"x(spid="63")x"), "2026-02-18T10:00:00.000Z");
    // Five events, of which three are deadlock reports. The error_reported event has an escaped
    // <deadlock> in its message, so an event must be chosen by more than that word in its data.
    const std::string buffer =
        R"x(<RingBufferTarget truncated="0" processingTime="0" totalEventsProcessed="5" eventCount="5" droppedCount="0" memoryUsed="10000">)x"
        R"x(<event name="wait_info" package="sqlos" timestamp="2026-02-18T07:00:00.000Z"><data name="wait_type"><value>12</value></data></event>)x" +
        first + broken +
        R"x(<event name="error_reported" package="sqlserver" timestamp="2026-02-18T09:30:00.000Z"><data name="message"><value>&lt;deadlock&gt;</value></data></event>)x" +
        last + "</RingBufferTarget>";
    const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(buffer);
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(entries[0].deadlock);
    EXPECT_EQ(entries[0].timestamp, "2026-02-18T08:00:00.000Z");
    EXPECT_FALSE(entries[1].deadlock);
    EXPECT_EQ(entries[1].timestamp, "2026-02-18T09:00:00.000Z");
    // The raw text is this event's alone, from its start tag to its end tag, not the buffer it was
    // found in.
    EXPECT_EQ(entries[1].raw, broken);
    ASSERT_TRUE(entries[2].deadlock);
    EXPECT_EQ(entries[2].deadlock->processes[0].spid, 63);

    // A buffer without events is an ordinary answer and gives no entry, unlike the garbage in the
    // table of shapes, which gives one unreadable entry.
    EXPECT_TRUE(locks::readDeadlockEvents("<RingBufferTarget eventCount=\"0\"></RingBufferTarget>").empty());
    EXPECT_TRUE(locks::readDeadlockEvents("").empty());
}

// Seven processes are far more than the usual two, which makes a long text and a ring to follow
// all the way round.
TEST(DeadlockReport, ALongCycleAsTheServerWritesItIsReadWhole)
{
    const std::string report = deadlockfixtures::cycleReport(7, 80);
    const std::vector<locks::DeadlockEntry> entries = locks::readDeadlockEvents(event(report));
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].deadlock) << entries[0].unreadable;
    const locks::Deadlock& d = *entries[0].deadlock;
    EXPECT_EQ(d.xml, report);
    ASSERT_EQ(d.processes.size(), 7u);
    ASSERT_EQ(d.resources.size(), 7u);
    EXPECT_EQ(d.victims, std::vector<std::string>{"process0"});
    // Spids count up from the 80 given to the fixture, so the seventh process, at index 6, has 86.
    EXPECT_EQ(d.processes[6].spid, 86);
    EXPECT_EQ(d.processes[6].login, "tolvi\\user6");
    EXPECT_EQ(d.processes[3].inputBuffer, "EXEC Tolvi.dbo.PostOrderLines @id = 7, @p = 12.50");
    // Process i wants resource i + 1, so resource 2 is waited for by process1; at() throws if that
    // waiter was not read.
    EXPECT_EQ(d.resources[2].waiters.at(0).process, "process1");
    const locks::DeadlockGraph g = locks::deadlockGraph(d);
    EXPECT_EQ(g.groups, 1);
    // Each of the seven resources gives one arrow for its owner and one for its waiter, and the
    // ring is one connected group.
    EXPECT_EQ(g.arrows.size(), 14u);
}

// The same instant is given with three and with seven decimals, and as 10:26 at two hours ahead of
// UTC, and must come out equal: digits past the millisecond are dropped and the offset is
// subtracted. A time without a zone is taken as UTC.
TEST(DeadlockReport, EventTimesAreReadAsUtc)
{
    EXPECT_EQ(locks::utcMilliseconds("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(locks::utcMilliseconds("2026-02-18T08:26:24.698Z"), 1771403184698);
    EXPECT_EQ(locks::utcMilliseconds("2026-02-18T08:26:24.6981234Z"), 1771403184698);
    EXPECT_EQ(locks::utcMilliseconds("2026-02-18T10:26:24.698+02:00"), 1771403184698);
    EXPECT_EQ(locks::utcMilliseconds("2026-02-18 08:26:24"), 1771403184000);
    EXPECT_EQ(locks::utcMilliseconds("2000-02-29T00:00:00Z"), 951782400000);
    // Refused are a date without a time, a month 13 and a zone letter other than Z, so a damaged
    // time gives no value rather than a wrong one.
    for (const char* bad : {"", "yesterday", "2026-02-18", "2026-13-01T00:00:00Z", "2026-02-18T08:26:24Q"})
        EXPECT_FALSE(locks::utcMilliseconds(bad)) << bad;
}

TEST(DeadlockSummary, TheListLineNamesTheVictimTheObjectsAndTheModes)
{
    // U+202E turns the direction of the text after it, and could make a host name read as another
    // one on the screen. It stands inside the name to show that the line makes it visible.
    std::string report = replaced(deadlock(), R"x(hostname="FATURA-PC")x", "hostname=\"FATURA\u202e-PC\"");
    const locks::DeadlockEntry entry = locks::readDeadlockEvents(event(report)).at(0);
    const locks::DeadlockListLine line = locks::deadlockListLine(entry);
    // The expected text is built with shownName, so this checks the parts and their order only;
    // the check after it pins what the hidden character turns into.
    EXPECT_EQ(line.victim, "62 \u00b7 " + locks::shownName("FATURA\u202e-PC") + " \u00b7 " +
                               locks::shownName("Tolvi Billing") + " \u00b7 " +
                               locks::shownName("tolvi\\billing"));
    EXPECT_NE(line.victim.find("\u27e8U+202E\u27e9"), std::string::npos);
    EXPECT_EQ(line.processes, 2);
    // The key lock has its index in brackets; the second object is named alone.
    EXPECT_EQ(line.objects, locks::shownName("Tolvi.dbo.Invoices") + " (" + locks::shownName("PK_Invoices") +
                                "), " + locks::shownName("Tolvi.dbo.Payments"));
    // A mode is named once however many locks have it: X and S are the key lock's owner and
    // waiter.
    EXPECT_EQ(line.modes, "X, S, IX");

    EXPECT_EQ(
        locks::deadlockListLine(locks::readDeadlockEvents(event(deadlock("<victim-list/>"))).at(0)).victim,
        "no victim named");
    // An unreadable entry has its line in the list as well, with the reason in the victim's place
    // and no processes counted.
    const locks::DeadlockListLine broken =
        locks::deadlockListLine(locks::readDeadlockEvents(event("")).at(0));
    EXPECT_EQ(broken.victim, "Unreadable: the event holds no <deadlock> element");
    EXPECT_EQ(broken.processes, 0);

    const std::vector<locks::DeadlockDetailLine> details =
        locks::processDetails(entry.deadlock->processes[0]);
    // Looks a value up by its caption, so the order of the lines is free to change. The fallback
    // is spelled as a std::string because both returns of the lambda must have the same type.
    const auto value = [&details](const std::string& caption) {
        for (const locks::DeadlockDetailLine& l : details)
            if (l.caption == caption)
                return l.value;
        return std::string("(missing)");
    };
    EXPECT_EQ(value("Host"), "FATURA\u27e8U+202E\u27e9-PC");
    EXPECT_EQ(value("Victim"), "yes");
    EXPECT_EQ(value("Wait time"), "1631 ms");
    EXPECT_EQ(value("Transaction started"), "2026-02-18T00:26:23.073");
}

// A graph's arrow with names in place of node indexes, so that the expected arrows can be written
// out and a failure can be read.
struct Arrow
{
    std::string from;
    std::string to;
    std::string label;
    // Lets whole vectors of arrows be compared in one EXPECT_EQ.
    bool operator==(const Arrow&) const = default;
};

// A cycle of n processes: process i holds resource i and wants resource i+1.
locks::Deadlock cycle(int n, int firstSpid = 60, const std::string& prefix = "p")
{
    locks::Deadlock d;
    for (int i = 0; i < n; ++i) {
        locks::DeadlockProcess p;
        // The prefix keeps the ids of two cycles apart when they are joined in one deadlock; with
        // equal ids they would share processes.
        p.id = prefix + std::to_string(i);
        p.spid = firstSpid + i;
        d.processes.push_back(p);
        locks::DeadlockResource r;
        r.kind = "keylock";
        r.object = "Tolvi.dbo.T" + std::to_string(i);
        r.owners.push_back({prefix + std::to_string(i), "X"});
        // The waiter is the process before i on the ring. With n = 3, resource 0 is wanted by (0 +
        // 3 - 1) % 3 = 2, the last process. Adding n matters, since -1 % 3 is -1 in C++ and would
        // name no process.
        r.waiters.push_back({prefix + std::to_string((i + n - 1) % n), "S"});
        d.resources.push_back(r);
    }
    return d;
}

// A process node is named by its id and never through item, which is no index when the report
// doesn't list the process. A resource is looked up by item, so d must be the deadlock the graph
// was made from.
std::string nodeName(const locks::Deadlock& d, const locks::DeadlockGraphNode& n)
{
    return n.process ? n.id : d.resources[n.item].object;
}

// Keeps the order of the graph's arrows, and the tests compare in that order.
std::vector<Arrow> arrows(const locks::Deadlock& d, const locks::DeadlockGraph& g)
{
    std::vector<Arrow> out;
    for (const locks::DeadlockGraphArrow& a : g.arrows)
        out.push_back({nodeName(d, g.nodes[a.from]), nodeName(d, g.nodes[a.to]), a.label});
    return out;
}

TEST(DeadlockGraph, TwoAndThreeProcessCyclesAsNodesAndArrows)
{
    const locks::Deadlock two = cycle(2);
    const locks::DeadlockGraph g2 = locks::deadlockGraph(two);
    EXPECT_EQ(g2.nodes.size(), 4u);
    EXPECT_EQ(g2.groups, 1);
    // Resource by resource, the owner's arrow first: a held lock points to its holder, and a
    // waiting process points to the lock it wants. Followed round, p0 wants T1, which p1 holds,
    // and p1 wants T0, which p0 holds.
    EXPECT_EQ(arrows(two, g2), (std::vector<Arrow>{{"Tolvi.dbo.T0", "p0", "holds X"},
                                                   {"p1", "Tolvi.dbo.T0", "wants S"},
                                                   {"Tolvi.dbo.T1", "p1", "holds X"},
                                                   {"p0", "Tolvi.dbo.T1", "wants S"}}));

    const locks::Deadlock three = cycle(3);
    const locks::DeadlockGraph g3 = locks::deadlockGraph(three);
    EXPECT_EQ(g3.nodes.size(), 6u);
    EXPECT_EQ(g3.arrows.size(), 6u);
    EXPECT_EQ(g3.groups, 1);
    // Neighbours along each arrow stand one spacing apart on the circle, none on top of another.
    for (const locks::DeadlockGraphArrow& a : g3.arrows) {
        // Every arrow joins neighbours on the ring, so its length must be the spacing, give or
        // take the rounding of sines and square roots.
        const double dx = g3.nodes[a.from].x - g3.nodes[a.to].x, dy = g3.nodes[a.from].y - g3.nodes[a.to].y;
        EXPECT_NEAR(std::hypot(dx, dy), locks::DeadlockGraph::kSpacing, 1e-6);
    }
}

// Two rings with no process in common are joined in one deadlock, and one lock gets an owner that
// the process list doesn't have.
TEST(DeadlockGraph, SeparateCyclesAreLaidOutApartAndUnlistedProcessesGetANode)
{
    locks::Deadlock d = cycle(2, 60, "a");
    const locks::Deadlock other = cycle(3, 70, "b");
    // Both cycles name their objects from T0 up, so T0 and T1 occur twice. They still have to be
    // separate nodes: a resource is told by its place in the list, not by its object.
    d.processes.insert(d.processes.end(), other.processes.begin(), other.processes.end());
    d.resources.insert(d.resources.end(), other.resources.begin(), other.resources.end());
    d.resources[0].owners.push_back({"ghost", "X"});
    const locks::DeadlockGraph g = locks::deadlockGraph(d);
    EXPECT_EQ(g.groups, 2);
    // Five processes, five resources and the unlisted owner.
    ASSERT_EQ(g.nodes.size(), 11u);
    // Searched for by id, so the test does not depend on where the graph puts an unlisted process.
    const auto ghostAt = std::find_if(g.nodes.begin(), g.nodes.end(),
                                      [](const locks::DeadlockGraphNode& n) { return n.id == "ghost"; });
    ASSERT_NE(ghostAt, g.nodes.end());
    const locks::DeadlockGraphNode& ghost = *ghostAt;
    EXPECT_TRUE(ghost.process);
    EXPECT_EQ(ghost.item, locks::DeadlockGraphNode::kUnlisted);
    EXPECT_EQ(ghost.id, "ghost");
    // The first node belongs to the first cycle, and the unlisted owner must join it because it
    // holds that cycle's first resource.
    EXPECT_EQ(ghost.group, g.nodes[0].group);
    // Every node of one group is further than a spacing from every node of the other.
    for (const locks::DeadlockGraphNode& m : g.nodes) {
        for (const locks::DeadlockGraphNode& n : g.nodes) {
            if (m.group != n.group) {
                // The factor leaves a hundredth of a spacing for rounding and for groups that
                // stand just one spacing apart.
                EXPECT_GT(std::hypot(m.x - n.x, m.y - n.y), locks::DeadlockGraph::kSpacing * 0.99);
            }
        }
    }
}

// Elements are listed in the order of their start tags: a, b, c, d, e. The stray </z> adds none,
// and the <e that the text breaks off in still counts as one.
TEST(TolerantXml, EndTagsThatAreMissingOrStrayLeaveTheRestInPlace)
{
    const std::string text = "<a><b x='1'><c/></a><d>t &amp; u</d></z><e";
    const std::vector<locks::XmlElement> e = locks::readTolerantXml(text);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].name, "a");
    EXPECT_TRUE(e[0].closed);
    // The index of the last element inside it, here c, so a subtree is the run from its own index
    // to this one.
    EXPECT_EQ(e[0].last, 2u);
    EXPECT_FALSE(e[1].closed); // </a> closed it
    EXPECT_EQ(e[1].value("x"), "1");
    EXPECT_TRUE(e[2].closed);
    EXPECT_EQ(e[3].text, "t & u");
    // </a> ended both a and the open b, so d stands at the top and is not taken for a child of b.
    EXPECT_EQ(e[3].parent, locks::XmlElement::kNone);
    EXPECT_FALSE(e[4].closed);
    // begin and end are offsets into the text that was read, with end one past the closing '>', so
    // the slice has the end tag too.
    EXPECT_EQ(text.substr(e[0].begin, e[0].end - e[0].begin), "<a><b x='1'><c/></a>");
}

} // namespace
