#pragma once
// One request that waits for the server (a login, a statement and its rows, a few statements in a
// row), done on a thread of its own (RequestWorker) so that the thread that asked for it goes on
// answering its user. The starter's side: it learns of the end through done(), on its own thread,
// and can cancel, stop or drop the request.
//
// The model in one place:
//  - a request's work is a function of its RequestContext, run on the worker with the connection as
//    its own (logged in or still to log in); its steps are in StatementRun.h (a statement without
//    rows, a select of a few rows, a statement under its deadline) and Database::Login;
//  - one ladder ends it (CancelLadder: the driver's cancel, the socket's shutdown, giving the worker
//    up), climbed by a timer of the starter's, which the worker's end also wakes at once; the
//    step's deadline, the user's cancel, a stop and a drop all go up the same ladder;
//  - a worker given up keeps what it holds and lets it go on its own thread; whatever it would hand
//    back is dropped, and the request ends cancelled (or failed, when its deadline gave it up);
//  - done() comes exactly once, for every end: finished, failed, cancelled, stopped or dropped, and
//    a request destroyed while it runs is stopped first.
//
// Requests beside the window are started by Database::runInBackground(), which gives the connection
// back at their end before their owner hears of it.

#include "db/RequestWorker.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace db {

class Request : public QObject
{
    Q_OBJECT
public:
    using Clock = RequestContext::Clock;
    using Work = RequestWorker::Work;

    enum class Outcome
    {
        Running,
        Succeeded,
        Failed,
        Cancelled, // asked for by cancel(), stop() or drop(); whatever failed after that is its effect
    };

    /// Starts work at once on a worker thread, with the connection (logged in or not) as its own.
    Request(std::unique_ptr<odbc::Connection> connection, Work work, QObject* parent = nullptr);
    /// Stops a request still running (done() comes from here then).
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
    /// worker is waited for a moment and otherwise given up. done() comes before this returns.
    void stop();
    /// Gives a request of low priority up at once, for one the user asked for: done() comes before
    /// this returns, cancelled, and the worker keeps its connection, which goes with it. The socket is
    /// shut at once (where it cannot be, the driver's cancel is sent) and the ladder is climbed on
    /// without the starter, so the worker and its server session end soon all the same.
    void drop();

signals:
    /// While it runs, a few dozen times a second: time to look at what it has done so far.
    void progress();
    /// The request has ended, on the starter's thread; outcome() says how. Once for every end.
    void done();
    /// Emitted on the worker as it finishes; heard on the starter's thread (poll()). A queued
    /// connection made here carries it, so that what crosses the threads is made inside Qt.
    void workerFinished(QPrivateSignal);

private:
    void poll();
    void end(RequestWorker::Ending how);

    RequestWorker worker_;
    Clock::time_point started_;
    QTimer poll_;
    Outcome outcome_ = Outcome::Running;
    std::exception_ptr failure_;
    std::unique_ptr<odbc::Connection> connection_;
};

} // namespace db
