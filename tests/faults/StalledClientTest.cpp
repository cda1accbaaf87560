// A client that stops reading in the middle of a large result, without leaving. Statements run one
// at a time while their rows stream out, so without the stand-in's send timeout it would hold every
// other session up for good.

#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Odbc.h"
#include "db/Query.h"
#include "locks/LockQuery.h"
#include "standin/Server.h"

#include <gtest/gtest.h>

TEST(StalledClient, isDroppedAfterTheSendTimeoutAndTheOtherSessionsGoOn)
{
    standin::ServerOptions options;
    options.scenario = "empty";
    options.locks = 20000; // far more than the socket buffers of both ends hold
    options.workload = false;
    options.sendTimeoutMs = 1000;
    standin::Server server(options);
    const db::Settings settings{testsupport::serverName(server), "tolvi", "sa", ""};

    db::odbc::Environment environment;
    db::odbc::Connection stalled(environment);
    stalled.connect(environment.freetdsDriver(), db::mapParams(db::buildParamList(settings)));
    db::odbc::Statement statement(stalled);
    ASSERT_TRUE(statement.execDirect(locks::lockStatementText()));
    // Not one row is fetched from here on.

    db::Database database;
    database.setDatabaseName("dbStalled");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (std::string line : db::buildParamList(settings)) {
        // Waiting for good would end here, as a timeout, instead of hanging the test.
        if (line.rfind("MAX QUERY TIME=", 0) == 0)
            line = "MAX QUERY TIME=20";
        database.addParam(line);
    }
    db::Query other;
    other.setDatabaseName("dbStalled");
    other.addSql("select 1 as n");
    db::Field n(nullptr, other, "n", db::FieldKind::Integer);
    try {
        other.open();
    } catch (const db::Error& e) {
        FAIL() << e.what();
    }
    EXPECT_EQ(n.asInteger(), 1);
    other.close();
    // The stalled connection was dropped and its session released (finished counts only after that).
    EXPECT_TRUE(server.waitForLiveConnections(0, 5000));
    EXPECT_EQ(server.logins().size(), 2u);
}
