// The fault table through the engine: the lock statement with its 26 declared fields, opened against
// a stand-in that plays one fault, then against a healthy one. Each case names what the engine must
// report and the state it must leave; no case may crash, hang, or show anything but what was sent.

#include "EngineFixture.h"
#include "db/Error.h"
#include "db/Field.h"
#include "locks/LockQuery.h"
#include "standin/FaultSink.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

constexpr long long kLocks = 40;

struct LockQuery
{
    std::unique_ptr<db::Query> query = std::make_unique<db::Query>();
    locks::LockRow fields;

    LockQuery()
    {
        query->setDatabaseName("dbTest");
        fields = locks::declareLockQuery(*query);
        query->onCalcFields = locks::fillLockTexts;
    }
};

/// Every value of every row, in declared field order; nullopt for NULL.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

Rows readRows(db::Query& q)
{
    Rows rows;
    for (int r = 0; r < q.recordCount(); ++r) {
        q.setRecNo(r);
        auto& row = rows.emplace_back();
        for (const db::Field* f : q.fields())
            row.push_back(f->isNull() ? std::nullopt : std::optional<std::string>(f->asString()));
    }
    return rows;
}

struct Outcome
{
    std::string message = "opened";
    std::string sqlState;
};

Outcome openOutcome(db::Query& q)
{
    try {
        q.open();
    } catch (const db::Error& e) {
        return {e.what(), e.sqlState()};
    }
    return {};
}

std::string openError(db::Query& q)
{
    return openOutcome(q).message;
}

enum class Expect
{
    Fails,     // the open fails with the message
    AllNull,   // the rows come, every data field reads as 0 or empty
    LongTexts, // the rows come, every text as sent, awkward characters and all
};

struct FaultCase
{
    std::string fault;
    Expect expect;
    std::string message; // the db::Error's text
    std::string sqlState;
    int maxQueryTime = 300;      // the parameter list's MAX QUERY TIME, seconds
    bool keepConnection = false; // the engine's setting for the case
    long long locks = kLocks;    // on the faulty server
    // How the faulty server encrypts: the login only (the statements' replies in the clear), or
    // everything, so that the fault breaks the reply inside TLS.
    standin::Encryption encryption = standin::Encryption::Login;
    int loginTimeoutSeconds = 0; // the engine's, for the case; 0: the driver's 15 s
};

// The case's name among the tests: the fault, kept, and tls when everything is encrypted.
std::string caseName(const FaultCase& c)
{
    std::string name = c.fault + (c.keepConnection ? "_kept" : "") +
                       (c.encryption == standin::Encryption::Force ? "_tls" : "");
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

struct EngineFaultTest : EngineFixture
{
    std::unique_ptr<standin::Server> healthy;
    std::unique_ptr<standin::Server> faulty;

    void SetUp() override
    {
        healthy = testsupport::startStandin(standinConfig("empty", kLocks));
        database = std::make_unique<db::Database>();
        database->setDatabaseName("dbTest");
        database->setKeepConnection(false);
        database->setLoginPrompt(false);
    }

    void pointAt(const standin::Server& s, int maxQueryTime = 300)
    {
        db::Settings settings{testsupport::serverName(s), "tolvi", "sa", ""};
        database->clearParams();
        for (std::string line : db::buildParamList(settings)) {
            if (line.rfind("MAX QUERY TIME=", 0) == 0)
                line = "MAX QUERY TIME=" + std::to_string(maxQueryTime);
            database->addParam(line);
        }
    }

    void expectCleanState(const LockQuery& lq)
    {
        EXPECT_FALSE(lq.query->active());
        EXPECT_EQ(lq.query->recordCount(), 0);
        EXPECT_FALSE(database->connected());
        EXPECT_EQ(database->useCount(), 0);
        for (const auto& f : lq.fields) {
            EXPECT_TRUE(f->isNull()) << f->fieldName();
            EXPECT_EQ(f->asString(), "") << f->fieldName();
        }
    }

    Rows healthyRows()
    {
        pointAt(*healthy);
        LockQuery lq;
        lq.query->open();
        Rows rows = readRows(*lq.query);
        lq.query->close();
        return rows;
    }
};

// What must follow a text as sent: whole copies of the stand-in's tail, at least one.
bool isWholeTails(std::string_view rest)
{
    if (rest.empty())
        return false;
    while (!rest.empty()) {
        if (rest.substr(0, standin::kLongTextTail.size()) != standin::kLongTextTail)
            return false;
        rest.remove_prefix(standin::kLongTextTail.size());
    }
    return true;
}

} // namespace

namespace {

// clang-format off
const standin::Encryption forced = standin::Encryption::Force;
const std::vector<FaultCase> kCases = {
    {"refuse", Expect::Fails, "Unable to connect to data source\nAdaptive Server connection failed", "08001"},
    {"drop-after-login", Expect::Fails, "Unexpected EOF from the server", "01000"},
    {"drop-after-rows:5", Expect::Fails, "Unexpected EOF from the server", "01000"},
    // Well after the first blocks of rows have been fetched.
    {"drop-after-rows:2500", Expect::Fails, "Unexpected EOF from the server", "01000", 300, false, 4000},
    {"bad-length", Expect::Fails, "Unexpected EOF from the server", "01000"},
    {"truncated", Expect::Fails, "Unexpected EOF from the server", "01000"},
    {"unknown-token", Expect::Fails, "Bad token from the server: Datastream processing out of sync", "08S01"},
    // The driver believes the announcement; the missing last column is the lock row's 'name'.
    {"metadata-mismatch", Expect::Fails, "Field 'name' has no column of that name in the result.", ""},
    {"wrong-types", Expect::Fails, "Field 'spid' is declared as a whole number but its column holds text.", ""},
    {"all-null", Expect::AllNull, "", ""},
    {"long-texts", Expect::LongTexts, "", ""},
    // Rows 5 s apart against 2 s allowed: the driver gives up and sends ATTENTION.
    {"slow-rows:5000", Expect::Fails, "Timeout expired", "HYT00", 2, false, kLocks},
    // Kept open, the connection survives only if the stand-in acknowledged that ATTENTION.
    {"slow-rows:5000", Expect::Fails, "Timeout expired", "HYT00", 2, true, kLocks},
    // Rows 1 s apart never leave the driver waiting 2 s, yet the whole open may not take longer.
    {"slow-rows:1000", Expect::Fails, "Timeout expired", "HYT00", 2, false, 8},
    // Half a row and then nothing, the ATTENTION ignored: the driver alone would wait two query
    // times, for the data and then for the cancel's answer.
    {"stall-mid-row:0", Expect::Fails, "Timeout expired", "HYT00", 3, false, kLocks},
    {"stall-mid-row:2500", Expect::Fails, "Timeout expired", "HYT00", 3, false, 4000},
    // A host that takes the connection and says nothing: the login timeout (2 s here, 15 s in the
    // window) ends it.
    {"silent", Expect::Fails, "Timeout expired", "HYT00", 300, false, kLocks, standin::Encryption::Login, 2},
    // The same breaks inside TLS, and the ATTENTION as a TLS record while rows stream out.
    {"drop-after-login", Expect::Fails, "Unexpected EOF from the server", "01000", 300, false, kLocks, forced},
    {"drop-after-rows:5", Expect::Fails, "Unexpected EOF from the server", "01000", 300, false, kLocks, forced},
    {"bad-length", Expect::Fails, "Unexpected EOF from the server", "01000", 300, false, kLocks, forced},
    {"truncated", Expect::Fails, "Unexpected EOF from the server", "01000", 300, false, kLocks, forced},
    {"unknown-token", Expect::Fails, "Bad token from the server: Datastream processing out of sync", "08S01",
     300, false, kLocks, forced},
    {"slow-rows:5000", Expect::Fails, "Timeout expired", "HYT00", 2, true, kLocks, forced},
    {"stall-mid-row:0", Expect::Fails, "Timeout expired", "HYT00", 3, false, kLocks, forced},
};
// clang-format on

} // namespace

struct EngineFault : EngineFaultTest, ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(EngineFault, isReportedLeavesAClosedStateAndTheNextHealthyOpenWorks)
{
    const FaultCase& c = GetParam();
    const Rows sentByHealthy = healthyRows();
    ASSERT_EQ(sentByHealthy.size(), static_cast<size_t>(kLocks));

    SCOPED_TRACE(c.fault + " / " + standin::encryptionName(c.encryption));
    testsupport::StandinConfig config = standinConfig("empty", c.locks);
    config.fault = c.fault;
    config.encryption = c.encryption;
    faulty = testsupport::startStandin(config);
    pointAt(*faulty, c.maxQueryTime);
    database->setKeepConnection(c.keepConnection);
    database->setLoginTimeoutSeconds(c.loginTimeoutSeconds);

    LockQuery lq;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = openOutcome(*lq.query);
    const std::string& error = outcome.message;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // How soon the deadlines end an open is bench/ladder.sh's; the durations go to the test's record.
    RecordProperty(c.fault + (c.keepConnection ? " kept" : "") + " / " +
                       standin::encryptionName(c.encryption),
                   error + " [" + outcome.sqlState + "] " +
                       std::to_string(std::lround(seconds * 10) / 10.0).substr(0, 4) + " s");

    switch (c.expect) {
    case Expect::Fails:
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(outcome.sqlState, c.sqlState);
        if (c.keepConnection) {
            EXPECT_TRUE(database->connected());
            EXPECT_EQ(database->useCount(), 0);
            EXPECT_FALSE(lq.query->active());
        } else {
            expectCleanState(lq);
        }
        break;
    case Expect::AllNull: {
        ASSERT_EQ(error, "opened");
        ASSERT_EQ(lq.query->recordCount(), kLocks);
        for (int r = 0; r < lq.query->recordCount(); ++r) {
            lq.query->setRecNo(r);
            for (const auto& f : lq.fields) {
                // A code without a value reads as 0: the mode text is that of 0, the owner kind
                // (no text for 0) stays empty.
                if (f->fieldName() == "LockReqModeS") {
                    EXPECT_EQ(f->asString(), "NoAccess");
                    continue;
                }
                EXPECT_TRUE(f->isNull()) << f->fieldName();
                EXPECT_EQ(f->asInteger(), 0) << f->fieldName();
                EXPECT_EQ(f->asString(), "") << f->fieldName();
            }
        }
        lq.query->close();
        break;
    }
    case Expect::LongTexts: {
        ASSERT_EQ(error, "opened");
        const Rows got = readRows(*lq.query);
        ASSERT_EQ(got.size(), sentByHealthy.size());
        for (size_t r = 0; r < got.size(); ++r)
            for (size_t i = 0; i < lq.fields.size(); ++i) {
                const db::Field& f = *lq.fields[i];
                SCOPED_TRACE(f.fieldName() + " in row " + std::to_string(r));
                const std::optional<std::string>& before = sentByHealthy[r][i];
                const std::optional<std::string>& after = got[r][i];
                if (f.isNumeric() || f.calculated() || !before) {
                    EXPECT_EQ(after, before);
                    continue;
                }
                ASSERT_TRUE(after.has_value());
                ASSERT_EQ(after->substr(0, before->size()), *before);
                EXPECT_TRUE(isWholeTails(std::string_view(*after).substr(before->size()))) << *after;
            }
        lq.query->close();
        break;
    }
    }

    if (c.fault.rfind("slow-rows", 0) == 0) {
        // The ATTENTION stopped the statement: the same server answers a fresh query at once, on
        // the same login when the connection was kept.
        auto fresh = makeQuery({"select 1 as n from master.dbo.sysdatabases where 1 = 0"});
        db::Field n(nullptr, *fresh, "n", db::FieldKind::Integer);
        EXPECT_EQ(openError(*fresh), "opened");
        fresh->close();
        EXPECT_EQ(faulty->logins().size(), c.keepConnection ? 1u : 2u);
        EXPECT_EQ(faulty->logins().back().encryption,
                  c.encryption == standin::Encryption::Force ? "full" : "login-only");
        database->setConnected(false);
    }
    database->setKeepConnection(false);
    EXPECT_TRUE(faulty->waitForLiveConnections(0, 5000));
    faulty.reset();

    pointAt(*healthy);
    LockQuery next;
    EXPECT_EQ(openError(*next.query), "opened");
    EXPECT_EQ(readRows(*next.query), sentByHealthy);
    next.query->close();
    EXPECT_FALSE(database->connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& named) {
                             return caseName(named.param);
                         });

TEST(FaultModeNames, unknownNamesAndBadArgumentsAreRefusedNamingThem)
{
    struct Case
    {
        std::string text;
        std::string message; // empty: accepted
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"drop-after-rows:0", ""},
             {"slow-rows:250", ""},
             {"long-texts", ""},
             {"nosuch", "unknown fault mode 'nosuch'"},
             {"Refuse", "unknown fault mode 'Refuse'"},
             {"slow-rows",
              "fault mode 'slow-rows' wants slow-rows:MS with a whole number MS >= 0: 'slow-rows'"},
             {"drop-after-rows:-1", "fault mode 'drop-after-rows' wants drop-after-rows:N with a whole "
                                    "number N >= 0: 'drop-after-rows:-1'"},
             {"drop-after-rows:3x", "fault mode 'drop-after-rows' wants drop-after-rows:N with a whole "
                                    "number N >= 0: 'drop-after-rows:3x'"},
             {"silent:1", "fault mode 'silent' takes no argument: 'silent:1'"},
             {"stall-mid-row", "fault mode 'stall-mid-row' wants stall-mid-row:N with a whole number N >= 0: "
                               "'stall-mid-row'"},
         }) {
        SCOPED_TRACE(c.text);
        testsupport::StandinConfig config;
        config.fault = c.text;
        try {
            auto server = testsupport::startStandin(config);
            EXPECT_EQ(c.message, "");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}
