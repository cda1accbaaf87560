// How RPC parameters reach the engine: written in as literals where T-SQL takes an expression,
// left alone after KILL (which takes only a literal) and inside quotes, brackets and comments.

#include "TdsRpc.h"

#include <gtest/gtest.h>

TEST(TdsRpc, ParametersBecomeLiteralsExceptWhereSqlServerWouldRefuseThem)
{
    const std::vector<std::pair<std::string, std::string>> literals = {
        {"@P1", "5"}, {"@P10", "N'x''y'"}, {"@name", "NULL"}};
    struct Case
    {
        std::string sql, expected;
    };
    const std::vector<Case> cases = {
        {"select * from t where spid = @P1", "select * from t where spid = 5"},
        {"select @P10, @P1", "select N'x''y', 5"},
        {"select @p1 + @NAME", "select 5 + NULL"},
        {"KILL @P1", "KILL @P1"},
        {"kill\t @P1", "kill\t @P1"},
        {"select @@spid, @P1", "select @@spid, 5"},
        {"select '@P1', [@P1], \"@P1\"", "select '@P1', [@P1], \"@P1\""},
        {"select 'it''s @P1' -- @P1\n, @P1 /* @P1 */", "select 'it''s @P1' -- @P1\n, 5 /* @P1 */"},
        {"select @P2", "select @P2"},
        {"select @P1x", "select @P1x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(standin::substituteParameters(c.sql, literals), c.expected) << c.sql;
}

TEST(TdsRpc, DeclarationListsNameTheParametersInOrder)
{
    EXPECT_EQ(standin::declaredParameterNames("@P1 INT"), (std::vector<std::string>{"@P1"}));
    EXPECT_EQ(standin::declaredParameterNames("@P1 decimal(10, 2),@P2 nvarchar(4000) , @id int OUTPUT"),
              (std::vector<std::string>{"@P1", "@P2", "@id"}));
    EXPECT_TRUE(standin::declaredParameterNames("").empty());
}
