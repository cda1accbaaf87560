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
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= static_cast<int>(tasks_.size())) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    try {
        // Under the lock: the new thread starts serving once this returns.
        std::thread([this] { serve(); }).detach();
    } catch (...) {
        tasks_.pop_back();
        throw;
    }
    ++threads_;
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

bool WorkerThreads::waitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return taskEnded_.wait_for(lock, timeout, [this] { return threads_ == idle_ && tasks_.empty(); });
}

void WorkerThreads::serve()
{
    pthread_setname_np(pthread_self(), "zorvil request"); // as top -H and a debugger show it
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            if (idle_ >= kKeptIdle) {
                --threads_;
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
