/*
 * A timer on the event loop stamps its runs, so a late stamp measures how long the loop was held
 * up.
 */
#include "support/StallWatch.h"

#include <algorithm>

namespace bench {

StallWatch::StallWatch()
{
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
}

void StallWatch::start()
{
    start_ = last_ = Clock::now();
    maxStall_ = {};
    ticker_.start();
}

void StallWatch::stop()
{
    // Without this last tick, the gap since the latest timeout would be missing from the maximum.
    tick();
    ticker_.stop();
}

void StallWatch::tick()
{
    const auto now = Clock::now();
    if (onLongStall && now - last_ > std::chrono::milliseconds(15))
        onLongStall(std::chrono::duration<double, std::milli>(now - last_).count(),
                    std::chrono::duration<double>(last_ - start_).count());
    maxStall_ = std::max(maxStall_, now - last_);
    last_ = now;
}

} // namespace bench
