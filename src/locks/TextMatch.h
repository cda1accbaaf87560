#pragma once
// Text compared the way a reader looking for something compares it: without regard to case, the same
// in every locale. Case is folded by Unicode's simple case folding, so "I" and "i" are one letter
// and the Turkish dotted "İ" and dotless "ı" are letters of their own: "kasa" finds "KASA" and "Kasa",
// "ı" finds only "ı", "İ" only "İ".

#include <string>
#include <string_view>

namespace locks {

/// The UTF-8 text with its case folded; a text in ASCII is only lowered.
std::string foldedText(std::string_view utf8);

/// Whether the UTF-8 text holds `folded` (a foldedText()) anywhere, ignoring case. An empty needle is
/// found in every text.
bool containsFolded(std::string_view utf8, std::string_view folded);

} // namespace locks
