// The blocking tree and the details pane's lines, read from lock rows alone; the kill check's question
// and its comparison.

#include "locks/BlockingTree.h"

#include "CensusRows.h"
#include "locks/InputBuffer.h"
#include "locks/KillCheck.h"
#include "locks/SessionDetails.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using censusrows::Row;
using censusrows::summarize;

// Puts two blanks before the text per level, so one comparison checks depth, order and wording
// together.
std::vector<std::string> lines(const std::vector<locks::BlockingTreeNode>& tree)
{
    std::vector<std::string> out;
    for (const locks::BlockingTreeNode& node : tree)
        out.push_back(std::string(static_cast<size_t>(node.depth) * 2, ' ') + node.text);
    return out;
}

TEST(BlockingTree, HeadsWithTheirChainsLoopsAsLoopsAndBlockersWithoutRows)
{
    // 70 heads a chain of four, and 91 waits for 90, which has no row. 61 and 62 wait for each
    // other with 63 behind 61, and 55 is idle, so it gets no node. 73 comes after 74 in the list,
    // yet belongs under 72.
    const locks::BlockingSummary s = summarize({
        {70, 0, "GRANT", "MUHASEBE-1", "Tolvi Billing"},
        {70, 0, "GRANT", "MUHASEBE-1", "Tolvi Billing"},
        {71, 70, "WAIT", "FATURA-PC", "Tolvi Billing", 41250, "LCK_M_S"},
        {72, 71, "WAIT", "CRM-01", "Tolvi CRM", 1000, "LCK_M_IX"},
        {74, 70, "WAIT", "WEB-SRV", "Tolvi Web Shop\u202e", 600, "LCK_M_X"},
        {73, 72, "WAIT", "", "", 130000, ""},
        {91, 90, "WAIT", "RAPOR-SRV", "Tolvi Reports", 7200000, "LCK_M_S"},
        {61, 62, "WAIT", "A", "", 5000, "LCK_M_U"},
        {62, 61, "WAIT", "B", "", 5000, "LCK_M_U"},
        {63, 61, "WAIT", "C", "", 2000, "LCK_M_S"},
        {55, 0, "GRANT", "IDLE"},
    });
    // Heads come first, then loops. A session's whole chain is written before its next sibling, so
    // 72 and 73 stand between 71 and 74. The members of a loop are side by side under its node,
    // each with its outside waiters below. Times are cut, not rounded: 41,250 ms reads 41 s and
    // 7,200,000 ms reads 2 h 0 min. The override U+202E would turn the reading direction around,
    // so it is written out visibly.
    const std::vector<std::string> expected = {
        "70 \u00b7 \u2068MUHASEBE-1\u2069 \u00b7 \u2068Tolvi Billing\u2069 \u00b7 2 locks",
        "  71 \u00b7 \u2068FATURA-PC\u2069 \u00b7 \u2068Tolvi Billing\u2069 \u00b7 waiting 41 s on "
        "\u2068LCK_M_S\u2069 "
        "\u00b7 1 lock",
        "    72 \u00b7 \u2068CRM-01\u2069 \u00b7 \u2068Tolvi CRM\u2069 \u00b7 waiting 1 s on "
        "\u2068LCK_M_IX\u2069 \u00b7 "
        "1 lock",
        "      73 \u00b7 waiting 2 min 10 s \u00b7 1 lock",
        "  74 \u00b7 \u2068WEB-SRV\u2069 \u00b7 \u2068Tolvi Web Shop\u27e8U+202E\u27e9\u2069 \u00b7 waiting "
        "600 ms on "
        "\u2068LCK_M_X\u2069 \u00b7 1 lock",
        "90 \u00b7 not in this list",
        "  91 \u00b7 \u2068RAPOR-SRV\u2069 \u00b7 \u2068Tolvi Reports\u2069 \u00b7 waiting 2 h 0 min on "
        "\u2068LCK_M_S\u2069 \u00b7 1 lock",
        "blocking loop: 61 \u2192 62 \u2192 61, 1 more waits on it",
        "  61 \u00b7 \u2068A\u2069 \u00b7 waiting 5 s on \u2068LCK_M_U\u2069 \u00b7 1 lock",
        "    63 \u00b7 \u2068C\u2069 \u00b7 waiting 2 s on \u2068LCK_M_S\u2069 \u00b7 1 lock",
        "  62 \u00b7 \u2068B\u2069 \u00b7 waiting 5 s on \u2068LCK_M_U\u2069 \u00b7 1 lock",
    };
    const std::vector<locks::BlockingTreeNode> tree = locks::blockingTree(s);
    EXPECT_EQ(lines(tree), expected);
    // A click on a node goes to the session's first row; the loop's node and a blocker without rows
    // have none.
    std::vector<std::pair<int32_t, int>> rows;
    for (const locks::BlockingTreeNode& node : tree)
        rows.emplace_back(node.spid, node.firstRow);
    // The loop's node stands for no single session and carries spid 0. 90 keeps its spid, but has
    // no row to go to.
    EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int>>{{70, 0},
                                                          {71, 2},
                                                          {72, 3},
                                                          {73, 5},
                                                          {74, 4},
                                                          {90, -1},
                                                          {91, 6},
                                                          {0, -1},
                                                          {61, 7},
                                                          {63, 9},
                                                          {62, 8}}));

    // Held up, directly and in all, for every session, not the heads alone.
    const std::vector<std::tuple<int32_t, int, int>> heldUp = {{70, 2, 4}, {71, 1, 2}, {72, 1, 1},
                                                               {73, 0, 0}, {90, 1, 1}, {61, 2, 2},
                                                               {62, 1, 2}, {63, 0, 0}, {55, 0, 0}};
    // In the loop a session counts those it holds up by way of the other member, but not itself:
    // 62 blocks 61 directly and 63 through it, which gives 1 and 2.
    for (const auto& [spid, directly, inAll] : heldUp) {
        SCOPED_TRACE(spid);
        // Asserted because the next lines dereference the pointer.
        ASSERT_NE(s.session(spid), nullptr);
        EXPECT_EQ(s.session(spid)->blocksDirectly, directly);
        EXPECT_EQ(s.session(spid)->blocksInAll, inAll);
    }
    // 54 has no row and nobody names it, so there is no session to find; 90 above is found because
    // 91 waits for it.
    EXPECT_EQ(s.session(54), nullptr);
    EXPECT_TRUE(locks::blockingTree(summarize({{55}, {56}})).empty());
}

TEST(BlockingTree, AChainAsLongAsSpidsGoIsWrittenWithoutRecursion)
{
    std::vector<Row> rows{{1}};
    for (int32_t spid = 2; spid <= 32767; ++spid)
        rows.push_back({spid, spid - 1, "WAIT"});
    const locks::BlockingSummary s = summarize(rows);
    const std::vector<locks::BlockingTreeNode> tree = locks::blockingTree(s);
    ASSERT_EQ(tree.size(), 32767u);
    // The head is at depth 0, so the last of 32,767 sessions is at 32,766.
    EXPECT_EQ(tree.back().depth, 32766);
    EXPECT_EQ(tree.back().spid, 32767);
    // Session 2 holds up everyone from 3 to 32,767, which makes 32,765.
    EXPECT_EQ(s.session(2)->blocksInAll, 32765);
}

TEST(SessionDetails, ThePaneSaysWhoTheSessionIsAndWhatItHolds)
{
    const locks::BlockingSummary s = summarize({
        {70, 0, "GRANT", "MUHASEBE-1", "Tolvi Billing"},
        {70, 0, "WAIT", "MUHASEBE-1", "Tolvi Billing"},
        {70, 0, "GRANT", "MUHASEBE-1", "Tolvi Billing"},
        {71, 70, "WAIT"},
        {72, 71, "WAIT"},
        {73, 90, "WAIT"},
    });
    locks::SessionRow row{70,       "fatura",   "mehmet",           "MUHASEBE-1", "Tolvi Billing\u202e",
                          "TCP/IP", "sleeping", "AWAITING COMMAND", "LCK_M_IX",   1250,
                          22,       "0    "};
    using Lines = std::vector<std::tuple<std::string, std::string, int32_t>>;
    const auto shown = [](const std::vector<locks::DetailLine>& lines) {
        Lines out;
        for (const locks::DetailLine& l : lines)
            out.emplace_back(l.caption, l.value, l.link);
        return out;
    };
    EXPECT_EQ(shown(locks::sessionDetails(row, s, true)),
              (Lines{{"Session", "70", 0},
                     {"Login", "fatura", 0},
                     {"NT user", "mehmet", 0},
                     {"Host", "MUHASEBE-1", 0},
                     {"Program", "Tolvi Billing\u27e8U+202E\u27e9", 0},
                     {"Net library", "TCP/IP", 0},
                     {"Status", "sleeping", 0},
                     {"Command", "AWAITING COMMAND", 0},
                     {"Wait", "\u2068LCK_M_IX\u2069, 1 s (1,250 ms)", 0},
                     {"Memory", "22 pages (176 KB)", 0},
                     {"Blocked", "not blocked", 0},
                     {"Holds up", "2 sessions in all, 1 directly", 0},
                     {"Locks", "2 held, 1 waited for", 0},
                     {"Open transactions", "", 0},
                     {"Last batch at", "", 0},
                     {"Idle for", "", 0}}));

    row = {72, "", "", "", "", "", "suspended", "UPDATE", "", 0, 1, " 71  "};
    const Lines waiting = shown(locks::sessionDetails(row, s, true));
    EXPECT_EQ(waiting[8], (std::tuple<std::string, std::string, int32_t>{"Wait", "none", 0}));
    EXPECT_EQ(waiting[9], (std::tuple<std::string, std::string, int32_t>{"Memory", "1 page (8 KB)", 0}));
    EXPECT_EQ(waiting[10], (std::tuple<std::string, std::string, int32_t>{"Blocked", "blocked by 71", 71}));
    EXPECT_EQ(waiting[11], (std::tuple<std::string, std::string, int32_t>{"Holds up", "nobody", 0}));
    row = {73, "", "", "", "", "", "suspended", "UPDATE", "", 0, 1, "90   "};
    EXPECT_EQ(
        shown(locks::sessionDetails(row, s, true))[10],
        (std::tuple<std::string, std::string, int32_t>{"Blocked", "blocked by 90 (not in this list)", 0}));
    // While the list is still coming, what only the complete list can tell waits for it.
    const Lines early = shown(locks::sessionDetails(row, {}, false));
    EXPECT_EQ(std::get<1>(early[11]), "when the list is complete");
    EXPECT_EQ(std::get<1>(early[12]), "when the list is complete");
}

TEST(KillCheck, TheStatementsCarryTheSpidAsAnIntegerAndTheSessionMustBeTheSameOne)
{
    EXPECT_EQ(locks::killCheckStatement(58),
              "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = 58");
    // -32768 is the lowest smallint; the sign has to come through unchanged.
    EXPECT_EQ(locks::killCheckStatement(-32768),
              "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = -32768");
    EXPECT_EQ(locks::inputBufferStatement(58), "DBCC INPUTBUFFER(58) WITH NO_INFOMSGS");
    EXPECT_EQ(locks::sessionChangedText(58),
              "Session 58 is no longer the one listed. Refresh the list and try again.");

    // All three values have to match for the session to count as the same, because a spid alone
    // may have passed to another connection.
    const locks::SessionIdentity listed{"MUHASEBE-1", "Tolvi Billing", "fatura"};
    // Blanks at the end are ignored, but case is not: "muhasebe-1" is taken for a different
    // session.
    const std::vector<std::pair<std::optional<locks::SessionIdentity>, bool>> cases = {
        {locks::SessionIdentity{"MUHASEBE-1", "Tolvi Billing", "fatura"}, true},
        // sysprocesses pads its nchar(128) columns; the list's LoginName is trimmed already.
        {locks::SessionIdentity{"MUHASEBE-1     ", "Tolvi Billing   ", "fatura   "}, true},
        {locks::SessionIdentity{"MUHASEBE-2", "Tolvi Billing", "fatura"}, false},
        {locks::SessionIdentity{"MUHASEBE-1", "Tolvi CRM", "fatura"}, false},
        {locks::SessionIdentity{"MUHASEBE-1", "Tolvi Billing", "sa"}, false},
        {locks::SessionIdentity{"muhasebe-1", "Tolvi Billing", "fatura"}, false},
        {std::nullopt, false}, // the session has ended and nobody has its spid
    };
    // The message reads the host only if there is an identity, as the last case has none.
    for (const auto& [now, same] : cases)
        EXPECT_EQ(locks::isSameSession(listed, now), same) << (now ? now->host + "/" + now->program : "none");
}

} // namespace
