#pragma once
// One request that waits for the server (a login, a statement and its rows), done on a thread of
// its own so that the thread that asked for it goes on answering its user. The starter's side: it
// learns of the end through done(), on its own thread, and can cancel or stop the request.

#include "db/RequestContext.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace db {

class Request : public QObject
{
    Q_OBJECT
public:
    using Clock = RequestContext::Clock;
    /// Runs on the worker. Only what it owns and what it reaches through whileWanted() may it touch.
    using Work = std::function<void(RequestContext&)>;

    enum class Outcome
    {
        Running,
        Succeeded,
        Failed,
        Cancelled, // asked for by cancel() or stop(); whatever failed after that is its effect
    };

    /// Starts work at once on a new thread, with the connection (logged in or not) as its own.
    Request(std::unique_ptr<odbc::Connection> connection, Work work, QObject* parent = nullptr);
    /// Stops a request still running.
    ~Request() override;

    RequestStep step() const;
    Clock::duration elapsed() const { return Clock::now() - started_; }
    Clock::time_point startedAt() const { return started_; }
    /// The moment the first row of a result reached the client, once it has.
    std::optional<Clock::time_point> firstRowAt() const;
    Outcome outcome() const { return outcome_; }
    /// After a failure: what failed.
    std::exception_ptr failure() const { return failure_; }
    /// Once ended: the connection back, nullptr when the worker was given up with it.
    std::unique_ptr<odbc::Connection> takeConnection();

    /// The user's cancel. The driver's cancel goes first; when the server has not answered it within
    /// a short grace, the connection's socket is shut down; a worker that even so goes on (a login the
    /// driver cannot interrupt) is given up. done() comes within a second.
    void cancel();
    /// Ends the request now, for a close or the end of the run: the socket is shut down at once, the
    /// worker is waited for a moment and otherwise given up. done() is not emitted; the request has
    /// ended when this returns.
    void stop();

signals:
    /// While it runs, a few dozen times a second: time to look at what it has done so far.
    void progress();
    /// The request has ended, on the starter's thread; outcome() says how.
    void done();

private:
    void poll();
    void end(bool abandon);

    std::shared_ptr<RequestContext> context_;
    std::thread worker_;
    Clock::time_point started_;
    QTimer poll_;
    QTimer escalate_;
    int escalations_ = 0;
    bool cancelAsked_ = false;
    Outcome outcome_ = Outcome::Running;
    std::exception_ptr failure_;
    std::unique_ptr<odbc::Connection> connection_;
};

} // namespace db
