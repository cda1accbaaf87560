// A UTF-16 text reaches the fields as the driver hands its units over, turned into UTF-8 once: odd
// units and all. The stand-in's answer is recorded with a private-use character standing for each
// unit the stand-in cannot send (a lone surrogate, a NUL), those units are put in its place, and the
// engine reads the answer through the FreeTDS driver from a replay of it.

#include "TestStandin.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "replay/ReplayServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Case
{
    const char* what;
    const char* expression; // in the select list; U+E000..U+E002 stand for the units below
    db::FieldKind kind;
    int size;
    bool isNull;
    std::string shown; // the field's text
};

// What each private-use character of the recording becomes in the answer.
const std::vector<std::pair<char16_t, char16_t>> kStandIns = {
    {0xE000, 0xD83D}, // a high surrogate without its low one
    {0xE001, 0xDE00}, // a low surrogate without its high one
    {0xE002, 0x0000}, // NUL
};

const std::string kReplacement = "\xEF\xBF\xBD";

const std::vector<Case> kCases = {
    {"high surrogate alone", "CAST(N'x\uE000y' AS nchar(6))", db::FieldKind::FixedText, 6, false,
     "x" + kReplacement + "y   "},
    {"low surrogate alone, last", "CAST(N'x\uE001' AS nvarchar(4))", db::FieldKind::FixedText, 4, false,
     "x" + kReplacement},
    {"embedded NUL", "CAST(N'a\uE002b' AS nchar(5))", db::FieldKind::FixedText, 5, false, "a\0b  "s},
    {"fills its width", "CAST(N'abcde' AS nchar(5))", db::FieldKind::FixedText, 5, false, "abcde"},
    {"pair fills its width", "CAST(N'ab\U0001F600c' AS nchar(5))", db::FieldKind::FixedText, 5, false,
     "ab\xF0\x9F\x98\x80"
     "c"},
    {"not ASCII, fills nvarchar", "CAST(N'\u00E9t\u20AC' AS nvarchar(3))", db::FieldKind::FixedText, 3, false,
     "\xC3\xA9t\xE2\x82\xAC"},
    {"NULL", "CAST(NULL AS nvarchar(10))", db::FieldKind::FixedText, 10, true, ""},
    {"empty nvarchar", "N''", db::FieldKind::FixedText, 1, false, ""},
    {"empty nchar", "CAST(N'' AS nchar(3))", db::FieldKind::FixedText, 3, false, "   "},
    {"all blanks", "CAST(N'    ' AS nvarchar(4))", db::FieldKind::FixedText, 4, false, "    "},
    {"single-byte char", "CAST('x' AS char(5))", db::FieldKind::FixedText, 5, false, "x    "},
    {"integer beside them", "CAST(7 AS int)", db::FieldKind::Integer, 0, false, "7"},
};

std::string statementText()
{
    std::string select = "SELECT ";
    for (size_t i = 0; i < kCases.size(); ++i)
        select += (i ? ", " : "") + std::string(kCases[i].expression) + " AS c" + std::to_string(i);
    return select;
}

// Puts each unit in place of its private-use character; every one of them is in the answer once.
void putOddUnits(std::vector<uint8_t>& answer)
{
    for (const auto& [from, to] : kStandIns) {
        int found = 0;
        for (size_t i = 0; i + 1 < answer.size(); ++i)
            if (answer[i] == (from & 0xFF) && answer[i + 1] == (from >> 8)) {
                answer[i] = static_cast<uint8_t>(to & 0xFF);
                answer[i + 1] = static_cast<uint8_t>(to >> 8);
                ++found;
            }
        ASSERT_EQ(found, 1) << "unit " << std::hex << static_cast<int>(from);
    }
}

TEST(WideText, OddUnitsReachTheFieldsAsTheyCame)
{
    // The engine sends its lines each ended by CR LF: the recording is of that text.
    const std::string line = statementText();
    auto standin = testsupport::startStandin();
    bench::TdsRecording recording =
        bench::recordConversation("127.0.0.1", standin->port(), {}, line + "\r\n");
    putOddUnits(recording.answer);
    if (HasFatalFailure())
        return;
    bench::ReplayServer replay(std::move(recording));

    db::Database database;
    database.setDatabaseName("dbWide");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (const std::string& p :
         db::buildParamList({"127.0.0.1," + std::to_string(replay.port()), "Tolvi", "sa", ""}))
        database.addParam(p);
    db::Query query;
    query.setDatabaseName("dbWide");
    query.addSql(line);
    std::vector<std::unique_ptr<db::Field>> fields;
    for (size_t i = 0; i < kCases.size(); ++i)
        fields.push_back(std::make_unique<db::Field>(nullptr, query, "c" + std::to_string(i), kCases[i].kind,
                                                     kCases[i].size));
    query.open();
    ASSERT_EQ(query.recordCount(), 1);
    for (size_t i = 0; i < kCases.size(); ++i) {
        SCOPED_TRACE(kCases[i].what);
        EXPECT_EQ(fields[i]->isNull(), kCases[i].isNull);
        EXPECT_EQ(fields[i]->asString(), kCases[i].shown);
    }
    query.close();
    EXPECT_EQ(replay.strayRequests(), 0);
}

} // namespace
