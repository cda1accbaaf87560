/*
 * Runs the server end of TLS without touching a socket. Client bytes go in through receive(),
 * handshake() or read() makes OpenSSL process them, and takeOutput() collects what has to be sent
 * back. The caller repeats that cycle until handshake() returns true, then exchanges application
 * data with read() and write().
 */
#include "TlsSession.h"

#include "TlsContext.h"

#include <algorithm>
#include <climits>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace standin {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw TlsError(withTlsReason(what));
}

} // namespace

TlsSession::TlsSession(const TlsContext& context) : ssl_(SSL_new(context.get()))
{
    if (!ssl_)
        fail("cannot start a TLS session");
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (!in_ || !out_) {
        // A throwing constructor skips the destructor, so everything is freed by hand; BIO_free
        // accepts null.
        BIO_free(in_);
        BIO_free(out_);
        SSL_free(ssl_);
        throw TlsError("cannot make the TLS session's buffers");
    }
    // An empty input buffer means "wait for more", not end of stream.
    BIO_set_mem_eof_return(in_, -1);
    // From here the session owns both buffers, and SSL_free releases them too.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
}

TlsSession::~TlsSession()
{
    SSL_free(ssl_);
}

void TlsSession::receive(const uint8_t* data, size_t size)
{
    // BIO_write takes an int length, so larger input is split.
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
        if (BIO_write(in_, data, chunk) != chunk)
            fail("cannot buffer TLS input");
        data += chunk;
        size -= static_cast<size_t>(chunk);
    }
}

bool TlsSession::handshake()
{
    // SSL_get_error also looks at the thread's error queue, so a leftover error would turn a plain
    // "need more input" into a failure.
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1)
        return true;
    const int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ)
        return false;
    fail("TLS handshake failed");
}

bool TlsSession::read(std::vector<uint8_t>& plain)
{
    uint8_t buffer[16384];
    ERR_clear_error();
    for (;;) {
        size_t got = 0;
        const int rc = SSL_read_ex(ssl_, buffer, sizeof buffer, &got);
        if (rc == 1) {
            plain.insert(plain.end(), buffer, buffer + got);
            continue;
        }
        const int error = SSL_get_error(ssl_, rc);
        // Wipes decrypted data off the stack before any of the exits below.
        OPENSSL_cleanse(buffer, sizeof buffer);
        if (error == SSL_ERROR_WANT_READ)
            return true;
        if (error == SSL_ERROR_ZERO_RETURN)
            return false;
        fail("TLS record refused");
    }
}

void TlsSession::write(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    size_t written = 0;
    ERR_clear_error();
    // Memory buffers never push back, so the whole of it is taken at once.
    if (SSL_write_ex(ssl_, data, size, &written) != 1 || written != size)
        fail("cannot encrypt");
}

void TlsSession::takeOutput(std::vector<uint8_t>& out)
{
    const size_t pending = BIO_ctrl_pending(out_);
    if (pending == 0)
        return;
    // Appends behind existing content: with 8 bytes in `out` and 100 pending, it grows to 108 and
    // reading starts at offset 8. The final resize trims whatever was not read.
    const size_t at = out.size();
    out.resize(at + pending);
    size_t got = 0;
    if (BIO_read_ex(out_, out.data() + at, pending, &got) != 1)
        got = 0;
    out.resize(at + got);
}

std::string TlsSession::version() const
{
    return SSL_get_version(ssl_);
}

} // namespace standin
