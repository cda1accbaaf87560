#pragma once
// Keeps what a batch reports while the engine's lock is held and hands it to the session's sink with
// the lock released, so a client that reads slowly (or not at all) holds up only its own session.
//
// A long result is read and sent at once: each full chunk goes to a thread of the relay's own, which
// feeds it to the sink while the engine reads the next chunk; a chunk waits for the one before it to
// be taken, with the lock released. The sink's calls come one at a time and in order, the rows of
// chunks from that thread, the rest (and everything when the lock is the caller's) from the caller's.
// Row buffers are reused from one chunk to the next.

#include "Engine.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class Relay : public ResultSink
{
public:
    // How much of a result is read under the engine's lock before it goes to the client without it.
    static constexpr size_t kChunkRows = 512;
    static constexpr size_t kChunkBytes = 1 << 20;

    /// lock: the engine's lock, released while a chunk waits for the sink; null when the caller keeps
    /// it (the server's own statements run from inside the engine), and then the sink is fed in
    /// place. contenders: how many threads are waiting for that lock; they get it before it is taken
    /// again for the next chunk.
    Relay(ResultSink& target, std::unique_lock<std::mutex>* lock,
          const std::atomic<int>* contenders = nullptr)
        : target_(target), lock_(lock), contenders_(contenders)
    {
    }
    ~Relay() override;
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    void columns(const std::vector<Column>& cols) override;
    bool row(const std::vector<Value>& values) override
    {
        nextRow(values.size()) = values;
        return !stopped_.load(std::memory_order_relaxed);
    }
    void done(bool hasCount, int64_t rowCount, bool error) override;
    void message(const Message& msg) override;
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override;
    // Called under the engine's lock (and from SQLite's progress handler): the sink's answer must be
    // cheap and must not block.
    bool cancelled() const override
    {
        return stopped_.load(std::memory_order_relaxed) || target_.cancelled();
    }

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

    /// Hands over what is held: to the relay's thread when there is a lock, which is released while
    /// the chunk before is still being taken and taken again afterwards; else in place.
    void release();
    /// Hands over what is held, in place, once every chunk before it has been taken; the caller has
    /// released the lock. Raises what the sink raised for a chunk taken on the relay's thread.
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
    using Rows = std::vector<std::vector<Value>>;
    void feed(const std::vector<Event>& events, const Rows& rows);
    void feedHandedOver();
    void waitUntilTaken();

    Event& add(Kind kind)
    {
        events_.emplace_back();
        events_.back().kind = kind;
        return events_.back();
    }

    ResultSink& target_;
    std::unique_lock<std::mutex>* lock_;
    const std::atomic<int>* contenders_;
    std::vector<Event> events_;
    Rows rows_;
    size_t used_ = 0;
    size_t bytes_ = 0;
    std::atomic<bool> stopped_{false}; // the sink wants no more rows

    // The chunk on its way through the relay's thread.
    std::thread feeder_;
    std::mutex feedMutex_;
    std::condition_variable feedWake_;
    std::vector<Event> handedEvents_;
    Rows handedRows_;
    bool handedOver_ = false; // a chunk waits in handed*, or is being fed
    bool quit_ = false;
    std::exception_ptr failure_;
};

} // namespace standin
