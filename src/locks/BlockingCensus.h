#pragma once
// Gathers the blocking picture row by row, so a list can be read as it arrives, and resolves the
// chains once it is complete.

#include "locks/BlockingSummary.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace locks {

class BlockingCensus
{
public:
    /// The next row of the list; its views need only live for the call.
    void add(const BlockingRow& row);
    /// Whether a row of that session has been added: its host, program and wait are those of its
    /// first row, and add() reads them from no later one.
    bool knows(int32_t spid) const;
    /// Rows added so far.
    size_t rows() const { return summary_.locks; }
    /// Follows every chain to its head or into a loop and hands the picture over; the census is then
    /// empty again.
    BlockingSummary finish();

private:
    struct Session
    {
        int32_t spid = 0;
        int firstRow = -1;
        std::string host;
        std::string program;
        std::string waitType;
        int32_t waittime = 0;
        int locks = 0;
        int waitingLocks = 0;
        int32_t blocker = 0; // the spid its rows name in Blocked, 0 for none
        int next = -1;       // that session, as an index
        int end = -1;        // its chain's end: a head's index, or -2 - loop number
        int direct = 0;      // sessions that wait for it
        bool named = false;  // some session waits for it
        bool inLoop = false;
    };

    int indexOf(int32_t spid);
    void resolveChains();
    int recordLoop(const std::vector<int>& path, int at);
    std::vector<int> countHeldUp() const;
    void collectSessions();

    BlockingSummary summary_;
    std::vector<Session> sessions_;
    std::vector<int> bySmallint_; // session index by spid - INT16_MIN, -1 for none
    std::unordered_map<int32_t, int> byWiderSpid_;
};

} // namespace locks
