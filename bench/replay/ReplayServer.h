#pragma once
// Serves a recorded answer at memory speed, so that a client's figure holds nothing of the stand-in's
// SQL engine. The recording is the stand-in's side of one conversation, as the exact packets it sent:
// its replies to PRELOGIN, LOGIN7 and the lock statement. Every client that logs in gets those bytes,
// the answer cut to the packet size it negotiated.

#include "TdsWireClient.h"
#include "standin/Socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct TdsRecording
{
    std::string statement;
    uint32_t packetSize = 0; // what the answer's packets were cut to
    std::vector<uint8_t> prelogin;
    std::vector<uint8_t> login;
    std::vector<uint8_t> answer;
};

/// Logs in to the server as `login` says, runs the statement once and keeps every reply.
TdsRecording recordConversation(const std::string& host, uint16_t port, const WireLogin& login,
                                const std::string& statement);

class ReplayServer
{
public:
    /// Listens on host:port (0: an ephemeral port). Throws std::runtime_error.
    explicit ReplayServer(TdsRecording recording, const std::string& host = "127.0.0.1", uint16_t port = 0);
    ~ReplayServer(); // closes every connection and joins every thread
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    uint16_t port() const { return port_; }
    const TdsRecording& recording() const { return recording_; }
    /// Requests other than the recorded statement; each ended its connection.
    int strayRequests() const { return stray_.load(); }

private:
    struct Connection
    {
        std::shared_ptr<standin::Socket> socket;
        std::thread thread;
    };
    void acceptLoop();
    void serve(standin::Socket& socket);
    /// The login reply and the answer cut for a client that asked for this packet size.
    const std::vector<uint8_t>& loginFor(uint32_t packetSize);
    const std::vector<uint8_t>& answerFor(uint32_t packetSize);

    TdsRecording recording_;
    std::vector<uint8_t> statementUtf16_;
    uint16_t spid_ = 0;
    standin::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> stray_{0};
    std::mutex mutex_;
    std::map<uint32_t, std::vector<uint8_t>> logins_;
    std::map<uint32_t, std::vector<uint8_t>> answers_;
    std::vector<Connection> connections_;
    std::thread acceptThread_;
};

} // namespace bench
