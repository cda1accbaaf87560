#pragma once
// A stand-in server inside the test process, on an ephemeral loopback port, without the demo's
// moving workload unless a test asks for it. It encrypts as a real server does by default: the
// login at the least, with a certificate made at start-up.

#include "standin/Server.h"

#include <memory>
#include <string>

namespace testsupport {

/// The server's options with the tests' defaults: loopback, an ephemeral port, the empty scenario and
/// no workload.
struct StandinConfig : standin::ServerOptions
{
    StandinConfig();
};

std::unique_ptr<standin::Server> startStandin(const StandinConfig& config = {});
/// The default configuration, encrypting as `encryption` says.
std::unique_ptr<standin::Server> startStandin(standin::Encryption encryption);

/// "127.0.0.1,PORT", the server name a client gives to reach it.
std::string serverName(const standin::Server& server);

/// The scenario file standin/scenarios/<name>.scenario of the source tree the tests were built from.
std::string scenarioFile(const std::string& name);

/// Ends the session on `spid` as KILL does (a scenario's session, or a TDS connection, which is waited
/// for until its spid is free) and logs `stranger` in on that spid, without a connection: between two
/// requests of a client, a session ended and its spid went to someone else. Throws
/// std::runtime_error when the session cannot be ended.
void giveSpidToStranger(standin::Server& server, int spid, const standin::SessionInfo& stranger);

} // namespace testsupport
