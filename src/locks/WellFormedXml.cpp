/*
 * Turns a flat list of elements back into markup. The list is walked as document order: each
 * element carries the index of its last descendant, so one forward pass and a stack of open
 * elements are enough to place every end tag. Both functions index elements[at] unchecked, so the
 * caller must pass an index within the list.
 */
#include "locks/WellFormedXml.h"

#include <algorithm>
#include <cstddef>

namespace locks {

namespace {

void appendEscaped(std::string& out, std::string_view value, bool attribute)
{
    for (char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\t':
        case '\n':
        case '\r':
            // Parsers turn a raw tab or line break in an attribute value into a space, so there it
            // must go out as a character reference.
            if (attribute) {
                out += c == '\t' ? "&#x9;" : c == '\n' ? "&#xA;" : "&#xD;";
                break;
            }
            out += c;
            break;
        default:
            out += c;
        }
    }
}

// Only XML's four blanks: what lies between a report's elements.
bool blank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

} // namespace

bool wellFormed(const std::vector<XmlElement>& elements, size_t at)
{
    for (size_t i = at; i <= elements[at].last; ++i)
        if (!elements[i].closed || !elements[i].clean)
            return false;
    return true;
}

std::string writtenXml(const std::vector<XmlElement>& elements, size_t at)
{
    std::string out;
    std::vector<size_t> open;
    const auto close = [&](size_t upTo) {
        // The innermost element is on top, so the loop can stop at the first one that still has
        // descendants at upTo or later.
        while (!open.empty() && elements[open.back()].last < upTo) {
            out += "</";
            out += elements[open.back()].name;
            out += '>';
            open.pop_back();
        }
    };
    for (size_t i = at; i <= elements[at].last; ++i) {
        close(i);
        const XmlElement& e = elements[i];
        out += '<';
        out += e.name;
        for (size_t a = 0; a < e.attributes.size(); ++a) {
            const XmlAttribute& attribute = e.attributes[a];
            if (std::any_of(
                    e.attributes.begin(), e.attributes.begin() + static_cast<std::ptrdiff_t>(a),
                    [&attribute](const XmlAttribute& before) { return before.name == attribute.name; }))
                continue;
            out += ' ';
            out += attribute.name;
            out += "=\"";
            appendEscaped(out, attribute.value, true);
            out += '"';
        }
        const bool children = e.last > i;
        // Blanks are dropped only when children follow: a leaf holding one space keeps it and gets
        // a separate end tag.
        const bool text = !e.text.empty() && !(children && blank(e.text));
        if (!children && !text) {
            out += "/>";
            continue;
        }
        out += '>';
        if (text)
            appendEscaped(out, e.text, false);
        open.push_back(i);
    }
    // One past the last descendant closes whatever is still open, at itself included.
    close(elements[at].last + 1);
    return out;
}

} // namespace locks
