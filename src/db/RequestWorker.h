#pragma once
// One request's work on one of the worker threads (WorkerThreads), and how its starter ends it:
// waited for when it has finished, or given up, when it keeps its thread until the driver returns
// and whatever it would hand back is dropped.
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

    /// Starts work at once, with the connection (logged in or not) as its own.
    RequestWorker(std::unique_ptr<odbc::Connection> connection, Work work);
    /// A worker still running is stopped, and given up if it does not end at once.
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    RequestContext& context() const { return *context_; }
    bool ended() const { return ended_; }
    /// Ends the work: waited for when it has finished (or when not giveUp), else given up to end on
    /// its own. True when it was given up.
    bool end(bool giveUp);
    /// Waits until the worker has finished or has been given up, climbing the ladder meanwhile; true
    /// when it was given up.
    bool wait();

    /// What a request run to its end hands back.
    struct Result
    {
        std::exception_ptr failure;
        std::unique_ptr<odbc::Connection> connection; // nullptr when the worker was given up
    };
    /// Runs work on a worker and waits for it, on the ladder like any request.
    static Result run(std::unique_ptr<odbc::Connection> connection, Work work);
    /// The failure of a request given up: the timeout when its deadline gave it up, else a cancel.
    static std::exception_ptr givenUpFailure(const RequestContext& context);

private:
    std::shared_ptr<RequestContext> context_;
    bool ended_ = false;
};

} // namespace db
