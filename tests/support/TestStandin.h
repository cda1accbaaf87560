#pragma once
// A stand-in server inside the test process, on an ephemeral loopback port, without the demo's
// moving workload unless a test asks for it. It encrypts as a real server does by default: the
// login at the least, with a certificate made at start-up.

#include "standin/Server.h"

#include <memory>
#include <string>

namespace testsupport {

struct StandinConfig
{
    std::string scenario = "empty";
    long long locks = 0;
    std::string user = "sa";
    std::string password;
    std::string fault;
    bool workload = false;
    standin::Encryption encryption = standin::Encryption::Login;
    std::string certificateFile; // with keyFile; both empty: a certificate made at start-up
    std::string keyFile;
};

std::unique_ptr<standin::Server> startStandin(const StandinConfig& config = {});
/// The default configuration, encrypting as `encryption` says.
std::unique_ptr<standin::Server> startStandin(standin::Encryption encryption);

/// "127.0.0.1,PORT", the server name a client gives to reach it.
std::string serverName(const standin::Server& server);

} // namespace testsupport
