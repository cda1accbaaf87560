#pragma once
// XML as a server writes it when it builds its reports by hand: names it does not escape (an index
// called "<Name of Missing Index, sysname,>" inside an attribute), an end tag it forgets, a text cut
// off in the middle. Nothing here refuses a text. It reads what it can into a flat list of elements,
// and each element says whether its end was really there, so that the caller decides what a text
// that broke off is worth.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace locks {

struct XmlAttribute
{
    std::string_view name; // as written, inside the text read
    std::string value;     // entities decoded
};

struct XmlElement
{
    static constexpr size_t kNone = static_cast<size_t>(-1);

    std::string_view name; // inside the text read
    std::vector<XmlAttribute> attributes;
    std::string text; // its own character data, entities decoded, without its children's
    size_t parent = kNone;
    size_t last = 0;     // the index of its last descendant; its own when it has none
    size_t begin = 0;    // the offset of its '<'
    size_t end = 0;      // the offset just past its end, or where it was left open
    bool closed = false; // its own end tag (or "/>") was there
    bool clean = true;   // its tag and its text were written as XML allows: nothing had to be read
                         // past (a '<' or a bare '&' in a value, a stray character, an end tag
                         // that closed nothing)

    /// The value of the attribute, or nullptr.
    const std::string* attribute(std::string_view attributeName) const;
    /// The value of the attribute, or an empty text.
    std::string_view value(std::string_view attributeName) const;
};

/// The elements of text in document order, so that an element's descendants are the ones after it
/// up to its `last`. An end tag closes the nearest open element of its name and leaves those opened
/// inside it unclosed; one that closes nothing is passed over, and whatever is open at the end of
/// the text is left unclosed. A '<' that starts no name is a character. An attribute's value ends at
/// the first matching quote that is followed by what may follow a value, so a quote or a '<' inside
/// it does not end the tag. The content of each of rawTextElements runs to the first end tag of its
/// name whatever it holds, since the server writes a batch there as the client sent it.
std::vector<XmlElement> readTolerantXml(std::string_view text,
                                        std::initializer_list<std::string_view> rawTextElements = {});

/// The text with XML's entities (&lt; &gt; &amp; &quot; &apos; &#N; &#xN;) decoded; an '&' that
/// starts none of them stays as it is, a reference to no character becomes U+FFFD.
std::string decodeXmlText(std::string_view raw);

} // namespace locks
