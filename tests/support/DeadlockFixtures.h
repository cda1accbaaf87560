/*
 * Builds deadlock reports as XML text from constant pieces or, for cycles of a chosen length, in a
 * loop. A report holds together by its ids: the owners and waiters in the resource list name
 * processes of the process list, and so does the victim. deadlock puts the fixed pieces together
 * and lets a caller swap each of them, event wraps any report in the envelope of an event, and
 * replaced and escaped alter text on its way in. Nothing checks the result, so a caller who
 * changes an id in one piece has to change it in the others.
 */
#pragma once
// Deadlock reports as SQL Server writes them into system_health's events, for the tests of the
// reader, of the Deadlocks tab and for the bench: one two-process report to change a piece of, and
// cycles of any length with believable names.

#include <string>

namespace deadlockfixtures {

// Waits for S on the key that kResources lists as lock1: the number in waitresource is that lock's
// hobtid. The input buffer keeps its line break and trailing blanks, so a reader has to trim it.
inline constexpr const char* kProcessA =
    R"x(<process id="processA" taskpriority="0" logused="0" waitresource="KEY: 5:72057594043170816 (8194443284a0)" waittime="1631" ownerId="4477" transactionname="user_transaction" lasttranstarted="2026-02-18T00:26:23.073" XDES="0x1" lockMode="S" schedulerid="1" kpid="8" status="suspended" spid="62" sbid="0" ecid="0" priority="0" trancount="1" lastbatchstarted="2026-02-18T00:26:24.010" lastbatchcompleted="2026-02-18T00:26:23.990" clientapp="Tolvi Billing" hostname="FATURA-PC" hostpid="4100" loginname="tolvi\billing" isolationlevel="read committed (2)" xactid="4477" currentdb="5" currentdbname="Tolvi" lockTimeout="4294967295">
  <executionStack><frame procname="adhoc" line="3" sqlhandle="0x02">SELECT Total FROM Invoices WHERE Id = 7</frame></executionStack>
  <inputbuf>
SELECT Total FROM Invoices WHERE Id = 7   </inputbuf>
</process>)x";
// The sparser of the two: it has no status, trancount, lastbatchcompleted or currentdbname, and
// its frame has no statement text. Its input buffer names a procedure by database and object id
// where processA has the SQL itself.
inline constexpr const char* kProcessB =
    R"x(<process id="processB" waitresource="PAGE: 5:1:312" waittime="2104" transactionname="UPDATE" lasttranstarted="2026-02-18T00:26:22.500" lockMode="IX" spid="71" lastbatchstarted="2026-02-18T00:26:22.500" clientapp="Tolvi Web Shop" hostname="WEB-SRV" loginname="web" isolationlevel="serializable (4)" currentdb="5">
  <executionStack><frame procname="Tolvi.dbo.PayInvoice" line="12"/></executionStack>
  <inputbuf>Proc [Database Id = 5 Object Id = 245575913]</inputbuf>
</process>)x";
// The two locks close the circle. processB owns the key that processA waits for, and processA owns
// the page that processB waits for. The ids must match those in the process pieces.
inline constexpr const char* kResources =
    R"x(<resource-list>
  <keylock hobtid="72057594043170816" dbid="5" objectname="Tolvi.dbo.Invoices" indexname="PK_Invoices" id="lock1" mode="X" associatedObjectId="72057594043170816">
    <owner-list><owner id="processB" mode="X"/></owner-list>
    <waiter-list><waiter id="processA" mode="S" requestType="wait"/></waiter-list>
  </keylock>
  <pagelock fileid="1" pageid="312" dbid="5" subresource="FULL" objectname="Tolvi.dbo.Payments" id="lock2" mode="S" associatedObjectId="72057594043236352">
    <owner-list><owner id="processA" mode="S"/></owner-list>
    <waiter-list><waiter id="processB" mode="IX" requestType="wait"/></waiter-list>
  </pagelock>
</resource-list>)x";

/// A two-process report: processA (spid 62) and processB (spid 71) over a key and a page.
inline std::string
deadlock(const std::string& victims = R"x(<victim-list><victimProcess id="processA"/></victim-list>)x",
         const std::string& resources = kResources, const std::string& processes = "")
{
    // An empty processes argument stands for the standard pair. Empty victims, in contrast, are
    // taken as they are and give a report without a victim list.
    return "<deadlock>" + victims + "<process-list>" +
           (processes.empty() ? std::string(kProcessA) + kProcessB : processes) + "</process-list>" +
           resources + "</deadlock>";
}

/// The report as system_health records it.
inline std::string event(const std::string& report, const std::string& timestamp = "2026-02-18T08:26:24.698Z")
{
    // The report goes in as nested XML, not as escaped text. The default timestamp is marked as
    // UTC and lies eight hours after the times inside the report, which carry no zone.
    return R"x(<event name="xml_deadlock_report" package="sqlserver" timestamp=")x" + timestamp +
           R"x("><data name="xml_report"><type name="xml" package="package0"/><value>)x" + report +
           "</value></data></event>";
}

/// The text with its first `from` written as `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Text without `from` comes back unchanged, and later occurrences stay as they are.
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

/// The text as XML character data.
inline std::string escaped(const std::string& text)
{
    // One pass over the input, so the & of an entity just written is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c". Quotes are left alone, which suits character data but not attribute
    // values.
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

/// A report of a cycle of n processes (spids from firstSpid): process i holds X on a key of one
/// table and wants U on the key of the next one's; the first is the victim. Ids start with prefix.
inline std::string cycleReport(int n, int firstSpid = 60, const std::string& prefix = "process")
{
    // The three lists have five entries each and are indexed modulo 5, so names repeat from the
    // sixth process on. Spids, process ids, lock ids and hobtids go on counting and keep the
    // entries apart.
    static const char* const hosts[] = {"FATURA-PC", "WEB-SRV", "DEPO-02", "KASA-01", "RAPOR-SRV"};
    static const char* const programs[] = {"Tolvi Billing", "Tolvi Web Shop", "Tolvi Stock", "Tolvi Till",
                                           "Tolvi Reports"};
    static const char* const tables[] = {"Invoices", "Payments", "Stock", "OrderLines", "Customers"};
    const auto id = [&prefix](int i) { return prefix + std::to_string(i); };
    std::string processes;
    std::string resources;
    for (int i = 0; i < n; ++i) {
        // The last process wants the first one's key, which closes the cycle: with n = 3 the waits
        // run 0 to 1, 1 to 2 and 2 to 0. With n = 1 the process waits for itself.
        const int next = (i + 1) % n;
        const std::string spid = std::to_string(firstSpid + i);
        // The awaited key takes its number from next, while the process's own data come from i.
        // For i = 0 in a longer cycle, waitresource ends in 3170817, the hobtid of lock 1001
        // below. The statement follows the same rule: the procedure is named after the process's
        // own table, and its UPDATE goes to the next one.
        processes += "<process id=\"" + id(i) +
                     "\" taskpriority=\"0\" logused=\"1024\" waitresource=\"KEY: 5:7205759404" +
                     std::to_string(3170816 + next) + " (8194443284a0)\" waittime=\"" +
                     std::to_string(1500 + 37 * i) + "\" ownerId=\"" + std::to_string(44770 + i) +
                     "\" transactionname=\"user_transaction\" lasttranstarted=\"2026-02-18T00:26:23.073\" "
                     "XDES=\"0x2a\" "
                     "lockMode=\"U\" schedulerid=\"1\" kpid=\"8412\" status=\"suspended\" spid=\"" +
                     spid +
                     "\" sbid=\"0\" ecid=\"0\" priority=\"0\" trancount=\"2\" "
                     "lastbatchstarted=\"2026-02-18T00:26:24.010\" "
                     "lastbatchcompleted=\"2026-02-18T00:26:23.990\" "
                     "lastattention=\"1900-01-01T00:00:00.990\" clientapp=\"" +
                     programs[i % 5] + "\" hostname=\"" + hosts[i % 5] + "\" hostpid=\"" +
                     std::to_string(4100 + i) + "\" loginname=\"tolvi\\user" + std::to_string(i) +
                     "\" isolationlevel=\"read committed (2)\" xactid=\"" + std::to_string(44770 + i) +
                     "\" currentdb=\"5\" currentdbname=\"Tolvi\" lockTimeout=\"4294967295\" "
                     "clientoption1=\"671090784\" "
                     "clientoption2=\"390200\"><executionStack><frame procname=\"Tolvi.dbo.Post" +
                     tables[i % 5] +
                     "\" line=\"14\" stmtstart=\"612\" stmtend=\"868\" "
                     "sqlhandle=\"0x03000500a1b2c3d4e5f60718293a4b5c6d7e8f90\">"
                     "UPDATE dbo." +
                     tables[next % 5] +
                     " SET Amount = Amount + @p WHERE Id = @id</frame>"
                     "<frame procname=\"adhoc\" line=\"1\" sqlhandle=\"0x01000500f1e2d3c4b5a69788\">EXEC "
                     "Tolvi.dbo.Post" +
                     tables[i % 5] + " @id = 7</frame></executionStack><inputbuf>\nEXEC Tolvi.dbo.Post" +
                     tables[i % 5] + " @id = 7, @p = 12.50   </inputbuf></process>";
        // The lock on key i is owned by process i and awaited by the one before it. Adding n
        // before the modulo keeps the index from going negative: for i = 0 and n = 3 the waiter is
        // process 2, whose next is 0.
        resources += "<keylock hobtid=\"7205759404" + std::to_string(3170816 + i) +
                     "\" dbid=\"5\" objectname=\"Tolvi.dbo." + tables[i % 5] + "\" indexname=\"PK_" +
                     tables[i % 5] + "\" id=\"lock" + std::to_string(1000 + i) +
                     "\" mode=\"X\" associatedObjectId=\"7205759404" + std::to_string(3170816 + i) +
                     "\"><owner-list><owner id=\"" + id(i) +
                     "\" mode=\"X\"/></owner-list><waiter-list><waiter id=\"" + id((i + n - 1) % n) +
                     "\" mode=\"U\" requestType=\"wait\"/></waiter-list></keylock>";
    }
    // The victim is named whatever n is, so n has to be at least 1 for it to appear in the process
    // list.
    return "<deadlock><victim-list><victimProcess id=\"" + id(0) + "\"/></victim-list><process-list>" +
           processes + "</process-list><resource-list>" + resources + "</resource-list></deadlock>";
}

} // namespace deadlockfixtures
