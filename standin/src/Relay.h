#pragma once
// Keeps what a batch reports while the engine's lock is held and hands it to the session's sink with
// the lock released, so a client that reads slowly (or not at all) holds up only its own session.
// Row buffers are reused from one chunk to the next.

#include "Engine.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class Relay : public ResultSink
{
public:
    // How much of a result is read under the engine's lock before it goes to the client without it.
    static constexpr size_t kChunkRows = 512;
    static constexpr size_t kChunkBytes = 1 << 20;

    /// lock: the engine's lock, released while the sink is fed; null when the caller keeps it (the
    /// server's own statements run from inside the engine).
    Relay(ResultSink& target, std::unique_lock<std::mutex>* lock) : target_(target), lock_(lock) {}

    void columns(const std::vector<Column>& cols) override;
    bool row(const std::vector<Value>& values) override
    {
        nextRow(values.size()) = values;
        return !stopped_;
    }
    void done(bool hasCount, int64_t rowCount, bool error) override;
    void message(const Message& msg) override;
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override;
    // Called under the engine's lock (and from SQLite's progress handler): the sink's answer must be
    // cheap and must not block.
    bool cancelled() const override { return stopped_ || target_.cancelled(); }

    /// A row to fill in place, its values kept from an earlier chunk where they fit.
    std::vector<Value>& nextRow(size_t width)
    {
        if (events_.empty() || events_.back().kind != Kind::Rows)
            add(Kind::Rows);
        ++events_.back().rows;
        if (used_ == rows_.size())
            rows_.emplace_back();
        std::vector<Value>& r = rows_[used_++];
        r.resize(width);
        return r;
    }
    void countBytes(size_t n) { bytes_ += n; }
    bool full() const { return used_ >= kChunkRows || bytes_ >= kChunkBytes; }

    /// Hands over what is held: with the lock released when there is one, taken again afterwards.
    void release();
    /// Hands over what is held; the caller has released the lock.
    void deliver();

private:
    enum class Kind
    {
        Columns,
        Rows,
        Done,
        Message,
        Database,
    };
    struct Event
    {
        Kind kind = Kind::Rows;
        size_t rows = 0;
        std::vector<Column> columns;
        bool hasCount = false;
        int64_t rowCount = 0;
        bool error = false;
        Message message;
        std::string oldDb;
        std::string newDb;
    };
    Event& add(Kind kind)
    {
        events_.emplace_back();
        events_.back().kind = kind;
        return events_.back();
    }

    ResultSink& target_;
    std::unique_lock<std::mutex>* lock_;
    std::vector<Event> events_;
    std::vector<std::vector<Value>> rows_;
    size_t used_ = 0;
    size_t bytes_ = 0;
    bool stopped_ = false;
};

} // namespace standin
