#pragma once
// Text compared the way a reader looking for something compares it: without regard to case, the same
// in every locale. Case is folded by Unicode's simple case folding, and the four i's of Turkish and
// of the other Latin alphabets, "I", "i", the dotted "İ" and the dotless "ı", are one letter: a
// reader types one of them for a name spelt with another ("istanbul" finds "İSTANBUL", "çağrı"
// finds "ÇAĞRI", "kasa" finds "KASA"), whichever keyboard and locale either was written with.

#include <string>
#include <string_view>

namespace locks {

/// The UTF-8 text with its case folded; a text in ASCII is only lowered.
std::string foldedText(std::string_view utf8);

/// Whether the UTF-8 text holds `folded` (a foldedText()) anywhere, ignoring case. An empty needle is
/// found in every text.
bool containsFolded(std::string_view utf8, std::string_view folded);

} // namespace locks
