/*
 * Starts servers inside the test process and hands a session's spid to someone else.
 * StandinConfig's constructor lays the tests' defaults over those of ServerOptions, so a test sets
 * only the fields it cares about.
 */
#include "TestStandin.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

StandinConfig::StandinConfig()
{
    host = "127.0.0.1";
    port = 0;
    scenario = "empty";
    workload = false;
}

std::unique_ptr<standin::Server> startStandin(const StandinConfig& config)
{
    return std::make_unique<standin::Server>(config);
}

std::unique_ptr<standin::Server> startStandin(standin::Encryption encryption)
{
    StandinConfig config;
    config.encryption = encryption;
    return startStandin(config);
}

std::string scenarioFile(const std::string& name)
{
    const char* source = std::getenv("ZORVIL_SOURCE_DIR");
    if (!source)
        throw std::runtime_error("ZORVIL_SOURCE_DIR names no source tree");
    return std::string(source) + "/standin/scenarios/" + name + ".scenario";
}

std::string serverName(const standin::Server& server)
{
    // Asks the running server for its port, since the configured port is 0 by default.
    return server.host() + "," + std::to_string(server.port());
}

void giveSpidToStranger(standin::Server& server, int spid, const standin::SessionInfo& stranger)
{
    // Looked up before the KILL, while the spid still leads to its connection; 0 means there is no
    // connection to wait for.
    const int connection = server.connectionOfSpid(spid);
    server.exec("KILL " + std::to_string(spid));
    // A killed connection keeps its spid until its thread has let it go.
    if (connection != 0 && !server.waitForConnectionEnded(connection, 10'000))
        throw std::runtime_error("the killed connection of session " + std::to_string(spid) + " stayed");
    server.openScriptedSession(stranger, spid);
}

} // namespace testsupport
