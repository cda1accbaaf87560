/*
 * Runs a client under coreutils' timeout, with a file as its stdin and one pipe for both of its
 * output streams, and reads that pipe to the end before it collects the exit status. The input
 * file sits in a TempDir that lives until the child is gone. A run that cannot start throws, while
 * a client that fails shows it in its exit code and output. The text helpers then cut the output
 * into lines and fields that tests can compare.
 */
#include "ClientProcess.h"

#include "standin/Server.h"
#include "standin/TlsContext.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace standintest {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& env, int timeoutSeconds)
{
    TempDir dir;
    const std::string inputPath = dir.write("stdin", input);

    // timeout sends SIGTERM at the limit and SIGKILL five seconds later to a client that ignores
    // it.
    std::vector<std::string> args = {"timeout", "-k", "5", std::to_string(timeoutSeconds)};
    args.insert(args.end(), argv.begin(), argv.end());
    // The pointers lead into the strings of args, so args must not change until the spawn. The
    // list ends with a null pointer, as exec requires.
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    // The map gives each name one value: the caller's entries are written last and replace
    // inherited ones.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env)
        merged[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (std::string& e : envStrings)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // Close-on-exec keeps the pipe's original ends out of the client. The copies made on 1 and 2
    // do not inherit the flag and stay open.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv.front());
    }
    ProcessResult result;
    char buf[65536];
    // Reading comes before waitpid, since a client blocked on a full pipe would never exit. The
    // end arrives once all write ends are closed, which is why the parent has closed its own.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n > 0)
            result.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A process ended by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvil-standin-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing, as a destructor must.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string scratchPath(const std::string& name)
{
    static const TempDir dir;
    return dir.path() + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file);
    return file;
}

std::string trustedCertificate(const std::string& trust, const standin::Server& server, const TempDir& dir)
{
    if (trust == "server")
        return dir.write("server.pem", server.certificatePem());
    if (trust == "other")
        return dir.write("other.pem", standin::TlsContext::selfSigned()->certificatePem());
    return {};
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines = split(text, '\n');
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
    // Text ending in LF splits into one empty part too many: "a\r\nb\n" gives "a" and "b".
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delimiter, start);
        // n delimiters give n + 1 parts, so empty fields keep their place and empty text gives one
        // empty part.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t'))
        s.pop_back();
    return s;
}

} // namespace standintest
