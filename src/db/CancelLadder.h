#pragma once
// The one ladder by which a request that waits for the server is ended, and its times. Three things
// start it: the step's deadline (MAX QUERY TIME for a statement, the login timeout for a login),
// the user's cancel, and a stop (a close, the end of the run). Each puts rungs on the ladder: ask
// the driver to cancel, then shut the connection's socket, then give the worker up. The ladder only
// says what is due when; RequestContext does it.
//
//   deadline of a statement:  +1 s SQLCancel, +1.5 s socket shut, +2 s worker given up
//   deadline of a login:      +1 s socket shut (no driver call interrupts a login), +2 s given up
//   cancel:                   at once SQLCancel (a login: socket shut), +0.4 s socket shut, +0.8 s given up
//   stop:                     at once socket shut, +0.25 s given up
//
// The driver's own timeouts speak first when the server is merely silent: its query timeout
// cancels with the ATTENTION handshake, its login timeout ends the login. The rungs after them are
// for a server that trickles, or stopped inside a reply and ignores the cancel.

#include <chrono>
#include <vector>

namespace db {

class CancelLadder
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Action
    {
        CancelStatement,
        ShutSocket,
        GiveUp,
    };

    /// The worker begins a statement that may take `seconds` (0 or less: no deadline).
    void beginStatement(Clock::time_point now, int seconds);
    /// The worker begins a login that may take `seconds`.
    void beginLogin(Clock::time_point now, int seconds);
    /// The step has ended: its deadline's rungs go. True when one of them had acted, so that the
    /// step's failure is its timeout.
    bool endStep();
    /// The user's cancel; a second one adds nothing.
    void cancel(Clock::time_point now, bool loggingIn);
    /// Ends the request now.
    void stop(Clock::time_point now);

    /// The actions due by now, in order; each is handed out once.
    std::vector<Action> due(Clock::time_point now);
    /// True once a deadline's rung has acted.
    bool deadlineActed() const { return deadlineActed_; }
    bool cancelled() const { return cancelled_; }

private:
    struct Rung
    {
        Clock::time_point at;
        Action action;
        bool deadline;
    };
    void add(Clock::time_point at, Action action, bool deadline);

    std::vector<Rung> rungs_;
    bool deadlineActed_ = false;
    bool stepDeadlineActed_ = false;
    bool cancelled_ = false;
    bool stopped_ = false;
};

} // namespace db
