#pragma once
// The session's last batch as DBCC INPUTBUFFER gives it.

#include <cstdint>
#include <string>

namespace locks {

/// The one row DBCC INPUTBUFFER returns: EventType nvarchar(30) ("Language Event", "RPC Event",
/// "No Event"), Parameters smallint, EventInfo nvarchar(4000) (the batch, or the procedure's name).
struct InputBuffer
{
    std::string eventType;
    int32_t parameters = 0;
    std::string eventInfo;
};

/// "DBCC INPUTBUFFER(58) WITH NO_INFOMSGS": the spid written as an integer literal, never as text.
std::string inputBufferStatement(int32_t spid);

} // namespace locks
