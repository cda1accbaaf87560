#include "db/Request.h"

#include "db/Odbc.h"

namespace db {

Request::Request(std::unique_ptr<odbc::Connection> connection, Work work, QObject* parent)
    : QObject(parent), worker_(std::move(connection), std::move(work)), started_(Clock::now())
{
    poll_.setInterval(RequestWorker::kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &Request::poll);
    poll_.start();
    // The end shows as soon as the worker has it, not at the next look. The wake-up only posts to
    // this object's thread, through a connection made here, so the event that crosses is made
    // inside Qt (a slot object the worker made would be handed over through Qt's queue, out of a
    // thread checker's sight). It is cleared in end(), under the context's lock, before this goes,
    // and a post still queued then goes with this object. What the worker hands over is read
    // through the context, under its lock.
    connect(this, &Request::workerFinished, this, &Request::poll, Qt::QueuedConnection);
    worker_.context().setOnFinished([this] { emit workerFinished(QPrivateSignal()); });
}

Request::~Request()
{
    stop();
}

RequestStep Request::step() const
{
    return worker_.context().step();
}

std::optional<Request::Clock::time_point> Request::firstRowAt() const
{
    return worker_.context().firstRowAt();
}

std::unique_ptr<odbc::Connection> Request::takeConnection()
{
    return std::move(connection_);
}

void Request::cancel()
{
    if (outcome_ != Outcome::Running)
        return;
    worker_.context().cancel();
}

void Request::stop()
{
    if (outcome_ != Outcome::Running)
        return;
    worker_.context().stop();
    end(RequestWorker::Ending::Wait); // the stop's ladder gives the worker up within a moment
}

void Request::drop()
{
    if (outcome_ != Outcome::Running)
        return;
    worker_.context().drop();
    end(RequestWorker::Ending::Drop);
}

void Request::poll()
{
    if (outcome_ != Outcome::Running)
        return;
    if (worker_.context().finished())
        end(RequestWorker::Ending::Wait);
    else if (worker_.context().escalate())
        end(RequestWorker::Ending::GiveUp);
    else
        emit progress();
}

void Request::end(RequestWorker::Ending how)
{
    poll_.stop();
    RequestContext& context = worker_.context();
    context.setOnFinished({});
    if (worker_.end(how)) {
        failure_ = context.timedOut() ? RequestWorker::givenUpFailure(context) : nullptr;
        outcome_ = failure_ ? Outcome::Failed : Outcome::Cancelled;
    } else {
        failure_ = context.takeFailure();
        connection_ = context.takeConnection();
        outcome_ = !failure_             ? Outcome::Succeeded
                   : context.cancelled() ? Outcome::Cancelled
                                         : Outcome::Failed;
    }
    emit done(); // the one place every end is told
}

} // namespace db
