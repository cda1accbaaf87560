#pragma once
// Times as the server writes them, read as milliseconds since 1970-01-01: a datetime column's text
// on the server's own clock, and an event's ISO 8601 time in UTC. One reader serves both, since the
// event's form is the column's with a 'T' and a zone.

#include <cstdint>
#include <optional>
#include <string_view>

namespace locks {

/// A server datetime "YYYY-MM-DD hh:mm:ss[.fff]" (a 'T' may stand for the space) as milliseconds
/// since 1970-01-01 on the server's own clock; nothing when the text is not one.
std::optional<int64_t> serverTimeMs(std::string_view datetime);

/// "2026-02-18T08:26:24.698Z" (fraction, 'Z' or "+hh:mm" optional; none is read as UTC) in
/// milliseconds since 1970.
std::optional<int64_t> utcMilliseconds(std::string_view isoTime);

} // namespace locks
