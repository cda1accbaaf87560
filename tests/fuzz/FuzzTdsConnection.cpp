// Feeds arbitrary client bytes to one stand-in connection: PRELOGIN, LOGIN7, batches, RPCs and
// attentions as a client would send them, in any order and any shape. Each input is served twice:
// by a server without encryption, where the bytes after PRELOGIN reach the login and the statements,
// and by one with a certificate, where a client's PRELOGIN that can encrypt is followed by the TLS
// handshake carried in PRELOGIN packets, and everything after it by records.
#include "standin/Engine.h"
#include "standin/Socket.h"
#include "standin/TdsConnection.h"
#include "standin/TlsContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

standin::TdsServerContext makeContext(standin::Encryption encryption, const standin::TlsContext* tls)
{
    standin::TdsServerContext c;
    c.engine = &engine();
    c.user = "sa";
    c.password = "";
    c.serverName = "ZORVIL";
    c.recordLogin = [](const standin::LoginRecord&) {};
    c.recordRequest = [](const standin::RequestRecord&) {};
    c.connectionFinished = [] {};
    c.encryption = encryption;
    c.tls = tls;
    return c;
}

void serve(const standin::TdsServerContext& context, const uint8_t* data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return;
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
    {
        standin::TdsConnection connection(standin::Socket(pair[1]), context);
        connection.run();
    }
    writer.join();
    drain.join();
    ::close(client);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    static const std::unique_ptr<standin::TlsContext> tls = standin::TlsContext::selfSigned();
    static const standin::TdsServerContext clear = makeContext(standin::Encryption::None, nullptr);
    static const standin::TdsServerContext encrypting = makeContext(standin::Encryption::Login, tls.get());
    serve(clear, data, size);
    serve(encrypting, data, size);
    return 0;
}
