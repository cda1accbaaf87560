// zorvil-replay: records the stand-in's answer to the lock statement once, then serves it to every
// client at memory speed until SIGINT or SIGTERM.

#include "locks/LockQuery.h"
#include "replay/ReplayServer.h"
#include "standin/Server.h"
#include "standin/SignalWait.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* const kUsage =
    "usage: zorvil-replay (--from HOST:PORT | --locks N) [--listen HOST:PORT] [--packet-size P]\n"
    "  --from         record from a running stand-in (or a server) at HOST:PORT\n"
    "  --locks        record from a stand-in started here with N generated locks, then stopped\n"
    "  --listen       where to serve the recording (default 127.0.0.1:0, an ephemeral port)\n"
    "  --packet-size  the packet size to record with (default 4096, what the program asks for)\n";

// Exits with 2, which tells a wrong command line from a failure while running, which returns 1.
[[noreturn]] void usageError(const std::string& message)
{
    std::cerr << "zorvil-replay: " << message << "\n" << kUsage;
    std::exit(2);
}

// Splits at the last colon, so a host that contains colons itself stays whole: "::1:1433" gives
// "::1" and 1433. Port 0 is let through, as --listen uses it to ask for an ephemeral port.
std::pair<std::string, uint16_t> hostPort(const std::string& value)
{
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon + 1 == value.size())
        usageError("want HOST:PORT, not " + value);
    char* end = nullptr;
    const long port = std::strtol(value.c_str() + colon + 1, &end, 10);
    // The end pointer must have reached the end of the text, which turns down a port such as
    // "80x".
    if (*end != '\0' || port < 0 || port > 65535)
        usageError("bad port in " + value);
    return {value.substr(0, colon), static_cast<uint16_t>(port)};
}

} // namespace

int main(int argc, char** argv)
{
    std::string from;
    // Negative means not given, so that 0 remains a valid number of locks.
    long long locks = -1;
    std::string listen = "127.0.0.1:0";
    bench::WireLogin login;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Help is dealt with above, and the other options all take a value, so one check serves
        // them.
        if (i + 1 >= argc)
            usageError("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--from")
            from = value;
        else if (arg == "--locks")
            locks = std::atoll(value.c_str());
        else if (arg == "--listen")
            listen = value;
        else if (arg == "--packet-size")
            login.packetSize = static_cast<uint32_t>(std::atol(value.c_str()));
        else
            usageError("unknown option " + arg);
    }
    // Both sides are true when neither source was given and both false when both were; either way
    // the choice is unclear.
    if (from.empty() == (locks < 0))
        usageError("give one of --from and --locks");

    const standin::SignalWait stopSignals;

    try {
        bench::TdsRecording recording;
        if (!from.empty()) {
            const auto [host, port] = hostPort(from);
            recording = bench::recordConversation(host, port, login, locks::lockStatementText());
        } else {
            standin::ServerOptions options;
            options.scenario = "empty";
            options.locks = locks;
            options.workload = false;
            auto standin = std::make_unique<standin::Server>(options);
            recording = bench::recordConversation(standin->host(), standin->port(), login,
                                                  locks::lockStatementText());
        }
        // Taken now because the recording is moved into the server below.
        const size_t answerBytes = recording.answer.size();
        const auto [host, port] = hostPort(listen);
        bench::ReplayServer server(std::move(recording), host, port);
        // Prints the port the server really got, which differs from the one asked for when that
        // was 0. std::endl flushes, so a script reading through a pipe sees the line at once.
        std::cout << "zorvil-replay listening on " << host << ":" << server.port()
                  << " answer_bytes=" << answerBytes << std::endl;
        // Holds the server in scope while it serves; leaving the block afterwards runs its
        // destructor, which closes the connections and joins the threads.
        stopSignals.wait();
    } catch (const std::exception& e) {
        std::cerr << "zorvil-replay: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
