/*
 * Builds the exception that carries message, SQLSTATE and native error number.
 */
#include "db/Error.h"

namespace db {

Error::Error(const std::string& message, std::string sqlState, long nativeError)
    : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeError_(nativeError)
{
}

} // namespace db
