#pragma once
// Writes one reply message as TDS packets of the negotiated size, sending each packet as soon as it
// is full so that a large result never sits in memory. Only the last packet carries end of message.

#include "TdsByteWriter.h"

#include <cstdint>
#include <vector>

namespace standin {

class Socket;

class TdsPacketWriter
{
public:
    explicit TdsPacketWriter(Socket& socket);

    void setSpid(uint16_t spid) { spid_ = spid; }
    void setPacketSize(uint32_t size);

    void write(const uint8_t* data, size_t size);
    void write(const TdsByteWriter& bytes) { write(bytes.data().data(), bytes.size()); }
    /// Sends what is buffered as the message's last packet (an empty message is still one packet).
    void endMessage();

    /// True once a send failed: the peer is gone; further writes are dropped.
    bool failed() const { return failed_; }

private:
    void sendPacket(bool last);

    Socket& socket_;
    std::vector<uint8_t> packet_;
    uint32_t packetSize_;
    uint16_t spid_ = 0;
    uint8_t packetId_ = 1;
    bool failed_ = false;
};

} // namespace standin
