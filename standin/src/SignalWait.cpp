/*
 * Blocks the chosen signals first and collects them later with sigwait, which needs them blocked
 * to work reliably.
 */
#include "SignalWait.h"

#include <pthread.h>

namespace standin {

SignalWait::SignalWait(std::initializer_list<int> which)
{
    sigemptyset(&set_);
    for (int s : which)
        sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int SignalWait::wait() const
{
    int received = 0;
    sigwait(&set_, &received);
    return received;
}

} // namespace standin
