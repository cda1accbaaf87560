#pragma once
// The byte stream that TDS packets travel on: the socket itself in the clear, or TLS records on it
// once the handshake (carried inside PRELOGIN packets) is done. With login-only encryption exactly
// the client's next packet, the login, comes encrypted; both sides then drop TLS without a
// close_notify and go on in the clear. With full encryption every later byte is a TLS record.
//
// One thread reads while others send; the TLS session is shared between them under a lock that is
// never held across a socket call, so a reply stuck in a send does not keep an ATTENTION from being
// read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class Socket;
class TlsSession;

class TdsChannel
{
public:
    explicit TdsChannel(Socket& socket);
    ~TdsChannel();
    TdsChannel(const TdsChannel&) = delete;
    TdsChannel& operator=(const TdsChannel&) = delete;

    /// Sends everything, as records once the connection is encrypted; false once the peer is gone.
    bool sendAll(const uint8_t* data, size_t size) noexcept;
    /// Fills the buffer; false on end of stream, a record that does not decrypt, or a shut-down socket.
    bool recvExact(uint8_t* data, size_t size) noexcept;
    /// Ends both directions; blocked calls on other threads return.
    void shutdown() noexcept;

    /// From now on every byte in both directions is TLS (the handshake is complete).
    void encryptAll(std::unique_ptr<TlsSession> session);
    /// The next packet the client sends comes as TLS records; after it everything is in the clear.
    void encryptLoginPacket(std::unique_ptr<TlsSession> session);
    /// The TLS version in use or used for the login, e.g. "TLSv1.2"; empty when TLS never was.
    const std::string& tlsVersion() const { return tlsVersion_; }

private:
    enum class Mode
    {
        Clear,
        LoginPacket, // decrypting the client's next packet
        Full,
    };
    bool pullRecord();
    size_t takePlain(uint8_t* data, size_t size) noexcept;

    Socket& socket_;
    std::atomic<Mode> mode_{Mode::Clear};
    std::string tlsVersion_;

    std::mutex tlsMutex_; // the session, between the reading thread and the sending ones
    std::unique_ptr<TlsSession> session_;
    std::mutex sendMutex_;         // records go out in the order they were made
    std::vector<uint8_t> records_; // under sendMutex_

    // Decrypted and not yet taken; only the reading thread touches these.
    std::vector<uint8_t> plain_;
    size_t plainAt_ = 0;
    uint8_t loginHeader_[8] = {};
    size_t loginSeen_ = 0; // plaintext bytes of the login packet so far
};

} // namespace standin
