/*
 * Only builds the text; running it and reading the row happen elsewhere.
 */
#include "locks/InputBuffer.h"

namespace locks {

std::string inputBufferStatement(int32_t spid)
{
    return "DBCC INPUTBUFFER(" + std::to_string(spid) + ") WITH NO_INFOMSGS";
}

} // namespace locks
