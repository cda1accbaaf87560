#pragma once
// Writes one reply message as TDS packets of the negotiated size, sending each packet as soon as it
// is full so that a large result never sits in memory. Only the last packet carries end of message.

#include "TdsByteWriter.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace standin {

class TdsChannel;

class TdsPacketWriter
{
public:
    explicit TdsPacketWriter(TdsChannel& channel);

    void setSpid(uint16_t spid) { spid_ = spid; }
    /// The type of the packets that follow: replies, or PRELOGIN while they carry the TLS handshake.
    void setType(uint8_t type) { type_ = type; }
    void setPacketSize(uint32_t size);

    void write(const uint8_t* data, size_t size);
    void write(const TdsByteWriter& bytes) { write(bytes.data().data(), bytes.size()); }
    /// Sends what is buffered as the message's last packet (an empty message is still one packet).
    void endMessage();

    /// True once a send failed: the peer is gone; further writes are dropped.
    bool failed() const { return failed_; }

    // Fault modes only.
    /// Sends what is buffered now, as a packet without end of message.
    void flush();
    /// Ends the connection in the middle of whatever is being sent; further writes are dropped.
    void hangUp();
    enum class Damage
    {
        None,
        OverstatedLength, // the header claims more bytes than the packet carries
        CutShort,         // only the first half of the packet goes out
    };
    /// The next packet sent goes out so damaged, and the connection is hung up after it.
    void damageNextPacket(Damage damage) { damage_ = damage; }

private:
    void sendPacket(bool last);
    void sendDamaged(size_t length);

    TdsChannel& channel_;
    std::vector<uint8_t> packet_;
    uint32_t packetSize_;
    uint16_t spid_ = 0;
    uint8_t type_;
    uint8_t packetId_ = 1;
    std::atomic<bool> failed_{false}; // also read by the engine, asking whether to go on
    Damage damage_ = Damage::None;
};

} // namespace standin
