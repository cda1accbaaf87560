// The server object itself: where it agrees to listen, and how staging through exec reports errors.

#include "TestStandin.h"
#include "standin/Server.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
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

namespace {

// What tsql sent for a login and the lock statement, captured once (tests/fuzz/corpus), against a
// server without encryption, so the login went in the clear.
std::vector<char> capturedLogin()
{
    std::ifstream in(std::string(STANDIN_TEST_DIR) + "/../fuzz/corpus/tds/tsql_lock_statement",
                     std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A TCP connection to the server; -1 when it could not be made.
int connectTo(const standin::Server& server)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::vector<char>& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Ends the client's side, then reads until the server ends its own; returns how much came.
size_t halfCloseAndReadToTheEnd(int fd)
{
    ::shutdown(fd, SHUT_WR);
    size_t replied = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        replied += static_cast<size_t>(n);
    return replied;
}

// A server that takes the captured login: one that does not encrypt.
std::unique_ptr<standin::Server> startInTheClear()
{
    testsupport::StandinConfig config;
    config.encryption = standin::Encryption::None;
    return testsupport::startStandin(config);
}

} // namespace

// A login and the lock statement sent in one go and followed by a half-close: everything in it is
// still served, the login, then the batch.
TEST(TdsServer, ServesEverythingAClientSentBeforeItEndedItsSide)
{
    const std::vector<char> stream = capturedLogin();
    ASSERT_FALSE(stream.empty());
    auto server = startInTheClear();
    const int fd = connectTo(*server);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, stream));
    const size_t replied = halfCloseAndReadToTheEnd(fd);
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

// A spid names a session only while it lasts: the next login takes the one an ended session left.
// The connection's number in the records names it for good, and the waits on connections wait for
// what they say.
TEST(TdsServer, NamesEachConnectionForGoodAndWaitsForItsComingAndItsEnd)
{
    const std::vector<char> stream = capturedLogin();
    ASSERT_FALSE(stream.empty());
    auto server = startInTheClear();
    EXPECT_FALSE(server->waitForAcceptedConnections(1, 0));

    // The first connection sends nothing: accepted all the same, and open until its client leaves.
    const int quiet = connectTo(*server);
    ASSERT_GE(quiet, 0);
    ASSERT_TRUE(server->waitForAcceptedConnections(1, 10'000));
    EXPECT_FALSE(server->waitForAcceptedConnections(2, 0));
    EXPECT_FALSE(server->waitForConnectionEnded(1, 0));
    EXPECT_FALSE(server->waitForConnectionEnded(2, 0)); // not there yet

    // The second logs in, runs its batch and leaves.
    const int first = connectTo(*server);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(sendAll(first, stream));
    EXPECT_GT(halfCloseAndReadToTheEnd(first), 0u);
    ::close(first);
    ASSERT_TRUE(server->waitForConnectionEnded(2, 10'000));
    ASSERT_EQ(server->logins().size(), 1u);
    const standin::LoginRecord ended = server->logins()[0];
    EXPECT_EQ(ended.connection, 2);
    ASSERT_FALSE(server->requests().empty());
    EXPECT_EQ(server->requests()[0].connection, 2);
    EXPECT_EQ(server->connectionOfSpid(ended.spid), 0);

    // The third takes the spid the second left, and is told apart by its number.
    const int second = connectTo(*server);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(sendAll(second, stream));
    // The prelogin's reply, then the login's, which goes out once the login is recorded.
    char buffer[65536];
    while (server->logins().size() < 2 && ::recv(second, buffer, sizeof buffer, 0) > 0) {
    }
    ASSERT_EQ(server->logins().size(), 2u);
    const standin::LoginRecord live = server->logins()[1];
    EXPECT_TRUE(live.succeeded);
    EXPECT_EQ(live.spid, ended.spid);
    EXPECT_EQ(live.connection, 3);
    EXPECT_EQ(server->connectionOfSpid(live.spid), 3);
    server->exec("KILL " + std::to_string(live.spid));
    EXPECT_TRUE(server->waitForConnectionEnded(3, 10'000));
    EXPECT_EQ(server->connectionOfSpid(live.spid), 0);
    ::close(second);

    EXPECT_FALSE(server->waitForConnectionEnded(1, 0));
    ::close(quiet);
    EXPECT_TRUE(server->waitForConnectionEnded(1, 10'000));
    EXPECT_TRUE(server->waitForLiveConnections(0, 10'000));
    EXPECT_TRUE(server->waitForAcceptedConnections(3, 0));
}
