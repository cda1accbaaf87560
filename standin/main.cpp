// zorvil-standin: the SQL Server stand-in in the foreground, until SIGINT or SIGTERM; SIGUSR1 applies
// the scenario's next stage.

#include "FaultMode.h"
#include "Server.h"
#include "SignalWait.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

// The text stops at the colon of --fault because both places that print it write FaultMode::help()
// straight after it. An option added here has to go above --fault, or the fault names end up under
// the wrong heading.
const char* const kUsage =
    "usage: zorvil-standin [--listen HOST:PORT] [--scenario demo|empty|FILE] [--locks N [--spread S,H,T,C]]\n"
    "                      [--login USER:PASSWORD] [--encryption login|force|none]\n"
    "                      [--cert FILE --key FILE] [--keytab FILE] [--fault NAME]\n"
    "  --listen    address to listen on (default 127.0.0.1:1433); outside loopback only with a password\n"
    "  --scenario  what the catalog starts with (default demo, which runs a live lock workload); SIGUSR1\n"
    "              applies a scenario file's next stage\n"
    "  --locks     stage N generated locks on database 7 on top of the scenario\n"
    "  --spread    spread them over S sessions, H hosts and T tables, with C blocking chains of three\n"
    "              sessions (default: as many as N makes, and every 25th session waiting)\n"
    "  --login     the one login the server accepts (default sa with an empty password); a user written\n"
    "              DOMAIN\\user is a Windows login, which logs in by NTLMv2 with that password or by\n"
    "              Kerberos\n"
    "  --keytab    the keytab with the service's key, MSSQLSvc/<host>:<port>, for Kerberos logins\n"
    "              (default: KRB5_KTNAME, else the system's keytab)\n"
    "  --encryption  as SQL Server is set up (default login): login encrypts the login packet, and\n"
    "              everything when the client asks; force encrypts everything and turns away a client\n"
    "              that cannot; none offers no encryption, as a server without a certificate. TLS 1.2.\n"
    "  --cert, --key  the certificate (PEM, with its chain) and its private key; without them one is\n"
    "              made at start-up, self-signed for localhost and 127.0.0.1\n"
    "  --fault     play a fault on every connection, for hardening tests and rehearsals (default none):\n";

// Printed by --help alone; a usage error leaves it out.
const char* const kStalls =
    "A client that takes nothing of a waiting reply for 30 seconds is dropped: statements run one at a\n"
    "time while their rows stream out, so one stalled client would otherwise hold up every other.\n";

// Callers count on this not returning: the code after each check uses the value as already valid,
// such as a colon position that was found. Exit code 2 marks a bad command line, apart from the 1
// of a server that failed.
[[noreturn]] void usageError(const std::string& message)
{
    std::cerr << "zorvil-standin: " << message << "\n" << kUsage << standin::FaultMode::help();
    std::exit(2);
}

} // namespace

// Arguments are read in pairs of option and value, then checked against each other, and only then
// is the server started. An option given twice keeps its last value, so --locks 5 --locks 9 stages
// 9.
int main(int argc, char** argv)
{
    standin::ServerOptions options;
    options.port = 1433;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acted on as soon as it is met: a mistake before it is still reported, and whatever
        // follows it is not read.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << standin::FaultMode::help() << kStalls;
            return 0;
        }
        // This list and the chain of branches below must name the same options. The last branch
        // takes whatever is left as --fault, so a name added here without a branch of its own
        // would have its value parsed as a fault.
        if (arg != "--listen" && arg != "--scenario" && arg != "--locks" && arg != "--spread" &&
            arg != "--login" && arg != "--fault" && arg != "--encryption" && arg != "--cert" &&
            arg != "--key" && arg != "--keytab")
            usageError("unknown option " + arg);
        if (i + 1 >= argc)
            usageError("missing value after " + arg);
        // The next argument is taken as it stands, even if it looks like an option: --scenario
        // --locks makes "--locks" the scenario.
        const std::string value = argv[++i];
        if (arg == "--listen") {
            // The last colon splits off the port, so an IPv6 host keeps its own: "[::1]:1433"
            // gives "[::1]" and 1433, and the brackets then come off to leave "::1".
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos)
                usageError("--listen wants HOST:PORT");
            options.host = value.substr(0, colon);
            if (options.host.size() >= 2 && options.host.front() == '[' && options.host.back() == ']')
                options.host = options.host.substr(1, options.host.size() - 2);
            char* end = nullptr;
            const long port = std::strtol(value.c_str() + colon + 1, &end, 10);
            // An empty port, as in "localhost:", would pass as 0 because strtol reads nothing and
            // stops at the end of the string; the last test catches it. Port 0 written out is
            // accepted, and a number too big for long is clamped by strtol and so fails the range
            // test.
            if (*end != '\0' || port < 0 || port > 65535 || colon + 1 == value.size())
                usageError("bad port in --listen " + value);
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--scenario") {
            options.scenario = value;
        } else if (arg == "--locks") {
            char* end = nullptr;
            const long long n = std::strtoll(value.c_str(), &end, 10);
            // An empty value also parses as 0 with nothing left over, hence its own test.
            if (*end != '\0' || n < 0 || value.empty())
                usageError("--locks wants a count");
            options.locks = n;
        } else if (arg == "--spread") {
            standin::LockSpread& s = options.spread;
            // Catches anything after the fourth number: "100,5,20,3" converts four items and
            // passes, "100,5,20,3x" converts five and is refused. Those 3 chains need 9 of the 100
            // sessions.
            char tail = 0;
            if (std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &s.sessions, &s.hosts, &s.tables, &s.chains,
                            &tail) != 4 ||
                s.sessions < 1 || s.hosts < 1 || s.tables < 1 || s.chains < 0 || 3 * s.chains > s.sessions)
                usageError("--spread wants SESSIONS,HOSTS,TABLES,CHAINS, three sessions to a chain");
        } else if (arg == "--login") {
            // The first colon splits, so a password may hold colons itself: "sa:x:y" is user "sa"
            // with password "x:y". An empty password is accepted, an empty user is not.
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0)
                usageError("--login wants USER:PASSWORD");
            options.user = value.substr(0, colon);
            options.password = value.substr(colon + 1);
        } else if (arg == "--encryption") {
            try {
                options.encryption = standin::parseEncryption(value);
            } catch (const std::exception& e) {
                usageError(e.what());
            }
        } else if (arg == "--cert") {
            options.certificateFile = value;
        } else if (arg == "--key") {
            options.keyFile = value;
        } else if (arg == "--keytab") {
            options.keytab = value;
        } else {
            try {
                // Called only for its check, with the result dropped; the server gets the name as
                // text. A wrong name thus ends as a usage error before anything is started.
                standin::FaultMode::parse(value);
            } catch (const std::exception& e) {
                usageError(e.what());
            }
            options.fault = value;
        }
    }
    options.workload = true;
    // True when exactly one of the two is given. This can only be judged after the loop, since the
    // options come in any order.
    if (options.certificateFile.empty() != options.keyFile.empty())
        usageError("--cert and --key go together");
    // Testing the certificate alone is enough, as the check above has made sure that a key comes
    // with it.
    if (options.encryption == standin::Encryption::None && !options.certificateFile.empty())
        usageError("--cert and --key have no use with --encryption none");

    // SIGUSR1 applies the scenario's next stage.
    const standin::SignalWait signals({SIGINT, SIGTERM, SIGUSR1});
    try {
        standin::Server server(options);
        // Host and port are read back from the server, not from the options. endl flushes, so a
        // script that reads this through a pipe sees the line at once.
        std::cout << "zorvil-standin listening on " << server.host() << ":" << server.port() << std::endl;
        // SIGUSR1 keeps the loop going and any other signal returned ends it. The inner try
        // belongs to a single round: a stage that fails is reported and the server runs on, while
        // an exception from the server's start or stop reaches the outer handler and ends the
        // program with 1.
        while (signals.wait() == SIGUSR1)
            try {
                std::cout << (server.nextStage() ? "zorvil-standin: next stage applied"
                                                 : "zorvil-standin: no stage left")
                          << std::endl;
            } catch (const std::exception& e) {
                std::cerr << "zorvil-standin: " << e.what() << "\n";
            }
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "zorvil-standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
