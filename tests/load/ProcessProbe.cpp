#include "ProcessProbe.h"

#include <arpa/inet.h>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace processprobe {

namespace {

// For "VmRSS:   5120 kB" the text after the colon goes to stol, which skips the blanks and stops
// at the unit, giving 5120; -1 means no line has that key.
long statusKb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

enum class Kind
{
    Gone,     // closed by another thread while we looked
    Accepted, // a TCP socket accepted on the port: the stand-in's end, also once only waiting to be closed
    Other,
};

Kind kindOf(int fd, uint16_t port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // A file or pipe fails here with ENOTSOCK and counts as Other; only EBADF means the descriptor
    // has closed.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return errno == EBADF ? Kind::Gone : Kind::Other;
    uint16_t local = 0;
    if (address.ss_family == AF_INET)
        local = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        local = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    else
        return Kind::Other;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0)
        return errno == EBADF ? Kind::Gone : Kind::Other;
    // A client's socket has the port as its peer, not as its local end, so it is Other; the
    // listening socket does share the local port and is told apart by SO_ACCEPTCONN.
    return local == port && !listening ? Kind::Accepted : Kind::Other;
}

} // namespace

Memory memory()
{
    Memory m;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
    m.heapBytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out blocks that malloc mapped on their own, so hblkhd is added to count
    // large allocations too.
    m.heapBytes = static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
    m.rssKb = statusKb("VmRSS");
    m.peakRssKb = statusKb("VmHWM");
    return m;
}

Descriptors descriptors(uint16_t serverPort)
{
    std::vector<int> fds;
    std::error_code ec;
    // The listing is completed before any entry is examined, so the iterator's own descriptor is
    // already closed when the next loop reaches its number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        fds.push_back(std::stoi(entry.path().filename().string()));
    Descriptors d;
    for (int fd : fds) {
        // The listing's own descriptor, or one that another thread closed meanwhile, is gone by now.
        std::error_code linkError;
        const std::string target =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), linkError);
        const Kind kind = linkError ? Kind::Gone : kindOf(fd, serverPort);
        if (kind == Kind::Gone)
            continue;
        ++d.total;
        if (kind == Kind::Accepted)
            ++d.serverSide;
        else
            d.others.push_back(std::to_string(fd) + "=" + target);
    }
    return d;
}

std::vector<std::string> threads()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name)) // a thread that ended meanwhile has no name to read
            names.push_back(name);
    }
    return names;
}

std::string describe(const Memory& m)
{
    return "rss_kb=" + std::to_string(m.rssKb) + " peak_rss_kb=" + std::to_string(m.peakRssKb) +
           " heap_bytes=" + std::to_string(m.heapBytes);
}

std::string describe(const Descriptors& d)
{
    std::string text = "total=" + std::to_string(d.total) + " server_side=" + std::to_string(d.serverSide);
    for (const std::string& o : d.others)
        text += " " + o;
    return text;
}

} // namespace processprobe
