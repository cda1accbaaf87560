#include "ui/DetailsFollower.h"

#include "db/Field.h"
#include "db/Query.h"
#include "ui/SessionDetailsPane.h"

namespace ui {

DetailsFollower::DetailsFollower(db::Query& lockQuery, SessionDetailsPane& pane, Window window,
                                 QObject* parent)
    : QObject(parent), query_(lockQuery), pane_(pane), window_(std::move(window))
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { askForBatch(); });
    connect(&query_, &db::Query::currentChanged, this, [this] { currentMoved(); });
    const auto listGone = [this] {
        // A new list (or none): the old list's batch and tree say nothing of it.
        settle_.stop();
        if (inFlight_ != 0 && window_.dropBatch)
            window_.dropBatch();
        inFlight_ = 0;
        batchShown_ = 0;
        pane_.clearBatch();
        pane_.showTree({});
        treeStale_ = true;
        currentMoved();
    };
    connect(&query_, &db::Query::openingStarted, this, listGone);
    connect(&query_, &db::Query::closed, this, listGone);
    connect(&pane_, &SessionDetailsPane::sessionChosen, this, [this](int32_t spid) { goToSession(spid); });
}

bool DetailsFollower::listReady() const
{
    return query_.active() && !query_.opening();
}

int32_t DetailsFollower::currentSpid() const
{
    return query_.recNo() >= 0 ? query_.record(query_.recNo()).asInteger(query_.fieldByName("spid")) : 0;
}

void DetailsFollower::listComplete()
{
    treeStale_ = true;
    windowBusy_ = false;
    batchShown_ = 0;
    pane_.clearBatch();
    currentMoved();
}

void DetailsFollower::paneShown(bool shown)
{
    shown_ = shown;
    if (!shown) {
        settle_.stop();
        return;
    }
    currentMoved();
}

void DetailsFollower::windowRequestStarting()
{
    windowBusy_ = true;
    settle_.stop();
    if (inFlight_ != 0 && window_.dropBatch)
        window_.dropBatch();
    inFlight_ = 0;
}

void DetailsFollower::windowRequestEnded()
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
        pane_.showTree(window_.blocking());
        treeStale_ = false;
    }
    const std::optional<locks::SessionRow> row = locks::sessionRowOf(query_, query_.recNo());
    if (!row || row->spid != pane_.shownSpid() || complete)
        pane_.showSession(row, window_.blocking(), complete);
    if (!row || row->spid != batchShown_) {
        if (batchShown_ != 0) {
            pane_.clearBatch();
            batchShown_ = 0;
        }
        if (row && complete)
            settle_.start(); // the row must stay put a moment: a run of arrow keys asks nothing
    }
}

void DetailsFollower::askForBatch()
{
    const int32_t spid = currentSpid();
    if (!shown_ || windowBusy_ || !listReady() || spid == 0 || spid == batchShown_ || !window_.startBatch)
        return;
    if (inFlight_ != 0)
        return; // the latest row is asked for when this answer is in
    if (window_.startBatch(spid))
        inFlight_ = spid;
}

void DetailsFollower::batchArrived(int32_t spid, const locks::InputBuffer& buffer)
{
    if (spid == currentSpid()) {
        pane_.showBatch(buffer);
        batchShown_ = spid;
    }
    batchEnded(spid);
}

void DetailsFollower::batchRefused(int32_t spid, const QString& serverMessage)
{
    if (spid == currentSpid()) {
        pane_.showBatchFailure(serverMessage);
        batchShown_ = spid;
    }
    batchEnded(spid);
}

void DetailsFollower::batchEnded(int32_t spid)
{
    if (spid == inFlight_)
        inFlight_ = 0;
    if (currentSpid() != batchShown_)
        askForBatch(); // the row moved while the answer was on its way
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
