#pragma once
// A stand-in server inside the test process, on an ephemeral loopback port, without the demo's
// moving workload unless a test asks for it.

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
};

std::unique_ptr<standin::Server> startStandin(const StandinConfig& config = {});

/// "127.0.0.1,PORT", the server name a client gives to reach it.
std::string serverName(const standin::Server& server);

} // namespace testsupport
