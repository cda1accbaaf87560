#pragma once
// Runs a real client program (tsql, isql, python3 with pytds) against the stand-in and collects its
// output. Every run is bounded by coreutils' timeout, so a hung client fails the test instead of it.

#include <map>
#include <string>
#include <vector>

namespace standin {
class Server;
}

namespace standintest {

struct ProcessResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr, interleaved
};

/// argv[0] is looked up on PATH; input goes to the program's stdin.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 120);

/// A fresh directory under the system's temp dir, removed with its contents on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// Writes a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

/// A path for a file of this test process's own: in a directory made for the process under the
/// system's temp dir, removed when it ends. Two processes that write a file of the same name there
/// (the same test in two build trees, or two runs of it at once) never meet; within one process the
/// name tells files apart.
std::string scratchPath(const std::string& name);

/// The certificate file a client is told to trust, written into `dir`: for "server" the server's own,
/// for "other" one the server does not have; for "" none, and the path is empty.
std::string trustedCertificate(const std::string& trust, const standin::Server& server, const TempDir& dir);

/// Lines of text, split at LF with a trailing CR removed.
std::vector<std::string> splitLines(const std::string& text);
std::vector<std::string> split(const std::string& text, char delimiter);
std::string rtrim(std::string s);

} // namespace standintest
