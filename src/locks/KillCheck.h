#pragma once
// Session numbers are reused: once a listed session has ended, the next login may get its spid. The
// kill first asks the server who holds the spid now and sends KILL only when it is still the session
// the list showed.

#include <cstdint>
#include <optional>
#include <string>

namespace locks {

/// The three values that tell one session from another that later got its spid.
struct SessionIdentity
{
    std::string host;
    std::string program;
    std::string login;
};

/// The question asked on the list's connection just before the KILL, the spid written as an integer
/// literal: "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = 58".
std::string killCheckStatement(int32_t spid);

/// True when the session the server has under the spid now (nothing when it has none) is the one
/// listed: host, program and login equal once the blanks around them are gone.
bool isSameSession(const SessionIdentity& listed, const std::optional<SessionIdentity>& now);

/// The box's text when it is not: "Session 58 is no longer the one listed. Refresh the list and try
/// again."
std::string sessionChangedText(int32_t spid);

} // namespace locks
