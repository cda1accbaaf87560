#include "TestStandin.h"

namespace testsupport {

std::unique_ptr<standin::Server> startStandin(const StandinConfig& config)
{
    standin::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.scenario = config.scenario;
    options.locks = config.locks;
    options.user = config.user;
    options.password = config.password;
    options.fault = config.fault;
    options.workload = config.workload;
    options.encryption = config.encryption;
    options.certificateFile = config.certificateFile;
    options.keyFile = config.keyFile;
    return std::make_unique<standin::Server>(options);
}

std::unique_ptr<standin::Server> startStandin(standin::Encryption encryption)
{
    StandinConfig config;
    config.encryption = encryption;
    return startStandin(config);
}

std::string serverName(const standin::Server& server)
{
    return server.host() + "," + std::to_string(server.port());
}

} // namespace testsupport
