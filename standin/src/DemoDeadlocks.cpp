/*
 * Makes up deadlocks between the workstations of a shop and records them as events. start stages
 * four in the recent past and sets the time step measures from; step then adds at most one per
 * call, once kInterval has passed. Both go through record, which takes the four scenarios in turn,
 * lets one fill a fresh Builder and records the resulting XML. A scenario adds its processes first
 * and then the resources that tie them into a cycle of waits. The random generator is shared, so
 * an added or removed draw changes the values that follow.
 */
#include "DemoDeadlocks.h"

#include "DeadlockReport.h"
#include "Scenario.h"

#include <cstdio>

namespace standin {

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

// Tolvi's clustered indexes, as the reports name them, with their heap-or-B-tree ids.
struct Index
{
    const char* table;
    const char* name;
    // Written both in a key's wait text and as the resource's hobtid, which is how a reader
    // matches a wait to its lock.
    int64_t hobt;
};
const Index kStock{"Stock", "PK_Stock", 72057594045792256};
const Index kOrders{"Orders", "PK_Orders", 72057594045857792};
const Index kOrderLines{"OrderLines", "PK_OrderLines", 72057594045923328};
const Index kCustomers{"Customers", "PK_Customers", 72057594045988864};
const Index kInvoices{"Invoices", "IX_Invoices_CustomerID", 72057594046054400};

// Linear search by exact name; a table that isn't in tolviTables() gives 0.
int objectIdOf(const std::string& table)
{
    for (const ShopTable& t : tolviTables())
        if (table == t.name)
            return t.id;
    return 0;
}

// Collects one Deadlock. The methods that add a process or a resource return a reference to the
// stored element, so a scenario can go on filling it in. The generator and the seats callback are
// held by reference and must outlive the builder.
class Builder
{
public:
    Builder(std::mt19937& random, Clock::time_point when, const DemoDeadlocks::Seats& seats)
        : random_(random), seats_(seats)
    {
        d.when = when;
        // References handed out stay valid while a report is built.
        d.processes.reserve(4);
        // Four is the ceiling for both vectors: a fifth element would reallocate and leave earlier
        // references dangling. The largest scenario, threeWay, adds three of each.
        d.resources.reserve(4);
    }

    // The second argument is a count, not an upper bound: number(1001, 480) gives 1001 to 1480. It
    // must be above zero, as it is the divisor.
    int number(int from, int count) { return from + static_cast<int>(random_() % static_cast<unsigned>(count)); }

    // Each half is masked to 24 bits and so fills exactly six hex digits. With the parentheses and
    // the terminator that makes 15 bytes of the 16.
    std::string keyHash()
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "(%06x%06x)", static_cast<unsigned>(random_() & 0xFFFFFF),
                      static_cast<unsigned>(random_() & 0xFFFFFF));
        return buf;
    }

    // A process of the demo's workstation `host`, waiting `waitMs` for `mode` on `resource`.
    DeadlockProcess& process(const std::string& host, const std::string& program, const std::string& login,
                             const std::string& mode, const std::string& resource, int64_t waitMs)
    {
        // The caller's callback supplies the spid and process id for the host, so the report names
        // the session the caller has for that workstation.
        const DemoDeadlocks::Seat seat = seats_(host);
        DeadlockProcess p;
        char id[32];
        // The mask keeps 28 bits, exactly seven hex digits, so ids have one length. Victims,
        // owners and waiters refer to a process by this text.
        std::snprintf(id, sizeof id, "process2a4f%07x", static_cast<unsigned>(random_() & 0xFFFFFFF));
        p.id = id;
        p.spid = seat.spid;
        p.hostPid = seat.hostPid;
        p.hostName = host;
        p.clientApp = program;
        p.loginName = login;
        p.lockMode = mode;
        p.waitResource = resource;
        p.waitTimeMs = waitMs;
        p.transactionId = 3141592 + number(0, 900000);
        p.logUsed = number(200, 3000);
        // Counted back from the deadlock so that the order holds: transaction, batch, then wait.
        // With a wait of 3000 ms and draws of 10 and 5, the batch began 3010 ms and the
        // transaction 3015 ms before it.
        p.lastBatchStarted = d.when - milliseconds(waitMs + number(2, 40));
        p.lastTranStarted = p.lastBatchStarted - milliseconds(number(0, 30));
        d.processes.push_back(p);
        // The stored copy, not the local p: changes made through the reference reach the report.
        return d.processes.back();
    }

    // The 7 has to agree with the default dbid of DeadlockProcess and DeadlockResource. The hash
    // comes with its parentheses from keyHash.
    static std::string keyWait(const Index& i, const std::string& hash)
    {
        return "KEY: 7:" + std::to_string(i.hobt) + " " + hash;
    }

    DeadlockResource& key(const Index& i, const std::string& mode)
    {
        DeadlockResource r;
        r.kind = "keylock";
        r.hobtId = i.hobt;
        r.objectName = std::string("Tolvi.dbo.") + i.table;
        r.indexName = i.name;
        r.mode = mode;
        d.resources.push_back(r);
        return d.resources.back();
    }

    // Starts as a key lock on the same index and changes the kind. The index name stays set, but
    // resourceXml doesn't write it for a pagelock. The file id keeps its default of 1.
    DeadlockResource& page(const Index& i, int pageId, const std::string& mode)
    {
        DeadlockResource& r = key(i, mode);
        r.kind = "pagelock";
        r.pageId = pageId;
        return r;
    }

    // hobtId stays 0 here, since resourceXml uses the object id as associatedObjectId for this
    // kind.
    DeadlockResource& object(const std::string& table, const std::string& mode)
    {
        DeadlockResource r;
        r.kind = "objectlock";
        r.objectId = objectIdOf(table);
        r.objectName = "Tolvi.dbo." + table;
        r.mode = mode;
        d.resources.push_back(r);
        return d.resources.back();
    }

    // The owner is listed with the mode the resource is held in, the waiter with the mode it asks
    // for. The waiter's lockMode must therefore be final before this call.
    static void link(DeadlockResource& r, const DeadlockProcess& owner, const DeadlockProcess& waiter)
    {
        r.owners.push_back({owner.id, r.mode});
        r.waiters.push_back({waiter.id, waiter.lockMode});
    }

    Deadlock d;

private:
    std::mt19937& random_;
    const DemoDeadlocks::Seats& seats_;
};

// Two tills sell the same two products in opposite orders.
Deadlock tills(Builder& b)
{
    const int first = b.number(1001, 480);
    const int second = b.number(1001, 480);
    const std::string k1 = b.keyHash();
    const std::string k2 = b.keyHash();
    // The first till is 01 or 02 and the second 03 or 04, so the two are never the same
    // workstation.
    const std::string a = "KASSA-0" + std::to_string(b.number(1, 2));
    const std::string c = "KASSA-0" + std::to_string(b.number(3, 2));
    const auto sale = [](int p, int q) {
        return "UPDATE Stock SET Quantity = Quantity - " + std::to_string(q) +
               " WHERE ProductID = " + std::to_string(p);
    };
    // Each till waits for the key of the row the other has updated: this one took the first
    // product and wants k2, the other took the second and wants k1. The statement is the last
    // update of the input buffer, the one that is blocked.
    DeadlockProcess& p1 = b.process(a, "Tolvi POS", "kassa", "U", Builder::keyWait(kStock, k2), b.number(2000, 3000));
    p1.statement = sale(second, 1);
    p1.inputBuffer = "BEGIN TRAN\n" + sale(first, 2) + "\n" + sale(second, 1) + "\nCOMMIT TRAN";
    p1.tranCount = 2;
    DeadlockProcess& p2 = b.process(c, "Tolvi POS", "kassa", "U", Builder::keyWait(kStock, k1), b.number(900, 1000));
    p2.statement = sale(first, 1);
    p2.inputBuffer = "BEGIN TRAN\n" + sale(second, 3) + "\n" + sale(first, 1) + "\nCOMMIT TRAN";
    p2.tranCount = 2;
    Builder::link(b.key(kStock, "X"), b.d.processes[0], b.d.processes[1]);
    Builder::link(b.key(kStock, "X"), b.d.processes[1], b.d.processes[0]);
    // The process with less log written is the victim, as SQL Server prefers the cheaper rollback.
    // On a tie it is the first process.
    b.d.victims = {b.d.processes[1].logUsed < b.d.processes[0].logUsed ? b.d.processes[1].id : b.d.processes[0].id};
    return b.d;
}

// Billing marks an invoice paid and reads its customer; customer service updates the customer and
// reads the customer's invoices.
Deadlock billingAndService(Builder& b)
{
    const int invoice = b.number(70000, 10000);
    const int customer = b.number(2001, 900);
    const std::string invoiceKey = b.keyHash();
    const std::string customerKey = b.keyHash();
    // The wait is for S because the blocked statement is a read, while the lock held comes from
    // the update before it. The statement is set first, since the input buffer ends with it.
    DeadlockProcess& billing = b.process("MUHASEBE-1", "Tolvi Billing", "fatura", "S",
                                         Builder::keyWait(kCustomers, customerKey), b.number(1500, 2500));
    billing.statement = "SELECT Balance FROM Customers WHERE CustomerID = " + std::to_string(customer);
    billing.inputBuffer = "BEGIN TRAN\nUPDATE Invoices SET Paid = 1, PaidOn = GETDATE() WHERE InvoiceID = " +
                          std::to_string(invoice) + "\n" + billing.statement;
    const std::string crm = "CRM-0" + std::to_string(b.number(1, 2));
    DeadlockProcess& service = b.process(crm, "Tolvi CRM", "musteri", "S", Builder::keyWait(kInvoices, invoiceKey),
                                         b.number(400, 900));
    service.statement =
        "SELECT InvoiceID, Total, Paid FROM Invoices WHERE CustomerID = " + std::to_string(customer);
    // The draw runs from 1000 to 9999, so the number always ends in four digits.
    service.inputBuffer = "BEGIN TRAN\nUPDATE Customers SET Phone = N'0532 555 " + std::to_string(b.number(1000, 9000)) +
                          "' WHERE CustomerID = " + std::to_string(customer) + "\n" + service.statement;
    Builder::link(b.key(kInvoices, "X"), b.d.processes[0], b.d.processes[1]);
    Builder::link(b.key(kCustomers, "X"), b.d.processes[1], b.d.processes[0]);
    // The victim is fixed here, whatever log sizes were drawn.
    b.d.victims = {b.d.processes[1].id};
    return b.d;
}

// A till holds the order it writes and wants a stock row the stock count holds; the count wants a
// page of order lines that a second till is writing; that till wants to read the first till's order.
Deadlock threeWay(Builder& b)
{
    const int order = b.number(40000, 10000);
    const int product = b.number(1001, 480);
    // Gives 1400 to 1463. The same number goes into the count's wait text and the page resource,
    // which must name one page.
    const int pageId = 1400 + b.number(0, 64);
    const std::string orderKey = b.keyHash();
    const std::string stockKey = b.keyHash();
    DeadlockProcess& till = b.process("KASSA-01", "Tolvi POS", "kassa", "U", Builder::keyWait(kStock, stockKey),
                                      b.number(3000, 2000));
    till.statement = "UPDATE Stock SET Quantity = Quantity - 1 WHERE ProductID = " + std::to_string(product);
    till.inputBuffer = "BEGIN TRAN\nINSERT INTO Orders (OrderID, CustomerID, OrderDate) VALUES (" +
                       std::to_string(order) + ", " + std::to_string(b.number(2001, 900)) + ", GETDATE())\n" +
                       till.statement + "\nCOMMIT TRAN";
    till.tranCount = 2;
    // Database 7 and file 1 are spelled out here and have to match the defaults of the resource
    // that page() adds.
    DeadlockProcess& count = b.process("DEPO-PC", "Tolvi Inventory", "depo", "S",
                                       "PAGE: 7:1:" + std::to_string(pageId), b.number(1000, 1500));
    // Replaces the default read committed, to agree with the SET statement that opens the input
    // buffer. At this level shared locks are kept until the transaction ends.
    count.isolationLevel = "repeatable read (3)";
    count.statement = "SELECT ProductID, SUM(Quantity) FROM OrderLines WITH (PAGLOCK) GROUP BY ProductID";
    count.inputBuffer = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ\nBEGIN TRAN\nUPDATE Stock SET Counted = "
                        "GETDATE() WHERE ProductID = " +
                        std::to_string(product) + "\n" + count.statement;
    DeadlockProcess& second = b.process("KASSA-04", "Tolvi POS", "kassa", "S", Builder::keyWait(kOrders, orderKey),
                                        b.number(500, 800));
    second.statement = "SELECT CustomerID FROM Orders WHERE OrderID = " + std::to_string(order);
    second.inputBuffer = "BEGIN TRAN\nINSERT INTO OrderLines (OrderID, ProductID, Quantity) VALUES (" +
                         std::to_string(order) + ", " + std::to_string(product) + ", 2)\n" + second.statement;
    // The arguments are resource, owner, waiter. Process 0 waits for 1, 1 for 2 and 2 for 0, which
    // closes the cycle; swapping a pair would break it. The page is held in IX, the intent lock of
    // a row writer, which conflicts with the S the count wants.
    Builder::link(b.key(kStock, "X"), b.d.processes[1], b.d.processes[0]);
    Builder::link(b.page(kOrderLines, pageId, "IX"), b.d.processes[2], b.d.processes[1]);
    Builder::link(b.key(kOrders, "X"), b.d.processes[0], b.d.processes[2]);
    b.d.victims = {b.d.processes[1].id};
    return b.d;
}

// Month-end closing holds the invoices table and wants the payments table, which billing holds in
// part while it waits for the invoices.
Deadlock monthEnd(Builder& b)
{
    // The wait text ends in lock partition 0, the value resourceXml writes as lockPartition, and a
    // blank.
    DeadlockProcess& closing = b.process("MUHASEBE-3", "Tolvi Billing", "fatura", "X",
                                         "OBJECT: 7:" + std::to_string(objectIdOf("Payments")) + ":0 ",
                                         b.number(4000, 3000));
    closing.statement = "UPDATE Payments WITH (TABLOCKX) SET Closed = 1 WHERE PaidOn < '2026-12-01'";
    closing.inputBuffer = "BEGIN TRAN\nUPDATE Invoices WITH (TABLOCKX) SET Closed = 1 WHERE InvoiceDate < "
                          "'2026-12-01'\n" +
                          closing.statement;
    // Replaces the 200 to 3199 drawn by process() with 184000 to 203999, so that billing, the
    // victim below, is clearly the cheaper one to roll back.
    closing.logUsed = 184000 + b.number(0, 20000);
    closing.transactionName = "MonthEnd";
    DeadlockProcess& billing = b.process("MUHASEBE-1", "Tolvi Billing", "fatura", "IX",
                                         "OBJECT: 7:" + std::to_string(objectIdOf("Invoices")) + ":0 ",
                                         b.number(1000, 2000));
    billing.statement = "UPDATE Invoices SET Paid = 1, PaidOn = GETDATE() WHERE InvoiceID = " +
                        std::to_string(b.number(70000, 10000));
    billing.inputBuffer = "BEGIN TRAN\nUPDATE Payments SET InvoiceID = " + std::to_string(b.number(70000, 10000)) +
                          " WHERE PaymentID = " + std::to_string(b.number(9000, 1000)) + "\n" + billing.statement;
    // X on a table conflicts with the IX that billing needs there, and billing's own IX on
    // Payments blocks the X that closing wants.
    Builder::link(b.object("Invoices", "X"), b.d.processes[0], b.d.processes[1]);
    Builder::link(b.object("Payments", "IX"), b.d.processes[1], b.d.processes[0]);
    b.d.victims = {b.d.processes[1].id};
    return b.d;
}

} // namespace

void DemoDeadlocks::start(Clock::time_point now, const Seats& seats)
{
    // Oldest first, so events are recorded in order of time. The random part stays under a minute,
    // less than the gaps between the entries, and can't reorder them. Four in a row show each
    // scenario once.
    for (const auto ago : {std::chrono::minutes(192), std::chrono::minutes(107), std::chrono::minutes(38),
                           std::chrono::minutes(9)})
        record(now - ago - milliseconds(random_() % 60000), seats);
    // Set to now, not to the time of the newest staged deadlock, so a full kInterval passes before
    // step adds another.
    last_ = now;
    events_.flush();
}

void DemoDeadlocks::step(Clock::time_point now, const Seats& seats)
{
    if (now - last_ < kInterval)
        return;
    // Counting restarts from now: after a long pause one deadlock is recorded, not one for each
    // interval missed.
    last_ = now;
    record(now, seats);
    events_.flush();
}

void DemoDeadlocks::record(Clock::time_point when, const Seats& seats)
{
    Builder b(random_, when, seats);
    Deadlock (*const kinds[])(Builder&) = {tills, billingAndService, threeWay, monthEnd};
    // The divisor must equal the length of the array above. The count rises after each record, so
    // the scenarios come round in the order listed.
    const Deadlock d = kinds[recorded_ % 4](b);
    events_.record({"xml_deadlock_report", deadlockEventXml(d), XeTargets::Both});
    ++recorded_;
}

} // namespace standin
