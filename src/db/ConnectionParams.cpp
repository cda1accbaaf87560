#include "db/ConnectionParams.h"

#include "db/Error.h"
#include "db/Odbc.h"
#include "db/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace db {

// The lines as docs/connection-parameters.md gives them to administrators; the test holds the two
// together.
std::vector<std::string> buildParamList(const Settings& s)
{
    std::vector<std::string> lines{
        "DATABASE NAME=" + s.dbName,
        "Server Name=" + s.serverName,
        "USER NAME=" + s.userName,
        "OPEN MODE=READ/WRITE",
        "SCHEMA CACHE SIZE=8",
        "BLOB EDIT LOGGING=",
        "LANGDRIVER=Pdox ANSI Turkish",
        "SQLQRYMODE=",
        "SQLPASSTHRU MODE=SHARED AUTOCOMMIT",
        "DATE MODE=0",
        "SCHEMA CACHE TIME=-1",
        "MAX QUERY TIME=300",
        "MAX ROWS=-1",
        "BATCH COUNT=200",
        "ENABLE SCHEMA CACHE=FALSE",
        "SCHEMA CACHE DIR=",
        "HOST NAME=Administering",
        "APPLICATION NAME=",
        "NATIONAL LANG NAME=",
        "ENABLE BCD=FALSE",
        "TDS PACKET SIZE=4096",
        "BLOBS TO CACHE=64",
        "BLOB SIZE=32",
    };
    // Written in place: a line built apart would leave a copy of the password in a temporary.
    lines.reserve(lines.size() + 1);
    std::string& password = lines.emplace_back("PASSWORD=");
    password += s.password;
    return lines;
}

void wipePassword(Settings& s) noexcept
{
    odbc::wipe(s.password.data(), s.password.capacity());
    s.password.clear();
}

void wipeParamList(std::vector<std::string>& lines) noexcept
{
    for (std::string& line : lines)
        odbc::wipe(line.data(), line.capacity());
    lines.clear();
}

namespace {

bool hostChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}
bool instanceChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

[[noreturn]] void badServer(const std::string& text)
{
    throw Error("The server name \"" + text +
                "\" is not of the form host, host,port, host\\instance or tcp:host,port.");
}

void parseServer(const std::string& text, DriverSettings& out)
{
    std::string_view rest = text;
    if (rest.size() >= 4 && equalsIgnoreCase(rest.substr(0, 4), "tcp:"))
        rest.remove_prefix(4);
    std::string_view portText;
    if (size_t comma = rest.find(','); comma != std::string_view::npos) {
        portText = rest.substr(comma + 1);
        rest = rest.substr(0, comma);
        unsigned port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port == 0 ||
            port > 65535)
            badServer(text);
        out.port = static_cast<uint16_t>(port);
    }
    if (size_t slash = rest.find('\\'); slash != std::string_view::npos) {
        std::string_view instance = rest.substr(slash + 1);
        if (instance.empty() || !std::all_of(instance.begin(), instance.end(), instanceChar))
            badServer(text);
        out.instance = std::string(instance);
        rest = rest.substr(0, slash);
    }
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), hostChar))
        badServer(text);
    out.host = std::string(rest);
    // A bare host means SQL Server's default port, as SQL Server's own clients read it; FreeTDS
    // without a port or a configured default would refuse it. An instance's port comes from the
    // SQL Browser instead.
    if (!out.port && out.instance.empty())
        out.port = kDefaultPort;
}

int wholeNumber(std::string_view name, std::string_view value)
{
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
        throw Error(std::string(name) + " must be a whole number.");
    return n;
}

} // namespace

// How the parameter list reaches the FreeTDS driver. Names are matched without regard to case; a
// line whose value is empty passes nothing.
//
//   line                  driver (connection string keyword or ODBC attribute)
//   --------------------  ----------------------------------------------------------------
//   DATABASE NAME         DATABASE: the database of the login
//   Server Name           a section of the driver's freetds.conf, when the text names one (case
//                         ignored, never [global]): SERVERNAME, and the section's host, port,
//                         instance, TDS version, encryption and certificate checks apply as the
//                         driver reads them. Otherwise SERVER (host or host\instance) and PORT; forms
//                         host, host,port, host\instance, tcp:host,port (host\instance asks the SQL
//                         Browser; a bare host takes port 1433)
//   USER NAME             UID: the SQL Server login
//   PASSWORD              PWD
//   HOST NAME             WSID: the workstation id, the host name the server shows
//   APPLICATION NAME      APP
//   MAX QUERY TIME        SQL_ATTR_QUERY_TIMEOUT of every statement, in seconds
//   TDS PACKET SIZE       PacketSize: the packet size asked for at login
//   (our own)             SQL_ATTR_LOGIN_TIMEOUT 15 seconds; ClientCharset=UTF-8; without a section
//                         also TDS_Version=7.4 and Encryption=request
//   OPEN MODE, SCHEMA CACHE SIZE, BLOB EDIT LOGGING, LANGDRIVER, SQLQRYMODE, SQLPASSTHRU MODE,
//   DATE MODE, SCHEMA CACHE TIME, MAX ROWS, BATCH COUNT, ENABLE SCHEMA CACHE, SCHEMA CACHE DIR,
//   NATIONAL LANG NAME, ENABLE BCD, BLOBS TO CACHE, BLOB SIZE
//                         no counterpart: the driver has none of these; they are accepted and unused
//
// Encryption=request: TLS whenever the server offers it, the login packet at the least and the whole
// connection when the server forces it or agrees to more, and still a login to a server without
// encryption, as an old server is. `require` would refuse that server; `off` would send the login,
// password and all, readable to a server that could have protected it. The server's certificate is
// not checked: the driver checks it only against a `ca file`, which lives in freetds.conf, so a
// server whose certificate must be checked is named in Setup by its section. Through a section the
// section's own `encryption` (or the driver's default, request) applies instead, so that an
// administrator's `require` is never weakened. The driver takes no `Encrypt` or
// `TrustServerCertificate` keywords (it ignores them), so none are sent.
DriverSettings mapParams(const std::vector<std::string>& params, const FreeTdsConf& driverConf)
{
    DriverSettings out;
    for (const std::string& line : params) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string_view name = std::string_view(line).substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.empty())
            continue;
        if (equalsIgnoreCase(name, "DATABASE NAME"))
            out.database = value;
        else if (equalsIgnoreCase(name, "SERVER NAME") && driverConf.describes(value))
            out.section = value;
        else if (equalsIgnoreCase(name, "SERVER NAME"))
            parseServer(value, out);
        else if (equalsIgnoreCase(name, "USER NAME"))
            out.user = value;
        else if (equalsIgnoreCase(name, "PASSWORD"))
            out.password = value;
        else if (equalsIgnoreCase(name, "HOST NAME"))
            out.workstation = value;
        else if (equalsIgnoreCase(name, "APPLICATION NAME"))
            out.appName = value;
        else if (equalsIgnoreCase(name, "MAX QUERY TIME"))
            out.queryTimeoutSeconds = std::max(0, wholeNumber(name, value));
        else if (equalsIgnoreCase(name, "TDS PACKET SIZE"))
            out.packetSize = std::max(0, wholeNumber(name, value));
        if (!value.empty())
            std::fill(value.begin(), value.end(), '\0');
    }
    return out;
}

} // namespace db
