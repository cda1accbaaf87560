#include "db/ConnectionSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace db {

namespace {

// What the process's connections know of each other's sockets: the ones claimed, by inode, and
// how many logins are under way. Made once and never destroyed: a worker given up may finish its
// login after main has returned, and must find the list still there.
struct Registry
{
    std::mutex mutex;
    std::vector<uint64_t> claims;
    int loginsUnderWay = 0;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

std::mutex& claimsMutex()
{
    return registry().mutex;
}

std::vector<uint64_t>& claims()
{
    return registry().claims;
}

bool claimedByAnyone(uint64_t inode)
{
    const std::vector<uint64_t>& c = claims();
    return std::find(c.begin(), c.end(), inode) != c.end();
}

bool listening(int fd)
{
    int accepting = 0;
    socklen_t length = sizeof accepting;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0;
}

std::optional<uint64_t> socketInode(int fd)
{
    char path[64];
    char target[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    target[n] = '\0';
    static constexpr char kPrefix[] = "socket:[";
    if (std::strncmp(target, kPrefix, sizeof kPrefix - 1) != 0)
        return std::nullopt;
    return std::strtoull(target + sizeof kPrefix - 1, nullptr, 10);
}

bool isTcp(int fd)
{
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
           (domain == AF_INET || domain == AF_INET6);
}

// A socket still connecting has no peer yet (a listening one has none either, and is never the
// driver's); one that is connected must face the server's port.
bool facesPort(int fd, std::optional<uint16_t> port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return errno == ENOTCONN && !listening(fd);
    if (!port)
        return true;
    uint16_t peerPort = 0;
    if (peer.ss_family == AF_INET)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return peerPort == *port;
}

} // namespace

ConnectionSocket::~ConnectionSocket()
{
    release();
}

std::vector<ConnectionSocket::Id> ConnectionSocket::streamSockets()
{
    std::vector<Id> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        if (auto inode = socketInode(static_cast<int>(fd)); inode && isTcp(static_cast<int>(fd)))
            found.push_back({static_cast<int>(fd), *inode});
    }
    closedir(dir);
    return found;
}

bool ConnectionSocket::stillIs(const Id& id)
{
    const std::optional<uint64_t> inode = socketInode(id.fd);
    return inode && *inode == id.inode;
}

void ConnectionSocket::beginLogin(std::optional<uint16_t> serverPort)
{
    std::vector<Id> now = streamSockets();
    std::lock_guard lock(mutex_);
    if (!loggingIn_) {
        std::lock_guard claimsLock(claimsMutex());
        ++registry().loginsUnderWay;
    }
    before_ = std::move(now);
    serverPort_ = serverPort;
    loggingIn_ = true;
    shutDown_ = false;
}

void ConnectionSocket::leaveLogin()
{
    if (!loggingIn_)
        return;
    loggingIn_ = false;
    before_.clear();
    --registry().loginsUnderWay;
}

std::vector<ConnectionSocket::Id> ConnectionSocket::openedSinceLogin() const
{
    // A stand-in inside the same process accepts its side of the connection meanwhile: that socket
    // faces the client's port, not the server's, and is left out.
    std::vector<Id> fresh;
    for (const Id& id : streamSockets())
        if (std::find(before_.begin(), before_.end(), id) == before_.end() && !claimedByAnyone(id.inode) &&
            facesPort(id.fd, serverPort_))
            fresh.push_back(id);
    return fresh;
}

void ConnectionSocket::endLogin()
{
    std::lock_guard lock(mutex_);
    std::lock_guard claimsLock(claimsMutex());
    const std::vector<Id> fresh = openedSinceLogin();
    const bool alone = registry().loginsUnderWay == 1;
    leaveLogin();
    // Two logins at once cannot be told apart; better no claim than a wrong one.
    if (fresh.size() != 1 || !alone)
        return;
    claimed_ = fresh.front();
    claims().push_back(claimed_->inode);
}

void ConnectionSocket::shutdown(bool evenBesideOthers) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        if (claimed_) {
            if (stillIs(*claimed_) && ::shutdown(claimed_->fd, SHUT_RDWR) == 0)
                shutDown_ = true;
            return;
        }
        if (!loggingIn_)
            return;
        std::lock_guard claimsLock(claimsMutex());
        // Another login under way may own any of the new sockets: shutting them down could end
        // it, so this login is left to its deadline and to giving its worker up.
        if (registry().loginsUnderWay != 1 && !evenBesideOthers)
            return;
        for (const Id& id : openedSinceLogin())
            if (::shutdown(id.fd, SHUT_RDWR) == 0)
                shutDown_ = true;
    } catch (...) {
        // Out of memory while listing descriptors: the caller's own timeout still ends the wait.
    }
}

void ConnectionSocket::release() noexcept
{
    std::lock_guard lock(mutex_);
    std::lock_guard claimsLock(claimsMutex());
    leaveLogin();
    if (!claimed_)
        return;
    std::vector<uint64_t>& c = claims();
    c.erase(std::remove(c.begin(), c.end(), claimed_->inode), c.end());
    claimed_.reset();
}

bool ConnectionSocket::shutDown() const
{
    std::lock_guard lock(mutex_);
    return shutDown_;
}

} // namespace db
