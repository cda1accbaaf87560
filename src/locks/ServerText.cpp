/*
 * Makes text from a server fit to show: UTF-8 is decoded one code point at a time, each code point
 * is either kept or written out by its number, and the result is encoded again. visibleText writes
 * out what cannot be seen, isolated wraps a text so that its direction stays its own, and
 * shownName applies both in that order. decode reports how many bytes it took, and the loops of
 * both functions advance by that length.
 */
#include "locks/ServerText.h"

#include <QChar>
#include <cstdint>
#include <cstdio>

namespace locks {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopIsolate = 0x2069;

// The code point at `at`, and the bytes it takes; a malformed sequence is one byte of U+FFFD.
char32_t decode(std::string_view s, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // Set before any test, so that each early return takes one byte and the caller's loop moves
    // on. A cut-off sequence such as E2 81 at the end thus gives two U+FFFD, one per byte.
    length = 1;
    if (lead < 0x80)
        return lead;
    size_t extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 AF would
    // decode to 2F, which is below 80.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        return kReplacement;
    }
    // at + extra is the index of the last byte needed, so this keeps the loop below inside the
    // text.
    if (at + extra >= s.size())
        return kReplacement;
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return kReplacement;
        // Each continuation byte brings six bits. For C3 A7 the lead leaves 3, and 3 shifted by
        // six with 27 added is E7, the letter ç.
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    length = extra + 1;
    return cp;
}

// Does not check its argument: the callers pass their own constants or what decode returned, which
// is never a surrogate nor above 10FFFF.
void encode(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendShown(char32_t cp, std::string& out)
{
    char code[16];
    // At least four digits, so a tab reads U+0009; the longest, U+10FFFF, fits the buffer with its
    // terminating zero.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    out += "\u27e8";
    out += code;
    out += "\u27e9";
}

bool invisible(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool opensIsolate(char32_t cp)
{
    return cp >= 0x2066 && cp <= 0x2068;
}

} // namespace

std::string isolated(std::string_view utf8)
{
    std::string out;
    // Six more bytes for the two isolate marks, three each in UTF-8.
    out.reserve(utf8.size() + 6);
    encode(kFirstStrongIsolate, out);
    int open = 0;
    for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
        const char32_t cp = decode(utf8, at, length);
        // Nothing in the text is open, so this mark would end the isolate opened above; it is
        // written out and open stays at 0.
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
            // The LF of a CR LF is taken together with its CR, so the pair gives one LF, while CR
            // CR LF gives two.
            if (at + 1 < utf8.size() && utf8[at + 1] == '\n')
                ++length;
        } else if (invisible(cp)) {
            appendShown(cp, out);
        } else {
            encode(cp, out);
        }
    }
    return out;
}

std::string shownName(std::string_view utf8)
{
    // The order matters: visibleText would write out the marks that isolated adds.
    return isolated(visibleText(utf8));
}

} // namespace locks
