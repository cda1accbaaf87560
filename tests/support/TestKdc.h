#pragma once
// A real MIT Kerberos KDC for one test: a temporary realm whose database, configuration, ticket cache
// and keytab all live in a temporary directory, served by krb5kdc on a free loopback port. While it
// lives, KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME, KRB5_KTNAME and KRB5RCACHEDIR of the test process
// name its files, so the FreeTDS driver and the stand-in inside the process use it and nothing of the
// machine's own.

#include "ClientProcess.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

class TestKdc
{
public:
    /// The first of the programs a KDC needs (Debian's krb5-kdc, krb5-admin-server, krb5-user) that
    /// is not installed; empty when all are.
    static std::string missingProgram();

    /// Creates the realm and starts its KDC. Throws std::runtime_error, with the KDC's words, when
    /// either fails.
    explicit TestKdc(std::string realm);
    ~TestKdc(); // stops the KDC and puts the environment back
    TestKdc(const TestKdc&) = delete;
    TestKdc& operator=(const TestKdc&) = delete;

    const std::string& realm() const { return realm_; }
    uint16_t port() const { return port_; }
    /// The keytab that addService writes the service keys into (KRB5_KTNAME).
    std::string keytab() const;

    /// A user principal with its password. Throws std::runtime_error when kadmin refuses it.
    void addUser(const std::string& name, const std::string& password);
    /// A service principal with a random key, added to keytab().
    void addService(const std::string& name);
    /// Gets a ticket for the user into the cache (KRB5CCNAME); throws std::runtime_error when kinit fails.
    void kinit(const std::string& name, const std::string& password);

private:
    void writeConfiguration();
    bool startKdc(std::string& why);
    void admin(const std::string& query);
    void setEnvironment(const char* name, const std::string& value);

    std::string realm_;
    standintest::TempDir dir_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    int output_ = -1; // the KDC's stderr, kept open while it runs
    std::map<std::string, std::optional<std::string>> previous_;
};

} // namespace testsupport
