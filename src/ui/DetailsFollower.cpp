#include "ui/DetailsFollower.h"

#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Query.h"
#include "db/Request.h"
#include "db/SmallResult.h"
#include "db/StatementRun.h"
#include "ui/SessionDetailsPane.h"

#include <QTimer>
#include <QTreeWidget>
#include <memory>

namespace ui {

// What the pane's request brings back: the session's transaction, then its batch.
struct DetailsFollower::BatchAnswer
{
    db::SmallResult transaction;
    bool transactionRead = false;
    db::SmallResult batch;
};

DetailsFollower::DetailsFollower(db::Query& lockQuery, db::Database& database, SessionDetailsPane& pane,
                                 Window window, QObject* parent)
    : QObject(parent), query_(lockQuery), database_(database), pane_(pane), window_(std::move(window))
{
    setObjectName(QStringLiteral("DetailsFollower"));
    settle_ = new QTimer(this);
    settle_->setObjectName(QStringLiteral("tmrSettle"));
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, [this] { askForBatch(); });
    connect(&query_, &db::Query::currentChanged, this, [this] { currentMoved(); });
    connect(&query_, &db::Query::openingStarted, this, [this] { listGone(); });
    connect(&pane_, &SessionDetailsPane::sessionChosen, this, [this](int32_t spid) { goToSession(spid); });
}

DetailsFollower::~DetailsFollower()
{
    stop();
}

std::vector<DetailsPage> DetailsFollower::detailsPages()
{
    return {{pane_.tabSession, QStringLiteral("Session")}, {pane_.tvBlocking, QStringLiteral("Blocking")}};
}

void DetailsFollower::listGone()
{
    // A new list (or none): the old list's batch and tree say nothing of it.
    settle_->stop();
    dropBatch();
    batchShown_ = 0;
    transaction_.reset();
    pane_.clearBatch();
    pane_.showTree({});
    treeStale_ = true;
    currentMoved();
}

void DetailsFollower::listClosed()
{
    listGone();
}

void DetailsFollower::stopAsked()
{
    dropBatch();
}

void DetailsFollower::stopRequests()
{
    stop();
}

void DetailsFollower::windowGoing()
{
    query_.disconnect(this);
}

void DetailsFollower::stop()
{
    settle_->stop();
    if (request_)
        request_->stop();
    request_ = nullptr;
    inFlight_ = 0;
}

void DetailsFollower::dropBatch()
{
    // drop() hands the answer over at once, as cancelled: batchEnded asks nothing while the window's
    // own request comes first or the list is not there.
    if (request_)
        request_->drop();
    request_ = nullptr;
    inFlight_ = 0;
}

bool DetailsFollower::listReady() const
{
    return query_.active() && !query_.opening();
}

int32_t DetailsFollower::currentSpid() const
{
    return query_.recNo() >= 0 ? query_.record(query_.recNo()).asInteger(query_.fieldByName("spid")) : 0;
}

void DetailsFollower::listComplete(const locks::BlockingSummary&)
{
    treeStale_ = true;
    windowBusy_ = false;
    batchShown_ = 0;
    transaction_.reset();
    pane_.clearBatch();
    currentMoved();
}

void DetailsFollower::detailsShown(bool shown)
{
    shown_ = shown;
    if (!shown) {
        settle_->stop();
        return;
    }
    currentMoved();
}

void DetailsFollower::windowRequestStarting()
{
    windowBusy_ = true;
    settle_->stop();
    dropBatch();
}

void DetailsFollower::windowRequestNotSent()
{
    idleAgain();
}

void DetailsFollower::windowRequestEnded(RequestEnd&)
{
    idleAgain();
}

void DetailsFollower::idleAgain()
{
    windowBusy_ = false;
    currentMoved();
}

void DetailsFollower::currentMoved()
{
    if (!shown_)
        return;
    const bool complete = listReady();
    if (treeStale_ && complete) {
        pane_.showTree(window_.blocking(), window_.transactions());
        treeStale_ = false;
    }
    const std::optional<locks::SessionRow> row = locks::sessionRowOf(query_, query_.recNo());
    if (!row || row->spid != batchShown_) {
        if (batchShown_ != 0) {
            pane_.clearBatch();
            batchShown_ = 0;
        }
        transaction_.reset();
        if (row && complete)
            settle_->start(); // the row must stay put a moment: a run of arrow keys asks nothing
    }
    if (!row || row->spid != pane_.shownSpid() || complete)
        pane_.showSession(row, window_.blocking(), complete, shownTransaction());
}

const locks::SessionTransaction* DetailsFollower::shownTransaction() const
{
    return transaction_ ? &*transaction_ : nullptr;
}

void DetailsFollower::transactionsAnswered()
{
    treeStale_ = true;
    currentMoved();
}

void DetailsFollower::connectionFree()
{
    // A row still settling is asked for when it has.
    if (shown_ && !windowBusy_ && !settle_->isActive() && currentSpid() != batchShown_)
        askForBatch();
}

void DetailsFollower::askForBatch()
{
    const int32_t spid = currentSpid();
    if (!shown_ || windowBusy_ || !listReady() || spid == 0 || spid == batchShown_)
        return;
    if (inFlight_ != 0)
        return; // the latest row is asked for when this answer is in
    if (window_.connectionBusy())
        return; // asked when the connection is free again
    auto answer = std::make_shared<BatchAnswer>();
    const std::string transaction = locks::transactionQuestion(std::vector<int32_t>{spid});
    const std::string batch = locks::inputBufferStatement(spid);
    inFlight_ = spid;
    // The transaction first: sysprocesses answers whoever asks (for others' sessions, one with VIEW
    // SERVER STATE), so a refused batch still leaves it known.
    request_ = database_.runInBackground(
        [answer, transaction, batch](db::RequestContext& context) {
            answer->transaction = db::selectRows(context, transaction, 1);
            answer->transactionRead = true;
            answer->batch = db::selectRows(context, batch, 1);
        },
        [self = QPointer<DetailsFollower>(this), spid, answer](const db::Request& request) {
            if (self)
                self->batchEnded(spid, request, *answer);
        });
}

void DetailsFollower::batchEnded(int32_t spid, const db::Request& request, const BatchAnswer& answer)
{
    const db::SmallResult& result = answer.batch;
    if (request_.data() == &request || spid == inFlight_) {
        request_ = nullptr;
        inFlight_ = 0;
    }
    const db::Request::Outcome outcome = request.outcome();
    if (outcome != db::Request::Outcome::Cancelled && spid == currentSpid()) {
        if (outcome == db::Request::Outcome::Succeeded) {
            locks::InputBuffer buffer;
            if (!result.rows.empty() && result.rows.front().size() >= 3) {
                const auto& row = result.rows.front();
                buffer.eventType = row[0].value_or("");
                buffer.parameters = row[1] ? std::atoi(row[1]->c_str()) : 0;
                buffer.eventInfo = row[2].value_or("");
            }
            pane_.showBatch(buffer);
        } else {
            // The server's refusal (no VIEW SERVER STATE, a session gone) takes the batch's place:
            // a question the user did not ask for brings no box.
            QString message;
            try {
                std::rethrow_exception(request.failure());
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            }
            pane_.showBatchFailure(message);
        }
        batchShown_ = spid;
        transaction_.reset();
        if (answer.transactionRead) {
            const locks::SessionTransactions read(answer.transaction);
            if (const locks::SessionTransaction* t = read.find(spid))
                transaction_ = *t;
        }
        if (const std::optional<locks::SessionRow> row = locks::sessionRowOf(query_, query_.recNo()))
            pane_.showSession(row, window_.blocking(), listReady(), shownTransaction());
    }
    // The row moved while the answer was on its way. One that gave way waits for the next move, or
    // for the end of the window's request.
    if (outcome != db::Request::Outcome::Cancelled && currentSpid() != batchShown_)
        askForBatch();
}

void DetailsFollower::goToSession(int32_t spid)
{
    if (!query_.active())
        return;
    int row = -1;
    if (const locks::BlockingSession* session = listReady() ? window_.blocking().session(spid) : nullptr)
        row = session->firstRow;
    else
        for (int r = 0; r < query_.recordCount() && row < 0; ++r)
            if (query_.record(r).asInteger(query_.fieldByName("spid")) == spid)
                row = r;
    if (row >= 0)
        window_.makeRowCurrent(row);
}

} // namespace ui
