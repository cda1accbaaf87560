#include "locks/BlockingStatusLine.h"

#include "db/Text.h"
#include "locks/ServerText.h"
#include "locks/TrimmedText.h"

#include <algorithm>

namespace locks {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kArrow = " \u2192 ";
constexpr size_t kLoopSpidsShown = 6;
constexpr size_t kShortestName = 8; // a host or program cut shorter than this says nothing
constexpr size_t kLongestName = 40; // enough for any host and the programs administrators meet

// Characters as the reader sees them: the isolates around a host or a program take no room.
size_t characters(std::string_view utf8)
{
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8.compare(i, 2, "\xe2\x81") == 0 && i + 2 < utf8.size() &&
            (utf8[i + 2] == '\xa8' || utf8[i + 2] == '\xa9')) {
            i += 2;
            continue;
        }
        n += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    }
    return n;
}

// The text cut to at most n characters, the cut marked.
std::string shortened(std::string_view utf8, size_t n)
{
    if (characters(utf8) <= n)
        return std::string(utf8);
    if (n == 0)
        return {};
    std::string out(
        trimmedText(db::cutToCharacters(utf8, static_cast<int>(std::min<size_t>(n - 1, INT32_MAX)))));
    out += kEllipsis;
    return out;
}

std::string counted(size_t n, std::string_view one, std::string_view many)
{
    return groupedNumber(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

// How the head blocker is named: its spid, and its host and program at most so many characters each
// (0 leaves them out), each isolated so that neither can reorder the words after it.
std::string sessionNamed(const HeadBlocker& head, size_t hostChars, size_t programChars)
{
    std::string out = std::to_string(head.spid);
    if (!head.listed())
        return out + " (not in this list)";
    std::string details;
    if (!head.host.empty() && hostChars > 0)
        details = isolated(shortened(visibleText(head.host), hostChars));
    if (!head.program.empty() && programChars > 0)
        details +=
            (details.empty() ? "" : ", ") + isolated(shortened(visibleText(head.program), programChars));
    return details.empty() ? out : out + " (" + details + ")";
}

} // namespace

const HeadBlocker* shownHeadBlocker(const BlockingSummary& summary, size_t shownHead)
{
    if (summary.heads.empty())
        return nullptr;
    return &summary.heads[shownHead < summary.heads.size() ? shownHead : 0];
}

BlockingStatusLine blockingStatusLine(const BlockingSummary& summary, size_t maxChars, size_t shownHead,
                                      std::string_view headNote)
{
    const std::string separator(kSeparator);
    const std::string counts = counted(summary.locks, "lock", "locks") + separator +
                               counted(summary.sessions, "session", "sessions") + separator +
                               groupedNumber(static_cast<long long>(summary.waiting)) + " waiting" +
                               separator;
    auto more = [&](size_t n) {
        return n > 1 ? "+" + groupedNumber(static_cast<long long>(n - 1)) + " more" : std::string();
    };
    if (summary.heads.empty() && summary.loops.empty())
        return {shortened(counts + "no blocking", maxChars)};
    if (summary.heads.empty()) {
        const std::string others = more(summary.loops.size());
        return {shortened(counts + blockingLoopText(summary.loops.front()) +
                              (others.empty() ? "" : separator + others),
                          maxChars)};
    }

    const HeadBlocker& head = *shownHeadBlocker(summary, shownHead);
    auto line = [&](size_t hostChars, size_t programChars, bool directly, bool note = true) {
        BlockingStatusLine out;
        out.text = counts + "head blocker: ";
        const std::string named = sessionNamed(head, hostChars, programChars);
        out.head = {out.text.size(), named.size()};
        out.text += named + " blocks " + groupedNumber(head.blocksInAll);
        if (directly && head.blocksDirectly != head.blocksInAll)
            out.text += " (" + groupedNumber(head.blocksDirectly) + " directly)";
        if (note && !headNote.empty())
            out.text += separator + std::string(headNote);
        if (const std::string others = more(summary.heads.size()); !others.empty()) {
            out.text += separator;
            out.more = {out.text.size(), others.size()};
            out.text += others;
        }
        if (!summary.loops.empty())
            out.text += separator + counted(summary.loops.size(), "blocking loop", "blocking loops");
        return out;
    };
    // Less and less detail until the line fits: the program gives way first, then the host, each down
    // to a few characters; then both go, then the count of direct waiters, then the note; the line
    // is cut last.
    size_t host = std::min(characters(visibleText(head.host)), kLongestName);
    size_t program = std::min(characters(visibleText(head.program)), kLongestName);
    BlockingStatusLine out = line(host, program, true);
    if (characters(out.text) > maxChars) {
        size_t excess = characters(out.text) - maxChars;
        const size_t programCut = std::min(excess, program > kShortestName ? program - kShortestName : 0);
        program -= programCut;
        excess -= programCut;
        host -= std::min(excess, host > kShortestName ? host - kShortestName : 0);
        out = line(host, program, true);
    }
    if (characters(out.text) > maxChars)
        out = line(0, 0, true);
    if (characters(out.text) > maxChars)
        out = line(0, 0, false);
    if (characters(out.text) > maxChars)
        out = line(0, 0, false, false);
    if (characters(out.text) > maxChars) {
        out.text = shortened(out.text, maxChars);
        // A part that the cut reaches is no longer whole.
        for (std::pair<size_t, size_t>* part : {&out.head, &out.more})
            if (part->first + part->second > out.text.size() - (out.text.empty() ? 0 : kEllipsis.size()))
                *part = {0, 0};
    }
    return out;
}

std::string blockingLoopText(const BlockingLoop& loop)
{
    std::string out = "blocking loop: ";
    for (size_t i = 0; i < loop.spids.size() && i < kLoopSpidsShown; ++i)
        out += std::to_string(loop.spids[i]) + std::string(kArrow);
    if (loop.spids.size() > kLoopSpidsShown)
        out += std::string(kEllipsis) + " (" + std::to_string(loop.spids.size()) + " sessions)";
    else
        out += std::to_string(loop.spids.front());
    if (loop.waitingOnLoop > 0)
        out += ", " + counted(static_cast<size_t>(loop.waitingOnLoop), "more waits", "more wait") + " on it";
    return out;
}

std::string blockingStatusText(const BlockingSummary& summary, size_t maxChars)
{
    return blockingStatusLine(summary, maxChars).text;
}

std::string groupedNumber(long long value)
{
    const unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

} // namespace locks
