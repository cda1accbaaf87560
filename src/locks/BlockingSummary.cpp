#include "locks/BlockingSummary.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace locks {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kArrow = " \u2192 ";
constexpr size_t kLoopSpidsShown = 6;
constexpr size_t kShortestName = 8; // a host or program cut shorter than this says nothing
constexpr size_t kLongestName = 40; // enough for any host and the programs administrators meet

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

size_t characters(std::string_view utf8)
{
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n characters of a UTF-8 text, never splitting one.
std::string_view firstCharacters(std::string_view utf8, size_t n)
{
    size_t seen = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == n)
                return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

// The text cut to at most n characters, the cut marked.
std::string shortened(std::string_view utf8, size_t n)
{
    if (characters(utf8) <= n)
        return std::string(utf8);
    if (n == 0)
        return {};
    std::string out(trimmed(firstCharacters(utf8, n - 1)));
    out += kEllipsis;
    return out;
}

std::string counted(size_t n, std::string_view one, std::string_view many)
{
    return groupedNumber(static_cast<long long>(n)) + " " + std::string(n == 1 ? one : many);
}

struct Session
{
    int32_t spid = 0;
    int firstRow = -1;
    std::string host;
    std::string program;
    int next = -1;      // the session it waits for, as an index
    int end = -1;       // its chain's end: a head's index, or -2 - loop number
    int direct = 0;     // sessions that wait for it
    bool named = false; // some session waits for it
};

class Census
{
public:
    void add(size_t rowIndex, const BlockingRow& row)
    {
        ++summary_.locks;
        if (trimmed(row.status) == "WAIT")
            ++summary_.waiting;
        const size_t at = static_cast<size_t>(indexOf(row.spid));
        Session& s = sessions_[at];
        if (s.firstRow < 0) {
            s.firstRow = static_cast<int>(rowIndex);
            s.host = trimmed(row.host);
            s.program = trimmed(row.program);
            ++summary_.sessions;
        }
        // A session's rows agree on Blocked in a consistent snapshot; where they do not, the first
        // one that names another session counts.
        if (pending_[at] == 0)
            if (std::optional<int32_t> blocker = blockerOf(row.spid, row.blocked))
                pending_[at] = *blocker;
    }

    BlockingSummary finish()
    {
        // Blockers are linked only now, so a blocker that has rows further down is not taken for one
        // without any.
        for (size_t i = 0; i < pending_.size(); ++i)
            if (pending_[i] != 0) {
                int target = indexOf(pending_[i]);
                sessions_[i].next = target;
                sessions_[static_cast<size_t>(target)].named = true;
                ++sessions_[static_cast<size_t>(target)].direct;
                ++summary_.blockedSessions;
            }
        resolveChains();
        collectHeads();
        return std::move(summary_);
    }

private:
    int indexOf(int32_t spid)
    {
        auto [it, added] = index_.try_emplace(spid, static_cast<int>(sessions_.size()));
        if (added) {
            Session s;
            s.spid = spid;
            sessions_.push_back(std::move(s));
            pending_.push_back(0);
        }
        return it->second;
    }

    // Walks every chain once: each session is entered at most twice (on its walk, and when its end is
    // written back), so a chain of any length or a loop costs linear time and no stack.
    void resolveChains()
    {
        std::vector<int> path;
        std::vector<char> onPath(sessions_.size(), 0);
        for (size_t start = 0; start < sessions_.size(); ++start) {
            if (sessions_[start].end != -1)
                continue;
            path.clear();
            int at = static_cast<int>(start);
            int end = -1;
            while (true) {
                Session& s = sessions_[static_cast<size_t>(at)];
                if (s.end != -1) {
                    end = s.end;
                    break;
                }
                if (onPath[static_cast<size_t>(at)]) {
                    end = recordLoop(path, at);
                    break;
                }
                if (s.next < 0) {
                    s.end = at;
                    end = at;
                    break;
                }
                onPath[static_cast<size_t>(at)] = 1;
                path.push_back(at);
                at = s.next;
            }
            for (int i : path) {
                onPath[static_cast<size_t>(i)] = 0;
                if (sessions_[static_cast<size_t>(i)].end == -1)
                    sessions_[static_cast<size_t>(i)].end = end;
            }
        }
        for (const Session& s : sessions_)
            if (s.end <= -2 && !isLoopMember_[static_cast<size_t>(&s - sessions_.data())])
                ++summary_.loops[static_cast<size_t>(-2 - s.end)].waitingOnLoop;
    }

    // The ring is the part of the path from `at` on; its members end in the loop itself.
    int recordLoop(const std::vector<int>& path, int at)
    {
        isLoopMember_.resize(sessions_.size(), 0);
        const int loopEnd = -2 - static_cast<int>(summary_.loops.size());
        auto from = std::find(path.begin(), path.end(), at);
        std::vector<int32_t> ring;
        for (auto it = from; it != path.end(); ++it) {
            sessions_[static_cast<size_t>(*it)].end = loopEnd;
            isLoopMember_[static_cast<size_t>(*it)] = 1;
            ring.push_back(sessions_[static_cast<size_t>(*it)].spid);
        }
        std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
        summary_.loops.push_back(BlockingLoop{std::move(ring), 0});
        return loopEnd;
    }

    void collectHeads()
    {
        std::vector<int> inAll(sessions_.size(), 0);
        for (size_t i = 0; i < sessions_.size(); ++i)
            if (sessions_[i].end >= 0 && static_cast<size_t>(sessions_[i].end) != i)
                ++inAll[static_cast<size_t>(sessions_[i].end)];
        for (size_t i = 0; i < sessions_.size(); ++i) {
            const Session& s = sessions_[i];
            if (!s.named || s.next >= 0)
                continue;
            summary_.heads.push_back(HeadBlocker{s.spid, s.firstRow, s.host, s.program, s.direct, inAll[i]});
        }
        std::sort(summary_.heads.begin(), summary_.heads.end(),
                  [](const HeadBlocker& a, const HeadBlocker& b) {
                      return a.blocksInAll != b.blocksInAll ? a.blocksInAll > b.blocksInAll : a.spid < b.spid;
                  });
        std::sort(
            summary_.loops.begin(), summary_.loops.end(),
            [](const BlockingLoop& a, const BlockingLoop& b) { return a.spids.front() < b.spids.front(); });
    }

    BlockingSummary summary_;
    std::unordered_map<int32_t, int> index_;
    std::vector<Session> sessions_;
    std::vector<int32_t> pending_; // the blocker each session's rows name, 0 for none
    std::vector<char> isLoopMember_;
};

// How the head blocker is named: its spid, and its host and program at most so many characters each
// (0 leaves them out).
std::string sessionNamed(const HeadBlocker& head, size_t hostChars, size_t programChars)
{
    std::string out = std::to_string(head.spid);
    if (!head.listed())
        return out + " (not in this list)";
    std::string details;
    if (!head.host.empty() && hostChars > 0)
        details = shortened(head.host, hostChars);
    if (!head.program.empty() && programChars > 0)
        details += (details.empty() ? "" : ", ") + shortened(head.program, programChars);
    return details.empty() ? out : out + " (" + details + ")";
}

std::string loopText(const BlockingLoop& loop)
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

} // namespace

std::optional<int32_t> blockerOf(int32_t spid, std::optional<std::string_view> blocked)
{
    if (!blocked)
        return std::nullopt;
    std::string_view text = trimmed(*blocked);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (value == 0 || value == spid || value < INT16_MIN || value > INT16_MAX)
        return std::nullopt;
    return value;
}

BlockingSummary summarizeBlocking(std::span<const BlockingRow> rows)
{
    Census census;
    for (size_t i = 0; i < rows.size(); ++i)
        census.add(i, rows[i]);
    return census.finish();
}

BlockingSummary summarizeBlocking(size_t rowCount, const std::function<BlockingRow(size_t)>& rowAt)
{
    Census census;
    for (size_t i = 0; i < rowCount; ++i)
        census.add(i, rowAt(i));
    return census.finish();
}

std::string blockingStatusText(const BlockingSummary& summary, size_t maxChars)
{
    const std::string separator(kSeparator);
    const std::string counts = counted(summary.locks, "lock", "locks") + separator +
                               counted(summary.sessions, "session", "sessions") + separator +
                               groupedNumber(static_cast<long long>(summary.waiting)) + " waiting" +
                               separator;
    auto more = [&](size_t n) {
        return n > 1 ? separator + "+" + groupedNumber(static_cast<long long>(n - 1)) + " more" : "";
    };
    if (summary.heads.empty() && summary.loops.empty())
        return shortened(counts + "no blocking", maxChars);
    if (summary.heads.empty())
        return shortened(counts + loopText(summary.loops.front()) + more(summary.loops.size()), maxChars);

    const HeadBlocker& head = summary.heads.front();
    auto line = [&](size_t hostChars, size_t programChars, bool directly) {
        std::string out = counts + "head blocker: " + sessionNamed(head, hostChars, programChars) +
                          " blocks " + groupedNumber(head.blocksInAll);
        if (directly && head.blocksDirectly != head.blocksInAll)
            out += " (" + groupedNumber(head.blocksDirectly) + " directly)";
        out += more(summary.heads.size());
        if (!summary.loops.empty())
            out += separator + counted(summary.loops.size(), "blocking loop", "blocking loops");
        return out;
    };
    // Less and less detail until the line fits: the program gives way first, then the host, each down
    // to a few characters; then both go, then the count of direct waiters; the line is cut last.
    size_t host = std::min(characters(head.host), kLongestName);
    size_t program = std::min(characters(head.program), kLongestName);
    std::string text = line(host, program, true);
    if (characters(text) > maxChars) {
        size_t excess = characters(text) - maxChars;
        const size_t programCut = std::min(excess, program > kShortestName ? program - kShortestName : 0);
        program -= programCut;
        excess -= programCut;
        host -= std::min(excess, host > kShortestName ? host - kShortestName : 0);
        text = line(host, program, true);
    }
    if (characters(text) > maxChars)
        text = line(0, 0, true);
    if (characters(text) > maxChars)
        text = line(0, 0, false);
    return shortened(text, maxChars);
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
