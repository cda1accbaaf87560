// What each fault mode puts on the wire, read by an independent client (python-tds) row by row: the
// engine and the window only see that a reply broke, not where.

#include "ClientProcess.h"
#include "TestStandin.h"
#include "standin/FaultMode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

struct WireCase
{
    std::string fault;
    std::string sql;
    std::vector<std::string> columns;           // "name type[ null]", python-tds's type codes
    std::vector<std::vector<std::string>> rows; // "<NULL>" for NULL
    std::string error;                          // a stable part of python-tds's complaint; empty for none
};

std::vector<std::string> strings(const QJsonArray& a)
{
    std::vector<std::string> out;
    for (const QJsonValue& v : a)
        out.push_back(v.isNull() ? "<NULL>" : v.toString().toStdString());
    return out;
}

} // namespace

TEST(StandinFaultWire, eachModeSendsWhatItSaysUpToWhereItBreaks)
{
    const std::string three =
        "select number as n from master.dbo.spt_values where type = 'L' and number between 1 "
        "and 5 order by number";
    const std::string tail(standin::kLongTextTail);
    // clang-format off
    const std::vector<WireCase> cases = {
        {"", three, {"n 56"}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, ""},
        {"drop-after-rows:3", three, {"n 56"}, {{"1"}, {"2"}, {"3"}}, "ClosedConnectionError"},
        {"drop-after-rows:0", three, {"n 56"}, {}, "ClosedConnectionError"},
        {"slow-rows:50", three, {"n 56"}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, ""},
        {"unknown-token", three, {"n 56"}, {}, "5a"},
        // The first row reads as two columns; the third one's int is then read as tokens, and its
        // first byte, 3, is none.
        {"metadata-mismatch", "select 1 as a, 2 as b, 3 as c", {"a 56", "b 56"}, {{"1", "2"}},
         "Invalid TDS marker: 3"},
        {"wrong-types", "select convert(int, 7) as n, N'x' as t", {"n 231 null", "t 56 null"}, {{"7", "0"}}, ""},
        {"all-null", "select convert(int, 7) as n, N'x' as t", {"n 56 null", "t 231 null"},
         {{"<NULL>", "<NULL>"}}, ""},
        {"long-texts", "select convert(nvarchar(3), N'abc') as t, convert(char(2), 'x') as f, 7 as n",
         {"t 231 null", "f 231 null", "n 56"}, {{"abc" + tail, "x " + tail, "7"}}, ""},
    };
    // clang-format on
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::StandinConfig config;
        config.fault = c.fault;
        auto server = testsupport::startStandin(config);
        const standintest::ProcessResult run = standintest::runProcess(
            {"/usr/bin/python3", FAULT_WIRE_SCRIPT, std::to_string(server->port()), c.sql}, {}, {}, 60);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object();
        ASSERT_FALSE(got.isEmpty()) << run.output;
        EXPECT_EQ(strings(got["columns"].toArray()), c.columns);
        std::vector<std::vector<std::string>> rows;
        for (const QJsonValue& r : got["rows"].toArray())
            rows.push_back(strings(r.toArray()));
        EXPECT_EQ(rows, c.rows);
        const std::string error = got["error"].isNull() ? "" : got["error"].toString().toStdString();
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
