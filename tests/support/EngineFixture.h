#pragma once
// A stand-in in the test process and one Database named "dbTest" whose parameter list points at it.

#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Field.h"
#include "db/Query.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

/// A stand-in configuration without the demo workload.
inline testsupport::StandinConfig standinConfig(std::string scenario = "empty", long long locks = 0,
                                                std::string user = "sa", std::string password = {})
{
    testsupport::StandinConfig c;
    c.scenario = std::move(scenario);
    c.locks = locks;
    c.user = std::move(user);
    c.password = std::move(password);
    return c;
}

struct EngineFixture : ::testing::Test
{
    // Declared before the database, so it is destroyed after it.
    std::unique_ptr<standin::Server> server;
    std::unique_ptr<db::Database> database;

    void startServer(const testsupport::StandinConfig& config = {})
    {
        server = testsupport::startStandin(config);
        database = std::make_unique<db::Database>();
        database->setDatabaseName("dbTest");
        database->setKeepConnection(false);
        database->setLoginPrompt(false);
        // Comes after the start because the port is ephemeral and known only from the running
        // server.
        setParams({testsupport::serverName(*server), "tolvi", config.user, config.password});
    }

    void SetUp() override { startServer(); }

    void setParams(const db::Settings& s)
    {
        // Without clearing, a second call would add its lines to the old ones.
        database->clearParams();
        for (const std::string& line : db::buildParamList(s))
            database->addParam(line);
    }

    /// Logs in as `user` with `password` to `serverName` (the stand-in when empty) and out again, the
    /// server's record of logins started afresh; the error's text when the login fails, else empty.
    std::string tryLogin(const std::string& user, const std::string& password,
                         const std::string& serverName = {})
    {
        server->clearRecords();
        setParams(
            {serverName.empty() ? testsupport::serverName(*server) : serverName, "master", user, password});
        try {
            database->setConnected(true);
            database->setConnected(false);
            return {};
        } catch (const db::Error& e) {
            EXPECT_FALSE(database->connected());
            return e.what();
        }
    }

    /// loginame, nt_domain and nt_username of the session that logs in as `user` with `password`.
    std::vector<std::string> sessionIdentity(const std::string& user, const std::string& password)
    {
        auto q = makeQuery({"select rtrim(loginame) as loginame, rtrim(nt_domain) as nt_domain,",
                            "       rtrim(nt_username) as nt_username",
                            "from master..sysprocesses where spid = @@spid"});
        std::vector<std::unique_ptr<db::Field>> fields;
        for (const char* name : {"loginame", "nt_domain", "nt_username"})
            fields.push_back(std::make_unique<db::Field>(nullptr, *q, name, db::FieldKind::FixedText, 128));
        setParams({testsupport::serverName(*server), "master", user, password});
        q->open();
        std::vector<std::string> identity;
        if (q->recordCount() == 1)
            for (const auto& f : fields)
                identity.push_back(f->asString());
        return identity;
    }

    /// A query on dbTest holding the given lines.
    static std::unique_ptr<db::Query> makeQuery(std::initializer_list<std::string> lines)
    {
        auto q = std::make_unique<db::Query>();
        // Spelled in another case than "dbTest", so these queries depend on a name lookup that
        // ignores case.
        q->setDatabaseName("DBTEST");
        for (const std::string& line : lines)
            q->addSql(line);
        return q;
    }
};
