#pragma once
// The demo's moving workload: scripted sessions of a shop (tills, stock counting, billing, month-end
// closing and the invoice print run, price maintenance, reports, customer service, a sync agent) that
// take and release S, U, X, IS, IU, IX, SIX and schema locks on Tolvi's tables, pages and keys.
// Conflicting requests wait (req_status 3, or 2 while a U converts to X), the waiting session shows
// blocked, LCK_M_* and a growing waittime, and gives up after a while as a lock timeout would, so
// blocking chains form and clear: month-end closing holds the invoices and heads a chain of two to
// four sessions every few seconds; and now and then (a run in 24, for 90 s) it begins its transaction
// and forgets it, sleeping with the transaction open while the invoice print run, which sets no lock
// timeout, waits behind it all that while. Sessions in Warehouse and Accounting lock there too, and every
// session holds its database's shared lock (object id 0): neither is listed by the lock statement.
// Deterministic: the same steps give the same picture. Their deadlocks are in system_health's record
// (DemoDeadlocks.h).

#include "Catalog.h"
#include "DemoDeadlocks.h"
#include "ScriptedSessions.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace standin {

class Workload
{
public:
    Workload(Catalog& catalog, ScriptedSessions& sessions);

    /// Connects the sessions and takes the first locks.
    void start();
    /// One step of every session.
    void step();
    /// A session was killed: it reconnects a few steps later under a new spid.
    void forget(int spid);

    struct Resource
    {
        int dbid = 7;
        int objid = 0;
        int indid = 0;
        int type = 5;
        std::string text;
        bool operator==(const Resource& o) const
        {
            return dbid == o.dbid && objid == o.objid && indid == o.indid && type == o.type && text == o.text;
        }
    };

    struct LockStep
    {
        int dbid;
        int objid;
        int type;     // rsc_type
        int mode;     // req_mode
        int pool;     // keys or pages to choose from (a small pool makes them hot)
        int owner;    // req_ownertype
        bool convert; // converts the session's earlier U on the same resource to X
    };

    struct Job
    {
        std::string cmd;
        std::vector<LockStep> steps;
        int holdSteps;
        /// The batches it may send, one picked each time it runs: {P} a product, {O} an order, {C} a
        /// customer, {I} an invoice, {Y} a payment, {B} a bin, {Q} a quantity and {N} a digit, made up each time.
        std::vector<std::string> batches;
        /// Every so many runs (0: never) the session begins its transaction and forgets it: it takes
        /// its locks and then sits "sleeping" with the transaction open for forgetSteps steps.
        int forgetEvery = 0;
        int forgetSteps = 0;
        /// Waits for a lock as long as it takes, as a program that sets no lock timeout does.
        bool waitsForever = false;
    };

    struct Request
    {
        Resource resource;
        int mode;
        int status; // 1 GRANT, 2 CNVT, 3 WAIT
        int owner;
        int refcnt;
        int convertTo; // for a CNVT: the mode wanted
    };

    struct Actor
    {
        ProcessRow row;
        std::vector<Job> jobs;
        int idle = 0;
        int job = -1;
        size_t next = 0;
        int hold = 0;
        int waitedSteps = 0;
        int runs = 0;           // jobs begun
        bool forgotten = false; // the job in hand is a transaction left open
        bool alive = true;
        int reconnectIn = 0;
        int64_t transaction = 0;
        std::vector<Request> locks;
        std::vector<Request> standing; // held for the whole session (DB lock, sync agent)
        std::string standingBatch;     // what a session without jobs last sent (the sync agent)
    };

private:
    void connect(Actor& a, int spid);
    void act(Actor& a, int64_t elapsedMs);
    bool tryAcquire(Actor& a);
    bool grantable(const Actor& a, const Resource& r, int mode) const;
    int blocker(const Actor& a, const Resource& r, int mode) const;
    void release(Actor& a);
    Resource resourceFor(const LockStep& s);
    void write();
    void sendBatch(Actor& a);
    DemoDeadlocks::Seat seatOf(const std::string& host) const;

    Catalog& catalog_;
    ScriptedSessions& sessions_;
    std::vector<Actor> actors_;
    std::mt19937 random_{20261218};
    std::mt19937 texts_{1042}; // the batches' numbers, apart so that the locks stay as they were
    int64_t nextTransaction_ = 3141592;
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
    std::vector<int> written_; // spids whose locks are in the catalog
    DemoDeadlocks deadlocks_;
};

} // namespace standin
