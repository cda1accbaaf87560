#include "locks/LockKey.h"

#include "EngineFixture.h"
#include "db/Error.h"
#include "db/Record.h"
#include "locks/LockQuery.h"

#include <unordered_set>

namespace {

struct LockKeyTest : EngineFixture
{
    void SetUp() override { startServer(standinConfig(testsupport::scenarioFile("head-blockers"))); }

    std::unique_ptr<db::Query> openLockQuery()
    {
        auto q = std::make_unique<db::Query>();
        q->setObjectName("qryLockMon");
        q->setDatabaseName("dbTest");
        locks::declareLockQuery(*q);
        // The handler must be set before the open, which is when the calculated texts are filled.
        q->onCalcFields = locks::fillLockTexts;
        q->open();
        return q;
    }
};

} // namespace

TEST_F(LockKeyTest, eachListedLockHasItsOwnKeyAndKeepsItInTheNextList)
{
    auto first = openLockQuery();
    auto second = openLockQuery();
    ASSERT_EQ(first->recordCount(), 23);
    ASSERT_EQ(second->recordCount(), 23);
    const locks::LockKeyFields a(*first);
    const locks::LockKeyFields b(*second);

    std::unordered_set<locks::LockKey> keys;
    for (int row = 0; row < first->recordCount(); ++row) {
        const locks::LockKey key = a.keyOf(first->record(row));
        keys.insert(key);
        EXPECT_EQ(key, b.keyOf(second->record(row))) << "row " << row;
        // Equal keys must hash alike, or a set filled from one list would miss the lock in the
        // next.
        EXPECT_EQ(std::hash<locks::LockKey>()(key),
                  std::hash<locks::LockKey>()(b.keyOf(second->record(row))));
        // The key is tried against all 23 rows, so a match on too few of its parts shows up as
        // well as a missed one.
        for (int other = 0; other < second->recordCount(); ++other)
            EXPECT_EQ(b.matches(second->record(other), key), other == row) << row << " against " << other;
        EXPECT_EQ(a.spidOf(first->record(row)), key.spid);
    }
    EXPECT_EQ(keys.size(), 23u);
}

TEST_F(LockKeyTest, theTextsOfAKeyComeWithoutTheirColumnsPadding)
{
    auto q = openLockQuery();
    const locks::LockKeyFields fields(*q);
    // The print run's wait for the open invoice: spid 71, a KEY lock in S mode on Invoices.
    const locks::LockKey wanted{71, "Invoices", "KEY", "(5f2a09c41d7e)", "S", "WAIT"};
    int found = 0;
    for (int row = 0; row < q->recordCount(); ++row)
        if (fields.keyOf(q->record(row)) == wanted) {
            ++found;
            EXPECT_TRUE(fields.matches(q->record(row), wanted));
        }
    // The loop runs on after a hit, so a second row with this key would give 2.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fields.keyOf(db::Record()), locks::LockKey{});
}

TEST_F(LockKeyTest, aQueryWithoutTheLockRowsFieldsIsRefusedByName)
{
    auto q = makeQuery({"select 1 as spid"});
    // The query is never opened: the refusal has to come from the declared fields alone.
    db::Field spid(nullptr, *q, "spid", db::FieldKind::Smallint);
    try {
        locks::LockKeyFields fields(*q);
        FAIL() << "accepted a query without the key's texts";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("name"), std::string::npos) << e.what();
    }
}
