#pragma once
// Kill User's request: who holds the spid now, and the KILL only when it is still the session the list
// showed, both in one request on the connection the open list holds. Session numbers are reused, so a
// session that ended after the list was fetched may have given its spid to a stranger.

#include "locks/KillCheck.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace db {
class Database;
class Request;
} // namespace db

namespace ui {

/// Starts the check and the kill beside the window. When the spid is no longer the listed session's,
/// no KILL is sent and the request fails with locks::sessionChangedText; when the check itself fails
/// (refused, the connection gone), it fails with the server's text and no KILL is sent either. With
/// no listed session (no row was current) there is nothing to compare with, and the KILL goes
/// unchecked. done follows on this thread whatever the outcome.
db::Request* startCheckedKill(db::Database& database, int32_t spid,
                              std::optional<locks::SessionIdentity> listed, std::string killStatement,
                              std::function<void(const db::Request&)> done);

} // namespace ui
