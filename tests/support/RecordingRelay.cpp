/*
 * One thread accepts connections and gives each a thread of its own, which passes bytes both ways,
 * resets the client or leaves it unanswered, according to the mode at the time of accepting. The
 * passing threads append what clients send to one shared record under its own mutex. All loops
 * watch a stop flag and a shared eventfd, and the destructor sets both before joining the threads.
 */
#include "RecordingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// send may take just part of the data, so this loops until all has gone. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

RecordingRelay::RecordingRelay(uint16_t serverPort) : serverPort_(serverPort)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing reads this eventfd, so after the destructor's one write it stays readable and wakes
    // every thread that polls it, not just the first.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Port 0 lets the system choose; getsockname below reads the chosen port back into addr.
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || wake_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started last, since the loop uses the descriptors set up above.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

RecordingRelay::~RecordingRelay()
{
    stopping_ = true;
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // The loops also wake by their poll timeouts.
    }
    // The accept thread is the one that adds to pumps_, so once it is joined the list no longer
    // changes and can be walked without the mutex.
    acceptThread_.join();
    for (std::thread& t : pumps_)
        t.join();
    ::close(listener_);
    ::close(wake_);
}

std::string RecordingRelay::received() const
{
    std::lock_guard lock(receivedMutex_);
    return received_;
}

void RecordingRelay::acceptLoop()
{
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || (fds[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The mode is read once and captured by value, so a later setMode does not alter a
        // connection already accepted.
        if (const Mode mode = mode_; mode != Mode::Pass) {
            std::lock_guard lock(mutex_);
            pumps_.emplace_back([this, client, mode] {
                if (mode == Mode::Refuse)
                    refuse(client);
                else
                    holdSilent(client);
            });
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in addr = loopback(serverPort_);
        // With the server unreachable the client is simply closed, and the relay goes on
        // accepting.
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        std::lock_guard lock(mutex_);
        pumps_.emplace_back([this, client, server] { pump(client, server); });
    }
}

void RecordingRelay::refuse(int client)
{
    // Closing before the client has written lets it read an orderly end now and then; after its first
    // packet, with no linger, it always meets a reset, as from a server that is not there.
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(fds, 2, 5000);
    const linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(client);
}

void RecordingRelay::holdSilent(int client)
{
    char buffer[4096];
    while (!stopping_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // What is read here is dropped and does not show up in received().
        if (::recv(client, buffer, sizeof buffer, 0) <= 0)
            break; // the client gave up
    }
    ::close(client);
}

void RecordingRelay::pump(int client, int server)
{
    bool clientOpen = true;
    bool serverOpen = true;
    char buffer[65536];
    while ((clientOpen || serverOpen) && !stopping_) {
        // poll ignores a negative descriptor and reports no events for it. A side that has ended
        // would otherwise be readable at once every time, and the loop would spin.
        pollfd fds[3] = {
            {clientOpen ? client : -1, POLLIN, 0}, {serverOpen ? server : -1, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 3, 1000) <= 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            // Recorded before it is forwarded, so once the server has reacted to a request,
            // received() already holds its bytes.
            if (n > 0 && side == 0) {
                std::lock_guard lock(receivedMutex_);
                received_.append(buffer, static_cast<size_t>(n));
            }
            // When the client ends, recv gives 0, the server's socket is shut for writing and
            // clientOpen turns false, while replies still flow back until the server ends too.
            if (n <= 0 || !sendAll(to, buffer, static_cast<size_t>(n))) {
                // One side has ended: pass the end on and let the other finish.
                ::shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : serverOpen) = false;
            }
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace testsupport
