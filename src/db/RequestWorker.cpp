#include "db/RequestWorker.h"

#include "db/Error.h"
#include "db/Odbc.h"
#include "db/WorkerThreads.h"

#include <mutex>
#include <system_error>
#include <vector>

namespace db {

namespace {

// The requests given up whose workers may still be inside the driver, for the end of the run. Made
// once and never destroyed, like the threads they run on.
struct GivenUp
{
    std::mutex mutex;
    std::vector<std::weak_ptr<RequestContext>> contexts;
};

GivenUp& givenUp()
{
    static GivenUp* g = new GivenUp;
    return *g;
}

void noteGivenUp(const std::shared_ptr<RequestContext>& context)
{
    GivenUp& g = givenUp();
    std::lock_guard lock(g.mutex);
    std::erase_if(g.contexts, [](const std::weak_ptr<RequestContext>& c) { return c.expired(); });
    g.contexts.push_back(context);
}

// Climbs a dropped request's ladder until its worker has finished or the last rung has come, beside
// a starter that no longer looks at it.
void climbAside(std::shared_ptr<RequestContext> context)
{
    try {
        WorkerThreads::instance().run([context = std::move(context)] {
            while (!context->waitFinished(RequestWorker::kPollInterval))
                if (context->escalate())
                    return;
        });
    } catch (const std::system_error&) {
        // No thread to climb it from: the driver's own timeouts still end the worker.
    }
}

} // namespace

RequestWorker::RequestWorker(std::unique_ptr<odbc::Connection> connection, Work work)
    : context_(std::make_shared<RequestContext>(std::move(connection)))
{
    WorkerThreads::instance().run([context = context_, work = std::move(work)]() mutable {
        std::exception_ptr failure;
        try {
            context->checkWanted();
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
    end(Ending::Wait);
}

bool RequestWorker::end(Ending how)
{
    if (ended_)
        return false;
    if (how == Ending::Wait)
        while (!context_->waitFinished(kPollInterval))
            if (context_->escalate()) {
                how = Ending::GiveUp;
                break;
            }
    ended_ = true;
    if (how != Ending::Wait && context_->giveUp()) {
        noteGivenUp(context_);
        if (how == Ending::Drop)
            climbAside(context_);
        return true;
    }
    while (!context_->waitFinished(std::chrono::hours(1))) {
    }
    return false;
}

bool RequestWorker::endGivenUp(std::chrono::milliseconds timeout)
{
    {
        GivenUp& g = givenUp();
        std::lock_guard lock(g.mutex);
        for (const std::weak_ptr<RequestContext>& c : g.contexts)
            if (const std::shared_ptr<RequestContext> context = c.lock())
                context->shutAtExit();
        g.contexts.clear();
    }
    return WorkerThreads::instance().waitIdle(timeout);
}

RequestWorker::Result RequestWorker::run(std::unique_ptr<odbc::Connection> connection, Work work)
{
    RequestWorker worker(std::move(connection), std::move(work));
    Result result;
    if (worker.end(Ending::Wait)) {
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
