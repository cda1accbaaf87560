#include "Server.h"

#include "Engine.h"
#include "FirstErrorSink.h"
#include "Socket.h"
#include "TdsConnection.h"
#include "TlsContext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace standin {

namespace {

// Server::exec runs outside any TDS session; the engine sees it as this spid, which no live
// connection ever gets (they start at 51).
constexpr int kSystemSpid = 0;
// Counted from the end of one tick to the start of the next, so a slow tick stretches the period.
constexpr auto kWorkloadInterval = std::chrono::milliseconds(500);

} // namespace

struct Server::Impl
{
    // Declared before engine on purpose: members are initialised in declaration order, and engine
    // is built from options.
    ServerOptions options;
    Engine engine;
    Socket listener;
    uint16_t port = 0;
    // An eventfd that stop() writes to. Nothing reads it back, so once written it stays readable
    // and ends the accept loop's poll at once.
    int wakeFd = -1;
    std::unique_ptr<TlsContext> tls;
    TdsServerContext context;

    mutable std::mutex recordsMutex;
    std::vector<LoginRecord> logins;
    std::vector<RequestRecord> requests;

    // A connection stays listed after it finishes, until reapFinished() or stop() joins its
    // thread; lookups therefore test finished() first.
    struct Entry
    {
        std::shared_ptr<TdsConnection> connection;
        std::thread thread;
    };
    mutable std::mutex connectionsMutex;
    mutable std::condition_variable connectionsChanged; // a connection accepted or finished
    std::list<Entry> connections;
    int accepted = 0; // connections accepted so far, the last one's id
    // Callers of liveCount() and ended() must already hold connectionsMutex. Neither locks,
    // because both run inside wait predicates, where the mutex is held and is not recursive.
    int liveCount() const;
    bool ended(int connection) const;

    std::mutex stopMutex;
    std::condition_variable stopWake;
    std::atomic<bool> stopping{false};
    bool stopped = false;
    std::thread acceptThread;
    std::thread workloadThread;

    explicit Impl(ServerOptions o)
        : options(std::move(o)), engine(options.scenario, options.locks, options.spread)
    {
    }

    void acceptLoop();
    void workloadLoop();
    void reapFinished();
    void killSpid(int spid);
};

// The one-second poll timeout bounds how long finished connections wait for reaping when no client
// arrives, and lets the loop notice stopping even if the write to wakeFd failed.
void Server::Impl::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, 1000);
        if (stopping)
            return;
        reapFinished();
        if (rc <= 0 || (fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A refused client gets no id, thread or list entry, so waitForAcceptedConnections() does
        // not count it. The loop accepts nobody else while it waits here, up to two seconds.
        if (context.fault.kind == FaultMode::Kind::Refuse) {
            // Closed once the client's first packet is here, so it always meets a reset rather than,
            // as the race would have it now and then, an orderly end of stream before it.
            pollfd first{fd, POLLIN, 0};
            ::poll(&first, 1, 2000);
            ::close(fd);
            continue;
        }
        // Replies go out as whole packets already; waiting for more to coalesce only adds the
        // peer's delayed-ack time to every small answer.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (options.sendTimeoutMs > 0) {
            // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
            const timeval timeout{options.sendTimeoutMs / 1000, (options.sendTimeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        }
        std::lock_guard lock(connectionsMutex);
        // Ids start at 1, which leaves 0 free to mean no connection. The lock is held from here
        // until the entry is listed, so a connection that finishes at once blocks in
        // connectionFinished until waiters can find it. The thread's lambda holds its own
        // shared_ptr, keeping the connection alive independently of the entry.
        auto connection = std::make_shared<TdsConnection>(Socket(fd), context, ++accepted);
        connections.push_back(Entry{connection, std::thread([connection] {
                                        // Named, so that a test counting the process's threads
                                        // can tell the stand-in's from the program's.
                                        pthread_setname_np(pthread_self(), "standin conn");
                                        connection->run();
                                    })});
        connectionsChanged.notify_all();
    }
}

void Server::Impl::reapFinished()
{
    // Finished entries are moved out under the lock and joined after it is released:
    // connectionFinished takes the same mutex, so joining a thread still on its way through it
    // would deadlock.
    std::list<Entry> done;
    {
        std::lock_guard lock(connectionsMutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->connection->finished()) {
                // Taken before the splice, after which the iterator walks done instead of
                // connections.
                auto next = std::next(it);
                done.splice(done.end(), connections, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Entry& e : done)
        e.thread.join();
}

void Server::Impl::killSpid(int spid)
{
    // Called by the engine while it runs the KILL: only the socket is closed here; the killed
    // connection's own thread releases its session afterwards.
    std::lock_guard lock(connectionsMutex);
    for (Entry& e : connections)
        if (e.connection->spid() == spid && !e.connection->finished())
            e.connection->close();
}

void Server::Impl::workloadLoop()
{
    std::unique_lock lock(stopMutex);
    while (!stopping) {
        if (stopWake.wait_for(lock, kWorkloadInterval, [this] { return stopping.load(); }))
            return;
        // Released during the tick so that stop() can set its flags meanwhile; its join still
        // waits for the tick to end.
        lock.unlock();
        try {
            engine.tick();
        } catch (const std::exception&) {
            // One failed step of the demo's workload must not end the server; the next tick retries.
        }
        lock.lock();
    }
}

Server::Server(ServerOptions options)
{
    // An empty host means every address, so it needs a password too.
    if (!isLoopbackHost(options.host) && options.password.empty())
        throw std::runtime_error("refusing to listen on " +
                                 (options.host.empty() ? std::string("every address") : options.host) +
                                 ": not a loopback address and no login password is set");
    // Parsed before options is moved into Impl, as is the certificate check below; options must
    // not be read after that move.
    const FaultMode fault = FaultMode::parse(options.fault);
    if (options.certificateFile.empty() != options.keyFile.empty())
        throw std::runtime_error("a certificate wants its key and a key its certificate");
    impl_ = std::make_unique<Impl>(std::move(options));
    Impl& d = *impl_;
    d.context.fault = fault;
    if (d.options.encryption != Encryption::None)
        d.tls = d.options.certificateFile.empty()
                    ? TlsContext::selfSigned()
                    : TlsContext::fromFiles(d.options.certificateFile, d.options.keyFile);
    d.context.encryption = d.options.encryption;
    d.context.tls = d.tls.get();
    d.listener = Socket::listenTcp(d.options.host, d.options.port, 128);
    // Read back from the socket, since with a requested port of 0 the system picks the number.
    d.port = d.listener.localPort();
    d.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wakeFd < 0)
        throw std::runtime_error("eventfd failed");

    // A scenario's logins have their passwords in a file anyone may read.
    if (d.engine.hasScenarioLogins() && !isLoopbackHost(d.options.host))
        throw std::runtime_error("refusing to listen on " + d.options.host +
                                 ": the scenario declares logins, which are for loopback only");
    d.context.engine = &d.engine;
    d.context.user = d.options.user;
    d.context.password = d.options.password;
    d.context.keytab = d.options.keytab;
    d.context.serverName = "ZORVIL";
    // Called from connection threads, hence the lock. The callbacks capture a reference to Impl,
    // which outlives those threads because stop() joins them.
    d.context.recordLogin = [&d](const LoginRecord& r) {
        std::lock_guard lock(d.recordsMutex);
        d.logins.push_back(r);
    };
    d.context.recordRequest = [&d](const RequestRecord& r) {
        std::lock_guard lock(d.recordsMutex);
        d.requests.push_back(r);
    };
    d.context.connectionFinished = [&d] {
        std::lock_guard lock(d.connectionsMutex);
        d.connectionsChanged.notify_all();
    };
    d.engine.setKillHandler([&d](int spid) { d.killSpid(spid); });

    // Started last: the accept loop and its connections read context without a lock, so it must be
    // complete by now.
    d.acceptThread = std::thread([&d] {
        pthread_setname_np(pthread_self(), "standin accept");
        d.acceptLoop();
    });
    if (d.options.workload)
        d.workloadThread = std::thread([&d] {
            pthread_setname_np(pthread_self(), "standin load");
            d.workloadLoop();
        });
}

Server::~Server()
{
    stop();
    if (impl_->wakeFd >= 0)
        ::close(impl_->wakeFd);
}

// Later calls return at once. The accept thread is joined before the connections are closed, so no
// new entry can appear after the list is emptied.
void Server::stop()
{
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.stopMutex);
        if (d.stopped)
            return;
        d.stopped = true;
        // Set under stopMutex so the workload thread cannot miss the notification between testing
        // the flag and going to sleep.
        d.stopping = true;
    }
    d.stopWake.notify_all();
    const uint64_t one = 1;
    if (::write(d.wakeFd, &one, sizeof one) < 0) {
        // The accept loop also wakes by its poll timeout.
    }
    if (d.acceptThread.joinable())
        d.acceptThread.join();
    if (d.workloadThread.joinable())
        d.workloadThread.join();
    d.listener = Socket();

    std::list<Impl::Entry> all;
    {
        std::lock_guard lock(d.connectionsMutex);
        for (Impl::Entry& e : d.connections)
            e.connection->close();
        // Moved out so the joins below run without the lock, for the same reason as in
        // reapFinished().
        all.splice(all.end(), d.connections);
    }
    for (Impl::Entry& e : all)
        e.thread.join();
}

uint16_t Server::port() const
{
    return impl_->port;
}

const std::string& Server::host() const
{
    return impl_->options.host;
}

std::string Server::certificatePem() const
{
    return impl_->tls ? impl_->tls->certificatePem() : std::string();
}

// Returns a copy, so the caller can walk it while connections go on recording.
std::vector<LoginRecord> Server::logins() const
{
    std::lock_guard lock(impl_->recordsMutex);
    return impl_->logins;
}

std::vector<RequestRecord> Server::requests() const
{
    std::lock_guard lock(impl_->recordsMutex);
    return impl_->requests;
}

void Server::clearRecords()
{
    std::lock_guard lock(impl_->recordsMutex);
    impl_->logins.clear();
    impl_->requests.clear();
}

int Server::Impl::liveCount() const
{
    return static_cast<int>(std::count_if(connections.begin(), connections.end(),
                                          [](const Entry& e) { return !e.connection->finished(); }));
}

int Server::liveConnections() const
{
    std::lock_guard lock(impl_->connectionsMutex);
    return impl_->liveCount();
}

// True once at most count connections are live, so 0 waits for all to finish; false on timeout.
bool Server::waitForLiveConnections(int count, int timeoutMs) const
{
    std::unique_lock lock(impl_->connectionsMutex);
    return impl_->connectionsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this, count] { return impl_->liveCount() <= count; });
}

bool Server::waitForAcceptedConnections(int count, int timeoutMs) const
{
    std::unique_lock lock(impl_->connectionsMutex);
    return impl_->connectionsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this, count] { return impl_->accepted >= count; });
}

int Server::connectionOfSpid(int spid) const
{
    std::lock_guard lock(impl_->connectionsMutex);
    for (const Impl::Entry& e : impl_->connections)
        if (!e.connection->finished() && e.connection->spid() == spid)
            return e.connection->id();
    return 0;
}

// With three accepted and only 2 and 3 still listed, 1 has ended, 4 has not, and 2 depends on its
// finished().
bool Server::Impl::ended(int connection) const
{
    // A reaped connection is no longer listed; one never accepted has not ended.
    if (connection <= 0 || connection > accepted)
        return false;
    for (const Entry& e : connections)
        if (e.connection->id() == connection)
            return e.connection->finished();
    return true;
}

bool Server::waitForConnectionEnded(int connection, int timeoutMs) const
{
    std::unique_lock lock(impl_->connectionsMutex);
    return impl_->connectionsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this, connection] { return impl_->ended(connection); });
}

// Leaves out connections whose spid is not positive. Sorted because the list is in order of
// acceptance, not of spid.
std::vector<int> Server::liveSpids() const
{
    std::vector<int> spids;
    std::lock_guard lock(impl_->connectionsMutex);
    for (const Impl::Entry& e : impl_->connections)
        if (!e.connection->finished() && e.connection->spid() > 0)
            spids.push_back(e.connection->spid());
    std::sort(spids.begin(), spids.end());
    return spids;
}

void Server::exec(const std::string& tsql)
{
    FirstErrorSink sink;
    impl_->engine.execute(kSystemSpid, tsql, sink);
    sink.raise();
}

int Server::openScriptedSession(const SessionInfo& info, int spid)
{
    return impl_->engine.openScriptedSession(info, spid);
}

bool Server::nextStage()
{
    return impl_->engine.nextStage();
}

} // namespace standin
