// The lock statement, sent verbatim, on a staged situation: the rows it must list in its order, the rows
// its inner joins must leave out, and the SQL Server type and width of each of its 24 columns.

#include "EngineSink.h"
#include "locks/LockQuery.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Object names and host names differ in case so that only a case-insensitive ORDER BY gives this order.
const char* const kStaging[] = {
    "INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('alpha', 11, 'U'), ('Beta', 12, 'U')",
    "INSERT INTO master.dbo.sysprocesses (spid, status, hostname, program_name, cmd, loginame, nt_username, "
    "net_library, dbid) VALUES (300, 'sleeping', 'ws-b', 'Till', 'AWAITING COMMAND', 'anna  ', 'anna', "
    "'TCP/IP', 7)",
    "INSERT INTO master.dbo.sysprocesses (spid, status, hostname, program_name, cmd, loginame, blocked, "
    "waittime, "
    "lastwaittype, dbid) VALUES (301, 'suspended', 'WS-A', 'Billing', 'UPDATE', 'bert', 300, 2500, "
    "'LCK_M_X', 7)",
    // Listed: rsc_type 5 TAB, 6 PAG, 7 KEY, 9 RID; req_mode = spt_values 'L' number - 1.
    "INSERT INTO master.dbo.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, req_mode, "
    "req_status, "
    "req_refcnt, req_spid, req_ownertype) VALUES "
    "('', 7, 0, 12, 5, 8, 1, 1, 300, 1), "
    "('(8194443284a0)', 7, 1, 12, 7, 5, 3, 1, 301, 1), "
    "('1:153', 7, 1, 11, 6, 15, 1, 1, 300, 2), "
    "('1:153:2', 7, 0, 11, 9, 3, 2, 2, 301, 3), "
    "('(0123456789abcdef0123)', 7, 1, 11, 7, 4, 1, 1, 300, 4)",
    // Left out: a whole-database lock, another database (whose object id Tolvi also has), a resource
    // type, a status and a mode without a name in spt_values, an owner without a process, an object
    // id that Tolvi does not have.
    "INSERT INTO master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_type, req_mode, req_status, req_spid) "
    "VALUES "
    "(7, 0, 2, 3, 1, 300), (5, 11, 5, 8, 1, 300), (7, 11, 4, 3, 1, 300), (7, 11, 5, 3, 7, 300), "
    "(7, 11, 5, 22, 1, 300), (7, 11, 5, 3, 1, 399), (7, 99, 5, 3, 1, 300)",
};

struct ExpectedColumn
{
    const char* name;
    const char* type;
    bool nullable;
};

// As SQL Server types them: computed columns are nullable, column references keep the catalog's type.
const ExpectedColumn kColumns[] = {
    {"spid", "smallint", true},
    {"dbid", "smallint", false},
    {"ObjId", "int", false},
    {"IndId", "smallint", false},
    {"Type", "nvarchar(4)", true},
    {"Resource", "nvarchar(16)", true},
    {"Mode", "nvarchar(8)", true},
    {"Status", "nvarchar(5)", true},
    {"DataBases", "nvarchar(128)", true},
    {"ProsesStatus", "nchar(30)", false},
    {"HostName", "nchar(128)", false},
    {"nt_username", "nchar(128)", false},
    {"net_library", "nchar(12)", false},
    {"waittime", "bigint", false},
    {"lastwaittype", "nchar(32)", false},
    {"memusage", "int", false},
    {"program_name", "nchar(128)", false},
    {"LoginName", "nvarchar(128)", true},
    {"Blocked", "char(5)", true},
    {"cmd", "nchar(16)", false},
    {"LockReqMode", "tinyint", false},
    {"LockRefCount", "smallint", false},
    {"req_ownertype", "smallint", false},
    {"name", "nvarchar(128)", false},
};

std::string pad(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

class LockStatement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* sql : kStaging) {
            EngineSink staged = run(engine, 0, sql);
            ASSERT_FALSE(staged.anyError()) << sql << ": " << staged.messages[0].text;
        }
        sink = run(engine, 0, locks::lockStatementText());
        ASSERT_FALSE(sink.anyError()) << sink.messages[0].text;
        ASSERT_EQ(sink.results.size(), 1u);
    }

    std::string cell(size_t row, const char* column) const
    {
        const Result& r = sink.results[0];
        for (size_t i = 0; i < r.columns.size(); ++i)
            if (r.columns[i].name == column)
                return text(r.rows.at(row).at(i));
        return "<no column " + std::string(column) + ">";
    }

    standin::Engine engine{"empty", 0};
    EngineSink sink;
};

TEST_F(LockStatement, ColumnsHaveSqlServerTypesAndWidths)
{
    const auto& cols = sink.results[0].columns;
    ASSERT_EQ(cols.size(), std::size(kColumns));
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, kColumns[i].name);
        EXPECT_EQ(typeText(cols[i]), kColumns[i].type) << kColumns[i].name;
        EXPECT_EQ(cols[i].nullable, kColumns[i].nullable) << kColumns[i].name;
    }
}

TEST_F(LockStatement, ListsStagedLocksInOrderOfObjectThenHostIgnoringCase)
{
    ASSERT_EQ(sink.results[0].rows.size(), 5u);
    // alpha before Beta, WS-A before ws-b; the two locks of alpha from ws-b in either order.
    const char* const objects[] = {"alpha", "alpha", "alpha", "Beta", "Beta"};
    const char* const hosts[] = {"WS-A", "ws-b", "ws-b", "WS-A", "ws-b"};
    for (size_t r = 0; r < 5; ++r) {
        EXPECT_EQ(cell(r, "name"), objects[r]) << r;
        EXPECT_EQ(cell(r, "HostName"), pad(hosts[r], 128)) << r;
        EXPECT_EQ(cell(r, "dbid"), "7");
        EXPECT_EQ(cell(r, "DataBases"), "Tolvi");
    }
    EXPECT_EQ(cell(0, "Type"), "RID");
    EXPECT_EQ(cell(0, "Status"), "CNVT");
    EXPECT_EQ(cell(0, "Mode"), "S");
    EXPECT_EQ(cell(0, "LockRefCount"), "2");
    EXPECT_EQ(cell(0, "req_ownertype"), "3");
    EXPECT_EQ(cell(0, "Blocked"), "300  ");
    EXPECT_EQ(cell(0, "waittime"), "2500");
    EXPECT_EQ(cell(0, "lastwaittype"), pad("LCK_M_X", 32));
    EXPECT_EQ(cell(0, "LoginName"), "bert");

    std::string modeA = cell(1, "Mode");
    std::string modeB = cell(2, "Mode");
    EXPECT_TRUE((modeA == "RangeIn-" && modeB == "U") || (modeA == "U" && modeB == "RangeIn-"))
        << modeA << modeB;
    size_t longKey = modeA == "U" ? 1 : 2;
    EXPECT_EQ(cell(longKey, "Resource"), "(0123456789abcde"); // the first 16 of 22 characters
    EXPECT_EQ(cell(3 - longKey, "Resource"), pad("1:153", 16));
    EXPECT_EQ(cell(1, "Blocked"), "0    ");
    EXPECT_EQ(cell(1, "LoginName"), "anna"); // rtrim
    EXPECT_EQ(cell(1, "net_library"), pad("TCP/IP", 12));

    EXPECT_EQ(cell(3, "Type"), "KEY");
    EXPECT_EQ(cell(3, "Status"), "WAIT");
    EXPECT_EQ(cell(3, "Mode"), "X");
    EXPECT_EQ(cell(3, "LockReqMode"), "5");
    EXPECT_EQ(cell(3, "spid"), "301");
    EXPECT_EQ(cell(4, "Type"), "TAB");
    EXPECT_EQ(cell(4, "Resource"), pad("", 16));
    EXPECT_EQ(cell(4, "ProsesStatus"), pad("sleeping", 30));
    EXPECT_EQ(cell(4, "cmd"), pad("AWAITING COMMAND", 16));
}

TEST(LockStatementEmpty, NoLocksGiveNoRowsAndNoMessage)
{
    standin::Engine engine("empty", 0);
    EngineSink sink = run(engine, 0, locks::lockStatementText());
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_TRUE(sink.results[0].rows.empty());
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(sink.results[0].columns.size(), 24u);
}

} // namespace
