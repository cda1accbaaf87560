#pragma once
// An error of a T-SQL statement, carrying SQL Server's message; the engine turns it into an ERROR token.

#include "Engine.h"

#include <string>
#include <vector>

namespace standin {

/// How far an error reaches: the statement only, or the rest of the batch too.
enum class ErrorScope
{
    Statement,
    Batch,
};

struct SqlError
{
    Message message;
    ErrorScope scope = ErrorScope::Batch;
    /// Messages SQL Server sends after the first for the same failure (a refused permission: 300,
    /// then 297).
    std::vector<Message> more;
};

inline SqlError sqlError(int number, int severity, std::string text, int line = 1,
                         ErrorScope scope = ErrorScope::Batch)
{
    Message m;
    m.number = number;
    m.severity = static_cast<uint8_t>(severity);
    m.state = 1;
    m.text = std::move(text);
    m.line = line;
    return SqlError{m, scope, {}};
}

} // namespace standin
