// The server object itself: where it agrees to listen, and how staging through exec reports errors.

#include "TestStandin.h"
#include "standin/Server.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

TEST(TdsServer, RefusesAnAddressOutsideLoopbackWithoutAPassword)
{
    // The refusal comes before any bind, so nothing ever listens on these addresses here.
    for (const char* host : {"0.0.0.0", "::", "", "192.0.2.10"}) {
        SCOPED_TRACE(host);
        standin::ServerOptions options;
        options.host = host;
        options.scenario = "empty";
        options.workload = false;
        try {
            standin::Server server(options);
            ADD_FAILURE() << "the server started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("not a loopback address"), std::string::npos) << e.what();
        }
    }
}

TEST(TdsServer, ListensOnLoopbackOnAnEphemeralPort)
{
    auto server = testsupport::startStandin();
    EXPECT_NE(server->port(), 0);
    EXPECT_EQ(server->host(), "127.0.0.1");
    EXPECT_EQ(server->liveConnections(), 0);
}

TEST(TdsServer, ExecThrowsWithTheServersText)
{
    auto server = testsupport::startStandin();
    server->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Orders', 1001, 'U')");
    try {
        server->exec("select 1 +");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Incorrect syntax near '+'.");
    }
}

// What tsql sent for a login and the lock statement, captured once (tests/fuzz/corpus). Sent in one
// go and followed by a half-close, everything in it is still served: the login, then the batch.
TEST(TdsServer, ServesEverythingAClientSentBeforeItEndedItsSide)
{
    std::ifstream in(std::string(STANDIN_TEST_DIR) + "/../fuzz/corpus/tds/tsql_lock_statement",
                     std::ios::binary);
    const std::vector<char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(stream.empty());

    // Captured against a server without encryption, so the login went in the clear.
    testsupport::StandinConfig config;
    config.encryption = standin::Encryption::None;
    auto server = testsupport::startStandin(config);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));
    ::shutdown(fd, SHUT_WR);
    size_t replied = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        replied += static_cast<size_t>(n);
    ::close(fd);

    EXPECT_GT(replied, 0u);
    const auto logins = server->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].succeeded);
    const auto requests = server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].kind, "batch");
    EXPECT_NE(requests[0].text.find("master.dbo.syslockinfo"), std::string::npos);
}
