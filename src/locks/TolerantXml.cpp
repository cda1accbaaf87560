/*
 * Reads damaged XML in one pass into a flat vector of elements in document order. run() finds each
 * '<', gives the text before it to the innermost open element and hands over to startTag(),
 * endTag() or a skip, which leave `at` just past what they read. The `open` stack decides an
 * element's parent, who receives text and what an end tag closes. Damage in a tag or its text is
 * noted in `clean` or `closed`, and reading goes on. Names are views into the input, so the input
 * has to outlive the result.
 */
#include "locks/TolerantXml.h"

#include "locks/ServerText.h"

#include <algorithm>
#include <cstdint>

namespace locks {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes from 0x80 up count as name characters, so a name in UTF-8 is read whole without being
// decoded.
bool isNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The character of a reference "#65" or "#x41" (without '&' and ';'), U+FFFD for none; false when
// it is not written as a reference at all.
bool characterReference(std::string_view body, char32_t& cp)
{
    if (body.size() < 2 || body[0] != '#')
        return false;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits cannot overflow the 32-bit value: #xFFFFFFFF just fits, and eight decimal
    // digits stay far below it.
    if (digits.empty() || digits.size() > 8)
        return false;
    uint32_t value = 0;
    for (char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    // Zero, the surrogates and numbers above U+10FFFF are written as references but name no
    // character, so they become U+FFFD and still count as read.
    const bool character = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    cp = character ? value : 0xFFFD;
    return true;
}

// The text with its entities decoded; clean goes false for what XML does not allow in it (a '<', an
// '&' that starts no entity).
std::string decodeText(std::string_view raw, bool& clean)
{
    if (raw.find('<') != std::string_view::npos)
        clean = false;
    std::string out;
    out.reserve(raw.size());
    size_t at = 0;
    while (at < raw.size()) {
        const size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            break;
        }
        out.append(raw.substr(at, amp - at));
        const size_t semicolon = raw.find(';', amp + 1);
        // The longest reference accepted is "#x" with eight digits, which puts the semicolon 11
        // past the '&'. A semicolon further off than 12 belongs to later text; the empty body then
        // matches no entity below.
        const std::string_view body = semicolon == std::string_view::npos || semicolon - amp > 12
                                          ? std::string_view()
                                          : raw.substr(amp + 1, semicolon - amp - 1);
        char32_t cp = 0;
        if (body == "lt")
            out += '<';
        else if (body == "gt")
            out += '>';
        else if (body == "amp")
            out += '&';
        else if (body == "quot")
            out += '"';
        else if (body == "apos")
            out += '\'';
        else if (characterReference(body, cp))
            appendUtf8(cp, out);
        else {
            out += '&';
            clean = false;
            // Only the '&' is consumed, so an entity right behind it is still found: in "a & b
            // &lt; c" the first '&' is paired with the semicolon of "&lt;", fails, and reading
            // resumes after it, giving "a & b < c".
            at = amp + 1;
            continue;
        }
        at = semicolon + 1;
    }
    return out;
}

struct Reader
{

    std::string_view text;
    // The list does not own its names, so a Reader may not outlive the call that was given them.
    std::initializer_list<std::string_view> rawTextElements;
    std::vector<XmlElement> elements;
    // Indexes of the elements still open, outermost first. They are indexes and not pointers
    // because `elements` moves its contents as it grows.
    std::vector<size_t> open;
    size_t at = 0;

    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }

    // Without a terminator the rest of the text is skipped.
    void skipPast(std::string_view terminator)
    {
        const size_t found = text.find(terminator, at);
        at = found == std::string_view::npos ? text.size() : found + terminator.size();
    }

    std::string_view name()
    {
        const size_t from = at;
        while (at < text.size() && isNameChar(text[at]))
            ++at;
        return text.substr(from, at - from);
    }

    void skipSpace()
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    // Whether the tag ends at k (or the text does).
    bool endsTag(size_t k) const
    {
        return k >= text.size() || text[k] == '>' || text.substr(k, 2) == "/>" || text.substr(k, 2) == "?>";
    }

    // Whether what follows a quote at `quote` may follow an attribute's value.
    bool endsValue(size_t quote) const
    {
        // In name="a "b" c" the quote before b is followed by a letter and the one after b by a
        // name without '=', so both belong to the value and the last quote ends it.
        size_t k = quote + 1;
        if (endsTag(k))
            return true;
        if (!isSpace(text[k]))
            return false;
        while (k < text.size() && isSpace(text[k]))
            ++k;
        if (endsTag(k))
            return true;
        if (!isNameStart(text[k]))
            return false;
        while (k < text.size() && isNameChar(text[k]))
            ++k;
        while (k < text.size() && isSpace(text[k]))
            ++k;
        return k < text.size() && text[k] == '=';
    }

    // Expects `at` on the opening quote. Tries each later quote of the same kind in turn and keeps
    // the first one as a fallback.
    std::string quotedValue(bool& clean)
    {
        const char quote = text[at++];
        const size_t from = at;
        size_t first = std::string_view::npos;
        for (size_t q = text.find(quote, from); q != std::string_view::npos; q = text.find(quote, q + 1)) {
            if (first == std::string_view::npos)
                first = q;
            if (endsValue(q)) {
                if (q != first)
                    clean = false; // a quote of its own inside
                at = q + 1;
                return decodeText(text.substr(from, q - from), clean);
            }
        }
        // No quote ends it as a value should: the first one does, else the text's end.
        clean = false;
        // Falling back to the first quote keeps the damage small: the rest of the text is read on
        // as part of the tag instead of being swallowed by the value.
        at = first == std::string_view::npos ? text.size() : first + 1;
        return decodeText(text.substr(from, (first == std::string_view::npos ? text.size() : first) - from),
                          clean);
    }

    // Closes from the innermost element outwards until `depth` remain, leaving their `closed`
    // false. Everything added since an element was opened lies inside it, so the newest element is
    // its last descendant.
    void closeOpenAbove(size_t depth, size_t endOffset)
    {
        while (open.size() > depth) {
            XmlElement& e = elements[open.back()];
            e.end = endOffset;
            e.last = elements.size() - 1;
            open.pop_back();
        }
    }

    void endTag()
    {
        const size_t tagBegin = at;
        at += 2;
        const std::string_view closing = name();
        skipPast(">");
        // Searches from the innermost element outwards. For <a><b><c></a> the match is a at depth
        // 0: c and b end at offset 9, where the end tag begins, and a ends at 13 with `closed`
        // set; all three have `last` 2.
        for (size_t depth = open.size(); depth-- > 0;) {
            if (elements[open[depth]].name == closing) {
                closeOpenAbove(depth + 1, tagBegin);
                XmlElement& e = elements[open.back()];
                e.closed = true;
                e.end = at;
                e.last = elements.size() - 1;
                open.pop_back();
                return;
            }
        }
        if (!open.empty())
            elements[open.back()].clean = false; // it closes nothing
    }

    // Needs the element on top of `open` and `at` just past its start tag, since endTag() below
    // closes it through that stack.
    void rawContent(size_t index)
    {
        std::string terminator = "</";
        terminator += elements[index].name;
        // Its own end tag, not one whose name only starts with its name.
        size_t found = text.find(terminator, at);
        // For an element called "batch", "</batches>" is passed over because a name character
        // follows the match.
        while (found != std::string_view::npos && found + terminator.size() < text.size() &&
               isNameChar(text[found + terminator.size()]))
            found = text.find(terminator, found + 1);
        const size_t contentEnd = found == std::string_view::npos ? text.size() : found;
        // Entities are decoded here too, and a '<' in the content clears `clean`. Without an end
        // tag the content runs to the text's end, and run() closes the element there.
        elements[index].text += decodeText(text.substr(at, contentEnd - at), elements[index].clean);
        at = contentEnd;
        if (found != std::string_view::npos)
            endTag();
    }

    void startTag()
    {
        XmlElement e;
        e.begin = at++;
        e.name = name();
        // Taken before this element is pushed, or it would become its own parent.
        e.parent = open.empty() ? XmlElement::kNone : open.back();
        bool selfClosed = false;
        while (at < text.size()) {
            skipSpace();
            if (at >= text.size())
                break;
            if (text[at] == '>') {
                ++at;
                break;
            }
            if (startsWith("/>")) {
                at += 2;
                selfClosed = true;
                break;
            }
            // Each pass through the loop has to move `at`; a character that starts no name is
            // stepped over for that reason.
            if (!isNameStart(text[at])) {
                ++at; // a stray character inside a tag
                e.clean = false;
                continue;
            }
            XmlAttribute attribute{name(), {}};
            skipSpace();
            if (at < text.size() && text[at] == '=') {
                ++at;
                skipSpace();
                if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                    attribute.value = quotedValue(e.clean);
                } else {
                    const size_t from = at;
                    while (at < text.size() && !isSpace(text[at]) && text[at] != '>')
                        ++at;
                    attribute.value = decodeText(text.substr(from, at - from), e.clean);
                    e.clean = false; // a value without quotes
                }
            } else {
                e.clean = false; // a name without a value
            }
            // Looked up before the push, or the attribute would find itself. Both copies are kept,
            // and attribute() returns the first.
            if (e.attribute(attribute.name))
                e.clean = false; // given twice
            e.attributes.push_back(std::move(attribute));
        }
        const size_t index = elements.size();
        // `at` is at the text's end both when the tag broke off and when its '>' was the last
        // character, so the character before it is checked too.
        const bool truncated = at >= text.size() && !selfClosed && (at == 0 || text[at - 1] != '>');
        elements.push_back(std::move(e));
        // Taken after the push, since growing the vector can move the elements.
        XmlElement& added = elements.back();
        added.last = index;
        if (selfClosed) {
            added.closed = true;
            added.end = at;
            return;
        }
        // Provisional for an element with content: its end tag, or whatever closes it from
        // outside, sets the final offset.
        added.end = at;
        if (truncated)
            return; // the text ends inside the tag: nothing of it is open to hold more
        open.push_back(index);
        if (std::find(rawTextElements.begin(), rawTextElements.end(), added.name) != rawTextElements.end())
            rawContent(index);
    }

    // Text outside an element is dropped. Each stretch between markup is decoded by itself, so an
    // entity does not join up across a comment.
    void characters(size_t from, size_t to)
    {
        if (!open.empty() && to > from) {
            XmlElement& e = elements[open.back()];
            e.text += decodeText(text.substr(from, to - from), e.clean);
        }
    }

    void run()
    {
        // Where the character data not yet handed over begins. A '<' that starts nothing leaves it
        // alone, so "a < b" goes to characters() as one stretch.
        size_t textFrom = 0;
        while (at < text.size()) {
            const size_t lt = text.find('<', at);
            if (lt == std::string_view::npos) {
                at = text.size();
                break;
            }
            at = lt;
            const char next = at + 1 < text.size() ? text[at + 1] : '\0';
            if (next != '/' && next != '!' && next != '?' && !isNameStart(next)) {
                ++at; // a '<' that starts nothing: a character like any other
                continue;
            }
            // Has to run before the tag is handled, because that changes which element is
            // innermost: the text before "</b>" belongs to b.
            characters(textFrom, at);
            // Comments and CDATA are tested before the general "<!" case, which would stop at the
            // first '>' inside them.
            if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<![CDATA[")) {
                const size_t from = at + 9;
                const size_t found = text.find("]]>", from);
                const size_t to = found == std::string_view::npos ? text.size() : found;
                // CDATA is appended undecoded, so "&lt;" in it stays four characters.
                if (!open.empty())
                    elements[open.back()].text += text.substr(from, to - from);
                at = found == std::string_view::npos ? text.size() : found + 3;
            } else if (next == '!') {
                skipPast(">");
            } else if (next == '?') {
                skipPast("?>");
            } else if (next == '/') {
                endTag();
            } else {
                startTag();
            }
            textFrom = at;
        }
        // The trailing text needs its element still on the stack, so it is added before the rest
        // is closed.
        characters(textFrom, text.size());
        closeOpenAbove(0, text.size());
    }
};

} // namespace

const std::string* XmlElement::attribute(std::string_view attributeName) const
{
    for (const XmlAttribute& a : attributes)
        if (a.name == attributeName)
            return &a.value;
    return nullptr;
}

// A missing attribute and one with an empty value look the same here; attribute() tells them
// apart. The view points into the element's own string.
std::string_view XmlElement::value(std::string_view attributeName) const
{
    const std::string* found = attribute(attributeName);
    return found ? std::string_view(*found) : std::string_view();
}

std::string decodeXmlText(std::string_view raw)
{
    bool clean = true;
    return decodeText(raw, clean);
}

std::vector<XmlElement> readTolerantXml(std::string_view text,
                                        std::initializer_list<std::string_view> rawTextElements)
{
    Reader reader{text, rawTextElements, {}, {}, 0};
    reader.run();
    // A member of a local is not moved by a plain return, so without std::move the whole vector
    // would be copied.
    return std::move(reader.elements);
}

} // namespace locks
