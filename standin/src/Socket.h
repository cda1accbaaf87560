#pragma once
// Owns one socket descriptor. shutdown() may be called from any thread to wake a thread blocked in
// recv or send on it; the descriptor itself is closed only by the owner's destructor.

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) noexcept : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }

    /// Sends everything or fails (peer gone, socket shut down); never raises SIGPIPE.
    bool sendAll(const uint8_t* data, size_t size) noexcept;
    /// Fills the buffer completely; false on end of stream or error.
    bool recvExact(uint8_t* data, size_t size) noexcept;
    /// Ends both directions; blocked calls on other threads return.
    void shutdown() noexcept;

    /// A listening TCP socket bound to host:port (port 0: ephemeral). Throws std::runtime_error.
    static Socket listenTcp(const std::string& host, uint16_t port, int backlog);
    /// The port a bound socket got.
    uint16_t localPort() const;

private:
    int fd_ = -1;
};

/// True when host names a loopback address ("localhost", 127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

} // namespace standin
