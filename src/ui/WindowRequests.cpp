// The main window's requests: the one-request gate, and the start and end of each request told to
// every registered part.

#include "db/Database.h"
#include "db/Query.h"
#include "db/Request.h"
#include "ui/Application.h"
#include "ui/BlockingStatus.h"
#include "ui/Locks.h"
#include "ui/StatusLine.h"

namespace ui {

void TfrmLocks::serverAction(const std::function<void()>& handler)
{
    // The one rule of a request in flight: the actions that would send another request to the
    // server (Refresh, F5, Connect, Kill User and the menu's kill) are ignored until it has ended.
    // A second request would race the first for the connection and its outcome, and the user sees
    // the first one on the status line and can stop it with Escape or Cancel. Setup, About and Exit
    // send nothing and act as always.
    if (requestInFlight())
        return;
    parts_.tell(&WindowPart::windowRequestStarting); // what the parts ask beside the window gives way at once
    guarded(handler);
    if (!requestInFlight())
        parts_.tell(&WindowPart::windowRequestNotSent);
}

db::Request* TfrmLocks::requestInFlightNow() const
{
    return parts_.windowRequest();
}

bool TfrmLocks::requestInFlight() const
{
    return requestInFlightNow() != nullptr || followingUp_;
}

void TfrmLocks::setStatusText(const QString& text)
{
    pnlStatus->showText(text);
}

const locks::BlockingSummary& TfrmLocks::blocking() const
{
    return blockingStatus_->summary();
}

void TfrmLocks::requestStarted(WindowRequest what)
{
    if (!requestInFlightNow())
        return; // nothing was started after all
    running_ = what;
    parts_.tell(&WindowPart::windowRequestStarted, what);
    if (Application* app = Application::current())
        app->holdEnd();
}

void TfrmLocks::requestEnded(const db::Request& request)
{
    const WindowRequest what = running_.value_or(WindowRequest::Refresh);
    running_.reset();
    RequestEnd end{what, request, request.outcome()};
    if (what == WindowRequest::Refresh && end.outcome == db::Request::Outcome::Succeeded) {
        blockingStatus_->resolve();
        parts_.tell(&WindowPart::listComplete, blocking());
    }
    parts_.tell(&WindowPart::windowRequestEnded, end);
    if (Application* app = Application::current())
        app->releaseEnd();
    emit requestFinished();
    // What follows a request (Connect's box and Refresh, a failure's box) still belongs to it.
    followingUp_ = true;
    struct FollowUp
    {
        bool& flag;
        ~FollowUp() { flag = false; }
    } followUp{followingUp_};
    guarded([&] {
        if (end.outcome == db::Request::Outcome::Cancelled)
            return;
        if (what == WindowRequest::Connect) {
            connectFinished(end.outcome == db::Request::Outcome::Failed);
            return;
        }
        if (end.outcome == db::Request::Outcome::Failed && !end.failureTold)
            std::rethrow_exception(request.failure());
    });
}

void TfrmLocks::cancelRequest()
{
    if (db::Request* request = requestInFlightNow())
        request->cancel();
}

void TfrmLocks::stopRequest()
{
    parts_.tell(&WindowPart::stopRequests);
}

} // namespace ui
