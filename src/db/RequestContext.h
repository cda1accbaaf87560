#pragma once
// What a request that waits for the server shares between the thread doing its work (the worker)
// and the thread that started it (the starter, the window's). The worker owns the connection and
// its statement and alone calls the driver with them; the starter may only climb the request's
// ladder (CancelLadder): the driver's cancel, the socket's shutdown, giving the worker up.
//
// Whatever the worker touches of the starter's (a query's calculation handler) it touches inside
// whileWanted(), which the starter's giving up waits for and which runs nothing afterwards. A worker
// given up owns all it still holds: it finds itself given up at its next step, lets go of the
// connection on its own thread and ends.

#include "db/CancelLadder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace db {

class ConnectionSocket;
namespace odbc {
class Connection;
class Handle;
class Statement;
} // namespace odbc

/// What a request is waiting for the server to do.
enum class RequestStep
{
    LoggingIn,
    Running,
    Fetching,
};

class RequestContext
{
public:
    using Clock = std::chrono::steady_clock;

    /// The context owns the connection, logged in or still to log in.
    explicit RequestContext(std::unique_ptr<odbc::Connection> connection);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // The worker's side.

    odbc::Connection& connection() const { return *connection_; }
    void setStep(RequestStep step) noexcept { step_.store(step, std::memory_order_relaxed); }
    /// A login that may take `seconds` begins: its deadline is on the ladder until endLogin().
    void beginLogin(int seconds);
    /// True when the login's deadline acted (the failure is then a timeout).
    bool endLogin();
    /// The statement is the one a cancel reaches, under the connection's MAX QUERY TIME, until
    /// endStatement(); which is true when the deadline acted.
    void beginStatement(const odbc::Statement& statement);
    bool endStatement() noexcept;
    /// Runs f unless the request has been given up; the starter cannot give it up meanwhile. Keep f
    /// short and free of waits for the server.
    template <class F> bool whileWanted(F&& f)
    {
        std::lock_guard lock(mutex_);
        if (givenUp_)
            return false;
        f();
        return true;
    }
    /// Throws db::Error when the starter has cancelled or given the request up: called between the
    /// steps, so that nothing more is sent for a request nobody wants (a KILL after a login that
    /// could not be interrupted).
    void checkWanted() const;
    /// Records the moment the first row of a result reached the client.
    void noteFirstRow() noexcept;
    /// Called once by the worker when its work has ended, with its failure if it failed. A worker
    /// given up lets go of the connection here, on its own thread.
    void finish(std::exception_ptr failure) noexcept;

    // The starter's side.

    RequestStep step() const noexcept { return step_.load(std::memory_order_relaxed); }
    std::optional<Clock::time_point> firstRowAt() const;
    /// The user's cancel, climbed from its first rung.
    void cancel();
    /// Ends the request now: the socket is shut at once.
    void stop();
    /// Gives the request up for good (Request::drop): the socket is shut at once, or where it cannot
    /// be, the driver's cancel sent.
    void drop();
    /// At the end of the run, for a request given up: its socket is shut even while other logins
    /// are under way (all of them are given up by then).
    void shutAtExit() noexcept;
    /// Acts on the rungs due by now; true when the worker is to be given up.
    bool escalate();
    /// Called on the worker's thread, under the context's lock, as the worker finishes (at once when
    /// it has already): a starter that would rather not wait for its next look sets a wake-up here
    /// that only posts to its own thread, and clears it (an empty function) before it goes.
    void setOnFinished(std::function<void()> wake);
    /// True when a deadline acted: the request failed by its timeout.
    bool timedOut() const;
    bool cancelled() const;
    /// Waits up to `timeout` for the worker to finish; true when it has.
    bool waitFinished(Clock::duration timeout) const;
    bool finished() const;
    /// Gives the request up: from now on its results go nowhere and the worker owns what it holds.
    /// False when the worker had finished already: then it is taken back as usual.
    bool giveUp() noexcept;
    /// After finished(), once: the worker's failure, or nullptr. Taken rather than copied, so the
    /// exception is let go on the starter's thread alone, wherever the context goes.
    std::exception_ptr takeFailure();
    /// After finished(), when not given up: the connection back.
    std::unique_ptr<odbc::Connection> takeConnection();

private:
    void act(CancelLadder::Action action) noexcept; // under mutex_

    std::unique_ptr<odbc::Connection> connection_;
    std::shared_ptr<ConnectionSocket> socket_; // the connection's, reachable whoever holds it
    std::atomic<RequestStep> step_{RequestStep::Running};
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    CancelLadder ladder_;
    std::shared_ptr<odbc::Handle> statement_; // the driver's handle, while a statement runs
    // The driver's cancel is sent from a thread of its own: when the worker is between two calls
    // into the driver, SQLCancel does the whole cancel itself and waits for the server's answer,
    // which a server that stopped answering never sends. The socket's shutdown, the next rung, ends
    // that wait; the worker joins this thread before it finishes, so nothing else uses the
    // connection meanwhile.
    std::thread canceller_;
    bool givenUp_ = false;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::optional<Clock::time_point> firstRow_;
    std::function<void()> onFinished_;
};

} // namespace db
