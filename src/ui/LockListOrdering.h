#pragma once
// Sorts and filters a lock query's complete list beside the window, as the fetch reads it: each
// order asked for is worked out on a thread of its own from the rows published when it was asked,
// under a token; an answer whose token is no longer the latest (another order was asked for, or the
// list was closed meanwhile) is dropped, and the thread that works on it is told to give up.

#include "locks/LockListOrder.h"
#include "ui/BesideWorkers.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace db {
class Query;
} // namespace db

namespace ui {

class LockListOrdering : public QObject
{
    Q_OBJECT
public:
    explicit LockListOrdering(QObject* parent = nullptr);
    ~LockListOrdering() override;

    /// Follows the query's closing and opening from now on; nullptr detaches.
    void setQuery(db::Query* query);

    const locks::LockListOrder& order() const { return order_; }
    /// A click on the column's title: ascending, then descending, then the server's order again; a
    /// click on another column starts that one ascending.
    void cycleSort(int column);
    void setOrder(const locks::LockListOrder& order);
    /// The same order without its filter text and toggles.
    void clearFilter();

    /// The query's list is complete; `chained` are the sessions in a blocking chain by its census.
    /// The order asked for is worked out on it now.
    void listComplete(std::vector<int32_t> chained);
    /// True while the list shown is not yet in the order asked for: the list is still coming, or the
    /// worker has not answered.
    bool pending() const { return pending_; }
    /// True once listComplete() was told of the list the query holds.
    bool complete() const { return complete_; }

signals:
    /// A worker has put an answer in the mailbox (queued to collectAnswers()).
    void answerPosted(QPrivateSignal);
    /// The order asked for has changed (the grid's titles and the filter line show it).
    void orderChanged();
    /// The rows to show for the order asked for, as row numbers into the query's rows; nullptr for
    /// every row as it came.
    void ready(std::shared_ptr<const std::vector<int>> rows);

private:
    void listGone();
    void start();
    /// Takes the workers' answers out of the mailbox, on this object's thread.
    void collectAnswers();
    void finished(uint64_t token, std::shared_ptr<const locks::OrderedRows> rows);

    QPointer<db::Query> query_;
    std::vector<QMetaObject::Connection> connections_;
    locks::LockListOrder order_;
    std::vector<int32_t> chained_;
    locks::FilteredRows filtered_; // the last filter worked out on this list, for a narrower one
    bool complete_ = false;
    bool pending_ = false;
    uint64_t token_ = 0;
    BesideWorkers workers_;
    std::mutex answersMutex_;
    std::vector<std::pair<uint64_t, std::shared_ptr<const locks::OrderedRows>>> answers_;
};

} // namespace ui
