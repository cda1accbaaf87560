#pragma once
// Text that a server sends (a host, a program, a batch) is whatever some client wrote. These make it
// safe to show among our own words: it cannot turn them around, nor hide characters that would let
// one name pass for another.

#include <string>
#include <string_view>

namespace locks {

/// The text between U+2068 (first strong isolate) and U+2069 (pop directional isolate), so that a
/// right-to-left override or a right-to-left name inside it orders only itself and not the sentence
/// around it. A U+2069 in the text that closes nothing of its own would close ours: it is shown as
/// ⟨U+2069⟩ instead.
std::string isolated(std::string_view utf8);

enum class LineBreaks
{
    Show, // one line: a tab or a line break is shown like any other control character
    Keep, // a batch: tabs and line breaks stay what they are, CR LF and a lone CR become LF
};

/// The text with every character that shows nothing by itself (controls, format characters such as
/// U+202E or U+200B, line and paragraph separators) written out as ⟨U+202E⟩. Bytes that are not UTF-8
/// come out as U+FFFD.
std::string visibleText(std::string_view utf8, LineBreaks lineBreaks = LineBreaks::Show);

/// Appends the code point as UTF-8.
void appendUtf8(char32_t cp, std::string& out);

/// visibleText() inside isolated(): how a host, program or wait type stands in a sentence of ours.
std::string shownName(std::string_view utf8);

} // namespace locks
