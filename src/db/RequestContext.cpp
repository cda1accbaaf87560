#include "db/RequestContext.h"

#include "db/ConnectionSocket.h"
#include "db/Error.h"
#include "db/Odbc.h"

#include <system_error>

namespace db {

RequestContext::RequestContext(std::unique_ptr<odbc::Connection> connection)
    : connection_(std::move(connection)), socket_(connection_ ? connection_->socket() : nullptr)
{
}

RequestContext::~RequestContext()
{
    if (canceller_.joinable()) // finish() joins it; a context that never ran its work has none
        canceller_.join();
}

void RequestContext::beginLogin(int seconds)
{
    setStep(RequestStep::LoggingIn);
    std::lock_guard lock(mutex_);
    ladder_.beginLogin(Clock::now(), seconds);
}

bool RequestContext::endLogin()
{
    std::lock_guard lock(mutex_);
    return ladder_.endStep();
}

void RequestContext::beginStatement(const odbc::Statement& statement)
{
    std::lock_guard lock(mutex_);
    statement_ = statement.handle();
    ladder_.beginStatement(Clock::now(), connection_->queryTimeoutSeconds());
}

bool RequestContext::endStatement() noexcept
{
    // Under the lock: no cancel is sent for this statement after it; one already on its way holds
    // the handle until it returns.
    std::lock_guard lock(mutex_);
    statement_ = nullptr;
    return ladder_.endStep();
}

void RequestContext::checkWanted() const
{
    std::lock_guard lock(mutex_);
    if (givenUp_ || ladder_.cancelled())
        throw Error("The request was cancelled.", "HY008");
}

void RequestContext::noteFirstRow() noexcept
{
    std::lock_guard lock(mutex_);
    if (!firstRow_)
        firstRow_ = Clock::now();
}

void RequestContext::finish(std::exception_ptr failure) noexcept
{
    std::thread canceller;
    {
        // The thread is moved out here and joined without the lock: its SQLCancel may return only
        // once the socket is shut down, and the starter needs this mutex to do that. Joining under
        // the lock could leave both sides waiting.
        std::lock_guard lock(mutex_);
        canceller = std::move(canceller_); // none is started after this: no statement is left
        statement_.reset();
    }
    if (canceller.joinable())
        canceller.join();
    std::unique_ptr<odbc::Connection> orphan;
    {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        finished_ = true;
        // Nobody will take the connection back after giveUp() returned true, so it is moved out
        // and destroyed below, where a slow disconnect holds up no one waiting for the mutex.
        if (givenUp_)
            orphan = std::move(connection_);
        if (onFinished_)
            onFinished_();
    }
    finishedChanged_.notify_all();
    orphan.reset(); // here, on the worker's thread, without the lock
}

std::optional<RequestContext::Clock::time_point> RequestContext::firstRowAt() const
{
    std::lock_guard lock(mutex_);
    return firstRow_;
}

void RequestContext::act(CancelLadder::Action action) noexcept
{
    switch (action) {
    case CancelLadder::Action::CancelStatement:
        // The thread stays joinable after SQLCancel has returned, so a request sends at most one
        // driver cancel. Its own copy of the handle outlives a statement_ cleared meanwhile.
        if (statement_ && !canceller_.joinable()) {
            try {
                canceller_ = std::thread([handle = statement_] { SQLCancel(handle->get()); });
            } catch (const std::system_error&) {
                // No thread to send it from: the socket's shutdown follows as for a server that
                // does not answer a cancel.
            }
        }
        break;
    case CancelLadder::Action::ShutSocket:
        if (socket_)
            socket_->shutdown();
        break;
    case CancelLadder::Action::GiveUp:
        break; // the starter's to do
    }
}

void RequestContext::cancel()
{
    std::lock_guard lock(mutex_);
    // step() reads an atomic and takes no lock, so it can be called while the mutex is held.
    ladder_.cancel(Clock::now(), step() == RequestStep::LoggingIn);
    for (CancelLadder::Action a : ladder_.due(Clock::now()))
        act(a);
}

void RequestContext::stop()
{
    std::lock_guard lock(mutex_);
    ladder_.stop(Clock::now());
    for (CancelLadder::Action a : ladder_.due(Clock::now()))
        act(a);
}

void RequestContext::drop()
{
    std::lock_guard lock(mutex_);
    // The connection goes with the worker, so its socket is shut at once rather than after the
    // driver's cancel: that cancel, sent from another thread while the worker is between two calls
    // into the driver, has FreeTDS read the server's answer on that thread, and a shutdown meanwhile
    // leaves the worker's next call waiting inside the driver until its query timeout. A socket that
    // cannot be shut (one of two logins at once) gets the driver's cancel instead.
    ladder_.stop(Clock::now());
    for (CancelLadder::Action a : ladder_.due(Clock::now()))
        act(a);
    if (!socket_ || !socket_->shutDown())
        act(CancelLadder::Action::CancelStatement);
}

void RequestContext::shutAtExit() noexcept
{
    if (socket_)
        socket_->shutdown(true);
}

bool RequestContext::escalate()
{
    std::lock_guard lock(mutex_);
    // Once the worker has finished, a rung still due must not shut the socket of a connection that
    // is about to be handed back.
    if (finished_)
        return false;
    bool giveUp = false;
    for (CancelLadder::Action a : ladder_.due(Clock::now())) {
        act(a);
        giveUp = giveUp || a == CancelLadder::Action::GiveUp;
    }
    return giveUp;
}

void RequestContext::setOnFinished(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    onFinished_ = std::move(wake);
    if (finished_ && onFinished_)
        onFinished_();
}

bool RequestContext::timedOut() const
{
    std::lock_guard lock(mutex_);
    // A cancel outranks a deadline whichever came first, so a request that met both counts as
    // cancelled.
    return ladder_.deadlineActed() && !ladder_.cancelled();
}

bool RequestContext::cancelled() const
{
    std::lock_guard lock(mutex_);
    return ladder_.cancelled();
}

bool RequestContext::waitFinished(Clock::duration timeout) const
{
    std::unique_lock lock(mutex_);
    return finishedChanged_.wait_for(lock, timeout, [this] { return finished_; });
}

bool RequestContext::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool RequestContext::giveUp() noexcept
{
    std::lock_guard lock(mutex_);
    if (finished_)
        return false;
    givenUp_ = true;
    return true;
}

std::exception_ptr RequestContext::takeFailure()
{
    std::lock_guard lock(mutex_);
    return std::move(failure_);
}

std::unique_ptr<odbc::Connection> RequestContext::takeConnection()
{
    std::lock_guard lock(mutex_);
    return std::move(connection_);
}

} // namespace db
