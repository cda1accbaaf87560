#pragma once
#include <stdexcept>
#include <string>

namespace db {

/// The one failure of the engine layer: the server's or the driver's own text (without the driver
/// manager's bracketed prefixes), with the native error number and the SQLSTATE where there is one.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& message, std::string sqlState = {}, long nativeError = 0);
    const std::string& sqlState() const noexcept { return sqlState_; }
    long nativeError() const noexcept { return nativeError_; }

private:
    std::string sqlState_;
    long nativeError_;
};

} // namespace db
