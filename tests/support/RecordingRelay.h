#pragma once
// A relay on a loopback port between clients and a server, keeping every byte the clients sent: the
// raw stream as the server received it, TLS records and all. A test can make it play a server that
// went away (refusing) or hangs (silent) from one connection to the next, and then come back.

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class RecordingRelay
{
public:
    /// Listens on 127.0.0.1 on an ephemeral port and passes each connection on to serverPort.
    explicit RecordingRelay(uint16_t serverPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    enum class Mode
    {
        Pass,   // every connection goes on to the server
        Refuse, // a new connection is reset once the client's first packet has come
        Silent, // a new connection is held open and never answered
    };
    /// For the connections that come from now on; those already passed on stay as they are.
    void setMode(Mode mode) { mode_ = mode; }

    uint16_t port() const { return port_; }
    /// What the clients sent so far, connection after connection.
    std::string received() const;

private:
    void acceptLoop();
    void pump(int client, int server);
    void refuse(int client);
    void holdSilent(int client);

    uint16_t serverPort_;
    int listener_ = -1;
    int wake_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<Mode> mode_{Mode::Pass};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::thread> pumps_;
    mutable std::mutex receivedMutex_;
    std::string received_;
};

} // namespace testsupport
