// How RPC parameters reach the engine: written in as literals where T-SQL takes an expression,
// left alone after KILL (which takes only a literal) and inside quotes, brackets and comments.

#include "standin/TdsRpc.h"

#include "standin/TdsByteReader.h"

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

namespace {

// An sp_executesql request without ALL_HEADERS carrying one unnamed parameter of the given type:
// TYPE_INFO's maximum size, then the value's own length byte and that many bytes.
std::vector<uint8_t> rpcWithParameter(uint8_t type, uint8_t maxSize, uint8_t length)
{
    std::vector<uint8_t> p = {0xFF, 0xFF, 10, 0, 0, 0, /* name */ 0, /* status */ 0, type, maxSize, length};
    for (uint8_t i = 0; i < length; ++i)
        p.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
    return p;
}

} // namespace

TEST(TdsRpc, ParameterLengthsOutsideTheirTypeAreRefusedNotRead)
{
    struct Case
    {
        const char* type;
        uint8_t id, maxSize, length;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"intn 4", 0x26, 4, 4, true},    {"intn 3", 0x26, 4, 3, false},   {"intn 9", 0x26, 8, 9, false},
        {"guid 16", 0x24, 16, 16, true}, {"guid 1", 0x24, 16, 1, false},  {"floatn 8", 0x6D, 8, 8, true},
        {"floatn 2", 0x6D, 8, 2, false}, {"moneyn 3", 0x6E, 8, 3, false}, {"datetimen 5", 0x6F, 8, 5, false},
        {"bitn 2", 0x68, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::vector<uint8_t> payload = rpcWithParameter(c.id, c.maxSize, c.length);
        if (c.fits) {
            const standin::RpcRequest req = standin::parseRpc(payload, false);
            ASSERT_EQ(req.params.size(), 1u);
            EXPECT_FALSE(req.params[0].null);
        } else {
            EXPECT_THROW(standin::parseRpc(payload, false), standin::TdsProtocolError);
        }
    }
    // The date type has no maximum size byte: its length comes straight after the type.
    EXPECT_THROW(standin::parseRpc({0xFF, 0xFF, 10, 0, 0, 0, 0, 0, 0x28, 1, 0x11}, false),
                 standin::TdsProtocolError);
}
