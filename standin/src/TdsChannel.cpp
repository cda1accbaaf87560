/*
 * Carries the TDS byte stream over a socket, in the clear or through a TLS session, behind the
 * same send and receive calls. pullRecord decrypts whole records into a plaintext buffer, and
 * recvExact empties that buffer through takePlain before it goes back to the socket. The mode, set
 * once the handshake is over, decides which path the bytes take.
 */
#include "TdsChannel.h"

#include "Socket.h"
#include "TlsSession.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace standin {

namespace {

constexpr size_t kRecordHeaderSize = 5;
// The largest TLSCiphertext fragment a peer may send (2^14 plus expansion); past it the stream is
// not TLS.
constexpr size_t kMaxRecordBody = 16384 + 2048;
constexpr size_t kTdsHeaderSize = 8;

} // namespace

TdsChannel::TdsChannel(Socket& socket) : socket_(socket) {}

TdsChannel::~TdsChannel()
{
    if (!plain_.empty())
        OPENSSL_cleanse(plain_.data(), plain_.size());
}

void TdsChannel::shutdown() noexcept
{
    socket_.shutdown();
}

void TdsChannel::encryptAll(std::unique_ptr<TlsSession> session)
{
    tlsVersion_ = session->version();
    std::lock_guard lock(tlsMutex_);
    session_ = std::move(session);
    // Set after session_, because sendAll and recvExact look at mode_ without the lock and then
    // count on a session being there.
    mode_ = Mode::Full;
}

void TdsChannel::encryptLoginPacket(std::unique_ptr<TlsSession> session)
{
    tlsVersion_ = session->version();
    std::lock_guard lock(tlsMutex_);
    session_ = std::move(session);
    mode_ = Mode::LoginPacket;
}

bool TdsChannel::sendAll(const uint8_t* data, size_t size) noexcept
{
    // With login-only encryption just the client's packet is encrypted, so what the server sends
    // stays clear in that mode too.
    if (mode_ != Mode::Full)
        return socket_.sendAll(data, size);
    // Held through the socket call as well: TLS numbers its records implicitly, so two senders
    // must not swap theirs after encrypting. tlsMutex_ is released earlier, which lets the reader
    // go on decrypting meanwhile.
    std::lock_guard send(sendMutex_);
    records_.clear();
    try {
        std::lock_guard lock(tlsMutex_);
        session_->write(data, size);
        session_->takeOutput(records_);
    } catch (const std::exception&) {
        return false;
    }
    return socket_.sendAll(records_.data(), records_.size());
}

bool TdsChannel::recvExact(uint8_t* data, size_t size) noexcept
{
    size_t got = takePlain(data, size);
    while (got < size) {
        // Tested on every round, since pullRecord may have ended the login's TLS; the rest then
        // comes straight from the socket.
        if (mode_ == Mode::Clear)
            return socket_.recvExact(data + got, size - got);
        if (!pullRecord())
            return false;
        got += takePlain(data + got, size - got);
    }
    return true;
}

size_t TdsChannel::takePlain(uint8_t* data, size_t size) noexcept
{
    const size_t n = std::min(size, plain_.size() - plainAt_);
    if (n == 0)
        return 0;
    std::memcpy(data, plain_.data() + plainAt_, n);
    // The login's plaintext holds the password, merely obfuscated: nothing taken stays behind.
    OPENSSL_cleanse(plain_.data() + plainAt_, n);
    plainAt_ += n;
    if (plainAt_ == plain_.size()) {
        plain_.clear();
        plainAt_ = 0;
    }
    return n;
}

bool TdsChannel::pullRecord()
{
    uint8_t header[kRecordHeaderSize];
    if (!socket_.recvExact(header, sizeof header))
        return false;
    // The record's body length is big-endian: 01 20 gives 288.
    const size_t length = (static_cast<size_t>(header[3]) << 8) | header[4];
    if (length > kMaxRecordBody)
        return false;
    std::vector<uint8_t> body(length);
    if (length > 0 && !socket_.recvExact(body.data(), length))
        return false;
    std::lock_guard lock(tlsMutex_);
    const size_t before = plain_.size();
    try {
        session_->receive(header, sizeof header);
        session_->receive(body.data(), body.size());
        if (!session_->read(plain_))
            return false; // the client's close_notify
    } catch (const std::exception&) {
        return false;
    }
    if (mode_ == Mode::LoginPacket) {
        // The login packet is the first plaintext of the session; its header says where it ends.
        for (size_t i = before; i < plain_.size(); ++i, ++loginSeen_)
            if (loginSeen_ < kTdsHeaderSize)
                loginHeader_[loginSeen_] = plain_[i];
        const size_t packetLength = (static_cast<size_t>(loginHeader_[2]) << 8) | loginHeader_[3];
        // The header size is the lower bound because the length bytes may not have come yet and
        // would read as 0. With 00 C8 in them, TLS ends once 200 plaintext bytes have been seen.
        if (loginSeen_ >= std::max(packetLength, kTdsHeaderSize)) {
            // As SQL Server does after an encrypted login: TLS ends here, without a close_notify.
            session_.reset();
            mode_ = Mode::Clear;
        }
    }
    return true;
}

} // namespace standin
