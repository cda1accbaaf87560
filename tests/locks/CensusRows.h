#pragma once
// Lock rows written as a test reads them, and the census of a list of them: each row's session,
// whom it waits for (Blocked goes in as the list gives it, char(5) padded), its lock's status, and
// its session's host, program and wait.

#include "locks/BlockingCensus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace censusrows {

struct Row
{
    int32_t spid;
    int32_t blocker = 0;
    std::string status = "GRANT";
    std::string host = "";
    std::string program = "";
    int32_t waittime = 0;
    std::string waitType = "MISCELLANEOUS";
};

inline locks::BlockingSummary summarize(const std::vector<Row>& rows)
{
    locks::BlockingCensus census;
    for (const Row& r : rows) {
        std::string blocked = std::to_string(r.blocker);
        blocked.resize(5, ' '); // char(5), as the lock statement gives it
        census.add({r.spid, std::string_view(blocked), r.status, r.host, r.program, r.waittime, r.waitType});
    }
    return census.finish();
}

} // namespace censusrows
