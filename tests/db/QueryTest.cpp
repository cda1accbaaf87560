#include "EngineFixture.h"
#include "db/Error.h"
#include "db/Field.h"
#include "locks/LockDecoding.h"
#include "locks/LockQuery.h"

#include <QSignalSpy>

using db::FieldKind;

namespace {

// Turns the outcome of an open into text, so a test can compare it with the expected message. An
// open that wrongly succeeds yields "opened", which matches no expected message and so fails the
// comparison. Only db::Error is caught; another exception would end the test.
std::string openError(db::Query& q)
{
    try {
        q.open();
    } catch (const db::Error& e) {
        return e.what();
    }
    return "opened";
}

} // namespace

TEST_F(EngineFixture, fieldsBindByNameWithoutCaseAndExtraColumnsAreIgnored)
{
    auto q = makeQuery({"select N'ığİ😀 end' as Name, convert(smallint, -7) as SPID, 'ignored' as extra,",
                        "       convert(bigint, 123456) as big, convert(char(6), 'ab') as fixed"});
    // Constructing a field with the query attaches it there: fieldByName later returns this very
    // object. The spelling differs from the column's SPID on purpose.
    db::Field spid(nullptr, *q, "spid", FieldKind::Smallint);
    db::Field name(nullptr, *q, "name", FieldKind::FixedText, 255);
    db::Field big(nullptr, *q, "Big", FieldKind::Integer);
    db::Field fixed(nullptr, *q, "fixed", FieldKind::FixedText, 6);
    q->open();
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->fieldByName("Spid").asInteger(), -7);
    EXPECT_EQ(&q->fieldByName("SPID"), &spid);
    EXPECT_EQ(name.asString(), "ığİ😀 end");
    EXPECT_EQ(big.asInteger(), 123456);
    // char(6) pads 'ab' with four blanks, and the field hands them back untrimmed.
    EXPECT_EQ(fixed.asString(), "ab    ");
    // Reading a text that is no number as an integer gives 0 and does not throw.
    EXPECT_EQ(name.asInteger(), 0);
    EXPECT_THROW(q->fieldByName("nosuch"), db::Error);
}

TEST_F(EngineFixture, missingAndMismatchedColumnsFailTheOpenNamingTheField)
{
    struct Case
    {
        std::string select;
        FieldKind kind;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"select 1 as other", FieldKind::Smallint,
              "Field 'value' has no column of that name in the result."},
             {"select 'x' as value", FieldKind::Integer,
              "Field 'value' is declared as a whole number but its column holds text."},
             {"select 5 as value", FieldKind::FixedText,
              "Field 'value' is declared as text but its column holds a "
              "whole number."},
         }) {
        SCOPED_TRACE(c.select);
        auto q = makeQuery({c.select});
        db::Field f(nullptr, *q, "value", c.kind, 10);
        EXPECT_EQ(openError(*q), c.message);
        // A failed open must also give back its use of the database, or the connection would stay
        // up with no query using it.
        EXPECT_FALSE(q->active());
        EXPECT_EQ(database->useCount(), 0);
        EXPECT_FALSE(database->connected());
    }
}

TEST_F(EngineFixture, nullsAndNoCurrentRowReadAsZeroAndEmpty)
{
    auto q = makeQuery({"select convert(int, null) as n, convert(varchar(5), null) as t"});
    db::Field n(nullptr, *q, "n", FieldKind::Integer);
    db::Field t(nullptr, *q, "t", FieldKind::FixedText, 5);
    EXPECT_EQ(n.asInteger(), 0); // closed
    EXPECT_TRUE(n.isNull());
    q->open();
    EXPECT_TRUE(n.isNull());
    EXPECT_EQ(n.asInteger(), 0);
    EXPECT_TRUE(t.isNull());
    EXPECT_EQ(t.asString(), "");

    // The condition is never true, so the column exists and binds but there is no current row.
    // This differs from a NULL in a row that exists.
    auto empty = makeQuery({"select 1 as n from master.dbo.sysdatabases where 1 = 0"});
    db::Field en(nullptr, *empty, "n", FieldKind::Integer);
    empty->open();
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->recNo(), -1);
    EXPECT_TRUE(empty->eof());
    EXPECT_EQ(en.asInteger(), 0);
}

TEST_F(EngineFixture, calculatedFieldsAreEmptiedThenFilledPerRowAndCutToTheirSize)
{
    auto q = makeQuery({"select number as code from master.dbo.spt_values",
                        "where type = 'L' and number between 1 and 3 order by number"});
    db::Field code(nullptr, *q, "code", FieldKind::Integer);
    db::Field text(nullptr, *q, "text", FieldKind::CalculatedText, 4);
    std::vector<std::string> seenBefore;
    // Set before the open, since the callback runs once per row during it: seenBefore is complete
    // before the rows are walked below.
    q->onCalcFields = [&](db::Query& self) {
        EXPECT_TRUE(self.calculating());
        db::Field& t = self.fieldByName("TEXT");
        // Recorded before anything is assigned. Without emptying between rows, the second row
        // would show the first row's text here.
        seenBefore.push_back(t.isNull() ? "<empty>" : t.asString());
        int c = self.fieldByName("code").asInteger();
        // Code 2 assigns nothing, so its row must stay NULL. Code 1 assigns more than the field's
        // size of 4, which counts whole characters: the four kept take 2 + 2 + 2 + 4 = 10 bytes of
        // UTF-8, and the emoji is not split.
        if (c == 1)
            t.setAsString("ığİ😀 too long");
        else if (c == 3)
            t.setAsString("abc");
        // Even during calculation, a field bound to a column refuses to be written.
        EXPECT_THROW(self.fieldByName("code").setAsString("x"), db::Error);
    };
    q->open();
    EXPECT_EQ(seenBefore, (std::vector<std::string>{"<empty>", "<empty>", "<empty>"}));
    std::vector<std::string> got;
    for (q->first(); !q->eof(); q->next())
        got.push_back(text.isNull() ? "<empty>" : text.asString());
    EXPECT_EQ(got, (std::vector<std::string>{"ığİ😀", "<empty>", "abc"}));
    EXPECT_FALSE(q->calculating());
    EXPECT_THROW(text.setAsString("outside"), db::Error);
}

TEST_F(EngineFixture, rowsCanBeWalkedBothWaysAndTheCurrentRowSet)
{
    auto q = makeQuery({"select number * 10 as v from master.dbo.spt_values",
                        "where type = 'L' and number between 1 and 3 order by number"});
    db::Field v(nullptr, *q, "v", FieldKind::Integer);
    // The spies must exist before the open, or they would miss its signals.
    QSignalSpy current(q.get(), &db::Query::currentChanged);
    QSignalSpy opened(q.get(), &db::Query::opened);
    QSignalSpy closed(q.get(), &db::Query::closed);
    q->open();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(q->recNo(), 0);
    EXPECT_TRUE(q->bof());
    EXPECT_EQ(v.asInteger(), 10);
    q->last();
    EXPECT_EQ(v.asInteger(), 30);
    EXPECT_TRUE(q->eof());
    // last() already reports eof while standing on the final row; stepping back clears it.
    q->prior();
    EXPECT_EQ(v.asInteger(), 20);
    EXPECT_FALSE(q->eof());
    q->setRecNo(0);
    EXPECT_EQ(v.asInteger(), 10);
    q->prior();
    EXPECT_TRUE(q->bof());
    q->setRecNo(2);
    // Stepping past the last row sets eof but leaves the cursor there, so the field still reads
    // 30.
    q->next();
    EXPECT_TRUE(q->eof());
    EXPECT_EQ(v.asInteger(), 30);
    EXPECT_GE(current.count(), 4);
    q->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(q->recNo(), -1);
    EXPECT_EQ(v.asInteger(), 0);
}

TEST_F(EngineFixture, theServerReceivesTheLinesEachEndedByCrLf)
{
    // The trailing blank, the tab, the comment and the quoted colon must reach the server
    // untouched, and neither colon may create a parameter.
    auto q = makeQuery({"select \t1 as n ", "  -- :notParam", "where 'a:b' = 'a:b'"});
    db::Field n(nullptr, *q, "n", FieldKind::Integer);
    EXPECT_TRUE(q->params().empty());
    q->open();
    std::vector<standin::RequestRecord> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "batch");
    EXPECT_EQ(requests[0].text, "select \t1 as n \r\n  -- :notParam\r\nwhere 'a:b' = 'a:b'\r\n");
}

TEST(QueryText, colonNamesBecomeParametersRebuiltOnEveryChange)
{
    db::Query q;
    q.addSql("KILL :Spid");
    ASSERT_EQ(q.params().size(), 1u);
    EXPECT_EQ(q.params()[0].name(), "Spid");
    // A parameter without a value makes building the text throw, so no half-filled statement
    // results.
    EXPECT_THROW(q.statementText(), db::Error);
    q.paramByName("SPID").setAsInteger(57);
    EXPECT_EQ(q.statementText(), "KILL 57\r\n");
    // The lowest 32-bit integer, written as a subtraction because 2147483648 itself does not fit
    // an int.
    q.paramByName("spid").setAsInteger(-2147483647 - 1);
    EXPECT_EQ(q.statementText(), "KILL -2147483648\r\n");
    EXPECT_THROW(q.paramByName("other"), db::Error);

    q.clearSql();
    // Colons inside quotes, brackets and comments, and the double colon, start no parameter; ''
    // and ]] do not end their quoting. :First and :first are one parameter, listed under its first
    // spelling, and its value fills both places.
    q.addSql("select ':a', 'it''s :a', \":b\", [c:d], [e]]:f], x::y, :First, :_2nd, :first -- :c");
    std::vector<std::string> names;
    for (const db::Param& p : q.params())
        names.push_back(p.name());
    EXPECT_EQ(names, (std::vector<std::string>{"First", "_2nd"}));
    EXPECT_TRUE(q.params()[0].isNull());
    q.paramByName("first").setAsInteger(1);
    q.paramByName("_2nd").setAsInteger(2);
    EXPECT_EQ(q.statementText(), "select ':a', 'it''s :a', \":b\", [c:d], [e]]:f], x::y, 1, 2, 1 -- :c\r\n");
}

TEST_F(EngineFixture, theLockStatementArrivesWhole1390CharactersAndFillsTheLockRow)
{
    startServer(standinConfig("empty", 50));
    // The statement and its fields come from declareLockQuery, so this test attaches none itself.
    auto q = std::make_unique<db::Query>();
    q->setDatabaseName("dbtest");
    locks::declareLockQuery(*q);
    q->onCalcFields = locks::fillLockTexts;
    EXPECT_EQ(q->statementText(), locks::lockStatementText());
    EXPECT_EQ(q->statementText().size(), 1390u);
    q->open();
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].text, locks::lockStatementText());
    ASSERT_EQ(q->recordCount(), 50);
    for (int r = 0; r < q->recordCount(); ++r) {
        q->setRecNo(r);
        EXPECT_EQ(q->fieldByName("dbid").asInteger(), 7);
        int mode = q->fieldByName("LockReqMode").asInteger();
        // A mode without a text is expected to read as empty, and a longer text to be cut to 20.
        std::string expected = std::string(locks::lockModeText(mode).value_or("")).substr(0, 20);
        EXPECT_EQ(q->fieldByName("LockReqModeS").asString(), expected);
    }
}

// A query's fetch binds buffers of a bounded width: an nvarchar(max) that fits arrives whole, a longer
// one fails the open naming its field, never cut (a long text is for selectRows, in pieces).
TEST_F(EngineFixture, aMaxTextFitsTheFetchsBufferOrFailsTheOpenNeverCut)
{
    // The cast matters: without a max type, REPLICATE stops at 8000 bytes. Each character takes
    // two bytes in UTF-8, so 32767 of them become 65534 bytes, showing that the limit counts
    // characters. The field size of 40000 lies above it and cannot be what cuts.
    auto fits = makeQuery({"select REPLICATE(CAST(N'\xC3\xA7' AS nvarchar(max)), 32767) as value"});
    db::Field value(nullptr, *fits, "value", FieldKind::FixedText, 40000);
    fits->open();
    ASSERT_EQ(fits->recordCount(), 1);
    std::string expected;
    for (int i = 0; i < 32767; ++i)
        expected += "\xC3\xA7";
    EXPECT_EQ(value.asString(), expected);
    fits->close();

    // One character more than the buffer holds.
    auto tooLong = makeQuery({"select REPLICATE(CAST(N'x' AS nvarchar(max)), 32768) as value"});
    db::Field longer(nullptr, *tooLong, "value", FieldKind::FixedText, 40000);
    EXPECT_EQ(openError(*tooLong), "The value of field 'value' is longer than the 32767 characters the engine reads.");
    EXPECT_FALSE(tooLong->active());
}
