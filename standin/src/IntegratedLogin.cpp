/*
 * Authenticates a Windows account from the SSPI data of a login. The first blob's signature picks
 * the path: NTLM takes one challenge and one answer, while anything else goes to GSSAPI, which may
 * need several rounds. Both paths talk to the client only through the round-trip callback, look
 * the account up with settings.findLogin, and build their result with accepted() or refused(). A
 * client that leaves gives Gone, not a refusal of its account.
 */
#include "IntegratedLogin.h"

#include "GssAcceptor.h"
#include "Ntlm.h"
#include "TdsByteReader.h"

#include <openssl/rand.h>

namespace standin {

namespace {

using Outcome = IntegratedResult::Outcome;

// A Kerberos context takes one round, two with a mechanism negotiation; more is a client playing games.
constexpr int kMaxGssRounds = 4;

// Splits the login's name at its first backslash: TOLVI\ayse gives the domain TOLVI and the user
// ayse. The name has to contain one; without it both parts would be the whole name.
IntegratedResult accepted(const DomainLogin& login, std::string mechanism)
{
    IntegratedResult r;
    r.outcome = Outcome::Accepted;
    r.loginName = login.name;
    const size_t slash = login.name.find('\\');
    r.ntDomain = login.name.substr(0, slash);
    r.ntUser = login.name.substr(slash + 1);
    r.viewServerState = login.viewServerState;
    r.mechanism = std::move(mechanism);
    return r;
}

IntegratedResult refused(Outcome outcome, std::string loginName, std::string mechanism, std::string reason)
{
    IntegratedResult r;
    r.outcome = outcome;
    r.loginName = std::move(loginName);
    r.mechanism = std::move(mechanism);
    r.reason = std::move(reason);
    return r;
}

IntegratedResult ntlmLogin(const IntegratedSettings& settings, const SspiRoundTrip& roundTrip)
{
    ntlm::Challenge challenge{};
    // Each login needs a fresh challenge, since a repeated one would let an earlier answer match
    // again. Without random bytes the exchange ends before anything is sent.
    if (RAND_bytes(challenge.data(), static_cast<int>(challenge.size())) != 1)
        return refused(Outcome::Gone, {}, "NTLMv2", "no random challenge");
    const std::optional<std::vector<uint8_t>> answer =
        roundTrip(ntlm::challengeMessage(challenge, settings.serverDomain, settings.computerName));
    if (!answer)
        return refused(Outcome::Gone, {}, "NTLMv2", "the client left");
    ntlm::Authenticate a;
    try {
        a = ntlm::parseAuthenticate(*answer);
    } catch (const TdsProtocolError& e) {
        return refused(Outcome::Untrusted, {}, "NTLMv2", e.what());
    }
    // These are the client's own words, unproved until verifyNtlmV2() succeeds; the refusals below
    // carry them for the record only.
    const std::string name = a.domain + "\\" + a.user;
    const std::optional<DomainLogin> login = settings.findLogin(name);
    if (!login)
        return refused(Outcome::Untrusted, name, "NTLMv2", "no such account in a trusted domain");
    // verifyNtlmV2() would turn this length down too; testing it here lets the refusal name NTLMv1
    // as the cause.
    if (a.ntResponse.size() == 24)
        return refused(Outcome::Untrusted, name, "NTLMv1", "an NTLMv1 response");
    if (!ntlm::verifyNtlmV2(login->password, a, challenge))
        return refused(Outcome::Untrusted, name, "NTLMv2", "the response does not prove the password");
    return accepted(*login, "NTLMv2");
}

IntegratedResult kerberosLogin(const std::vector<uint8_t>& first, const IntegratedSettings& settings,
                               const SspiRoundTrip& roundTrip)
{
    GssAcceptor acceptor(settings.keytab);
    std::vector<uint8_t> token = first;
    // The opening token is round 0, so at most the first token and three later answers reach the
    // acceptor.
    for (int round = 0; round < kMaxGssRounds; ++round) {
        GssAcceptor::Step step = acceptor.accept(token);
        // Tested before complete, because a step can have both set when the client's name is
        // unreadable.
        if (step.failed)
            return refused(Outcome::Untrusted, {}, "Kerberos", step.reason);
        if (step.complete) {
            const std::string name = windowsLoginName(acceptor.principal());
            const std::optional<DomainLogin> login = settings.findLogin(name);
            // Here the account is proved and only the login is missing, hence UnknownLogin where
            // the NTLM path says Untrusted.
            if (!login)
                return refused(Outcome::UnknownLogin, name, "Kerberos", "no login for this account");
            IntegratedResult r = accepted(*login, "Kerberos");
            // The last reply isn't sent through roundTrip, as no answer to it is expected; the
            // caller delivers it ahead of the login's reply.
            r.finalToken = std::move(step.reply);
            return r;
        }
        std::optional<std::vector<uint8_t>> next = roundTrip(step.reply);
        if (!next)
            return refused(Outcome::Gone, {}, "Kerberos", "the client left");
        token = std::move(*next);
    }
    return refused(Outcome::Untrusted, {}, "Kerberos", "too many rounds");
}

} // namespace

bool isDomainLoginName(const std::string& name)
{
    // Both sides of the first backslash must be non-empty: TOLVI\ayse passes, while \ayse and a
    // name that ends at the backslash don't.
    const size_t slash = name.find('\\');
    return slash != std::string::npos && slash > 0 && slash + 1 < name.size();
}

IntegratedResult authenticateIntegrated(const std::vector<uint8_t>& first, const IntegratedSettings& settings,
                                        const SspiRoundTrip& roundTrip)
{
    // The content of an NTLM opening message isn't used: the server's challenge is the same
    // whatever the client offered.
    if (ntlm::isNtlm(first))
        return ntlmLogin(settings, roundTrip);
    return kerberosLogin(first, settings, roundTrip);
}

} // namespace standin
