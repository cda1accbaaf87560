#pragma once
// The server's side of TLS, shared by every connection: its certificate and key, and the protocol
// versions it accepts. TLS 1.3 is not offered: SQL Server speaks it only with TDS 8.0, and a TDS 7
// client that is offered it (FreeTDS 1.3) negotiates it and then fails the login.

#include <memory>
#include <openssl/types.h>
#include <string>

namespace standin {

/// `what`, followed by the reason OpenSSL gives for the thread's first error, which is cleared.
std::string withTlsReason(const std::string& what);

class TlsContext
{
public:
    /// A certificate made now, in memory, self-signed for localhost and 127.0.0.1, as SQL Server
    /// makes one at start-up when none is installed. Throws std::runtime_error.
    static std::unique_ptr<TlsContext> selfSigned();
    /// The certificate (PEM, optionally followed by its chain) and private key from files. Throws
    /// std::runtime_error naming what it cannot read or what does not match.
    static std::unique_ptr<TlsContext> fromFiles(const std::string& certificateFile,
                                                 const std::string& keyFile);

    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* get() const { return ctx_; }
    /// The server's certificate in PEM form, as a client puts it into its list of trusted ones.
    const std::string& certificatePem() const { return certificatePem_; }

private:
    TlsContext();
    void finish();

    SSL_CTX* ctx_ = nullptr;
    std::string certificatePem_;
};

} // namespace standin
