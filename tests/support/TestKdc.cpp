/*
 * Runs a throwaway Kerberos realm by driving the MIT programs as child processes. The constructor
 * points the Kerberos environment variables at the temporary directory first, since krb5kdc
 * inherits them and finds its files that way. It then picks a port, writes the configuration,
 * creates the database and starts the KDC, moving to another port when the KDC ends early.
 * Principals and tickets are added afterwards through kadmin.local and kinit. The destructor stops
 * the KDC before it restores the variables.
 */
#include "TestKdc.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kMasterPassword = "Master-Key-of-a-test-realm";
// A KDC that has not started within this long has failed; so has one that a port taken meanwhile
// stopped this many times.
constexpr int kStartBoundMs = 20'000;
constexpr int kStartAttempts = 5;

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning, so another process can take the port before the KDC binds it; the
// constructor's retries cover that.
uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    if (port == 0)
        throw std::runtime_error("no free loopback port for the KDC");
    return port;
}

// Looks in fixed directories instead of PATH, which for an ordinary user often lacks the sbin
// ones.
bool installed(const std::string& program)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((dir + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Turns a nonzero exit status into an exception carrying the program's output, so callers check
// nothing themselves.
std::string run(const std::vector<std::string>& argv, const std::string& input = {})
{
    const standintest::ProcessResult r = standintest::runProcess(argv, input, {}, 60);
    if (r.exitCode != 0)
        throw std::runtime_error(argv.front() + " failed (" + std::to_string(r.exitCode) + "): " + r.output);
    return r.output;
}

} // namespace

std::string TestKdc::missingProgram()
{
    for (const char* program : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit"})
        if (!installed(program))
            return program;
    return {};
}

TestKdc::TestKdc(std::string realm) : realm_(std::move(realm))
{
    setEnvironment("KRB5_CONFIG", dir_.path() + "/krb5.conf");
    setEnvironment("KRB5_KDC_PROFILE", dir_.path() + "/kdc.conf");
    setEnvironment("KRB5CCNAME", "FILE:" + dir_.path() + "/ccache");
    setEnvironment("KRB5_KTNAME", "FILE:" + keytab());
    setEnvironment("KRB5RCACHEDIR", dir_.path());
    port_ = freeLoopbackPort();
    writeConfiguration();
    // -s stashes the master key in the key_stash_file of kdc.conf, so krb5kdc and kadmin.local
    // open the database without asking for the password.
    run({"kdb5_util", "create", "-s", "-r", realm_, "-P", kMasterPassword});
    std::string why;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (startKdc(why))
            return;
        port_ = freeLoopbackPort(); // taken between our look and the KDC's bind: another one
        // Both configuration files hold the port, so both are written again; the database does not
        // depend on it and stays.
        writeConfiguration();
    }
    throw std::runtime_error("the KDC did not start: " + why);
}

TestKdc::~TestKdc()
{
    if (pid_ > 0) {
        // timeout hands the signal on and ends once the KDC has; its -k bounds the wait.
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0)
        ::close(output_);
    // An empty optional marks a variable that was not set before, which is removed rather than set
    // to an empty string.
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::string TestKdc::keytab() const
{
    return dir_.path() + "/service.keytab";
}

void TestKdc::setEnvironment(const char* name, const std::string& value)
{
    // Only the first call for a name saves its value, so setting it again cannot replace the
    // original with one of ours.
    if (!previous_.count(name)) {
        const char* was = std::getenv(name);
        previous_[name] = was ? std::optional<std::string>(was) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

void TestKdc::writeConfiguration()
{
    // One address serves both files: where clients look for the KDC and where the KDC listens.
    // udp_preference_limit = 1 makes clients try TCP first.
    const std::string at = "127.0.0.1:" + std::to_string(port_);
    const std::string& dir = dir_.path();
    const auto lines = [](std::initializer_list<std::string> list) {
        std::string text;
        for (const std::string& line : list)
            text += line + "\n";
        return text;
    };
    // The machine's DNS has no say: no KDC looked up, no host name canonicalised.
    dir_.write("krb5.conf", lines({"[libdefaults]", "  default_realm = " + realm_, "  dns_lookup_kdc = false",
                                   "  dns_lookup_realm = false", "  dns_canonicalize_hostname = false",
                                   "  rdns = false", "  udp_preference_limit = 1", "[realms]",
                                   "  " + realm_ + " = {", "    kdc = " + at, "  }"}));
    // kadmin.local opens the database directly and is not subject to this list, so it can be
    // empty.
    dir_.write("kadm5.acl", "");
    dir_.write("kdc.conf",
               lines({"[kdcdefaults]", "  kdc_listen = " + at, "  kdc_tcp_listen = " + at, "[realms]",
                      "  " + realm_ + " = {", "    database_name = " + dir + "/principal",
                      "    key_stash_file = " + dir + "/stash", "    acl_file = " + dir + "/kadm5.acl", "  }",
                      "[logging]", "  kdc = FILE:" + dir + "/kdc.log"}));
}

// Returns true with pid_ and output_ set once the KDC serves, and false with its output in why
// when it ended first, which the constructor answers with a new port. A failed spawn or a timeout
// throws and is not retried.
bool TestKdc::startKdc(std::string& why)
{
    // Close-on-exec keeps the original descriptors out of the child; the copies made on 1 and 2
    // lose that flag. With our write end closed too, end of file means that the child's side is
    // gone.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // -n keeps krb5kdc in the foreground, where timeout can signal it. Should the test process die
    // without its destructor, timeout still ends the KDC after 900 seconds, with a kill 5 seconds
    // later if needed.
    std::vector<std::string> args = {"timeout", "-k", "5", "900", "krb5kdc", "-n"};
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start krb5kdc");
    }
    // krb5kdc -n says "starting..." once its sockets are bound, and ends at once when it cannot bind.
    std::string said;
    // Fixed once before the loop, so interrupted polls and partial output do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        std::array<char, 4096> buf{};
        // n is 0 both at end of file and when time ran out; ready tells them apart below: 1 for
        // end of file, 0 for the timeout.
        const ssize_t n = ready > 0 ? ::read(pipeFds[0], buf.data(), buf.size()) : 0;
        if (n > 0) {
            // Output is collected before searching, so a message split over two reads, "start" and
            // then "ing...", is still found.
            said.append(buf.data(), static_cast<size_t>(n));
            if (said.find("starting...") != std::string::npos) {
                pid_ = pid;
                // The read end stays open because later KDC output would otherwise hit a broken
                // pipe.
                output_ = pipeFds[0];
                return true;
            }
            continue;
        }
        // Ended, or silent past the bound: either way this KDC is not serving.
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(pipeFds[0]);
        if (ready == 0)
            throw std::runtime_error("krb5kdc did not start within " + std::to_string(kStartBoundMs) +
                                     " ms: " + said);
        why = said;
        return false;
    }
}

void TestKdc::admin(const std::string& query)
{
    // The check below searches for "rror" to match both "Error" and "error", and for "while "
    // because Kerberos tools word failures as "... while doing something".
    const std::string out = run({"kadmin.local", "-r", realm_, "-q", query});
    // kadmin.local reports a refused query on its output and still exits 0.
    if (out.find("rror") != std::string::npos || out.find("while ") != std::string::npos)
        throw std::runtime_error("kadmin.local " + query + ": " + out);
}

void TestKdc::addUser(const std::string& name, const std::string& password)
{
    admin("addprinc -pw " + password + " " + name);
}

void TestKdc::addService(const std::string& name)
{
    // The principal must exist before ktadd, which gives it a fresh random key and writes that
    // same key to the keytab.
    admin("addprinc -randkey " + name);
    admin("ktadd -k " + keytab() + " " + name);
}

void TestKdc::kinit(const std::string& name, const std::string& password)
{
    // kinit reads the password from its standard input, up to the newline. A name without a realm
    // gets default_realm from krb5.conf.
    run({"kinit", name}, password + "\n");
}

} // namespace testsupport
