#include "db/Request.h"

#include "db/Odbc.h"

namespace db {

namespace {

using namespace std::chrono_literals;

// How often the starter looks whether the worker has ended: rarely enough to cost nothing, often
// enough that the end shows at once to a person.
constexpr auto kPollInterval = 25ms;
// The driver's cancel may take this long before the socket goes, and a worker may go on this long
// after that before it is given up: within the second a cancel is promised in.
constexpr auto kCancelGrace = 400ms;
constexpr auto kAbortGrace = 400ms;
// stop() shuts the socket at once; a worker that has not ended this long after is given up.
constexpr auto kStopWait = 250ms;

} // namespace

Request::Request(std::unique_ptr<odbc::Connection> connection, Work work, QObject* parent)
    : QObject(parent), context_(std::make_shared<RequestContext>(std::move(connection))),
      started_(Clock::now())
{
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &Request::poll);
    escalate_.setSingleShot(true);
    connect(&escalate_, &QTimer::timeout, this, [this] {
        if (outcome_ != Outcome::Running)
            return;
        if (escalations_++ == 0) {
            context_->abortConnection();
            escalate_.start(kAbortGrace);
            return;
        }
        end(true);
        emit done();
    });
    worker_ = std::thread([context = context_, work = std::move(work)]() mutable {
        std::exception_ptr failure;
        try {
            work(*context);
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds is let go here, on the thread that used it.
        work = nullptr;
        context->finish(failure);
    });
    poll_.start();
}

Request::~Request()
{
    stop();
}

RequestStep Request::step() const
{
    return context_->step();
}

std::optional<Request::Clock::time_point> Request::firstRowAt() const
{
    return context_->firstRowAt();
}

std::unique_ptr<odbc::Connection> Request::takeConnection()
{
    return std::move(connection_);
}

void Request::cancel()
{
    if (outcome_ != Outcome::Running || cancelAsked_)
        return;
    cancelAsked_ = true;
    context_->askToCancel();
    // No driver call interrupts a login; its socket is the only way.
    if (context_->step() == RequestStep::LoggingIn)
        context_->abortConnection();
    else
        context_->cancelStatement();
    escalate_.start(kCancelGrace);
}

void Request::stop()
{
    if (outcome_ != Outcome::Running)
        return;
    cancelAsked_ = true;
    context_->askToCancel();
    context_->abortConnection();
    end(!context_->waitFinished(kStopWait));
}

void Request::poll()
{
    if (outcome_ != Outcome::Running)
        return;
    if (!context_->finished()) {
        emit progress();
        return;
    }
    end(false);
    emit done();
}

void Request::end(bool abandon)
{
    poll_.stop();
    escalate_.stop();
    if (abandon) {
        // The worker keeps the connection and lets it go on its own thread when it ends.
        context_->abandon();
        worker_.detach();
        outcome_ = Outcome::Cancelled;
        return;
    }
    worker_.join();
    failure_ = context_->failure();
    connection_ = context_->takeConnection();
    outcome_ = !failure_ ? Outcome::Succeeded : cancelAsked_ ? Outcome::Cancelled : Outcome::Failed;
}

} // namespace db
