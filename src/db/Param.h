#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace db {

/// A `:name` parameter of a query. Only integers are supported: they are written into the statement
/// text as decimal literals (a real server rejects KILL with a bound parameter).
class Param
{
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void setAsInteger(int32_t value) { value_ = value; }
    bool isNull() const { return !value_.has_value(); }
    std::optional<int32_t> value() const { return value_; }

private:
    std::string name_;
    std::optional<int32_t> value_;
};

} // namespace db
