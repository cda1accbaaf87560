#pragma once
// The program's lock query as the window opens it (the same parameter list, the decoding handler
// that looks its fields up by name for every row), against a server at host:port.

#include "db/Database.h"
#include "db/Query.h"

#include <cstdint>
#include <string>

namespace bench {

class EngineLockQuery
{
public:
    EngineLockQuery(const std::string& host, uint16_t port);
    EngineLockQuery(const EngineLockQuery&) = delete;
    EngineLockQuery& operator=(const EngineLockQuery&) = delete;

    db::Query& query() { return query_; }
    /// What a Refresh asks of the engine: the list closed and fetched again, logging in anew.
    void refresh();

private:
    db::Database database_;
    db::Query query_;
};

} // namespace bench
