/*
 * Builds the query for a spid's present holder and decides whether the answer is still the listed
 * session.
 */
#include "locks/KillCheck.h"

#include "locks/TrimmedText.h"

namespace locks {

std::string killCheckStatement(int32_t spid)
{
    return "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = " +
           std::to_string(spid);
}

bool isSameSession(const SessionIdentity& listed, const std::optional<SessionIdentity>& now)
{
    // No session under the spid gives false, and now is read only after that test.
    return now && trimmedText(listed.host) == trimmedText(now->host) &&
           trimmedText(listed.program) == trimmedText(now->program) &&
           trimmedText(listed.login) == trimmedText(now->login);
}

std::string sessionChangedText(int32_t spid)
{
    return "Session " + std::to_string(spid) +
           " is no longer the one listed. Refresh the list and try again.";
}

} // namespace locks
