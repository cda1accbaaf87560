/*
 * Keeps a statement as lines together with the parameters named in it, and builds the text to
 * send. One scanner splits the joined lines into plain stretches and names; rebuildParams uses it
 * to collect the names and text() to put values in their place, so both agree on what counts as a
 * parameter. Values have to be set after the last line is added, since each change rebuilds the
 * list.
 */
#include "db/StatementText.h"

#include "db/Error.h"
#include "db/Text.h"

#include <cctype>
#include <utility>

namespace db {

namespace {

bool identStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Walks a statement text and hands each stretch of plain text and each ":name" to the callbacks.
// Quotes, brackets and comments are plain text; "::" is plain text too.
template <typename Text, typename Param> void scanStatement(std::string_view s, Text onText, Param onParam)
{
    size_t plainStart = 0;
    size_t i = 0;
    // An opening mark that is never closed makes the rest of the text plain.
    auto skipTo = [&](std::string_view close, size_t from) {
        size_t at = s.find(close, from);
        i = at == std::string_view::npos ? s.size() : at + close.size();
    };
    while (i < s.size()) {
        char c = s[i];
        // A doubled quote needs no case of its own: in 'it''s' the second quote ends one stretch
        // and the third opens the next.
        if (c == '\'' || c == '"')
            skipTo(std::string_view(&s[i], 1), i + 1);
        else if (c == '[') {
            // "]]" inside brackets stands for one "]".
            size_t from = i + 1;
            // For [a]]b] the first pass stops after the bracket at index 2, sees another at 3 and
            // searches on from 4, so the name ends at 5.
            do {
                skipTo("]", from);
                from = i + 1;
            } while (i < s.size() && s[i] == ']');
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-')
            skipTo("\n", i + 2);
        else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
            skipTo("*/", i + 2);
        else if (c == ':' && i + 1 < s.size() && s[i + 1] == ':')
            i += 2;
        else if (c == ':' && i + 1 < s.size() && identStart(s[i + 1])) {
            onText(s.substr(plainStart, i - plainStart));
            size_t end = i + 1;
            while (end < s.size() && identChar(s[end]))
                ++end;
            onParam(s.substr(i + 1, end - i - 1));
            i = plainStart = end;
        } else
            ++i;
    }
    onText(s.substr(plainStart));
}

} // namespace

void StatementText::clear()
{
    lines_.clear();
    rebuildParams();
}

void StatementText::addLine(const std::string& line)
{
    lines_.push_back(line);
    rebuildParams();
}

std::string StatementText::joined() const
{
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void StatementText::rebuildParams()
{
    params_.clear();
    // The lines are scanned as one text, because a quote or comment opened on one line can run
    // into the next.
    scanStatement(
        joined(), [](std::string_view) {},
        [this](std::string_view name) {
            // A name used twice gets one parameter, spelled as it first appears.
            if (!findParam(name))
                params_.emplace_back(std::string(name));
        });
}

const Param* StatementText::findParam(std::string_view name) const
{
    for (const Param& p : params_)
        if (equalsIgnoreCase(p.name(), name))
            return &p;
    return nullptr;
}

Param* StatementText::findParam(std::string_view name)
{
    return const_cast<Param*>(std::as_const(*this).findParam(name));
}

std::string StatementText::text() const
{
    std::string out;
    scanStatement(
        joined(), [&out](std::string_view text) { out += text; },
        [&](std::string_view name) {
            const Param* param = findParam(name);
            if (!param || param->isNull())
                throw Error("Parameter '" + std::string(name) + "' has no value.");
            // An integer written as a literal cannot change the statement around it.
            out += std::to_string(*param->value());
        });
    return out;
}

} // namespace db
