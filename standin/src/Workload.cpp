/*
 * Simulates the locking activity of a busy shop database: a fixed cast of scripted sessions runs
 * jobs, each an ordered list of lock requests with the SQL text that goes with them. start()
 * builds the jobs, seats and connections; each step() then gives every session one turn in act(),
 * which reconnects, idles, begins a job, waits, acquires or releases. Conflicts are not scripted:
 * blocker() finds them by comparing a request with what the other actors hold at that moment.
 * After the turns, write() replaces the sessions' lock rows in the catalog, and the deadlock demo
 * advances last, on the same clock. The actor list is the state they share, and start() must fill
 * it before step() has anything to do.
 */
#include "Workload.h"

#include "Scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace standin {

namespace {

// These numbers go unchanged into the mode column of the lock rows and into lockModeName(), so
// they cannot be renumbered for convenience.
enum Mode
{
    SchS = 1,
    SchM = 2,
    S = 3,
    U = 4,
    X = 5,
    IS = 6,
    IU = 7,
    IX = 8,
    SIX = 10,
};

// Resource types, likewise written out as they stand. The type also decides in resourceFor()
// whether a resource gets an index id and a text; DB and TAB get neither.
enum Type
{
    DB = 2,
    TAB = 5,
    PAG = 6,
    KEY = 7,
    RID = 9,
};

// SQL Server's lock compatibility for the modes the workload uses.
bool compatible(int granted, int requested)
{
    // Sch-M conflicts with every mode, so it is settled first: a Sch-S request against a granted
    // Sch-M must fail here and not reach the next test, which lets Sch-S pass.
    if (granted == SchM || requested == SchM)
        return granted == SchS && requested == SchS ? true : false;
    if (granted == SchS || requested == SchS)
        return true;
    // Maps the sparse mode numbers to the rows and columns of the table below, in the order IS, S,
    // U, IX, SIX, X, IU. The table and this switch must change together.
    auto index = [](int m) {
        switch (m) {
        case IS:
            return 0;
        case S:
            return 1;
        case U:
            return 2;
        case IX:
            return 3;
        case SIX:
            return 4;
        case X:
            return 5;
        case IU:
            return 6;
        // A mode not listed counts as X and so conflicts with everything that gets this far.
        default:
            return 5;
        }
    };
    //                         IS S  U  IX SIX X  IU   (granted)
    static const bool m[7][7] = {{1, 1, 1, 1, 1, 0, 1},  // IS requested
                                 {1, 1, 1, 0, 0, 0, 1},  // S
                                 {1, 1, 0, 0, 0, 0, 0},  // U
                                 {1, 0, 0, 1, 0, 0, 1},  // IX
                                 {1, 0, 0, 0, 0, 0, 0},  // SIX
                                 {0, 0, 0, 0, 0, 0, 0},  // X
                                 {1, 1, 0, 1, 0, 0, 1}}; // IU
    // The row is the request and the column the holder: S wanted against a granted IX reads
    // m[1][3], which is 0, so the request waits. The table is symmetric, so changing one pair
    // means changing two cells.
    return m[index(requested)][index(granted)];
}

// The schema modes are spelled out because their wait names carry an underscore (SCH_S); the
// others append the lock mode's own name.
std::string waitName(int mode)
{
    switch (mode) {
    case SchS:
        return "LCK_M_SCH_S";
    case SchM:
        return "LCK_M_SCH_M";
    default:
        return "LCK_M_" + lockModeName(mode);
    }
}

// Looks a shop table up by name. A name that is not found gives 0, which the lock steps would then
// carry as their object id.
int tableId(const char* name)
{
    for (const ShopTable& t : tolviTables())
        if (sameName(t.name, name))
            return t.id;
    return 0;
}

// Builds a key's resource text from the table and a key number. It has to be deterministic: two
// sessions that draw the same number for the same table must get the same text, or they would
// never meet on a key. The unsigned arithmetic wraps at 32 bits by design; objid 0 with n 1 would
// give (00009e37013c).
std::string keyHash(int objid, int n)
{
    char buf[32];
    unsigned v = static_cast<unsigned>(objid) * 2654435761u + static_cast<unsigned>(n) * 40503u;
    std::snprintf(buf, sizeof buf, "(%08x%04x)", v, (v >> 7) & 0xFFFF);
    return buf;
}

// Month-end closing's forgotten transaction: its third run and every 24th after it, held 180 steps
// (90 s at the server's 500 ms).
constexpr int kForgetEvery = 24;
constexpr int kFirstForgotten = 2;
constexpr int kForgottenSteps = 180;

} // namespace

Workload::Workload(Catalog& catalog, ScriptedSessions& sessions)
    : catalog_(catalog), sessions_(sessions), deadlocks_(sessions.events())
{
}

// Finds the session that currently sits at a host. The host name is the stable identity, since a
// reconnect can give the actor another spid. The process id is parsed back from the text start()
// stored; an unknown host gives an empty seat.
DemoDeadlocks::Seat Workload::seatOf(const std::string& host) const
{
    for (const Actor& a : actors_)
        if (a.row.hostName == host)
            return {a.row.spid, std::atoi(a.row.hostProcess.c_str())};
    return {};
}

// Turns a job step into a concrete resource. The pool sets how contended it is: a pool of 3 draws
// one of three keys or pages, so sessions using the same pool on a table collide often.
Workload::Resource Workload::resourceFor(const LockStep& s)
{
    Resource r;
    r.dbid = s.dbid;
    r.objid = s.objid;
    r.type = s.type;
    int n = s.pool > 0 ? static_cast<int>(random_() % static_cast<unsigned>(s.pool)) : 0;
    // Gives each table its own fixed page range, starting between 100 and 868. Object id 100
    // leaves 3 on division by 97, so its pages start at 124, and a pool of 3 uses 1:124 to 1:126.
    int pageBase = 100 + static_cast<int>(static_cast<unsigned>(s.objid) % 97) * 8;
    switch (s.type) {
    case KEY:
        r.indid = 1;
        // Without a pool the key is one of 100000, so two sessions hardly ever meet on it, as with
        // freshly inserted rows.
        r.text = keyHash(s.objid, s.pool > 0 ? n : static_cast<int>(random_() % 100000));
        break;
    case PAG:
        r.indid = 1;
        r.text = "1:" + std::to_string(pageBase + n);
        break;
    case RID:
        r.text = "1:" + std::to_string(pageBase + n) + ":" + std::to_string(n % 7);
        break;
    default:
        break;
    }
    return r;
}

void Workload::start()
{
    // The ids are looked up by name so that the lock rows point at the same objects as the
    // catalog's shop tables.
    const int orders = tableId("Orders");
    const int lines = tableId("OrderLines");
    const int stock = tableId("Stock");
    const int products = tableId("Products");
    const int customers = tableId("Customers");
    const int invoices = tableId("Invoices");
    const int payments = tableId("Payments");
    const int prices = tableId("PriceLists");
    const int shipments = tableId("Shipments");
    const int suppliers = tableId("Suppliers");

    // A step reads: database, object, resource type, mode, pool, owner, convert. After the steps
    // come the number of turns the locks are held and the batches to choose from.
    const Job checkout{
        "INSERT",
        {{7, orders, TAB, IX, 0, 1, false},
         {7, orders, KEY, X, 0, 1, false},
         {7, lines, TAB, IX, 0, 1, false},
         {7, lines, PAG, IX, 3, 1, false},
         {7, lines, KEY, X, 0, 1, false},
         {7, products, TAB, IS, 0, 1, false},
         {7, products, KEY, S, 4, 1, false},
         {7, stock, TAB, IX, 0, 1, false},
         {7, stock, KEY, U, 3, 1, false},
         {7, stock, KEY, X, 3, 1, true}},
        2,
        {"BEGIN TRAN\nINSERT INTO Orders (OrderID, CustomerID, OrderDate) VALUES ({O}, {C}, GETDATE())\n"
         "INSERT INTO OrderLines (OrderID, ProductID, Quantity) VALUES ({O}, {P}, {Q})\n"
         "UPDATE Stock SET Quantity = Quantity - {Q} WHERE ProductID = {P}\nCOMMIT TRAN",
         "INSERT INTO OrderLines (OrderID, ProductID, Quantity, Price)\n"
         "SELECT {O}, ProductID, {Q}, Price FROM Products WHERE ProductID = {P}"}};
    // S on the whole Stock table is incompatible with IX there, so this count and a session
    // writing Stock shut each other out.
    const Job stockCount{"SELECT",
                         {{7, stock, TAB, S, 0, 1, false}, {7, products, TAB, IS, 0, 1, false}},
                         3,
                         {"SELECT s.ProductID, p.Name, s.Quantity FROM Stock s WITH (TABLOCK, HOLDLOCK)\n"
                          "JOIN Products p ON p.ProductID = s.ProductID ORDER BY s.ProductID"}};
    // Seven steps at no more than three a turn need three turns (3 + 3 + 1), which is just what
    // the hold of 3 allows. Its IX on Invoices waits while the month-end job has the table in X.
    const Job billing{"UPDATE",
                      {{7, invoices, TAB, IX, 0, 1, false},
                       {7, invoices, KEY, X, 0, 1, false},
                       {7, customers, TAB, IS, 0, 1, false},
                       {7, customers, KEY, S, 3, 1, false},
                       {7, payments, TAB, IU, 0, 1, false},
                       {7, payments, PAG, IU, 2, 1, false},
                       {7, payments, KEY, U, 2, 1, false}},
                      3,
                      {"UPDATE Invoices SET Paid = 1, PaidOn = GETDATE() WHERE InvoiceID = {I}\n"
                       "UPDATE Payments SET InvoiceID = {I} WHERE PaymentID = {Y}",
                       "SELECT Balance FROM Customers WHERE CustomerID = {C}\n"
                       "UPDATE Invoices SET Reminded = GETDATE() WHERE InvoiceID = {I}"}};
    // The last step wants Sch-M on PriceLists, which has to wait for the report's Sch-S on the
    // same table.
    const Job priceUpdate{"UPDATE",
                          {{7, products, TAB, IX, 0, 1, false},
                           {7, products, PAG, IX, 2, 1, false},
                           {7, products, KEY, X, 4, 1, false},
                           {7, prices, TAB, SchM, 0, 1, false}},
                          2,
                          {"UPDATE Products SET Price = Price * 1.05 WHERE ProductID = {P}\n"
                           "TRUNCATE TABLE PriceLists"}};
    const Job report{
        "SELECT",
        {{7, prices, TAB, SchS, 0, 1, false},
         {7, orders, TAB, IS, 0, 2, false},
         {7, orders, PAG, S, 4, 2, false},
         {7, shipments, TAB, IS, 0, 2, false},
         {7, shipments, RID, S, 5, 2, false}},
        4,
        {"SELECT o.OrderID, o.OrderDate, sh.Carrier, sh.ShippedOn FROM Orders o\n"
         "JOIN Shipments sh ON sh.OrderID = o.OrderID WHERE o.OrderDate >= DATEADD(day, -30, GETDATE())"}};
    // U on a customer key is compatible with the S locks of billing and the print run, so it is
    // granted beside them; the conversion to X then has to wait until those readers are gone. All
    // three draw from a pool of 3, so they pick among the same keys.
    const Job service{
        "UPDATE",
        {{7, customers, TAB, IU, 0, 1, false},
         {7, customers, PAG, IU, 2, 1, false},
         {7, customers, KEY, U, 3, 1, false},
         {7, customers, KEY, X, 3, 1, true}},
        2,
        {"UPDATE Customers SET Phone = N'0532 555 {N}{N}{N}{N}' WHERE CustomerID = {C}",
         "UPDATE Customers SET Address = N'Atat\xC3\xBCrk Cad. {N}{N}' WHERE CustomerID = {C}"}};
    // Month-end closing holds the invoices for a long while; the invoice print run reads its customers
    // and then queues behind it, so customer service, wanting to write a customer the print run
    // reads, queues behind the print run, and the second desk behind the first: chains form and clear.
    const Job monthEnd{
        "UPDATE",
        {{7, invoices, TAB, X, 0, 1, false}},
        5,
        {"BEGIN TRAN\nUPDATE Invoices WITH (TABLOCKX) SET Closed = 1 WHERE InvoiceDate < '2026-12-01'"},
        kForgetEvery,
        kForgottenSteps};
    // The final true lets this job wait without limit. With the usual limit it would give up after
    // seven blocked turns and could not stay queued behind a forgotten transaction of 180 steps.
    const Job printRun{
        "SELECT",
        {{7, customers, TAB, IS, 0, 1, false},
         {7, customers, KEY, S, 3, 1, false},
         {7, invoices, TAB, IS, 0, 1, false}},
        2,
        {"SELECT c.Name, c.Address, i.InvoiceID, i.Total FROM Customers c\n"
         "JOIN Invoices i ON i.CustomerID = c.CustomerID WHERE i.Printed = 0 AND c.CustomerID = {C}"},
        0,
        0,
        true};
    const Job audit{
        "SELECT",
        {{7, customers, TAB, SIX, 0, 3, false}},
        1,
        {"SELECT CustomerID, Name, Balance FROM Customers WITH (UPDLOCK, HOLDLOCK) WHERE Balance < 0"}};
    // The scanner and the ledger work in databases 5 and 6, where no other seat locks anything, so
    // they show activity without blocking.
    const Job scanner{"UPDATE",
                      {{5, 581577110, TAB, IX, 0, 1, false}, {5, 581577110, KEY, X, 3, 1, false}},
                      2,
                      {"UPDATE Bins SET Quantity = Quantity + {Q} WHERE BinID = {B}",
                       "INSERT INTO Movements (BinID, ProductID, Quantity) VALUES ({B}, {P}, {Q})"}};
    const Job ledger{"UPDATE",
                     {{6, 613577224, TAB, X, 0, 1, false}},
                     2,
                     {"UPDATE Ledger WITH (TABLOCKX) SET Posted = 1 WHERE Period = 202612"}};

    // One simulated workstation: what it shows in the process list, its database and the jobs it
    // picks from. A seat without jobs stays idle and only holds its standing locks.
    struct Seat
    {
        const char* host;
        const char* program;
        const char* login;
        const char* ntUser;
        int dbid;
        std::vector<Job> jobs;
    };
    const std::vector<Seat> seats = {
        {"KASSA-01", "Tolvi POS", "kassa", "kassa1", 7, {checkout}},
        {"KASSA-02", "Tolvi POS", "kassa", "kassa2", 7, {checkout}},
        {"KASSA-03", "Tolvi POS", "kassa", "kassa3", 7, {checkout}},
        {"KASSA-04", "Tolvi POS", "kassa", "kassa4", 7, {checkout}},
        {"DEPO-PC", "Tolvi Inventory", "depo", "ayse", 7, {stockCount}},
        {"MUHASEBE-1", "Tolvi Billing", "fatura", "mehmet", 7, {billing}},
        {"OFIS-PC", "Tolvi Admin", "yonetici", "zeynep", 7, {priceUpdate, audit}},
        {"RAPOR-SRV", "Tolvi Reports", "rapor", "", 7, {report}},
        {"CRM-01", "Tolvi CRM", "musteri", "elif", 7, {service}},
        {"CRM-02", "Tolvi CRM", "musteri", "can", 7, {service}},
        {"SYNC-SRV", "Tolvi Sync", "sync", "", 7, {}},
        {"DEPO-EL-1", "Warehouse Scanner", "depo", "", 5, {scanner}},
        {"MUHASEBE-2", "Ledger Posting", "fatura", "", 6, {ledger}},
        {"MUHASEBE-3", "Tolvi Billing", "fatura", "hakan", 7, {monthEnd}},
        {"FATURA-PC", "Tolvi Billing", "fatura", "selin", 7, {printRun}},
    };
    int spid = 53;
    for (const Seat& seat : seats) {
        Actor a;
        a.row.hostName = seat.host;
        a.row.programName = seat.program;
        a.row.loginName = seat.login;
        a.row.ntUserName = seat.ntUser;
        a.row.ntDomain = *seat.ntUser ? "TOLVI" : "";
        a.row.dbid = seat.dbid;
        a.row.netLibrary = "TCP/IP";
        // The suffix starts at 10 to keep it at two digits, which makes the address twelve
        // characters: the first seat ends in 10, the fifteenth in 24.
        a.row.netAddress = "0242AC1100" + std::to_string(10 + actors_.size());
        a.row.hostProcess = std::to_string(4000 + 37 * static_cast<int>(actors_.size()));
        a.jobs = seat.jobs;
        // Staggers the start. act() counts down before it tests, so 0 and 1 both begin in the
        // first step and 2 begins in the second.
        a.idle = static_cast<int>(actors_.size() % 3);
        // Spids already taken by other sessions are skipped, so the seats need not be numbered
        // without gaps.
        while (sessions_.sessionExists(spid))
            ++spid;
        connect(a, spid++);
        if (std::string(seat.program) == "Tolvi Sync") {
            // A long-lived agent: an extended-session schema lock and a session-owned intent lock.
            a.standing.push_back({Resource{7, suppliers, 0, TAB, ""}, SchS, 1, 4, 1, 0});
            a.standing.push_back({Resource{7, shipments, 0, TAB, ""}, IS, 1, 3, 1, 0});
            a.standingBatch = "SELECT ShipmentID, Status FROM Shipments WHERE Synced = 0";
            // connect() has already run for this actor, before standingBatch was set, so the text
            // is sent here once; on later reconnects connect() sends it.
            sessions_.setLastBatch(a.row.spid, a.standingBatch);
        }
        actors_.push_back(a);
    }
    // The time base must be set before the first step() measures against it, and the actors must
    // be connected before the deadlock demo asks for their seats.
    last_ = std::chrono::steady_clock::now();
    started_ = true;
    deadlocks_.start(catalog_.clock(), [this](const std::string& host) { return seatOf(host); });
    step();
}

// Puts an actor on a new connection, at startup and again after forget(). The cleared times and
// locks keep the former connection's state from showing under the new spid; the job index -1 means
// no job is running.
void Workload::connect(Actor& a, int spid)
{
    a.row.spid = spid;
    a.row.kpid = 2000 + spid;
    a.row.status = "sleeping";
    a.row.cmd = "AWAITING COMMAND";
    a.row.blocked = 0;
    a.row.waitTime = 0;
    a.row.loginTime.clear();
    a.row.lastBatch.clear();
    a.alive = true;
    a.job = -1;
    a.locks.clear();
    // Drops the old database lock before the new one is inserted, otherwise each reconnect would
    // add another. The other standing locks stay, so the agent has them again at once.
    a.standing.erase(std::remove_if(a.standing.begin(), a.standing.end(),
                                    [](const Request& r) { return r.resource.type == DB; }),
                     a.standing.end());
    // Every session holds its database's shared lock; owner 4 is the shared transaction workspace.
    a.standing.insert(a.standing.begin(), Request{Resource{a.row.dbid, 0, 0, DB, ""}, S, 1, 4, 1, 0});
    sessions_.addScripted(a.row, false);
    // A session that has just logged in has sent nothing yet, but for the agent's standing query.
    if (!a.standingBatch.empty())
        sessions_.setLastBatch(spid, a.standingBatch);
}

// Fills in one of the job's batches and records it as the session's last. It draws from texts_ and
// not random_, so changing the wording does not shift which locks and jobs are drawn.
void Workload::sendBatch(Actor& a)
{
    const std::vector<std::string>& batches = a.jobs[static_cast<size_t>(a.job)].batches;
    if (batches.empty())
        return;
    const std::string& pattern = batches[texts_() % batches.size()];
    auto made = [this](char what) {
        switch (what) {
        case 'P':
            return 1001 + static_cast<int>(texts_() % 480);
        case 'O':
            return 40000 + static_cast<int>(texts_() % 10000);
        case 'C':
            return 2001 + static_cast<int>(texts_() % 900);
        case 'I':
            return 70000 + static_cast<int>(texts_() % 10000);
        case 'Y':
            return 9000 + static_cast<int>(texts_() % 1000);
        case 'B':
            return 1 + static_cast<int>(texts_() % 240);
        default:
            return 1 + static_cast<int>(texts_() % 5);
        }
    };
    // One number per letter in a batch (its INSERT and its UPDATE name the same order), but {N}, a
    // digit of its own each time.
    std::string text;
    int chosen[26] = {};
    bool have[26] = {};
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly a brace, one capital letter and a brace. The length test keeps
        // the look-ahead inside the pattern; anything else, a lone brace included, is copied as it
        // is.
        const char what =
            i + 2 < pattern.size() && pattern[i] == '{' && pattern[i + 2] == '}' ? pattern[i + 1] : 0;
        if (what < 'A' || what > 'Z') {
            text += pattern[i];
            continue;
        }
        const auto k = static_cast<size_t>(what - 'A');
        if (what == 'N') {
            text += std::to_string(texts_() % 10);
        } else {
            // The first use of a letter draws its number and later uses repeat it: if {O} becomes
            // 43217 in the INSERT into Orders, OrderLines gets 43217 too.
            if (!have[k])
                chosen[k] = made(what);
            have[k] = true;
            text += std::to_string(chosen[k]);
        }
        // Skips the letter and the closing brace; the loop's own increment skips the opening one.
        i += 2;
    }
    sessions_.setLastBatch(a.row.spid, text);
    a.row.lastBatch = catalog_.now();
}

// Takes a session out of play when its spid is gone: its locks stop blocking others at once, and
// it reconnects on its third turn from now.
void Workload::forget(int spid)
{
    for (Actor& a : actors_)
        if (a.alive && a.row.spid == spid) {
            a.alive = false;
            a.locks.clear();
            a.reconnectIn = 3;
        }
    // The spid may be reused by another session, so the next write() must not delete lock rows
    // under that number.
    written_.erase(std::remove(written_.begin(), written_.end(), spid), written_.end());
}

bool Workload::grantable(const Actor& self, const Resource& r, int mode) const
{
    return blocker(self, r, mode) == 0;
}

// Returns the spid of the first actor, in seat order, that holds this very resource in an
// incompatible mode, or 0. An actor never blocks itself. Requests that are only waiting are passed
// over, so a compatible newcomer can overtake them. Table and key locks are not related to each
// other here; the intent locks in the job steps do that.
int Workload::blocker(const Actor& self, const Resource& r, int mode) const
{
    for (const Actor& other : actors_) {
        if (&other == &self || !other.alive)
            continue;
        for (const auto* list : {&other.locks, &other.standing})
            for (const Request& q : *list)
                // A converting request still holds the mode it was granted; only a waiting one holds nothing.
                if (q.status != 3 && q.resource == r && !compatible(q.mode, mode))
                    return other.row.spid;
    }
    return 0;
}

// Ends the job, whether finished or abandoned, and clears every trace of a wait. Standing locks
// stay, as they belong to the connection. The pause of 1 to 3 means the next job starts one to
// three turns later.
void Workload::release(Actor& a)
{
    a.locks.clear();
    a.job = -1;
    a.next = 0;
    a.waitedSteps = 0;
    a.row.status = "sleeping";
    a.row.cmd = "AWAITING COMMAND";
    a.row.blocked = 0;
    a.row.waitTime = 0;
    a.row.waitType = {0, 0};
    a.row.waitResource.clear();
    a.row.openTran = 0;
    a.forgotten = false;
    a.idle = 1 + static_cast<int>(random_() % 3);
}

// Takes the job's next locks; false when the session has to wait.
bool Workload::tryAcquire(Actor& a)
{
    const Job& job = a.jobs[static_cast<size_t>(a.job)];
    // At most three steps a turn, so that a job's locks build up over several snapshots.
    int taken = 0;
    while (a.next < job.steps.size() && taken < 3) {
        const LockStep& st = job.steps[a.next];
        if (st.convert) {
            // U to X on the key taken by the step before: a converting request while others read it.
            auto it = std::find_if(a.locks.rbegin(), a.locks.rend(), [&](const Request& q) {
                return q.mode == U && q.resource.objid == st.objid;
            });
            if (it != a.locks.rend()) {
                int holder = blocker(a, it->resource, X);
                if (holder) {
                    // Status 2 marks a conversion: the lock keeps blocking others as U while X is
                    // wanted. The step index is not advanced here; act() does that when it grants
                    // the request.
                    it->status = 2;
                    it->convertTo = X;
                    a.row.blocked = holder;
                    a.row.lastWaitType = waitName(X);
                    a.row.waitResource = "KEY: 7:72057594043236352 " + it->resource.text;
                    return false;
                }
                it->mode = X;
                it->status = 1;
            }
            ++a.next;
            ++taken;
            continue;
        }
        Resource r = resourceFor(st);
        auto mine = std::find_if(a.locks.begin(), a.locks.end(),
                                 [&](const Request& q) { return q.resource == r && q.mode == st.mode; });
        if (mine != a.locks.end()) {
            // The same resource in the same mode is counted on the existing lock, so it does not
            // appear as a second row.
            ++mine->refcnt;
        } else {
            int holder = blocker(a, r, st.mode);
            // The request is recorded even when blocked, with status 3 for waiting and 1 for
            // granted, so that the wait shows in the lock rows and act() can find it on the next
            // turn.
            a.locks.push_back(Request{r, st.mode, holder ? 3 : 1, st.owner, 1, 0});
            if (holder) {
                a.row.blocked = holder;
                a.row.lastWaitType = waitName(st.mode);
                a.row.waitResource = (r.type == KEY   ? "KEY: "
                                      : r.type == PAG ? "PAGE: "
                                                      : "OBJECT: ") +
                                     std::to_string(r.dbid) + ":" + std::to_string(r.objid) + " " + r.text;
                return false;
            }
        }
        ++a.next;
        ++taken;
    }
    return true;
}

// One turn of one session. A turn spent blocked returns early and leaves the hold count alone, so
// waiting does not shorten the time a job keeps its locks.
void Workload::act(Actor& a, int64_t elapsedMs)
{
    if (!a.alive) {
        if (--a.reconnectIn <= 0)
            connect(a, sessions_.freeSpid());
        return;
    }
    a.row.cpu += static_cast<int>(random_() % 40);
    a.row.physicalIo += static_cast<int>(random_() % 12);
    if (a.job < 0) {
        if (a.jobs.empty() || --a.idle > 0)
            return;
        a.job = static_cast<int>(random_() % a.jobs.size());
        a.next = 0;
        const Job& job = a.jobs[static_cast<size_t>(a.job)];
        // With runs counted from 0, the runs 2, 26 and 50 are the forgotten ones. Jobs with
        // forgetEvery 0 are excluded before the division.
        a.forgotten = job.forgetEvery > 0 && a.runs % job.forgetEvery == kFirstForgotten;
        ++a.runs;
        a.hold = a.forgotten ? job.forgetSteps : job.holdSteps;
        a.transaction = nextTransaction_++;
        a.row.cmd = a.jobs[static_cast<size_t>(a.job)].cmd;
        sendBatch(a);
        a.row.status = "runnable";
        a.row.openTran = 1;
        a.row.memUsage = 2 + static_cast<int>(random_() % 30);
    }
    // A waiting request: granted once nothing blocks it, abandoned after a while like a lock timeout.
    auto waiting =
        std::find_if(a.locks.begin(), a.locks.end(), [](const Request& q) { return q.status != 1; });
    if (waiting != a.locks.end()) {
        int wanted = waiting->status == 2 ? waiting->convertTo : waiting->mode;
        int holder = blocker(a, waiting->resource, wanted);
        if (holder) {
            a.row.blocked = holder;
            a.row.waitTime += elapsedMs;
            a.row.status = "suspended";
            a.row.waitType = {0x05, 0x00};
            // The count goes up on each blocked turn after the one that made the request: six are
            // endured and the seventh gives up, releasing the locks already held as well.
            if (++a.waitedSteps > 6 && !a.jobs[static_cast<size_t>(a.job)].waitsForever) {
                if (a.forgotten)
                    --a.runs; // the transaction to forget never began: the next run forgets it
                release(a);
            }
            return;
        }
        // For a conversion this raises U to X; for a plain wait the mode is unchanged. The blocked
        // step now counts as done, and the session goes on to its next locks in the same turn.
        waiting->mode = wanted;
        waiting->status = 1;
        ++a.next;
        a.waitedSteps = 0;
        a.row.blocked = 0;
        a.row.waitTime = 0;
        a.row.waitType = {0, 0};
        a.row.waitResource.clear();
        a.row.status = "runnable";
    }
    if (!tryAcquire(a)) {
        a.row.status = "suspended";
        a.row.waitType = {0x05, 0x00};
        a.row.waitTime = 0;
        return;
    }
    if (a.forgotten) {
        // The batch has ended; the transaction it began has not.
        a.row.status = "sleeping";
        a.row.cmd = "AWAITING COMMAND";
    } else {
        a.row.status = a.hold % 2 ? "runnable" : "sleeping";
    }
    // The turn that starts the job counts too, and the release comes before write(): a hold of 5
    // shows the locks in four snapshots.
    if (--a.hold <= 0)
        release(a);
}

void Workload::step()
{
    auto now = std::chrono::steady_clock::now();
    int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    // Too short or too long an interval counts as one second, so a process paused for two minutes
    // does not add 120000 ms to every wait.
    if (elapsed <= 0 || elapsed > 60000)
        elapsed = 1000;
    last_ = now;
    // Vary who goes first, so that different sessions win the hot keys.
    size_t first = actors_.empty() ? 0 : random_() % actors_.size();
    for (size_t k = 0; k < actors_.size(); ++k)
        act(actors_[(first + k) % actors_.size()], elapsed);
    // A session that acted before its blocker let go in this step would still name it; the server
    // names whoever holds the lock now.
    for (Actor& a : actors_) {
        auto waiting =
            std::find_if(a.locks.begin(), a.locks.end(), [](const Request& q) { return q.status != 1; });
        // This can set blocked to 0 while the request still waits; it is granted only on the
        // session's own next turn.
        if (a.alive && waiting != a.locks.end())
            a.row.blocked =
                blocker(a, waiting->resource, waiting->status == 2 ? waiting->convertTo : waiting->mode);
    }
    write();
    deadlocks_.step(catalog_.clock(), [this](const std::string& host) { return seatOf(host); });
}

// Publishes a full snapshot: the rows of every spid written last time are deleted first, then all
// locks are inserted anew. Sessions that have died or vanished since then thus lose their rows and
// get no new ones.
void Workload::write()
{
    for (int spid : written_)
        catalog_.deleteLocksOf(spid);
    written_.clear();
    std::vector<LockRow> rows;
    for (const Actor& a : actors_) {
        if (!a.alive)
            continue;
        if (!sessions_.sessionExists(a.row.spid))
            continue;
        catalog_.updateProcess(a.row);
        written_.push_back(a.row.spid);
        for (const auto* list : {&a.standing, &a.locks})
            for (const Request& q : *list) {
                LockRow l;
                l.resource = q.resource.text;
                l.dbid = q.resource.dbid;
                l.indid = q.resource.indid;
                l.objid = q.resource.objid;
                l.type = q.resource.type;
                l.mode = q.mode;
                l.status = q.status;
                l.refcnt = q.refcnt;
                l.spid = a.row.spid;
                l.ownerType = q.owner;
                // Only transaction-owned locks of a running job carry its transaction id; standing
                // locks and those with another owner keep the default.
                if (q.owner == 1 && a.job >= 0)
                    l.transactionId = a.transaction;
                rows.push_back(l);
            }
    }
    catalog_.insertLocks(rows);
}

} // namespace standin
