#include "ui/LockListOrdering.h"

#include "db/Query.h"
#include "db/RowStore.h"

namespace ui {

LockListOrdering::LockListOrdering(QObject* parent) : QObject(parent)
{
    // Made here, so that the event a worker's wake-up posts is made inside Qt.
    connect(this, &LockListOrdering::answerPosted, this, &LockListOrdering::collectAnswers,
            Qt::QueuedConnection);
}

LockListOrdering::~LockListOrdering()
{
    for (const auto& c : connections_)
        disconnect(c);
    // Each worker looks at its stop flag every few thousand rows; they end before the object does,
    // so none posts its answer to an object that has gone.
    workers_.stopAll();
}

void LockListOrdering::setQuery(db::Query* query)
{
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    query_ = query;
    if (query_) {
        connections_.push_back(
            connect(query_, &db::Query::openingStarted, this, &LockListOrdering::listGone));
        connections_.push_back(connect(query_, &db::Query::closed, this, &LockListOrdering::listGone));
    }
    listGone();
}

void LockListOrdering::cycleSort(int column)
{
    locks::LockListOrder next = order_;
    if (order_.sortColumn != column || order_.direction == locks::SortDirection::None) {
        next.sortColumn = column;
        next.direction = locks::SortDirection::Ascending;
    } else if (order_.direction == locks::SortDirection::Ascending) {
        next.direction = locks::SortDirection::Descending;
    } else {
        next.sortColumn = -1;
        next.direction = locks::SortDirection::None;
    }
    setOrder(next);
}

void LockListOrdering::clearFilter()
{
    locks::LockListOrder next = order_;
    next.filterText.clear();
    next.waitingOnly = false;
    next.blockingOnly = false;
    setOrder(next);
}

void LockListOrdering::setOrder(const locks::LockListOrder& order)
{
    if (order == order_)
        return;
    order_ = order;
    emit orderChanged();
    if (complete_)
        start();
    else
        pending_ = order_.sorts() || order_.filters();
}

void LockListOrdering::listComplete(std::vector<int32_t> chained)
{
    chained_ = std::move(chained);
    const db::Query* q = query_.data();
    complete_ = q && q->active() && !q->opening();
    if (complete_)
        start();
}

void LockListOrdering::listGone()
{
    ++token_; // whatever is on its way belongs to the list that has gone
    workers_.giveUp();
    filtered_ = {};
    complete_ = false;
    pending_ = order_.sorts() || order_.filters();
}

void LockListOrdering::start()
{
    const uint64_t token = ++token_;
    workers_.giveUp();
    workers_.reap();
    if (!order_.sorts() && !order_.filters()) {
        // The server's order is the list as it lies: nothing to work out.
        pending_ = false;
        emit ready(nullptr);
        return;
    }
    const db::Query* q = query_.data();
    std::shared_ptr<const db::RowStore> rows = q ? q->sharedRows() : nullptr;
    if (!rows)
        return;
    pending_ = true;
    // Everything the worker reads is its own: the rows it shares, copies of the rest.
    auto stop = BesideWorkers::newFlag();
    auto done = BesideWorkers::newFlag();
    const int count = q->recordCount();
    workers_.add(stop, done,
                 std::jthread([this, token, rows, count, stop, done, layout = locks::lockListSlots(*q),
                               order = order_, chained = chained_, base = filtered_] {
                     if (std::optional<locks::OrderedRows> ordered =
                             locks::orderRows(*rows, count, layout, order, chained, *stop, &base)) {
                         {
                             const std::lock_guard<std::mutex> hold(answersMutex_);
                             answers_.push_back(
                                 {token, std::make_shared<const locks::OrderedRows>(std::move(*ordered))});
                         }
                         // Only a wake-up goes through Qt's queue; the answer itself through the mailbox.
                         emit answerPosted(QPrivateSignal());
                     }
                     done->store(true);
                 }));
}

void LockListOrdering::collectAnswers()
{
    std::vector<std::pair<uint64_t, std::shared_ptr<const locks::OrderedRows>>> answers;
    {
        const std::lock_guard<std::mutex> hold(answersMutex_);
        answers.swap(answers_);
    }
    workers_.reap();
    for (auto& [token, rows] : answers)
        finished(token, std::move(rows));
}

void LockListOrdering::finished(uint64_t token, std::shared_ptr<const locks::OrderedRows> rows)
{
    if (token != token_)
        return;
    pending_ = false;
    filtered_ = rows->filtered;
    // The lines share the result, which holds them: nothing is copied on the way to the model.
    emit ready(std::shared_ptr<const std::vector<int>>(rows, &rows->shown));
}

} // namespace ui
