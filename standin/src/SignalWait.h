#pragma once
// Waiting in main for the signals that stop a foreground server (and any other it answers), while the
// threads it starts never see them.

#include <initializer_list>
#include <signal.h>

namespace standin {

class SignalWait
{
public:
    /// Blocks the signals in the calling thread and so in every thread it starts afterwards: only
    /// wait() takes them. Make it before the server starts its threads.
    explicit SignalWait(std::initializer_list<int> which = {SIGINT, SIGTERM});
    /// The next of the signals to arrive.
    int wait() const;

private:
    sigset_t set_{};
};

} // namespace standin
