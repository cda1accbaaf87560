/*
 * Translates the text of a fault option into a FaultMode and prints the list of modes for the help
 * text. Both work from one table, so a mode added there is parsed and documented together. The
 * text is a name, followed by a colon and a whole number for the modes that take one; whatever
 * does not fit throws an error that quotes the text.
 */
#include "FaultMode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace standin {

namespace {

// One row of the mode table. The argument is both the placeholder shown in help and error messages
// and the sign that a number is required.
struct Entry
{
    std::string_view name;
    FaultMode::Kind kind;
    std::string_view argument; // empty: takes none
    std::string_view meaning;
};

// The size must equal the number of rows. A larger one would compile and leave entries with an
// empty name, which help would print as blank modes and parse would match for text such as ":5".
constexpr std::array<Entry, 13> kModes = {{
    {"refuse", FaultMode::Kind::Refuse, "", "accept each connection and close it at once"},
    {"silent", FaultMode::Kind::Silent, "", "accept and never answer"},
    {"drop-after-login", FaultMode::Kind::DropAfterLogin, "", "log in, then hang up on the first request"},
    {"drop-after-rows", FaultMode::Kind::DropAfterRows, "N",
     "hang up after N rows of a result, without DONE"},
    {"slow-rows", FaultMode::Kind::SlowRows, "MS", "wait MS milliseconds before each row"},
    {"bad-length", FaultMode::Kind::BadLength, "",
     "the reply's first packet claims more bytes than it carries, then hang up"},
    {"unknown-token", FaultMode::Kind::UnknownToken, "", "an unknown token (0x5A) in place of the first ROW"},
    {"truncated", FaultMode::Kind::Truncated, "",
     "cut the reply in the middle of its first packet, then hang up"},
    {"metadata-mismatch", FaultMode::Kind::MetadataMismatch, "",
     "COLMETADATA announces one column fewer than every ROW carries"},
    {"wrong-types", FaultMode::Kind::WrongTypes, "", "numbers go out as nvarchar, texts as int"},
    {"all-null", FaultMode::Kind::AllNull, "", "every column nullable and NULL in every row"},
    {"long-texts", FaultMode::Kind::LongTexts, "",
     "every text past its declared width, with Turkish letters, an emoji, control characters"},
    {"stall-mid-row", FaultMode::Kind::StallMidRow, "N",
     "after N rows of a result, half a row, then nothing until the client hangs up (ATTENTION ignored)"},
}};

} // namespace

FaultMode FaultMode::parse(const std::string& text)
{
    FaultMode mode;
    if (text.empty())
        return mode;
    // Without a colon this is npos, and substr then takes the whole text as the name.
    const size_t colon = text.find(':');
    const std::string_view name = std::string_view(text).substr(0, colon);
    for (const Entry& e : kModes) {
        if (e.name != name)
            continue;
        mode.kind = e.kind;
        if (e.argument.empty()) {
            // Even a bare trailing colon is refused, so "refuse:" fails while "refuse" passes.
            if (colon != std::string::npos)
                throw std::runtime_error("fault mode '" + std::string(name) + "' takes no argument: '" +
                                         text + "'");
            return mode;
        }
        const std::string_view value =
            colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
        // For "slow-rows:250" the value is "250" and count becomes 250. A missing number leaves
        // the value empty; "5x" stops before the end, "-1" is negative, and a number too large for
        // 64 bits sets ec, so each of these throws. Zero is accepted, and slow-rows goes up to
        // 86,400,000 inclusive.
        int64_t n = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // A day is plenty for a slow row; anything longer is a typing slip.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0 ||
            (mode.kind == Kind::SlowRows && n > 86'400'000))
            throw std::runtime_error("fault mode '" + std::string(name) + "' wants " + std::string(name) +
                                     ":" + std::string(e.argument) + " with a whole number " +
                                     std::string(e.argument) + " >= 0: '" + text + "'");
        mode.count = n;
        return mode;
    }
    throw std::runtime_error("unknown fault mode '" + text + "'");
}

std::string FaultMode::help()
{
    std::string out;
    for (const Entry& e : kModes) {
        std::string left = "    " + std::string(e.name);
        if (!e.argument.empty())
            left += ":" + std::string(e.argument);
        // Pads the left part to 26 characters so that the meanings line up. "    refuse" is 10
        // long and gets 16 blanks. A name of 26 or more would still get one blank before its
        // meaning.
        left.resize(std::max<size_t>(left.size() + 1, 26), ' ');
        out += left + std::string(e.meaning) + "\n";
    }
    return out;
}

} // namespace standin
