#pragma once
// The threads that run requests' work: long-lived, each taking the next task when it is idle, with
// a new thread only when none is. A thread made for each request would cost a thread's start per
// Refresh and, worse, whatever a library keeps for each thread that used it: GnuTLS keeps its
// random generator's state for every thread that made a TLS handshake, a little more memory lost at
// every login.
//
// A task given up keeps its thread until the driver returns; the others go on on other threads.
// The set is made once and never destroyed: a thread still busy with a task given up may outlive
// main, and finds nothing of ours freed.
//
// A thread that ends is joined, by the next run() or waitIdle(): until it is, it may still be
// freeing what the C library keeps for each thread, and a process that exits meanwhile (after a
// waitIdle() that said idle) would exit under it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace db {

class WorkerThreads
{
public:
    static WorkerThreads& instance();

    /// Runs task on an idle thread, or on a new one when none is idle.
    void run(std::function<void()> task);
    /// Threads that exist now, busy or idle.
    int threads() const;
    /// Threads running a task now, given up or not.
    int busy() const;
    /// Waits up to timeout until no thread runs a task, and the threads that ended meanwhile have
    /// ended; true when none runs a task.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    WorkerThreads() = default;
    void serve();
    /// Joins the threads that have left serve(); called without the lock.
    void joinEnded();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable taskEnded_;
    std::deque<std::function<void()>> tasks_;
    int idle_ = 0;
    int threads_ = 0;
    std::map<std::thread::id, std::thread> serving_; // every thread in serve()
    std::vector<std::thread> ended_;                 // left serve(), not yet joined
};

} // namespace db
