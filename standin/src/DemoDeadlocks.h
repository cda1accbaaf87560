#pragma once
// The deadlocks of the demo's shop, as system_health records them: two tills that update two stock rows
// in opposite orders, billing against customer service over an invoice and its customer, a till, the
// stock count and a second till in a cycle of three (keys and an order-lines page), and month-end
// closing against billing over whole tables. A few are on record from the hours before the stand-in
// started, and one more comes every few minutes while it runs, with the sessions of the workload that
// have those hosts, programs and logins.

#include "ExtendedEvents.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace standin {

class DemoDeadlocks
{
public:
    /// Who a workstation of the demo is now: its session's spid and client process id.
    struct Seat
    {
        int spid = 0;
        int hostPid = 0;
    };
    using Seats = std::function<Seat(const std::string& host)>;

    static constexpr std::chrono::minutes kInterval{4};

    explicit DemoDeadlocks(ExtendedEvents& events) : events_(events) {}

    /// Records the deadlocks of the hours before `now`.
    void start(std::chrono::system_clock::time_point now, const Seats& seats);
    /// Records one more when kInterval has passed since the last one.
    void step(std::chrono::system_clock::time_point now, const Seats& seats);
    int recorded() const { return recorded_; }

private:
    void record(std::chrono::system_clock::time_point when, const Seats& seats);

    ExtendedEvents& events_;
    std::mt19937 random_{1205};
    std::chrono::system_clock::time_point last_;
    int recorded_ = 0;
};

} // namespace standin
