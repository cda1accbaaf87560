#pragma once
// One server-side TLS session over memory buffers: the caller carries the bytes between it and the
// socket, so the records can travel inside TDS packets during the handshake and bare afterwards.
// Not thread-safe: one caller at a time.

#include <cstddef>
#include <cstdint>
#include <openssl/types.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

class TlsContext;

/// The session failed: a broken handshake, a record that does not decrypt, an alert from the client.
class TlsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TlsSession
{
public:
    explicit TlsSession(const TlsContext& context);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    /// Bytes received from the client, handshake or records.
    void receive(const uint8_t* data, size_t size);
    /// Goes on with the handshake on what was received; true once it is complete. Throws TlsError.
    bool handshake();
    /// Appends the application data decrypted from what was received. False once the client has
    /// sent its close_notify. Throws TlsError.
    bool read(std::vector<uint8_t>& plain);
    /// Encrypts application data; the records wait in the output.
    void write(const uint8_t* data, size_t size);
    /// Moves the bytes waiting for the client (handshake messages, records, alerts) to `out`.
    void takeOutput(std::vector<uint8_t>& out);

    /// The protocol version agreed, e.g. "TLSv1.2".
    std::string version() const;

private:
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;  // what the client sent, owned by ssl_
    BIO* out_ = nullptr; // what goes to the client, owned by ssl_
};

} // namespace standin
