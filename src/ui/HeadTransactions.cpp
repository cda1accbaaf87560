#include "ui/HeadTransactions.h"

#include "db/Database.h"
#include "db/Request.h"
#include "db/SmallResult.h"
#include "db/StatementRun.h"

#include <memory>

namespace ui {

HeadTransactions::HeadTransactions(db::Database& database, QObject* parent) : QObject(parent), database_(database)
{
    setObjectName(QStringLiteral("HeadTransactions"));
}

HeadTransactions::~HeadTransactions()
{
    stopRequests();
}

void HeadTransactions::listComplete(const locks::BlockingSummary& blocking)
{
    asked_ = locks::sessionsHoldingOthersUp(blocking);
    due_ = true;
}

void HeadTransactions::windowRequestEnded(RequestEnd& end)
{
    // Asked once the Refresh has ended, when its connection is the database's again.
    if (due_ && end.what == WindowRequest::Refresh && end.outcome == db::Request::Outcome::Succeeded)
        ask();
    due_ = false;
}

void HeadTransactions::ask()
{
    drop();
    if (asked_.empty()) {
        emit settled();
        return;
    }
    auto result = std::make_shared<db::SmallResult>();
    const std::string question = locks::transactionQuestion(asked_);
    request_ = database_.runInBackground(
        [result, question](db::RequestContext& context) {
            *result = db::selectRows(context, question, locks::kMostAskedSessions);
        },
        [self = QPointer<HeadTransactions>(this), result](const db::Request& request) {
            if (self)
                self->ended(request, *result);
        });
}

void HeadTransactions::ended(const db::Request& request, const db::SmallResult& result)
{
    if (request_.data() != &request)
        return; // one that gave way: the list it was about has gone, or goes now
    request_ = nullptr;
    switch (request.outcome()) {
    case db::Request::Outcome::Succeeded:
        answer_ = locks::SessionTransactions(result);
        emit answered();
        break;
    case db::Request::Outcome::Failed:
        // A question the user did not ask for brings no box: the lines stay as they are.
        answer_ = {};
        break;
    case db::Request::Outcome::Cancelled:
    case db::Request::Outcome::Running:
        return;
    }
    emit settled();
}

void HeadTransactions::drop()
{
    if (db::Request* r = request_) {
        request_ = nullptr;
        r->drop();
    }
}

void HeadTransactions::windowRequestStarting()
{
    drop();
}

void HeadTransactions::windowRequestStarted(WindowRequest what)
{
    // The watch's own Refresh does not pass the window's gate: the question gives way here.
    drop();
    if (what == WindowRequest::Refresh && !answer_.empty()) {
        answer_ = {};
        emit answered();
    }
}

void HeadTransactions::stopAsked()
{
    drop();
}

void HeadTransactions::listClosed()
{
    drop();
    due_ = false;
    asked_.clear();
    if (!answer_.empty()) {
        answer_ = {};
        emit answered();
    }
}

void HeadTransactions::stopRequests()
{
    due_ = false;
    if (db::Request* r = request_) {
        request_ = nullptr;
        r->stop();
    }
}

} // namespace ui
