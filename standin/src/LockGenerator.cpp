/*
 * Fills the catalog with a synthetic load of locks on database 7. It first gathers object ids (the
 * shop's tables plus generated partitions), then scripts sessions and gathers their spids, and
 * last draws the locks from those two lists and inserts them in one go. The order matters, because
 * each lock refers to an object and a spid that must already exist. Spread values that are set
 * override the sizes derived from the count.
 */
#include "LockGenerator.h"

#include "Scenario.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace standin {

void generateLocks(Catalog& catalog, ScriptedSessions& sessions, int64_t count, const LockSpread& spread)
{
    const DatabaseInfo* tolvi = catalog.findDatabase(7);
    if (!tolvi || count <= 0)
        return;
    // The fixed seed repeats the same sequence of draws on each run, so benchmark runs stay
    // comparable.
    std::mt19937 random(740000);

    // Tables: the shop's own, and yearly partitions of them, so object names sort in many groups.
    std::vector<int> objects;
    for (const ShopTable& t : tolviTables())
        objects.push_back(t.id);
    const int shopTables = static_cast<int>(tolviTables().size());
    // A requested table count includes the shop's own, which are used even if fewer were asked
    // for. Derived from the count, 100,000 locks give 50 partitions, and 800,000 or more give 400.
    int partitions = spread.tables > 0 ? std::max(spread.tables - shopTables, 0)
                                       : static_cast<int>(std::clamp<int64_t>(count / 2000, 0, 400));
    for (int i = 0; i < partitions; ++i) {
        // Walks the shop's tables in turn and moves to the next year after each full pass, which
        // keeps the names distinct. With 10 tables, i = 23 takes the fourth table and the suffix
        // _2002.
        const ShopTable& base = tolviTables()[static_cast<size_t>(i) % tolviTables().size()];
        int id = 1000000000 + i * 16;
        char name[96];
        std::snprintf(name, sizeof name, "%s_%04d", base.name,
                      2000 + i / static_cast<int>(tolviTables().size()));
        catalog.addObject(*tolvi, name, id, "U");
        objects.push_back(id);
    }

    // Sessions: about 250 locks each, up to the spids there are.
    int sessionCount =
        spread.sessions > 0 ? spread.sessions : static_cast<int>(std::clamp<int64_t>(count / 250, 1, 3000));
    // Host numbers wrap at this value. With 997, sessions 0 and 997 share POS-0000 but run
    // different programs, as 997 is no multiple of 5.
    const int hosts = spread.hosts > 0 ? spread.hosts : 997;
    std::vector<int> spids;
    static const char* const programs[] = {"Tolvi POS", "Tolvi Billing", "Tolvi Reports", "Tolvi CRM",
                                           "Tolvi Inventory"};
    static const char* const logins[] = {"kassa", "fatura", "rapor", "musteri", "depo"};
    for (int i = 0; i < sessionCount; ++i) {
        ProcessRow r;
        // Spids one after another from the first free one (asking for the lowest free each time would
        // cost a scan of sysprocesses per session).
        int spid = spids.empty() ? sessions.freeSpid() : spids.back() + 1;
        while (sessions.sessionExists(spid))
            ++spid;
        // A spid is a smallint on SQL Server. When the numbers run out, the load goes on with the
        // sessions made so far, and each holds more locks.
        if (spid > 32767)
            break;
        r.spid = spid;
        r.kpid = 3000 + i;
        char host[32];
        std::snprintf(host, sizeof host, "POS-%04d", i % hosts);
        r.hostName = host;
        r.programName = programs[i % 5];
        r.loginName = logins[i % 5];
        r.ntUserName = logins[i % 5];
        r.ntDomain = "TOLVI";
        r.dbid = 7;
        r.netLibrary = "TCP/IP";
        r.netAddress = "0242AC110099";
        r.hostProcess = std::to_string(5000 + i);
        r.status = i % 4 == 0 ? "runnable" : "sleeping";
        r.cmd = i % 4 == 0 ? "UPDATE" : "AWAITING COMMAND";
        r.memUsage = 2 + i % 40;
        r.cpu = i * 7 % 5000;
        r.openTran = i % 4 == 0 ? 1 : 0;
        // With chains = 2, sessions 0 to 5 form two chains: 0 and 3 are heads, 1 waits for 0, 2
        // for 1, 4 for 3 and 5 for 4. With chains = -1, sessions 24, 49, 74 and so on wait for an
        // earlier one, and chains = 0 blocks nobody.
        const bool inChain = spread.chains >= 0 ? i < 3 * spread.chains && i % 3 != 0 : i % 25 == 24;
        if (inChain && !spids.empty()) {
            // This session's spid is not in the list yet, so back() is the session before it and
            // no session can block itself.
            r.blocked = spread.chains >= 0 ? spids.back() : spids[static_cast<size_t>(i) % spids.size()];
            r.lastWaitType = "LCK_M_X";
            r.waitTime = 100 + i;
            r.waitType = {0x05, 0x00};
            r.status = "suspended";
        }
        sessions.addScripted(r, false);
        spids.push_back(r.spid);
    }

    // The modulo below would divide by zero without a session. Partitions added above stay in the
    // catalog.
    if (spids.empty())
        return;
    std::vector<LockRow> rows;
    rows.reserve(static_cast<size_t>(count));
    static const int tableModes[] = {6, 7, 8, 8, 3, 1, 10}; // IS IU IX IX S Sch-S SIX
    static const int rowModes[] = {3, 3, 4, 5, 5, 5};       // S S U X X X
    for (int64_t n = 0; n < count; ++n) {
        LockRow l;
        // Locks are dealt out in turn, so session totals differ by one at most: 100,000 locks over
        // 400 sessions make 250 each.
        l.spid = spids[static_cast<size_t>(n) % spids.size()];
        l.dbid = 7;
        l.objid = objects[random() % objects.size()];
        // Ten equally likely values set the mix: 0 is a table lock (10%), 1 to 3 a page (30%), 4
        // to 8 a key (50%) and 9 a row (10%).
        unsigned kind = random() % 10;
        if (kind == 0) {
            l.type = 5; // TAB
            l.mode = tableModes[random() % 7];
        } else if (kind < 4) {
            l.type = 6; // PAG
            l.indid = 1;
            // Two of three page locks are IX, the third is IS.
            l.mode = n % 3 ? 8 : 6;
            l.resource = "1:" + std::to_string(100 + random() % 90000);
        } else if (kind < 9) {
            l.type = 7; // KEY
            l.indid = 1 + static_cast<int>(random() % 3);
            l.mode = rowModes[random() % 6];
            char key[32];
            // The multiplication spreads the 32-bit draw over more bits, and the mask, applied
            // after it, keeps 48 of them: exactly the 12 hex digits of the format.
            std::snprintf(key, sizeof key, "(%012llx)",
                          static_cast<unsigned long long>(random()) * 2654435761ULL & 0xFFFFFFFFFFFFULL);
            l.resource = key;
        } else {
            l.type = 9; // RID
            l.mode = rowModes[random() % 6];
            l.resource = "1:" + std::to_string(100 + random() % 90000) + ":" + std::to_string(random() % 40);
        }
        unsigned status = random() % 100;
        // Draws 0 to 94 are granted (1), 95 to 98 waiting (3) and 99 converting (2).
        l.status = status < 95 ? 1 : status < 99 ? 3 : 2;
        unsigned owner = random() % 100;
        // Shares of 85, 7, 5 and 3 percent for owner types 1 to 4; only type 1 is given a
        // transaction id below.
        l.ownerType = owner < 85 ? 1 : owner < 92 ? 2 : owner < 97 ? 3 : 4;
        l.refcnt = 1 + static_cast<int>(random() % 3);
        if (l.ownerType == 1)
            l.transactionId = 1000000 + n / 40;
        rows.push_back(std::move(l));
    }
    // Stored grouped by object, as a server's lock hash would chain them: lookups by object stay local.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LockRow& a, const LockRow& b) { return a.objid < b.objid; });
    catalog.insertLocks(rows);
}

} // namespace standin
