/*
 * Collects what a statement reports as an ordered list of events, with row values kept apart in
 * rows_, and replays that list into the sink through feed(). release() swaps a filled chunk into
 * handedEvents_ and handedRows_ for the feeder thread, while deliver() replays on the caller's
 * thread. handedOver_, guarded by feedMutex_, says which thread may touch the handed buffers, and
 * stopped_ tells the reader to end early.
 */
#include "Relay.h"

#include <utility>

namespace standin {

void Relay::columns(const std::vector<Column>& cols)
{
    Event& e = add(Kind::Columns);
    e.columns = cols;
}

void Relay::done(bool hasCount, int64_t rowCount, bool error)
{
    Event& e = add(Kind::Done);
    e.hasCount = hasCount;
    e.rowCount = rowCount;
    e.error = error;
}

void Relay::message(const Message& msg)
{
    add(Kind::Message).message = msg;
}

void Relay::databaseChanged(const std::string& oldDb, const std::string& newDb)
{
    Event& e = add(Kind::Database);
    e.oldDb = oldDb;
    e.newDb = newDb;
}

// A chunk already handed over is still fed before the thread ends: the loop in feedHandedOver()
// leaves only when handedOver_ is false.
Relay::~Relay()
{
    if (!feeder_.joinable())
        return;
    {
        std::lock_guard lock(feedMutex_);
        quit_ = true;
    }
    feedWake_.notify_all();
    feeder_.join();
}

void Relay::release()
{
    if (events_.empty())
        return;
    if (!lock_) {
        deliver();
        return;
    }
    lock_->unlock();
    struct Relock
    {
        std::unique_lock<std::mutex>& lock;
        const std::atomic<int>* contenders;
        // Runs on a throw from waitUntilTaken() too, so the caller holds the lock again however
        // release() ends.
        ~Relock()
        {
            // Reading on at once would keep the lock from whoever waits for it for the whole result.
            while (contenders && contenders->load() > 0)
                std::this_thread::yield();
            lock.lock();
        }
    } relock{*lock_, contenders_};
    waitUntilTaken();
    // The feeder is idle now, so the swap needs no feedMutex_. The old rows come back uncleared,
    // and used_ = 0 lets nextRow() overwrite them.
    std::swap(events_, handedEvents_);
    std::swap(rows_, handedRows_);
    events_.clear();
    used_ = 0;
    bytes_ = 0;
    {
        std::lock_guard lock(feedMutex_);
        handedOver_ = true;
    }
    feedWake_.notify_all();
    if (!feeder_.joinable())
        feeder_ = std::thread([this] { feedHandedOver(); });
}

void Relay::deliver()
{
    waitUntilTaken();
    feed(events_, rows_);
    events_.clear();
    used_ = 0;
    bytes_ = 0;
}

void Relay::waitUntilTaken()
{
    std::unique_lock lock(feedMutex_);
    feedWake_.wait(lock, [this] { return !handedOver_; });
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Relay::feedHandedOver()
{
    std::unique_lock lock(feedMutex_);
    for (;;) {
        feedWake_.wait(lock, [this] { return handedOver_ || quit_; });
        if (!handedOver_)
            return;
        lock.unlock();
        try {
            feed(handedEvents_, handedRows_);
        } catch (...) {
            // Makes row() return false so that reading stops; the exception waits for the next
            // waitUntilTaken(), which raises it once.
            stopped_ = true;
            lock.lock();
            failure_ = std::current_exception();
            lock.unlock();
        }
        handedEvents_.clear();
        lock.lock();
        handedOver_ = false;
        feedWake_.notify_all();
    }
}

void Relay::feed(const std::vector<Event>& events, const Rows& rows)
{
    size_t next = 0;
    for (const Event& e : events) {
        switch (e.kind) {
        case Kind::Columns:
            target_.columns(e.columns);
            break;
        case Kind::Rows:
            // next moves on for skipped rows too, and the events after them still go out.
            for (size_t k = 0; k < e.rows; ++k, ++next)
                if (!stopped_.load(std::memory_order_relaxed) && !target_.row(rows[next]))
                    stopped_ = true;
            break;
        case Kind::Done:
            target_.done(e.hasCount, e.rowCount, e.error);
            break;
        case Kind::Message:
            target_.message(e.message);
            break;
        case Kind::Database:
            target_.databaseChanged(e.oldDb, e.newDb);
            break;
        }
    }
}

} // namespace standin
