#include "Relay.h"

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
        ~Relock() { lock.lock(); }
    } relock{*lock_};
    deliver();
}

void Relay::deliver()
{
    size_t next = 0;
    for (const Event& e : events_) {
        switch (e.kind) {
        case Kind::Columns:
            target_.columns(e.columns);
            break;
        case Kind::Rows:
            for (size_t k = 0; k < e.rows; ++k, ++next)
                if (!stopped_ && !target_.row(rows_[next]))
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
    events_.clear();
    used_ = 0;
    bytes_ = 0;
}

} // namespace standin
