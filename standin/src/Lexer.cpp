/*
 * Turns a batch into a token list in one forward pass: run() skips blanks and comments, notes the
 * line, lets lexOne() pick the kind from the next characters, then copies out the source slice.
 * The private methods share one position and one line count, which move together in advance(). A
 * returned list closes with an End token, so its reader can stop there without checking the
 * length.
 */
#include "Lexer.h"

namespace standin {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters of any script count: bytes of multi-byte UTF-8 characters are taken as letters.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNamePart(char c)
{
    return isNameStart(c) || isDigit(c) || c == '@' || c == '$';
}

class Lexer
{
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        for (;;) {
            skipBlank();
            Token t;
            // Taken before lexOne(), so a string that spans several lines carries the line it
            // starts on.
            t.line = line_;
            if (i_ >= s_.size()) {
                tokens.push_back(t);
                return tokens;
            }
            size_t start = i_;
            lexOne(t);
            t.text = std::string(s_.substr(start, i_ - start));
            // The delimited and binary kinds have had their value set without quotes or prefix by
            // lexOne(); for these kinds it is simply the text.
            if (t.kind == TokenKind::Name || t.kind == TokenKind::Integer || t.kind == TokenKind::Float ||
                t.kind == TokenKind::Variable || t.kind == TokenKind::Symbol)
                t.value = t.text;
            tokens.push_back(std::move(t));
        }
    }

private:
    // Steps over one character and counts line feeds. Needs i_ inside the text; moving i_
    // elsewhere would let the line numbers of tokens and errors drift.
    void advance()
    {
        if (s_[i_] == '\n')
            ++line_;
        ++i_;
    }

    void skipBlank()
    {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (isSpace(c)) {
                advance();
            } else if (c == '-' && peek(1) == '-') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    advance();
            } else if (c == '/' && peek(1) == '*') {
                skipComment();
            } else {
                return;
            }
        }
    }

    // Block comments nest in T-SQL.
    void skipComment()
    {
        int depth = 0;
        while (i_ < s_.size()) {
            if (s_[i_] == '/' && peek(1) == '*') {
                ++depth;
                advance();
                advance();
            } else if (s_[i_] == '*' && peek(1) == '/') {
                --depth;
                advance();
                advance();
                if (depth == 0)
                    return;
            } else {
                advance();
            }
        }
        throw sqlError(113, 15, "Missing end comment mark '*/'.", line_);
    }

    // Yields '\0' past the end, so the two-character tests need no length check of their own.
    char peek(size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void lexOne(Token& t)
    {
        char c = s_[i_];
        // The N prefix has to be tested before names, or N'abc' would become the name N followed
        // by a string.
        if ((c == 'N' || c == 'n') && peek(1) == '\'') {
            advance();
            t.kind = TokenKind::NString;
            t.value = quoted('\'');
        } else if (c == '\'') {
            t.kind = TokenKind::String;
            t.value = quoted('\'');
        } else if (c == '[') {
            t.kind = TokenKind::QuotedName;
            t.value = quoted(']');
        } else if (c == '"') {
            t.kind = TokenKind::QuotedName;
            // Tested before numbers, since 0x1F would otherwise be read as the integer 0 and the
            // name x1F. The value here is "1F"; a bare 0x gives an empty value.
            t.value = quoted('"');
        } else if (c == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            size_t start = i_;
            while (i_ < s_.size() && isHex(s_[i_]))
                advance();
            t.kind = TokenKind::Binary;
            t.value = std::string(s_.substr(start, i_ - start));
        } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            number(t);
        } else if (c == '@') {
            advance();
            if (i_ < s_.size() && s_[i_] == '@')
                advance();
            while (i_ < s_.size() && isNamePart(s_[i_]))
                advance();
            t.kind = TokenKind::Variable;
        } else if (isNameStart(c)) {
            while (i_ < s_.size() && isNamePart(s_[i_]))
                advance();
            t.kind = TokenKind::Name;
        } else {
            t.kind = TokenKind::Symbol;
            // Two-character operators become one token; any other character is a symbol by itself.
            // The match consumes the first character here and the advance() below the second.
            static const char* const pairs[] = {"<=", ">=", "<>", "!=", "!<", "!>"};
            for (const char* p : pairs)
                if (c == p[0] && peek(1) == p[1]) {
                    advance();
                    break;
                }
            advance();
        }
    }

    // Reads an unsigned number; a sign is a separate symbol. "12" is Integer, while "1.", ".5" and
    // "2e-3" are Float.
    void number(Token& t)
    {
        t.kind = TokenKind::Integer;
        while (i_ < s_.size() && isDigit(s_[i_]))
            advance();
        if (i_ < s_.size() && s_[i_] == '.') {
            t.kind = TokenKind::Float;
            advance();
            while (i_ < s_.size() && isDigit(s_[i_]))
                advance();
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            size_t k = 1;
            if (peek(1) == '+' || peek(1) == '-')
                k = 2;
            // The exponent counts only if a digit follows: "1e+5" is one Float, but "1e" stays the
            // Integer 1 and leaves e to become a name.
            if (isDigit(peek(k))) {
                t.kind = TokenKind::Float;
                for (size_t j = 0; j < k; ++j)
                    advance();
                while (i_ < s_.size() && isDigit(s_[i_]))
                    advance();
            }
        }
    }

    // Reads a delimited text whose closing delimiter is escaped by doubling it.
    std::string quoted(char close)
    {
        advance(); // the opening delimiter
        std::string value;
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == close) {
                // A doubled delimiter adds one to the value and reading goes on: 'it''s' gives
                // it's, and [a]]b] gives a]b.
                if (peek(1) == close) {
                    value += close;
                    advance();
                    advance();
                    continue;
                }
                advance();
                return value;
            }
            value += c;
            advance();
        }
        throw sqlError(105, 15, "Unclosed quotation mark after the character string '" + value + "'.", line_);
    }

    // A view into the caller's batch, which must outlive the Lexer; the tokens hold copies and may
    // outlive both.
    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
};

} // namespace

std::vector<Token> tokenize(std::string_view batch)
{
    return Lexer(batch).run();
}

} // namespace standin
