#include "db/WorkerThreads.h"

#include <pthread.h>
#include <thread>

namespace db {

namespace {

// Idle threads beyond these few end at once, so that a burst of requests at once does not leave
// its threads behind.
constexpr int kKeptIdle = 2;

} // namespace

WorkerThreads& WorkerThreads::instance()
{
    static WorkerThreads* threads = new WorkerThreads; // never destroyed: see the header
    return *threads;
}

void WorkerThreads::run(std::function<void()> task)
{
    joinEnded();
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= static_cast<int>(tasks_.size())) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    try {
        // Under the lock: the new thread starts serving once it is on the list.
        std::thread thread([this] { serve(); });
        const std::thread::id id = thread.get_id();
        serving_.emplace(id, std::move(thread));
    } catch (...) {
        tasks_.pop_back();
        throw;
    }
    ++threads_;
}

void WorkerThreads::joinEnded()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (std::thread& thread : ended)
        thread.join(); // it has left serve(): only the thread's own end is left
}

int WorkerThreads::threads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

int WorkerThreads::busy() const
{
    std::lock_guard lock(mutex_);
    return threads_ - idle_;
}

bool WorkerThreads::waitIdle(std::chrono::milliseconds timeout)
{
    bool idle = false;
    {
        std::unique_lock lock(mutex_);
        idle = taskEnded_.wait_for(lock, timeout, [this] { return threads_ == idle_ && tasks_.empty(); });
    }
    joinEnded();
    return idle;
}

void WorkerThreads::serve()
{
    pthread_setname_np(pthread_self(), "zorvil request"); // as top -H and a debugger show it
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            if (idle_ >= kKeptIdle) {
                --threads_;
                auto self = serving_.find(std::this_thread::get_id());
                ended_.push_back(std::move(self->second));
                serving_.erase(self);
                taskEnded_.notify_all();
                return;
            }
            ++idle_;
            taskEnded_.notify_all();
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            --idle_;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task(); // catches all it throws
        task = nullptr;
        lock.lock();
    }
}

} // namespace db
