#pragma once
// Reads whole client messages (packets up to end of message) from the connection's byte stream.

#include <cstdint>
#include <vector>

namespace standin {

class TdsChannel;

struct TdsMessage
{
    uint8_t type = 0;
    std::vector<uint8_t> payload;
};

class TdsMessageReader
{
public:
    explicit TdsMessageReader(TdsChannel& channel) : channel_(channel) {}
    /// The next message; false when the peer closed, the socket was shut down, or the framing is
    /// broken (a packet shorter than its header, or a message beyond the size limit).
    bool read(TdsMessage& message);

private:
    TdsChannel& channel_;
};

} // namespace standin
