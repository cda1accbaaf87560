#pragma once
// A relay on a loopback port between clients and a server, keeping every byte the clients sent: the
// raw stream as the server received it, TLS records and all.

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

    uint16_t port() const { return port_; }
    /// What the clients sent so far, connection after connection.
    std::string received() const;

private:
    void acceptLoop();
    void pump(int client, int server);

    uint16_t serverPort_;
    int listener_ = -1;
    int wake_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::thread> pumps_;
    mutable std::mutex receivedMutex_;
    std::string received_;
};

} // namespace testsupport
