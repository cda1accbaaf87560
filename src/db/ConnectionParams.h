#pragma once
#include "db/FreeTdsConf.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

/// The four connection settings that the administrator types in.
struct Settings
{
    std::string serverName;
    std::string dbName;
    std::string userName;
    std::string password;
};

/// The 24 lines "NAME=value" of the connection's parameter list, in their fixed order. The last holds
/// the password: wipe the list (wipeParamList) once it has been handed on.
std::vector<std::string> buildParamList(const Settings& s);
/// Wipes the password of the settings, the room a short one keeps inside its string included.
void wipePassword(Settings& s) noexcept;
/// Wipes every line of a parameter list, the room a short line keeps inside its string included,
/// and empties it.
void wipeParamList(std::vector<std::string>& lines) noexcept;

/// SQL Server's port, taken when the server name gives neither a port nor an instance.
inline constexpr uint16_t kDefaultPort = 1433;

/// What the driver receives, taken from a parameter list (names case ignored, an empty value passes none).
struct DriverSettings
{
    std::string section; // the freetds.conf section the server name names; then no host, port or instance
    std::string host;
    std::optional<uint16_t> port;
    std::string instance;
    std::string database;
    std::string user;
    std::string password;
    std::string workstation;     // HOST NAME
    std::string appName;         // APPLICATION NAME
    int queryTimeoutSeconds = 0; // MAX QUERY TIME
    int packetSize = 0;          // TDS PACKET SIZE
    int loginTimeoutSeconds = 15;
};

/// Maps a parameter list onto the driver's settings; a server name that `driverConf` describes
/// becomes the section to connect through. Throws db::Error for a server name it cannot parse.
DriverSettings mapParams(const std::vector<std::string>& params, const FreeTdsConf& driverConf = {});

} // namespace db
