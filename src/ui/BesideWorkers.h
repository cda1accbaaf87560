#pragma once
// The threads that a helper of the window (the sort and filter, the copy) runs beside it. Each
// worker is handed a stop flag, which it looks at now and then, and a done flag, which it sets as its
// last step. A worker that has ended is joined when the list is next looked at; one still giving up
// is left to end by itself; stopAll() gives every one up and joins it, for the helper's end.

#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace ui {

class BesideWorkers
{
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    static Flag newFlag() { return std::make_shared<std::atomic<bool>>(false); }

    void add(Flag stop, Flag done, std::jthread thread)
    {
        workers_.push_back(Worker{std::move(stop), std::move(done), std::move(thread)});
    }
    /// Sets every worker's stop flag.
    void giveUp()
    {
        for (Worker& w : workers_)
            w.stop->store(true);
    }
    /// Joins the workers that have ended.
    void reap()
    {
        for (auto it = workers_.begin(); it != workers_.end();)
            it = it->done->load() ? workers_.erase(it) : std::next(it);
    }
    /// True while some worker has not ended.
    bool running()
    {
        reap();
        return !workers_.empty();
    }
    /// Gives every worker up and waits for it: called where the helper ends, before anything a
    /// worker reaches goes.
    void stopAll()
    {
        giveUp();
        workers_.clear();
    }

private:
    struct Worker
    {
        Flag stop;
        Flag done;
        std::jthread thread;
    };

    std::list<Worker> workers_;
};

} // namespace ui
