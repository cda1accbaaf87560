/*
 * Keeps the catalog, the session table and the statement runner behind one mutex, so that
 * connections on many threads share one server state. The public methods take that mutex through
 * lockEngine and then work on Impl; the constructor does not, as no other thread can have the
 * engine yet. Impl is also the ScriptedSessions handed to the scenario loaders, the lock generator
 * and the workload. Its overrides do not lock, because nextStage and tick already hold the mutex
 * and a thread cannot take a std::mutex twice. A batch goes from execute through the runner and a
 * Relay to the caller's sink.
 */
#include "Engine.h"

#include "Catalog.h"
#include "FirstErrorSink.h"
#include "LockGenerator.h"
#include "Relay.h"
#include "ResultStreamer.h"
#include "Scenario.h"
#include "ScriptedSessions.h"
#include "SessionTable.h"
#include "StatementRunner.h"
#include "Workload.h"

#include <atomic>
#include <stdexcept>

namespace standin {

struct Engine::Impl : ScriptedSessions
{
    mutable std::mutex mutex;
    // Threads waiting for the mutex: a long result lets them have it between two of its chunks.
    mutable std::atomic<int> contenders{0};

    std::unique_lock<std::mutex> lockEngine() const
    {
        // Raised before the wait and lowered once the mutex is held, so the count covers waiting
        // threads and not the holder. execute gives the counter to its Relay.
        ++contenders;
        std::unique_lock lock(mutex);
        --contenders;
        return lock;
    }
    // Members are constructed in the order they are declared, and the ones below are built from
    // catalog and from each other, so catalog has to stay first.
    Catalog catalog;
    SessionTable sessions{catalog};
    ResultStreamer streamer{catalog};
    StatementRunner runner{catalog, sessions, streamer};
    std::function<void(int)> killHandler;
    std::unique_ptr<Workload> workload;
    std::vector<ScenarioLogin> logins;
    std::vector<ScenarioStage> stages; // the scenario file's stages still to come
    ExtendedEvents xe{catalog};

    // ---- ScriptedSessions ----
    int freeSpid() const override { return sessions.freeSpid(); }
    void addScripted(const ProcessRow& row, bool system) override { sessions.addScripted(row, system); }
    void removeScripted(int spid) override
    {
        // Only a live connection is refused; a spid without a session goes on to remove.
        if (const Session* s = sessions.find(spid); s && s->kind == SessionKind::Live)
            throw std::runtime_error("session " + std::to_string(spid) + " is a connection: KILL ends it");
        sessions.remove(spid);
    }
    bool sessionExists(int spid) const override { return sessions.exists(spid); }
    void setLastBatch(int spid, const std::string& text) override
    {
        if (Session* s = sessions.find(spid))
            s->lastEvent = InputEvent{"Language Event", 0, text};
    }
    void addLogin(const ScenarioLogin& login) override { logins.push_back(login); }
    ExtendedEvents& events() override { return xe; }

    void runSql(const std::string& tsql) override
    {
        FirstErrorSink sink;
        int pendingKill = 0;
        // No lock is passed for the relay to release: this runs inside the constructor or under
        // the mutex that nextStage or tick holds.
        Relay relay(sink, nullptr);
        runner.runBatch(sessions.server(), tsql, relay, pendingKill);
        relay.deliver();
        sink.raise();
    }
};

Engine::Engine(const std::string& scenario, int64_t locks, const LockSpread& spread)
    : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    loadBaseScenario(d.catalog, d);
    if (scenario == "demo") {
        d.workload = std::make_unique<Workload>(d.catalog, d);
        // The runner gets a bare pointer while Impl owns the workload, so replacing the workload
        // means calling setWorkload again.
        d.runner.setWorkload(d.workload.get());
        d.workload->start();
    } else if (scenario != "empty") {
        d.stages = loadScenarioFile(scenario, d.catalog, d);
    }
    // No ANALYZE: with its statistics the planner started from the spt_values copies and walked
    // syslockinfo once per pair of their rows; without, it takes the indexes the joins name.
    if (locks > 0)
        generateLocks(d.catalog, d, locks, spread);
}

// Defined here because unique_ptr can only delete Impl where the type is complete.
Engine::~Engine() = default;

bool Engine::databaseExists(const std::string& name) const
{
    const auto lock = impl_->lockEngine();
    return impl_->catalog.findDatabase(name) != nullptr;
}

std::string Engine::canonicalDatabaseName(const std::string& name) const
{
    const auto lock = impl_->lockEngine();
    const DatabaseInfo* db = impl_->catalog.findDatabase(name);
    return db ? db->name : name;
}

int Engine::openSession(const SessionInfo& info)
{
    const auto lock = impl_->lockEngine();
    return impl_->sessions.open(info);
}

void Engine::closeSession(int spid)
{
    const auto lock = impl_->lockEngine();
    impl_->sessions.close(spid);
}

int Engine::openScriptedSession(const SessionInfo& info, int spid)
{
    const auto lock = impl_->lockEngine();
    return impl_->sessions.open(info, SessionKind::Scripted, spid);
}

void Engine::noteEvent(int spid, InputEvent event)
{
    const auto lock = impl_->lockEngine();
    // spid 0 is the server itself, which has no client request to remember.
    if (Session* s = impl_->sessions.find(spid); s && spid != 0)
        s->lastEvent = std::move(event);
}

std::optional<bool> Engine::scenarioLogin(const std::string& name, const std::string& password) const
{
    const auto lock = impl_->lockEngine();
    // A wrong password does not end the search, so a second login of the same name is tried too. A
    // result of false means a valid login without the grant; nullopt means no match.
    for (const ScenarioLogin& login : impl_->logins)
        if (sameName(login.name, name) && login.password == password)
            return login.viewServerState;
    return std::nullopt;
}

std::optional<ScenarioLogin> Engine::findScenarioLogin(const std::string& name) const
{
    const auto lock = impl_->lockEngine();
    for (const ScenarioLogin& login : impl_->logins)
        if (sameName(login.name, name))
            return login;
    return std::nullopt;
}

bool Engine::hasScenarioLogins() const
{
    const auto lock = impl_->lockEngine();
    return !impl_->logins.empty();
}

bool Engine::nextStage()
{
    const auto lock = impl_->lockEngine();
    Impl& d = *impl_;
    if (d.stages.empty())
        return false;
    // The stage leaves the list before it is applied, so one that throws is not tried again and
    // the next call goes on with the stage after it.
    const ScenarioStage stage = std::move(d.stages.front());
    d.stages.erase(d.stages.begin());
    applyScenarioStage(stage, d.catalog, d);
    return true;
}

void Engine::execute(int spid, std::string_view batch, ResultSink& sink)
{
    int pendingKill = 0;
    std::function<void(int)> handler;
    auto lock = impl_->lockEngine();
    Relay relay(sink, &lock, &impl_->contenders);
    Session* s = impl_->sessions.find(spid);
    if (!s || s->killed) {
        Message m;
        m.number = 6106;
        m.severity = 16;
        m.text = "Process ID " + std::to_string(spid) + " is not an active process ID.";
        relay.message(m);
        relay.done(false, 0, true);
    } else {
        impl_->runner.runBatch(*s, batch, relay, pendingKill);
        // Copied under the mutex, since setKillHandler may replace the handler once the lock is
        // gone.
        handler = impl_->killHandler;
    }
    // The lock must be held again when runBatch returns, whatever the relay did with it meanwhile:
    // unlocking a unique_lock that does not own its mutex throws.
    lock.unlock();
    // The handler closes a connection, whose thread then calls closeSession: never under the mutex.
    if (pendingKill && handler)
        handler(pendingKill);
    // Comes after the unlock, so a slow client delays only its own thread here, and after the kill
    // handler has been called.
    relay.deliver();
}

void Engine::setKillHandler(std::function<void(int spid)> handler)
{
    const auto lock = impl_->lockEngine();
    impl_->killHandler = std::move(handler);
}

void Engine::tick()
{
    const auto lock = impl_->lockEngine();
    if (impl_->workload)
        impl_->workload->step();
}

} // namespace standin
