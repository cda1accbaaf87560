/*
 * Accepts one client's GSSAPI security context, token by token. The constructor turns a named
 * keytab into an acceptor credential; accept() then feeds the client's tokens into the context
 * held in Impl and reports a reply, a failure or completion. A credential error from the
 * constructor is kept and comes out of accept(), so the caller has one place to look.
 * windowsLoginName() turns the finished principal into the form logins are looked up by.
 */
#include "GssAcceptor.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

namespace standin {

namespace {

std::string statusText(OM_uint32 code, int type)
{
    // One status code can carry several messages. The library keeps its place in context, which
    // must start at 0 and is 0 again after the last message. If a call fails, the text gathered so
    // far is returned.
    std::string out;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &text)))
            break;
        if (!out.empty())
            out += "; ";
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return out;
}

std::string failure(OM_uint32 major, OM_uint32 minor)
{
    // The major code gives the GSSAPI error, the minor one the mechanism's own detail, which is
    // left out when it is 0.
    std::string text = statusText(major, GSS_C_GSS_CODE);
    if (minor != 0)
        text += ": " + statusText(minor, GSS_C_MECH_CODE);
    return text;
}

} // namespace

struct GssAcceptor::Impl
{
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    std::string credentialError;

    ~Impl()
    {
        // Both are plain library handles that nothing else frees. A destructor has nobody to
        // report to, so the status codes are dropped.
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credential != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credential);
    }
};

GssAcceptor::GssAcceptor(std::string keytab) : impl_(std::make_unique<Impl>())
{
    // The credential then stays GSS_C_NO_CREDENTIAL, with which accept() makes the library use its
    // default acceptor credential.
    if (keytab.empty())
        return;
    // Any service key the keytab holds is accepted: the client picks the name.
    gss_key_value_element_desc element{"keytab", keytab.c_str()};
    gss_key_value_set_desc store{1, &element};
    OM_uint32 minor = 0;
    const OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                                  GSS_C_ACCEPT, &store, &impl_->credential, nullptr, nullptr);
    if (GSS_ERROR(major)) {
        impl_->credential = GSS_C_NO_CREDENTIAL;
        impl_->credentialError = failure(major, minor);
    }
}

GssAcceptor::~GssAcceptor() = default;

GssAcceptor::Step GssAcceptor::accept(const std::vector<uint8_t>& token)
{
    Step step;
    if (!impl_->credentialError.empty()) {
        step.failed = true;
        step.reason = impl_->credentialError;
        return step;
    }
    // The library's buffer type has no const form, hence the cast; the input token is only read.
    gss_buffer_desc input{token.size(), const_cast<uint8_t*>(token.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    const OM_uint32 major =
        gss_accept_sec_context(&minor, &impl_->context, impl_->credential, &input, GSS_C_NO_CHANNEL_BINDINGS,
                               &client, nullptr, &output, nullptr, nullptr, nullptr);
    // Kept apart from minor, so that the release calls below can't overwrite the code that
    // failure() reports.
    OM_uint32 ignored = 0;
    if (output.length > 0)
        step.reply.assign(static_cast<const uint8_t*>(output.value),
                          static_cast<const uint8_t*>(output.value) + output.length);
    gss_release_buffer(&ignored, &output);
    if (GSS_ERROR(major)) {
        step.failed = true;
        step.reason = failure(major, minor);
    } else if (!(major & GSS_S_CONTINUE_NEEDED)) {
        // A finished context whose client name can't be read ends with both complete and failed
        // set, so callers must test failed first.
        step.complete = true;
        gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
        if (!GSS_ERROR(gss_display_name(&ignored, client, &name, nullptr))) {
            principal_.assign(static_cast<const char*>(name.value), name.length);
            gss_release_buffer(&ignored, &name);
        } else {
            step.failed = true;
            step.reason = "the client's name cannot be read";
        }
    }
    if (client != GSS_C_NO_NAME)
        gss_release_name(&ignored, &client);
    return step;
}

std::string windowsLoginName(const std::string& principal)
{
    // The last '@' splits off the realm: a@b@TOLVI becomes TOLVI\a@b.
    const size_t at = principal.rfind('@');
    if (at == std::string::npos)
        return principal;
    return principal.substr(at + 1) + "\\" + principal.substr(0, at);
}

} // namespace standin
