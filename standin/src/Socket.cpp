/*
 * Wraps one socket descriptor that a single Socket owns and closes, with -1 for none. Transfers
 * loop until the whole buffer has gone through and report failure as false, while errors in
 * setting up a listener are thrown. listenTcp() and isLoopbackHost() share resolve(), so a host
 * name is judged by the addresses it stands for.
 */
#include "Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

Socket::~Socket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool Socket::sendAll(const uint8_t* data, size_t size) noexcept
{
    while (size > 0) {
        // send() may take only part: of 4096 bytes with 1000 taken, 3096 remain for the next
        // round. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which
        // would by default end the process.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Socket::recvExact(uint8_t* data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the peer's orderly end; it counts as failure even when part of the data has
        // come.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Wakes a thread blocked on the socket but leaves the descriptor open, so its number cannot be
// reused while that thread still works with it.
void Socket::shutdown() noexcept
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

namespace {

struct AddrInfoFree
{
    void operator()(addrinfo* ai) const noexcept { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

AddrInfoPtr resolve(const std::string& host, uint16_t port, bool passive)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &result);
    if (rc != 0)
        throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
    return AddrInfoPtr(result);
}

bool isLoopback(const sockaddr* sa)
{
    if (sa->sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, sa, sizeof in);
        // The top byte decides: 0x7F000001 shifted right by 24 bits leaves 0x7F, which is 127.
        return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, sa, sizeof in6);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr))
            return true;
        // ::ffff:127.x.y.z
        return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

// Every resolved address has to be loopback, and a name that cannot be resolved counts as not
// loopback, so doubt leads to the stricter answer.
bool isLoopbackHost(const std::string& host)
{
    if (host.empty())
        return false; // an empty host binds every interface
    try {
        AddrInfoPtr list = resolve(host, 0, false);
        for (addrinfo* ai = list.get(); ai; ai = ai->ai_next)
            if (!isLoopback(ai->ai_addr))
                return false;
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

Socket Socket::listenTcp(const std::string& host, uint16_t port, int backlog)
{
    AddrInfoPtr list = resolve(host, port, true);
    std::string lastError = "no address";
    // The first address that can be bound and listened on wins; a failed one is closed as s leaves
    // scope, after the error text has been saved.
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        Socket s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!s.valid()) {
            lastError = std::strerror(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(s.fd_, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(s.fd_, backlog) != 0) {
            lastError = std::strerror(errno);
            continue;
        }
        return s;
    }
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + lastError);
}

uint16_t Socket::localPort() const
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        throw std::runtime_error(std::string("getsockname: ") + std::strerror(errno));
    if (ss.ss_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &ss, sizeof in);
        return ntohs(in.sin_port);
    }
    sockaddr_in6 in6{};
    std::memcpy(&in6, &ss, sizeof in6);
    return ntohs(in6.sin6_port);
}

} // namespace standin
