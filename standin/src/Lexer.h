#pragma once
// Splits a T-SQL batch into tokens: names (plain, [bracketed] or "quoted"), numbers, strings ('..' and
// N'..'), binary literals, variables (@x, @@x) and symbols. Comments (-- and nested /* */) and white
// space (blanks, tabs, CR, LF) are skipped. Unclosed strings and comments fail with SQL Server's errors.

#include "SqlError.h"

#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class TokenKind
{
    Name,       // plain identifier or keyword
    QuotedName, // [name] or "name": never a keyword
    Integer,
    Float,
    String,
    NString,
    Binary,   // 0x... (value holds the hex digits)
    Variable, // @name or @@name (value holds the whole text)
    Symbol,
    End,
};

struct Token
{
    TokenKind kind = TokenKind::End;
    std::string text;  // as written
    std::string value; // identifier or string content without quotes; symbol text
    int line = 1;
};

/// Throws SqlError (105 unclosed quotation mark, 113 missing end comment mark).
std::vector<Token> tokenize(std::string_view batch);

} // namespace standin
