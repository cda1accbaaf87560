#pragma once
// A fault the stand-in plays on every connection, for hardening tests and rehearsals: a server that
// refuses, hangs, hangs up, streams slowly, or answers with a broken or surprising token stream.
// Parsed once when the server starts; the TDS side consults it at a few fixed points.

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

struct FaultMode
{
    enum class Kind
    {
        None,
        Refuse,           // accept and close at once
        Silent,           // accept and never answer
        DropAfterLogin,   // log in, then hang up on the first request
        DropAfterRows,    // hang up after `count` rows of a result, without DONE
        SlowRows,         // wait `count` milliseconds before each row
        BadLength,        // the reply's first packet claims more bytes than it carries, then hang up
        UnknownToken,     // an unknown token byte in place of a result's first ROW
        Truncated,        // the reply's first packet is cut in the middle, then hang up
        MetadataMismatch, // COLMETADATA announces one column fewer than every ROW carries
        WrongTypes,       // numbers go out as nvarchar, texts as int
        AllNull,          // every column nullable and NULL in every row
        LongTexts,        // every text longer than its declared width, with awkward characters
        StallMidRow,      // after `count` rows, half a row and then nothing, attention ignored
    };

    Kind kind = Kind::None;
    int64_t count = 0; // the N of drop-after-rows:N, the MS of slow-rows:MS

    /// "" is none; otherwise one of the names below, with ":N" where it takes one. Throws
    /// std::runtime_error naming what it cannot take.
    static FaultMode parse(const std::string& text);
    /// One line per mode, for --help.
    static std::string help();

    bool none() const { return kind == Kind::None; }
    /// The modes that change the columns or values of a result before they are encoded.
    bool altersResults() const
    {
        return kind == Kind::WrongTypes || kind == Kind::AllNull || kind == Kind::LongTexts;
    }
};

/// What long-texts appends to every text, as often as it takes to pass the column's declared width:
/// Turkish dotted and dotless i, g and s with their marks, a character beyond the basic plane, and
/// control characters.
inline constexpr std::string_view kLongTextTail =
    "\xC4\xB0\xC4\xB1\xC4\x9F\xC5\x9F\xF0\x9F\x98\x80\x01\t\r\n\x7F";

} // namespace standin
