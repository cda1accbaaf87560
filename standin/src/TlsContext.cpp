/*
 * Builds the server-side OpenSSL context that sessions are created from, either around a
 * certificate generated in memory or around PEM files. Both factories follow the same path:
 * construct an empty context, load the certificate and then the key, and let finish() check the
 * pair, apply the protocol settings and keep the certificate as PEM. A failed step throws
 * std::runtime_error carrying OpenSSL's own reason, and the smart pointers release whatever was
 * built so far.
 */
#include "TlsContext.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace standin {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(withTlsReason(what));
}

// The free function is a template argument rather than a stored pointer, so the deleter has no
// state and each alias is tied to the one OpenSSL function that matches its type.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const noexcept { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BigNumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// The certificate is passed as both issuer and subject because it signs itself; the key identifier
// extensions take their values from this context.
void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        fail(std::string("cannot make the certificate extension ") + value);
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked, and
    // before fail() can throw past it.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    if (!added)
        fail("cannot add a certificate extension");
}

// Shaped as `openssl req -x509` makes a certificate for a test server: its own CA, so that a client
// given it as its trusted list accepts it, with the names a client on this machine checks.
CertPtr makeCertificate(EVP_PKEY* key)
{
    CertPtr certificate(X509_new());
    if (!certificate)
        fail("cannot make a certificate");
    X509* x = certificate.get();
    BigNumPtr serial(BN_new());
    // 63 random bits keep the serial positive and within 8 bytes.
    if (!serial || !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x)))
        fail("cannot draw a certificate serial number");
    X509_NAME* name = X509_get_subject_name(x);
    // The value 2 means X.509 v3, which extensions require. Validity starts a day in the past, so
    // a client whose clock runs somewhat behind still accepts the certificate. `name` points into
    // the certificate itself, and the issuer is copied from it last, once both entries are in;
    // copied earlier, issuer and subject would differ.
    if (!X509_set_version(x, 2) || !X509_gmtime_adj(X509_getm_notBefore(x), -24L * 3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600) || !X509_set_pubkey(x, key) ||
        !X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Zorvil stand-in"), -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0) ||
        !X509_set_issuer_name(x, name))
        fail("cannot fill in the certificate");
    // Order matters: the subject identifier hashes the public key set above, and the authority
    // identifier is then copied from the subject identifier.
    addExtension(x, NID_subject_key_identifier, "hash");
    addExtension(x, NID_authority_key_identifier, "keyid:always");
    addExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(x, NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers all the fields and extensions; a later
    // change would invalidate it.
    if (!X509_sign(x, key, EVP_sha256()))
        fail("cannot sign the certificate");
    return certificate;
}

std::string pem(X509* certificate)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || !PEM_write_bio_X509(out.get(), certificate))
        fail("cannot write the certificate as PEM");
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // `out` frees it.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

} // namespace

std::string withTlsReason(const std::string& what)
{
    // Takes the oldest queued error, usually the root cause, and drops the rest so that a later
    // failure is not reported with a stale reason. With an empty queue the text comes back
    // unchanged.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return what + ": " + reason;
}

TlsContext::TlsContext() : ctx_(SSL_CTX_new(TLS_server_method()))
{
    if (!ctx_)
        fail("cannot make a TLS context");
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(ctx_);
}

// Must run after the certificate and key are loaded, since it checks and exports them.
void TlsContext::finish()
{
    if (!SSL_CTX_check_private_key(ctx_))
        fail("the private key does not belong to the certificate");
    if (!SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION))
        fail("cannot cap TLS at version 1.2");
    // Each login is a new handshake: nothing is resumed, and a client cannot renegotiate mid-stream.
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Tickets keep resumption state at the client and the cache keeps it here, so both have to be
    // off.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    certificatePem_ = pem(SSL_CTX_get0_certificate(ctx_));
}

std::unique_ptr<TlsContext> TlsContext::selfSigned()
{
    std::unique_ptr<TlsContext> context(new TlsContext);
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot make a key");
    CertPtr certificate = makeCertificate(key.get());
    // The context takes its own references, so `key` and `certificate` may be released on return.
    if (!SSL_CTX_use_certificate(context->ctx_, certificate.get()) ||
        !SSL_CTX_use_PrivateKey(context->ctx_, key.get()))
        fail("cannot use the certificate");
    context->finish();
    return context;
}

std::unique_ptr<TlsContext> TlsContext::fromFiles(const std::string& certificateFile,
                                                  const std::string& keyFile)
{
    std::unique_ptr<TlsContext> context(new TlsContext);
    if (!SSL_CTX_use_certificate_chain_file(context->ctx_, certificateFile.c_str()))
        fail("cannot read the certificate " + certificateFile);
    if (!SSL_CTX_use_PrivateKey_file(context->ctx_, keyFile.c_str(), SSL_FILETYPE_PEM))
        fail("cannot read the private key " + keyFile);
    context->finish();
    return context;
}

} // namespace standin
