#pragma once
// A question asked as the window asks its own beside it: a request on a database's kept connection,
// timed from its start to its done on this thread; and the frame of a bench of such questions.

#include "db/SmallResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace db {
class Database;
}

namespace standin {
class Server;
struct ServerOptions;
} // namespace standin

namespace bench {

/// Sets database to log in as sa to the server at host:port and keep its connection, as the list's
/// is kept while it is open, and logs in.
void connectKept(db::Database& database, const std::string& host, uint16_t port);

/// Asks statement `runs` times, one at a time, and returns each time in milliseconds; what the last
/// answered (at most maxRows rows) goes to answer when given. Throws db::Error when one fails.
std::vector<double> timeQuestion(db::Database& database, const std::string& statement, int runs,
                                 size_t maxRows = 1, db::SmallResult* answer = nullptr);

/// A bench's main: the runs from the first argument (200 without), a stand-in started with options,
/// a database logged in to it and kept as the list's is, and body given them, which prints the
/// figures. What failed (body throws when the server lacks what it measures) is printed after the
/// bench's name; returns main's exit code.
int runBesideBench(
    int& argc, char** argv, const char* name, const standin::ServerOptions& options,
    const std::function<void(standin::Server& server, db::Database& database, int runs)>& body);

/// The value below which the fraction p of the values lie.
double percentile(std::vector<double> values, double p);

} // namespace bench
