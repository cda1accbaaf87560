#pragma once
// RPC requests as FreeTDS, its ODBC driver and python-tds send them: sp_executesql, sp_prepare,
// sp_prepexec, sp_execute, sp_unprepare, by ProcID or by name, with typed parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

struct RpcParam
{
    std::string name; // "@P1", or empty when the client sent it by position
    bool output = false;
    bool null = true;
    std::string literal;             // the value as a T-SQL literal ("5", "N'x'", "NULL")
    std::optional<std::string> text; // the value as text, for string parameters
    std::optional<int64_t> integer;  // the value, for integer parameters
};

struct RpcRequest
{
    uint16_t procId = 0;  // 0 when the procedure came by name
    std::string procName; // the name as sent, or the well-known name of procId
    std::vector<RpcParam> params;
};

/// Parses one RPC request (the first, when a client batches several). hasAllHeaders: TDS 7.2 and later.
/// Throws TdsProtocolError on a malformed stream or a parameter type this server does not take.
RpcRequest parseRpc(const std::vector<uint8_t>& payload, bool hasAllHeaders);

/// The parameter names of a declaration list such as "@P1 int, @P2 nvarchar(10)", in order.
std::vector<std::string> declaredParameterNames(std::string_view declarations);

/// Writes the parameters' literals in place of their names, outside quotes, brackets and comments.
/// A parameter right after KILL stays as it is: KILL takes only a literal, so the server must refuse
/// it as SQL Server does.
std::string substituteParameters(std::string_view sql,
                                 const std::vector<std::pair<std::string, std::string>>& literals);

} // namespace standin
