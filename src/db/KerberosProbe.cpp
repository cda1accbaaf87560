// What the desktop's Kerberos can do for a login without a user name, asked of the system's GSSAPI
// library as the FreeTDS driver asks it.

#include "db/LoginHint.h"

#include <cstring>
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>
#include <netdb.h>
#include <sys/socket.h>

namespace db {

namespace {

// A GSSAPI handle, released when it goes (the library's empty handles are null pointers).
template <class T, auto release> struct Owned
{
    // A handle still null at the end is not released, so a function can return early before a
    // GSSAPI call has filled it. Copying is deleted because two owners would release the same
    // handle twice.
    T handle{};
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        OM_uint32 minor = 0;
        if (handle)
            release(&minor, &handle);
    }
};

// Drops the third argument of gss_delete_sec_context, so that the call has the two-pointer form
// Owned expects of its release function.
OM_uint32 deleteContext(OM_uint32* minor, gss_ctx_id_t* context)
{
    return gss_delete_sec_context(minor, context, GSS_C_NO_BUFFER);
}

using Credential = Owned<gss_cred_id_t, gss_release_cred>;
using Name = Owned<gss_name_t, gss_release_name>;
using Context = Owned<gss_ctx_id_t, deleteContext>;

} // namespace

// Only a host without a dot is looked up: "sql1" with the canonical name "sql1.corp.lan" and port
// 1433 gives "MSSQLSvc/sql1.corp.lan:1433". A failed lookup or a canonical name without a dot
// keeps the host as given.
std::string servicePrincipalName(const std::string& host, int port)
{
    std::string name = host;
    if (name.find('.') == std::string::npos) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG | AI_CANONNAME;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
            if (found->ai_canonname && std::strchr(found->ai_canonname, '.'))
                name = found->ai_canonname;
            freeaddrinfo(found);
        }
    }
    return "MSSQLSvc/" + name + ":" + std::to_string(port);
}

KerberosState probeKerberos(const std::string& servicePrincipal)
{
    OM_uint32 minor = 0;
    Credential credential;
    OM_uint32 lifetime = 0;
    // A credential can be acquired and yet have no time left, so a lifetime of 0 counts as no
    // ticket.
    if (GSS_ERROR(gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_INITIATE,
                                   &credential.handle, nullptr, &lifetime)) ||
        lifetime == 0)
        return KerberosState::NoTicket;
    if (servicePrincipal.empty())
        return KerberosState::Ticket;

    Name target;
    // The buffer only points at the caller's characters; gss_import_name reads them, and the
    // const_cast is there because the buffer type has no const form.
    gss_buffer_desc text{servicePrincipal.size(), const_cast<char*>(servicePrincipal.data())};
    if (GSS_ERROR(gss_import_name(&minor, &text, GSS_KRB5_NT_PRINCIPAL_NAME, &target.handle)))
        return KerberosState::UnknownService;
    Context context;
    gss_buffer_desc token = GSS_C_EMPTY_BUFFER;
    // Starting a context makes the library obtain a ticket for the service, which shows whether
    // the realm knows it. The token produced is released without being sent.
    const OM_uint32 major =
        gss_init_sec_context(&minor, credential.handle, &context.handle, target.handle, GSS_C_NO_OID,
                             GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_INTEG_FLAG, 0,
                             GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &token, nullptr, nullptr);
    // The release writes its own minor status, so it gets a separate variable: minor must still
    // hold the Kerberos code tested below.
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &token);
    if (GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED || GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED)
        return KerberosState::NoTicket;
    if (GSS_ERROR(major) && static_cast<krb5_error_code>(minor) == KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN)
        return KerberosState::UnknownService;
    // Any other failure ends here too, so Ticket means only that neither of the two known causes
    // was found.
    return KerberosState::Ticket;
}

} // namespace db
