/*
 * Runs a piece of work on a thread from WorkerThreads and settles its end once for the starter.
 * wait() looks at the context every kPollInterval and climbs the ladder, while end() gives the
 * worker up or waits it out. The failure and the connection are taken only when the worker was not
 * given up.
 */
#include "db/RequestWorker.h"

#include "db/Error.h"
#include "db/Odbc.h"
#include "db/WorkerThreads.h"

namespace db {

RequestWorker::RequestWorker(std::unique_ptr<odbc::Connection> connection, Work work)
    : context_(std::make_shared<RequestContext>(std::move(connection)))
{
    // The lambda shares ownership of the context, so a worker given up can still finish after this
    // object is gone.
    WorkerThreads::instance().run([context = context_, work = std::move(work)]() mutable {
        std::exception_ptr failure;
        try {
            work(*context);
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds is let go here, on the thread that used it.
        work = nullptr;
        context->finish(std::move(failure));
    });
}

RequestWorker::~RequestWorker()
{
    if (ended_)
        return;
    context_->stop();
    wait();
}

bool RequestWorker::end(bool giveUp)
{
    if (ended_)
        return false;
    ended_ = true;
    if (giveUp && context_->giveUp())
        return true;
    while (!context_->waitFinished(std::chrono::hours(1))) {
    }
    return false;
}

bool RequestWorker::wait()
{
    // If the worker finishes between escalate() and end(true), giveUp() refuses and end(true)
    // returns false; the next look then leaves the loop, and the results are taken as usual.
    while (!context_->waitFinished(kPollInterval))
        if (context_->escalate() && end(true))
            return true;
    return end(false);
}

RequestWorker::Result RequestWorker::run(std::unique_ptr<odbc::Connection> connection, Work work)
{
    RequestWorker worker(std::move(connection), std::move(work));
    Result result;
    if (worker.wait()) {
        result.failure = givenUpFailure(worker.context());
        return result;
    }
    result.failure = worker.context().takeFailure();
    result.connection = worker.context().takeConnection();
    return result;
}

std::exception_ptr RequestWorker::givenUpFailure(const RequestContext& context)
{
    if (context.timedOut())
        return std::make_exception_ptr(odbc::timeoutError());
    return std::make_exception_ptr(Error("The request was cancelled.", "HY008"));
}

} // namespace db
