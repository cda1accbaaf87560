#pragma once
// A question asked as the window asks its own beside it: a request on a database's kept connection,
// timed from its start to its done on this thread.

#include "db/SmallResult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Database;
}

namespace bench {

/// Sets database to log in as sa to the server at host:port and keep its connection, as the list's
/// is kept while it is open, and logs in.
void connectKept(db::Database& database, const std::string& host, uint16_t port);

/// Asks statement `runs` times, one at a time, and returns each time in milliseconds; what the last
/// answered (at most maxRows rows) goes to answer when given. Throws db::Error when one fails.
std::vector<double> timeQuestion(db::Database& database, const std::string& statement, int runs,
                                 size_t maxRows = 1, db::SmallResult* answer = nullptr);

/// The value below which the fraction p of the values lie.
double percentile(std::vector<double> values, double p);

} // namespace bench
