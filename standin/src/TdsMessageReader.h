#pragma once
// Reads whole client messages (packets up to end of message) from a socket.

#include <cstdint>
#include <vector>

namespace standin {

class Socket;

struct TdsMessage
{
    uint8_t type = 0;
    std::vector<uint8_t> payload;
};

class TdsMessageReader
{
public:
    explicit TdsMessageReader(Socket& socket) : socket_(socket) {}
    /// The next message; false when the peer closed, the socket was shut down, or the framing is
    /// broken (a packet shorter than its header, or a message beyond the size limit).
    bool read(TdsMessage& message);

private:
    Socket& socket_;
};

} // namespace standin
