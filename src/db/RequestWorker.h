#pragma once
// One request's work on one of the worker threads (WorkerThreads), and how its starter lets go of
// it: waited for until it has finished, climbing its ladder meanwhile; given up at the ladder's last
// rung, when it keeps its thread until the driver returns and whatever it would hand back is
// dropped; or dropped, given up at once while its ladder goes on being climbed beside the starter
// until the worker has finished or the ladder's last rung has come.
//
// Its starter climbs the request's ladder every few dozen milliseconds while it waits: the window's
// thread from a timer (Request), a blocking caller while it waits here (run()).

#include "db/RequestContext.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace db {

class RequestWorker
{
public:
    /// Runs on the worker. Only what it owns and what it reaches through whileWanted() may it touch.
    using Work = std::function<void(RequestContext&)>;
    /// How often the starter looks whether the worker has ended and climbs the ladder: rarely enough
    /// to cost nothing, often enough that the end shows at once to a person.
    static constexpr std::chrono::milliseconds kPollInterval{25};

    /// How the starter lets go of the work.
    enum class Ending
    {
        Wait,   // until it has finished, climbing the ladder; given up at its last rung
        GiveUp, // now, at the ladder's last rung: nothing is left to climb
        Drop,   // now, while its ladder is climbed on beside the starter
    };

    /// Starts work at once, with the connection (logged in or not) as its own. Work given up or
    /// cancelled before its thread takes it never runs: nothing logs in for a request nobody wants.
    RequestWorker(std::unique_ptr<odbc::Connection> connection, Work work);
    /// A worker still running is stopped, and given up if it does not end at once.
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    RequestContext& context() const { return *context_; }
    bool ended() const { return ended_; }
    /// Lets go of the work, once. True when it was given up (it had not finished by then).
    bool end(Ending how);

    /// What a request run to its end hands back.
    struct Result
    {
        std::exception_ptr failure;
        std::unique_ptr<odbc::Connection> connection; // nullptr when the worker was given up
    };
    /// Runs work on a worker and waits for it, on the ladder like any request.
    static Result run(std::unique_ptr<odbc::Connection> connection, Work work);
    /// At the end of the run: ends the workers of the requests given up that are still inside the
    /// driver, by shutting their sockets, and waits up to timeout for every worker thread to be idle.
    /// False when one is still busy: the run must then end without tearing down the libraries
    /// (std::_Exit), or the worker would wake inside a library that exit() has freed.
    static bool endGivenUp(std::chrono::milliseconds timeout);
    /// The failure of a request given up: the timeout when its deadline gave it up, else a cancel.
    static std::exception_ptr givenUpFailure(const RequestContext& context);

private:
    std::shared_ptr<RequestContext> context_;
    bool ended_ = false;
};

} // namespace db
