/*
 * Rewrites text code point by code point for display. Decoding reports how many bytes each step
 * used, and the loops advance by that length; characters that would be invisible are spelled out
 * as their code, and the result can be wrapped in a pair of direction isolates. shownName() chains
 * both, spelling out first and wrapping second.
 */
#include "locks/ServerText.h"

#include "locks/Unicode.h"

#include <cstdint>
#include <cstdio>

namespace locks {

namespace {

constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopIsolate = 0x2069;

using unicode::decode;
using unicode::encode;

void appendShown(char32_t cp, std::string& out)
{
    char code[16];
    // At least four hex digits, padded with zeros: a tab becomes U+0009.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    out += "\u27e8";
    out += code;
    out += "\u27e9";
}

bool opensIsolate(char32_t cp)
{
    return cp >= 0x2066 && cp <= 0x2068;
}

} // namespace

void appendUtf8(char32_t cp, std::string& out)
{
    encode(cp, out);
}

std::string isolated(std::string_view utf8)
{
    std::string out;
    // Room for the two marks added around the text, three bytes each in UTF-8.
    out.reserve(utf8.size() + 6);
    encode(kFirstStrongIsolate, out);
    int open = 0;
    for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
        const char32_t cp = decode(utf8, at, length);
        // Nothing of the text's own is open here, so this mark would end our isolate early. With
        // one opened before it, the count is 1 and the mark passes through.
        if (cp == kPopIsolate && open == 0) {
            appendShown(cp, out);
            continue;
        }
        if (opensIsolate(cp))
            ++open;
        else if (cp == kPopIsolate)
            --open;
        encode(cp, out);
    }
    encode(kPopIsolate, out);
    return out;
}

std::string visibleText(std::string_view utf8, LineBreaks lineBreaks)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
        const char32_t cp = decode(utf8, at, length);
        if (lineBreaks == LineBreaks::Keep && (cp == '\t' || cp == '\n')) {
            out += static_cast<char>(cp);
        } else if (lineBreaks == LineBreaks::Keep && cp == '\r') {
            out += '\n';
            // Takes the LF of a CR LF along with the CR, so the pair yields one line break and not
            // two.
            if (at + 1 < utf8.size() && utf8[at + 1] == '\n')
                ++length;
        } else if (unicode::showsNothing(cp)) {
            appendShown(cp, out);
        } else {
            encode(cp, out);
        }
    }
    return out;
}

std::string shownName(std::string_view utf8)
{
    // The order matters: wrapped first, our own isolate marks would be spelled out too.
    return isolated(visibleText(utf8));
}

} // namespace locks
