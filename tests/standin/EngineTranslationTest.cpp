// T-SQL the stand-in translates: result typing, the dialect's names and functions, and the errors SQL
// Server gives for what it cannot run (never a throw).

#include "EngineSink.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// One expression with the type and the value it must come back with. Type and value are checked
// separately because a right value can still carry a wrong type, such as 42 sent as bigint.
struct TypedCase
{
    // Placed between "select " and the FROM clause, so it can be a constant or can name columns of
    // the staged row.
    const char* expression;
    // Character types include their length, which follows from the operands: 'ab' + N'c' is 2 + 1
    // characters and the N operand makes the result Unicode, hence nvarchar(3).
    const char* type;
    // Padding counts: req_refcnt is 3, and as char(5) it reads as "3" and four blanks. A null is
    // written as the word NULL.
    const char* value;
};

// Evaluated over one staged syslockinfo row, so that column references have values.
const TypedCase kTyped[] = {
    {"convert(smallint, req_spid)", "smallint", "70"},
    {"convert (smallint, 12)", "smallint", "12"},
    {"convert(char(5), req_refcnt)", "char(5)", "3    "},
    {"convert(varchar(3), 'abcdef')", "varchar(3)", "abc"},
    {"CAST(req_mode AS int)", "int", "5"},
    {"substring(rsc_text, 1, 4)", "nvarchar(4)", "1:15"},
    {"substring(rsc_text, 3, 6)", "nvarchar(6)", "153   "},
    {"substring('abcdef', 2, 3)", "varchar(3)", "bcd"},
    {"rtrim(rsc_text)", "nvarchar(32)", "1:153"},
    {"ltrim('  x ')", "varchar(4)", "x "},
    {"rsc_text", "nchar(32)", "1:153                           "},
    {"req_mode + 1", "int", "6"},
    {"req_spid", "int", "70"},
    {"req_transactionID", "bigint", "NULL"},
    {"'ab' + N'c'", "nvarchar(3)", "abc"},
    {"42", "int", "42"},
    {"3000000000", "bigint", "3000000000"},
    {"-7 % 3", "int", "-1"},
    {"'it''s'", "varchar(4)", "it's"},
    {"N'ä'", "nvarchar(1)", "ä"},
    {"@@spid", "smallint", "51"},
    {"len(rsc_text)", "int", "5"},
    {"isnull(req_transactionID, 9)", "bigint", "9"},
    {"upper(N'tolvi')", "nvarchar(5)", "TOLVI"},
};

// GoogleTest builds a new fixture for each test, so the tests do not see each other's changes.
// Within one test all the cases share the engine and the session, and a case that left a
// transaction open would affect those after it.
class Translation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The @@spid case expects 51, so this has to stay the first session opened on the engine.
        // It starts in master, and a test that needs another current database has to switch to it.
        spid = engine.openSession(standin::SessionInfo{0, "host", "app", "sa", "master", 1});
        // Columns missing from this list stay NULL. The cases on req_transactionID depend on that:
        // one expects NULL and the isnull case expects its replacement, 9. If this insert fails,
        // the fatal assertion below keeps the test body from running.
        EngineSink staged =
            run(engine, 0,
                "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_objid, rsc_type, "
                "req_mode, req_status, req_refcnt, req_spid) VALUES ('1:153', 7, 1, 6, 5, 1, 3, 70)");
        ASSERT_FALSE(staged.anyError());
    }

    standin::Engine engine{"empty", 0};
    int spid = 0;
};

TEST_F(Translation, ResultColumnsAreTypedAsSqlServerTypesThem)
{
    for (const TypedCase& c : kTyped) {
        // The FROM clause is there for constants too. With one row staged, each expression gives
        // exactly one row.
        EngineSink sink =
            run(engine, spid, std::string("select ") + c.expression + " from master.dbo.syslockinfo");
        ASSERT_FALSE(sink.anyError()) << c.expression << ": " << sink.messages[0].text;
        ASSERT_EQ(sink.results.size(), 1u) << c.expression;
        // The type is read from the column description, not from the row. 3000000000 is above the
        // int maximum of 2147483647, so it must be described as bigint.
        EXPECT_EQ(typeText(sink.results[0].columns[0]), c.type) << c.expression;
        ASSERT_EQ(sink.results[0].rows.size(), 1u) << c.expression;
        // rsc_text is padded to 32 characters, so substring(rsc_text, 3, 6) starts at the "1" of
        // "153" and takes three blanks after it. The remainder -7 % 3 keeps the sign of the left
        // operand and gives -1.
        EXPECT_EQ(text(sink.results[0].rows[0][0]), c.value) << c.expression;
    }
}

TEST_F(Translation, DialectNamesCommentsAndWhitespace)
{
    // A batch and the text of its first cell. Many cases select count(*), so a name that resolves
    // to the wrong table shows up as another number.
    struct Case
    {
        const char* batch;
        const char* value;
    };
    // Comparisons here ignore letter case and trailing blanks: type = 'l' must find the 'L' rows,
    // and 'LS ' must match as 'LS'. In the nested comment the inner end mark must not close the
    // outer one, or the word "comment" would be read as SQL. TOP 1 applies after the sorting, so
    // the descending order decides which name is left.
    const Case cases[] = {
        {"SELECT COUNT(*) FROM MASTER.DBO.SYSLOCKINFO", "1"},
        {"select count(*) from [master].[dbo].[syslockinfo]", "1"},
        {"select count(*) from master..syslockinfo", "1"},
        {"select count(*) from syslockinfo", "1"}, // server-wide, seen from every database
        {"select\tcount(*)\r\nfrom master.dbo.syslockinfo -- comment\r\n", "1"},
        {"select /* a /* nested */ comment */ count(*) from master.dbo.syslockinfo", "1"},
        {"select master.dbo.syslockinfo.req_spid from master.dbo.syslockinfo", "70"},
        {"select l.REQ_SPID from master.dbo.syslockinfo l where l.rsc_dbid = 7 and (l.req_mode = 5 or 1 = 0)",
         "70"},
        {"select top 1 name from master.dbo.spt_values where type = 'l' and number between 2 and 3 order by "
         "name desc",
         "Sch-S"},
        {"select name from master.dbo.spt_values where type = 'LR' and name like 'ta%'", "TAB"},
        {"select count(*) from master.dbo.spt_values where type in ('L', 'LR', 'LS ')", "42"},
        {"select name from master.dbo.sysdatabases d join master.dbo.sysprocesses p on p.dbid = d.dbid "
         "where p.spid = @@spid",
         "master"},
        {"select count(*) from Tolvi.dbo.sysObjects where xtype = 'U' and name = 'ORDERS'", "1"},
        {"select n = 1 + 2", "3"},
        {"select 1; select 2", "1"},
    };
    for (const Case& c : cases) {
        EngineSink sink = run(engine, spid, c.batch);
        ASSERT_FALSE(sink.anyError()) << c.batch << ": " << sink.messages[0].text;
        ASSERT_FALSE(sink.results.empty()) << c.batch;
        ASSERT_FALSE(sink.results[0].rows.empty()) << c.batch;
        // Only the first cell of the first result is compared, so for "select 1; select 2" this
        // sees the 1 and nothing of the second statement.
        EXPECT_EQ(text(sink.results[0].rows[0][0]), c.value) << c.batch;
    }
    // Covers what the loop leaves out: two statements in one batch give two separate results.
    EXPECT_EQ(run(engine, spid, "select 1; select 2").results.size(), 2u);
}

TEST_F(Translation, SetOptionsAndProbesAreAccepted)
{
    // Statements may follow one another without a semicolon, and one SET may switch several
    // options. The transaction is begun and committed in the same batch, so the batches after it
    // start with none open.
    const char* const batches[] = {
        "SET TEXTSIZE 2147483647",
        "set transaction isolation level read committed",
        "SET ANSI_NULLS ON SET QUOTED_IDENTIFIER ON",
        "set nocount on; set ansi_warnings, ansi_padding on",
        "SET DATEFORMAT mdy SET LANGUAGE us_english SET LOCK_TIMEOUT -1",
        "BEGIN TRANSACTION COMMIT TRANSACTION",
        "",
        "  -- only a comment",
    };
    for (const char* b : batches) {
        EngineSink sink = run(engine, spid, b);
        EXPECT_FALSE(sink.anyError()) << b << ": " << (sink.messages.empty() ? "" : sink.messages[0].text);
        // A client reads until it gets a done, so a batch with nothing to run would leave it
        // waiting if none were sent.
        EXPECT_FALSE(sink.doneErrors.empty()) << b; // always at least one done
        EXPECT_TRUE(sink.results.empty()) << b;
    }
}

// A batch that must fail with exactly one error. The text is compared whole, so quotation marks
// and the final full stop count.
struct ErrorCase
{
    const char* batch;
    int number;
    const char* text;
};

// An unexpected ordinary word gives 102, while a reserved word in the wrong place gives 156 and
// the "keyword" wording. An unknown first word is taken for a procedure call, so "selec 1" gives
// 2812 and not a syntax error. The tinyint case fails because 300 is above 255, and the status
// text fails because its 43 characters do not fit in 30. The commit case needs a session with no
// open transaction.
const ErrorCase kErrors[] = {
    {"select * form master.dbo.sysprocesses", 102, "Incorrect syntax near 'form'."},
    {"select from master.dbo.sysprocesses", 156, "Incorrect syntax near the keyword 'from'."},
    {"select 1 union select 2", 156, "Incorrect syntax near the keyword 'union'."},
    {"KILL @P1", 102, "Incorrect syntax near '@P1'."},
    {"select (1", 102, "Incorrect syntax near '1'."},
    {"select $", 102, "Incorrect syntax near '$'."},
    {"select 1 = 1", 102, "Incorrect syntax near '='."},
    {"select 'abc", 105, "Unclosed quotation mark after the character string 'abc'."},
    {"select [abc", 105, "Unclosed quotation mark after the character string 'abc'."},
    {"select 1 /* open", 113, "Missing end comment mark '*/'."},
    {"select * from nothere", 208, "Invalid object name 'nothere'."},
    {"select * from nodb.dbo.sysobjects", 208, "Invalid object name 'nodb.dbo.sysobjects'."},
    {"select * from spt_values", 208,
     "Invalid object name 'spt_values'."}, // only in master; session is in Tolvi
    {"select nope from master.dbo.sysprocesses", 207, "Invalid column name 'nope'."},
    {"select x.spid from master.dbo.sysprocesses p", 4104,
     "The multi-part identifier \"x.spid\" could not be bound."},
    {"select status from master.dbo.sysprocesses, master.dbo.sysdatabases", 209,
     "Ambiguous column name 'status'."},
    {"select @x", 137, "Must declare the scalar variable \"@x\"."},
    {"select nofunc(1)", 195, "'nofunc' is not a recognized built-in function name."},
    {"select 1 / 0", 8134, "Divide by zero error encountered."},
    {"select convert(int, 'abc')", 245,
     "Conversion failed when converting the varchar value 'abc' to data type int."},
    {"select convert(tinyint, 300)", 220, "Arithmetic overflow error for data type tinyint, value = 300."},
    {"selec 1", 2812, "Could not find stored procedure 'selec'."},
    {"use nodb", 911, "Database 'nodb' does not exist. Make sure that the name is entered correctly."},
    {"set nothing on", 195, "'nothing' is not a recognized SET option."},
    {"commit", 3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
    {"insert into master.dbo.sysprocesses (spid, status) values (1, 'a very long status text beyond thirty "
     "chars')",
     8152, "String or binary data would be truncated."},
    {"insert into master.dbo.syslockinfo (req_spid) values (null)", 515,
     "Cannot insert the value NULL into column 'req_spid', table 'master.dbo.syslockinfo'; column does not "
     "allow "
     "nulls. INSERT fails."},
};

TEST_F(Translation, WhatItCannotRunGetsSqlServersError)
{
    // The fixture's session starts in master, where the bare name spt_values would resolve. From
    // Tolvi it must give 208.
    EXPECT_FALSE(run(engine, spid, "use Tolvi").anyError());
    for (const ErrorCase& c : kErrors) {
        // A new sink for each case keeps the message count below to that case alone. The engine is
        // called directly so that the no-throw check wraps the call itself.
        EngineSink sink;
        EXPECT_NO_THROW(engine.execute(spid, c.batch, sink)) << c.batch;
        // Fatal, because the next lines index the first message. It also fails when one mistake is
        // reported twice.
        ASSERT_EQ(sink.messages.size(), 1u) << c.batch;
        EXPECT_EQ(sink.messages[0].number, c.number) << c.batch;
        EXPECT_EQ(sink.messages[0].text, c.text) << c.batch;
        EXPECT_TRUE(sink.messages[0].isError()) << c.batch;
        ASSERT_FALSE(sink.doneErrors.empty()) << c.batch;
        // The last done has to carry the error flag, since a client may judge the batch by it and
        // not by the message.
        EXPECT_TRUE(sink.doneErrors.back()) << c.batch;
    }
}

TEST_F(Translation, SyntaxErrorNamesItsLineAndStopsTheWholeBatch)
{
    EngineSink sink = run(engine, spid, "select 1\r\nselect 2\r\nselect * form x");
    EXPECT_TRUE(sink.results.empty()); // compiled as a whole: nothing ran
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].line, 3);
}

TEST_F(Translation, DeepNestingIsAnErrorNotACrash)
{
    // The parentheses balance, so depth is the only thing wrong with this batch. A parser that
    // calls itself once per parenthesis without a limit could exhaust the stack here and take the
    // whole test program down.
    std::string deep = "select " + std::string(5000, '(') + "1" + std::string(5000, ')');
    EngineSink sink = run(engine, spid, deep);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].number, 191);
}

TEST_F(Translation, ChangesToTheCatalogCountTheirRowsAndAFailedOneChangesNothing)
{
    // The steps build on each other: each count below assumes that the fixture's row is still the
    // only one.
    EngineSink sink = run(engine, 0, "update master.dbo.syslockinfo set req_status = 3 where req_spid = 70");
    EXPECT_FALSE(sink.anyError());
    EXPECT_EQ(text(scalar(engine, 0, "select req_status from master.dbo.syslockinfo")), "3");
    // The second row fails (NULL into a NOT NULL column): the first one must not stay.
    sink =
        run(engine, 0, "insert into master.dbo.syslockinfo (req_spid, rsc_dbid) values (71, 7), (null, 7)");
    EXPECT_TRUE(sink.anyError());
    // The count is still 1, the staged row. A 2 would mean that the row for spid 71 was kept
    // although its statement failed.
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo")), "1");
    sink = run(engine, 0, "delete from master.dbo.syslockinfo where req_spid = 70");
    EXPECT_FALSE(sink.anyError());
    // The delete names spid 70 only, so 0 also confirms that no row for spid 71 was left behind.
    EXPECT_EQ(text(scalar(engine, 0, "select count(*) from master.dbo.syslockinfo")), "0");
}

} // namespace
