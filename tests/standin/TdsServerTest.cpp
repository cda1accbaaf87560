// The server object itself: where it agrees to listen, and how staging through exec reports errors.

#include "Server.h"
#include "TestStandin.h"

#include <gtest/gtest.h>
#include <stdexcept>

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
