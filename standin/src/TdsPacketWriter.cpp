/*
 * Bytes given to write collect in one buffer whose front is kept free for the packet header, which
 * sendPacket fills in just before the buffer goes to the channel. Every send cuts the buffer back
 * to that bare header, ready for the next packet. Once a send fails or hangUp runs, failed_ is set
 * and packets are still built but no longer reach the channel.
 */
#include "TdsPacketWriter.h"

#include "TdsChannel.h"
#include "TdsPacket.h"

#include <algorithm>

namespace standin {

TdsPacketWriter::TdsPacketWriter(TdsChannel& channel)
    : channel_(channel), packetSize_(tds::kDefaultPacketSize), type_(tds::kReply)
{
    packet_.reserve(packetSize_);
    packet_.resize(tds::kHeaderSize);
}

void TdsPacketWriter::setPacketSize(uint32_t size)
{
    packetSize_ = std::clamp(size, tds::kMinPacketSize, tds::kMaxPacketSize);
}

void TdsPacketWriter::write(const uint8_t* data, size_t size)
{
    while (size > 0) {
        // A full packet waits until more bytes arrive, so that endMessage can still mark it as the
        // last one. Testing before room is computed also keeps that subtraction from wrapping when
        // setPacketSize has just gone below what is buffered.
        if (packet_.size() >= packetSize_)
            sendPacket(false);
        const size_t room = packetSize_ - packet_.size();
        const size_t n = std::min(room, size);
        packet_.insert(packet_.end(), data, data + n);
        data += n;
        size -= n;
    }
}

void TdsPacketWriter::endMessage()
{
    sendPacket(true);
    packetId_ = 1;
}

void TdsPacketWriter::sendPacket(bool last)
{
    const size_t length = packet_.size();
    packet_[0] = type_;
    packet_[1] = last ? tds::kStatusEndOfMessage : 0;
    // The length counts the header too and goes high byte first: 4096 is sent as 0x10, 0x00.
    packet_[2] = static_cast<uint8_t>(length >> 8);
    packet_[3] = static_cast<uint8_t>(length);
    packet_[4] = static_cast<uint8_t>(spid_ >> 8);
    packet_[5] = static_cast<uint8_t>(spid_);
    packet_[6] = packetId_++;
    packet_[7] = 0;
    if (damage_ != Damage::None) {
        sendDamaged(length);
        return;
    }
    if (!failed_ && !channel_.sendAll(packet_.data(), length))
        failed_ = true;
    packet_.resize(tds::kHeaderSize);
}

void TdsPacketWriter::sendDamaged(size_t length)
{
    size_t sent = length;
    if (damage_ == Damage::OverstatedLength) {
        const size_t claimed = std::min<size_t>(length + 64, 0xFFFF);
        packet_[2] = static_cast<uint8_t>(claimed >> 8);
        packet_[3] = static_cast<uint8_t>(claimed);
    } else {
        // The header keeps the full length: with an 8-byte header, a packet of 108 bytes claims
        // 108 and sends 58.
        sent = tds::kHeaderSize + (length - tds::kHeaderSize) / 2;
    }
    damage_ = Damage::None;
    if (!failed_)
        channel_.sendAll(packet_.data(), sent);
    packet_.resize(tds::kHeaderSize);
    hangUp();
}

void TdsPacketWriter::flush()
{
    if (packet_.size() > tds::kHeaderSize)
        sendPacket(false);
}

void TdsPacketWriter::hangUp()
{
    channel_.shutdown();
    failed_ = true;
}

} // namespace standin
