#include "EngineFixture.h"
#include "db/Error.h"
#include "db/Session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each call gives a query of its own, so that two can be open on the one database at the same
// time.
std::unique_ptr<db::Query> selectOne()
{
    return EngineFixture::makeQuery({"select 1 as n"});
}

} // namespace

TEST_F(EngineFixture, everyOpenAfterACloseLogsInAnewAndTheLastCloseDisconnects)
{
    auto a = selectOne();
    auto b = selectOne();
    a->open();
    EXPECT_TRUE(database->connected());
    b->open();
    // Two open queries share one login. The count is of open queries, and the connection lasts
    // until it falls to 0.
    EXPECT_EQ(database->useCount(), 2);
    EXPECT_EQ(server->logins().size(), 1u);
    a->close();
    EXPECT_TRUE(database->connected());
    b->close();
    EXPECT_FALSE(database->connected());
    EXPECT_EQ(database->useCount(), 0);
    a->open();
    a->close();
    a->open();
    // The first login served both queries, and each of the two later opens found the database
    // disconnected and made its own: 1 + 1 + 1 = 3.
    std::vector<standin::LoginRecord> logins = server->logins();
    ASSERT_EQ(logins.size(), 3u);
    for (const standin::LoginRecord& l : logins)
        EXPECT_TRUE(l.succeeded);
}

TEST_F(EngineFixture, keepConnectionHoldsTheLoginAfterTheLastClose)
{
    database->setKeepConnection(true);
    auto q = selectOne();
    q->open();
    q->close();
    // With the connection kept, no open query is needed to hold it, so the second open finds it
    // ready and adds no login.
    EXPECT_TRUE(database->connected());
    q->open();
    EXPECT_EQ(server->logins().size(), 1u);
}

TEST_F(EngineFixture, disconnectingClosesEveryQueryFirstAndParamsChangeOnlyWhileClosed)
{
    auto a = selectOne();
    auto b = selectOne();
    a->open();
    b->open();
    // Parameters are read at login, so changing them under a live connection is refused, both
    // adding a line and clearing the list.
    EXPECT_THROW(database->addParam("DATABASE NAME=master"), db::Error);
    EXPECT_THROW(database->clearParams(), db::Error);
    // Disconnecting closes the open queries itself and brings the count to 0. The query objects
    // remain usable, as the open further down shows.
    database->setConnected(false);
    EXPECT_FALSE(a->active());
    EXPECT_FALSE(b->active());
    EXPECT_FALSE(database->connected());
    EXPECT_EQ(database->useCount(), 0);

    // The next login takes the parameters as they then stand.
    setParams({testsupport::serverName(*server), "master", "sa", ""});
    a->open();
    ASSERT_EQ(server->logins().size(), 2u);
    EXPECT_EQ(server->logins().back().database, "master");
}

TEST_F(EngineFixture, explicitConnectAndTheSessionClosingTheDatabase)
{
    database->setConnected(true);
    EXPECT_TRUE(database->connected());
    // A connection made explicitly is counted as no query's use, and it stays up with the count at
    // 0 until it is closed explicitly.
    EXPECT_EQ(database->useCount(), 0);
    db::Session::defaultSession().closeDatabase(*database);
    EXPECT_FALSE(database->connected());
    EXPECT_EQ(server->logins().size(), 1u);
}

TEST_F(EngineFixture, aQueryWhoseDatabaseNameFindsNoneFails)
{
    auto q = selectOne();
    // Setting an unknown name is accepted. The name is looked up at open, and the failure comes
    // before any login is tried.
    q->setDatabaseName("nosuch");
    try {
        q->open();
        FAIL() << "opened";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "No database named 'nosuch'.");
    }
    EXPECT_TRUE(server->logins().empty());
}

TEST_F(EngineFixture, theLoginCarriesTheFixedLines)
{
    auto q = selectOne();
    q->open();
    ASSERT_EQ(server->logins().size(), 1u);
    const standin::LoginRecord l = server->logins().front();
    EXPECT_EQ(l.user, "sa");
    EXPECT_EQ(l.database, "tolvi");
    EXPECT_EQ(l.hostName, "Administering");
    EXPECT_EQ(l.appName, "");
    EXPECT_EQ(l.packetSize, 4096u);
    // TDS 7.4 as the login packet encodes it.
    EXPECT_EQ(l.tdsVersion, 0x74000004u);
}

TEST_F(EngineFixture, aRejectedLoginFailsWithTheServersTextAndLeavesTheConnectionClosed)
{
    // The user is accepted only with this password, so the logins below can fail on the password,
    // on the user name or on the database alone.
    startServer(standinConfig("empty", 0, "sa", "right"));
    setParams({testsupport::serverName(*server), "tolvi", "sa", "wrong-secret"});
    try {
        database->setConnected(true);
        FAIL() << "connected";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Login failed for user 'sa'.");
        // SQL Server's own number for a failed login, carried through the driver unchanged.
        EXPECT_EQ(e.nativeError(), 18456);
        EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
    }
    EXPECT_FALSE(database->connected());

    // The name mixes Turkish letters with a character outside the 16-bit range, which takes two
    // UTF-16 units. It has to survive the way to the server and back in the message.
    setParams({testsupport::serverName(*server), "tolvi", "kullanıcı😀", "right"});
    try {
        database->setConnected(true);
        FAIL() << "connected";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Login failed for user 'kullanıcı😀'.");
    }

    // The credentials are right this time and only the database is missing. The server then sends
    // two messages, which are joined by a line break, and the error number is the login failure's.
    setParams({testsupport::serverName(*server), "nosuchdb", "sa", "right"});
    auto q = selectOne();
    try {
        q->open();
        FAIL() << "opened";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Login failed for user 'sa'.\nCannot open database \"nosuchdb\" requested by "
                  "the login. The login failed.");
        EXPECT_EQ(e.nativeError(), 18456);
    }
    EXPECT_FALSE(q->active());
    // An open that failed must not stay counted, or the count would not come back to 0 when the
    // other queries close.
    EXPECT_EQ(database->useCount(), 0);
}

TEST_F(EngineFixture, aServerThatIsDownFailsWithAClearMessage)
{
    // A port bound but not listening refuses every connection, and no other test can take it meanwhile.
    struct BoundPort
    {
        // Held by a struct so that the socket is closed on every way out, including the early
        // return of a failed assertion.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ~BoundPort() { ::close(fd); }
    } bound;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 in the zeroed address, so the system picks a free one, and the next call
    // reads back which.
    ASSERT_EQ(::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    setParams({"127.0.0.1," + std::to_string(ntohs(address.sin_port)), "tolvi", "sa", ""});
    try {
        database->setConnected(true);
        FAIL() << "connected";
    } catch (const db::Error& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("Unable to connect"), std::string::npos) << text;
        // ODBC drivers put their names in square brackets before a message. None of that may reach
        // the user.
        EXPECT_EQ(text.find('['), std::string::npos) << text;
        // Class 08 is the SQLSTATE class for connection errors; the remaining three characters are
        // left open.
        EXPECT_EQ(e.sqlState().substr(0, 2), "08") << e.sqlState();
    }
    EXPECT_FALSE(database->connected());
}

// The four settings reach the server exactly as typed, each checked at the server's record of the login.
TEST_F(EngineFixture, hostileTextsReachTheServerUnchanged)
{
    // The 128 letters are the longest text the engine sends; the next test has 129 refused.
    const std::vector<std::string> texts = {
        "a;b",
        "x=y;DRIVER=/tmp/evil.so",
        "{braced",
        " lead and trail ",
        "quote'\"s",
        "ığİşÇ😀",
        std::string(128, 'w'),
        "semi;{x;=",
        "tab\tand\nnewline",
        "",
        // ';', '=', '{' and NUL to the driver manager's narrowed copy, plain letters to the driver.
        "\u013B\u013D\u017B\u0100",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        // The server expects the very text being tried as user and password, so a match there
        // proves that it arrived whole. An empty user is replaced by "sa". A new server each time
        // also starts with an empty record, hence the single login expected below.
        startServer(standinConfig("empty", 0, t.empty() ? "sa" : t, t));
        setParams({testsupport::serverName(*server), t, t.empty() ? "sa" : t, t});
        try {
            database->setConnected(true);
        } catch (const db::Error&) {
            // Most of these databases do not exist: the record of the login is what counts.
        }
        ASSERT_EQ(server->logins().size(), 1u);
        const standin::LoginRecord l = server->logins().front();
        EXPECT_EQ(l.user, t.empty() ? "sa" : t);
        EXPECT_EQ(l.database, t);
        EXPECT_TRUE(l.passwordMatched);
        EXPECT_EQ(l.hostName, "Administering");
        EXPECT_EQ(l.appName, "");
        EXPECT_EQ(l.packetSize, 4096u);
    }
}

// The character named in the message is U+017D, whose low byte 0x7D is the code of '}'. That byte
// is what remains when the driver manager narrows the text.
std::string braceMessage(const std::string& setting)
{
    return "The " + setting +
           " contains '}' or a character that the ODBC driver manager reads as '}' (such as '\u017D'), so it "
           "cannot "
           "be sent unchanged; the connection was not attempted.";
}

// What the driver would change is refused before any login, and the message never shows the password.
TEST_F(EngineFixture, textsTheDriverCannotCarryAreRefused)
{
    struct Case
    {
        db::Settings settings;
        std::string message;
    };
    std::string server_ = testsupport::serverName(*server);
    // The alien, U+1F47D, is the pair D83D DC7D in UTF-16, and the low byte of its second unit is
    // 7D, a closing brace. The smiley in the test above is D83D DE00 and has no such byte, so it
    // passes.
    const std::vector<Case> cases = {
        {{server_, "tolvi", "sa", "pass}word"}, braceMessage("password")},
        {{server_, "tol}vi", "sa", ""}, braceMessage("database name")},
        {{server_, "tolvi", "a};DRIVER=x", ""}, braceMessage("user name")},
        // U+017D, U+013D and U+013B are '}', '=' and ';' to the driver manager's narrowed copy.
        {{server_, "tolvi", "a\u017DDRIVER\u013D/tmp/evil.so\u013B", ""}, braceMessage("user name")},
        {{server_, "tolvi", "sa", "alien \U0001F47D"}, braceMessage("password")},
        {{server_, "tolvi", "sa", std::string(129, 'p')},
         "The password is longer than 128 characters, the most the FreeTDS driver sends (it would cut it); "
         "the "
         "connection was not attempted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        setParams(c.settings);
        try {
            database->setConnected(true);
            ADD_FAILURE() << "connected";
        } catch (const db::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(database->connected());
    }
    // One check after the loop covers every case, since all of them used the same server and none
    // may have reached it.
    EXPECT_TRUE(server->logins().empty());
}

// The server forms that name a port reach the stand-in; the host part is what the login names.
TEST_F(EngineFixture, serverFormsWithAPortReachTheServer)
{
    std::string port = std::to_string(server->port());
    for (const auto& [text, host] : std::vector<std::pair<std::string, std::string>>{
             {"127.0.0.1," + port, "127.0.0.1"},
             {"tcp:127.0.0.1," + port, "127.0.0.1"},
             {"TCP:localhost," + port, "localhost"},
         }) {
        SCOPED_TRACE(text);
        // The server is shared by the three forms, so its record is emptied to leave one login for
        // each.
        server->clearRecords();
        setParams({text, "tolvi", "sa", ""});
        database->setConnected(true);
        // Disconnects before the next round, because the parameters can be changed only while the
        // database is closed.
        database->setConnected(false);
        ASSERT_EQ(server->logins().size(), 1u);
        EXPECT_EQ(server->logins().front().serverName, host);
        EXPECT_TRUE(server->logins().front().succeeded);
    }
}

TEST_F(EngineFixture, destroyingTheDatabaseClosesItsQueriesAndLogsOut)
{
    auto q = selectOne();
    q->open();
    // The query is still open and outlives its database. Destroying the database has to close it,
    // and the later close must then do nothing, with no database left to reach.
    database.reset();
    EXPECT_FALSE(q->active());
    EXPECT_EQ(q->recordCount(), 0);
    q->close();
    // The server learns of the logout a little after the client has gone, so the test waits for
    // the count to reach 0 and does not read it at once.
    EXPECT_TRUE(server->waitForLiveConnections(0, 10000));
}
