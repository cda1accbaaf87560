#pragma once
// What a request that waits for the server shares between the thread doing its work (the worker)
// and the thread that started it (the window's). The worker owns the connection and its statement
// and alone calls the driver with them; the starter may only ask, from its side, for the driver's
// cancel or for the connection's socket to be shut down, and may give the request up.
//
// Whatever else the worker touches of the starter's (a query's fields, its calculation handler) it
// touches inside whileWanted(), which the starter's abandon() waits for and which runs nothing once
// the request is given up. So a worker that outlives its request harms nobody: it finds itself
// abandoned at its next step, lets go of the connection on its own thread and ends.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace db {

namespace odbc {
class Connection;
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

    /// The context owns the connection, logged in or still to log in; nullptr is allowed for work
    /// that makes its own.
    explicit RequestContext(std::unique_ptr<odbc::Connection> connection);
    ~RequestContext();
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    // The worker's side.

    odbc::Connection& connection() const { return *connection_; }
    void setStep(RequestStep step) noexcept { step_.store(step, std::memory_order_relaxed); }
    /// Makes the statement the one a cancel reaches, until unwatch().
    void watch(const odbc::Statement& statement);
    void unwatch() noexcept;
    /// Runs f unless the request has been given up; the starter cannot give it up meanwhile. Keep f
    /// short and free of waits for the server.
    template <class F> bool whileWanted(F&& f)
    {
        std::lock_guard lock(mutex_);
        if (abandoned_)
            return false;
        f();
        return true;
    }
    /// Throws db::Error when the starter has asked to cancel or has given the request up: called
    /// between the steps, so that nothing more is sent for a request nobody wants (a KILL after a
    /// login that could not be interrupted).
    void checkWanted() const;
    /// Records the moment the first row of a result reached the client.
    void noteFirstRow() noexcept;
    /// Called once by the worker when its work has ended, with its failure if it failed.
    void finish(std::exception_ptr failure) noexcept;

    // The starter's side.

    RequestStep step() const noexcept { return step_.load(std::memory_order_relaxed); }
    std::optional<Clock::time_point> firstRowAt() const;
    /// From now on checkWanted() throws.
    void askToCancel() noexcept { cancelAsked_.store(true, std::memory_order_relaxed); }
    /// The driver's cancel on the statement running now, if any.
    void cancelStatement() noexcept;
    /// Shuts the connection's socket down: whatever the worker waits for fails at once.
    void abortConnection() noexcept;
    /// Waits up to `timeout` for the worker to finish; true when it has.
    bool waitFinished(Clock::duration timeout) const;
    bool finished() const;
    /// From now on the worker touches nothing of the starter's. Waits for a whileWanted() running.
    void abandon() noexcept;
    /// After finished(): the worker's failure, or nullptr.
    std::exception_ptr failure() const;
    /// After finished() (and never after abandon()): the connection back.
    std::unique_ptr<odbc::Connection> takeConnection();

private:
    std::unique_ptr<odbc::Connection> connection_;
    std::atomic<RequestStep> step_{RequestStep::Running};
    std::atomic<bool> cancelAsked_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    void* statement_ = nullptr; // the driver's handle, while watched
    bool abandoned_ = false;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::optional<Clock::time_point> firstRow_;
};

} // namespace db
