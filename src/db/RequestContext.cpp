#include "db/RequestContext.h"

#include "db/Error.h"
#include "db/Odbc.h"

namespace db {

RequestContext::RequestContext(std::unique_ptr<odbc::Connection> connection)
    : connection_(std::move(connection))
{
}

RequestContext::~RequestContext() = default;

void RequestContext::watch(const odbc::Statement& statement)
{
    std::lock_guard lock(mutex_);
    statement_ = statement.get();
}

void RequestContext::unwatch() noexcept
{
    std::lock_guard lock(mutex_);
    statement_ = nullptr;
}

void RequestContext::checkWanted() const
{
    std::lock_guard lock(mutex_);
    if (abandoned_ || cancelAsked_.load(std::memory_order_relaxed))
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
    {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        finished_ = true;
    }
    finishedChanged_.notify_all();
}

std::optional<RequestContext::Clock::time_point> RequestContext::firstRowAt() const
{
    std::lock_guard lock(mutex_);
    return firstRow_;
}

void RequestContext::cancelStatement() noexcept
{
    // Under the lock: the worker lets its statement go only after unwatch(), which waits for this.
    std::lock_guard lock(mutex_);
    if (statement_)
        SQLCancel(static_cast<SQLHSTMT>(statement_));
}

void RequestContext::abortConnection() noexcept
{
    if (connection_)
        connection_->abort();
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

void RequestContext::abandon() noexcept
{
    std::lock_guard lock(mutex_);
    abandoned_ = true;
}

std::exception_ptr RequestContext::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::unique_ptr<odbc::Connection> RequestContext::takeConnection()
{
    return std::move(connection_);
}

} // namespace db
