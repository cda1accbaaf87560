// Feeds arbitrary client bytes to one stand-in connection: PRELOGIN, LOGIN7, batches, RPCs and
// attentions as a client would send them, in any order and any shape.
#include "standin/Engine.h"
#include "standin/Socket.h"
#include "standin/TdsConnection.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

standin::Engine& engine()
{
    static standin::Engine e("empty", 0);
    return e;
}

void sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    const int client = pair[0];

    std::thread writer([&] {
        sendAll(client, data, size);
        ::shutdown(client, SHUT_WR);
    });
    std::thread drain([&] {
        uint8_t buffer[16384];
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    });

    static const standin::TdsServerContext context = [] {
        standin::TdsServerContext c;
        c.engine = &engine();
        c.user = "sa";
        c.password = "";
        c.serverName = "ZORVIL";
        c.recordLogin = [](const standin::LoginRecord&) {};
        c.recordRequest = [](const standin::RequestRecord&) {};
        c.connectionFinished = [] {};
        return c;
    }();
    {
        standin::TdsConnection connection(standin::Socket(pair[1]), context);
        connection.run();
    }
    writer.join();
    drain.join();
    ::close(client);
    return 0;
}
