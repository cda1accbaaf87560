/*
 * Sits between the engine and another sink and changes results on their way through, for the fault
 * modes that alter columns or values. columns keeps the original definitions and announces altered
 * ones; row then uses the originals to decide what to do with each value. It must therefore see
 * columns before the rows of a result. Other fault kinds pass through with columns and values
 * unchanged.
 */
#include "FaultSink.h"

#include "SqlTypes.h"
#include "Ucs2.h"

#include <algorithm>
#include <cstdio>

namespace standin {

namespace {

// The widest nvarchar a column can announce without turning into nvarchar(max).
constexpr int kMaxNVarChar = 4000;

// A length of zero or less counts as undeclared and gives the type's maximum, and a larger length
// is held to that maximum.
int declaredWidth(const Column& c)
{
    const int limit = maxText(c.type);
    return c.length <= 0 ? limit : std::min(c.length, limit);
}

// UTF-8 cut to at most `units` UTF-16 code units, never inside a character.
std::string cutToUnits(const std::string& s, size_t units)
{
    size_t i = 0, used = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte counts
        // as one character, so the loop always moves on. Four-byte characters lie beyond the basic
        // plane and take a surrogate pair, hence two units.
        const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const size_t need = len == 4 ? 2 : 1;
        if (used + need > units)
            break;
        used += need;
        i += len;
    }
    // A sequence broken off at the end of the text can carry i past the end, so it is capped.
    return s.substr(0, std::min(i, s.size()));
}

// Integers and floats become decimal text, and text is returned as it is. NULL, bytes and
// datetimes give an empty string.
std::string valueText(const Value& v)
{
    if (const auto* i = std::get_if<int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return {};
}

} // namespace

// Announces room for the full width plus one tail. The tail is 11 UTF-16 units, so varchar(10)
// becomes nvarchar(21).
Column FaultSink::widened(const Column& original)
{
    Column c = original;
    c.type = SqlType::NVarChar;
    c.length = std::min(kMaxNVarChar, declaredWidth(original) + static_cast<int>(utf16Length(kLongTextTail)));
    return c;
}

std::string FaultSink::lengthen(const std::string& value, const Column& original)
{
    const size_t width = static_cast<size_t>(declaredWidth(original));
    std::string text = cutToUnits(value, width);
    size_t units = utf16Length(text);
    if (original.type == SqlType::Char || original.type == SqlType::NChar) {
        // Fixed-width text arrives without its trailing blanks and is filled up first, so that the
        // tail lands beyond the declared width. For well-formed text the cut above keeps units
        // within width, so the subtraction cannot wrap.
        text.append(width - units, ' ');
        units = width;
    }
    const size_t tail = utf16Length(kLongTextTail);
    // At most width + tail units: what widened() announces (a column already 4000 wide gets cut).
    do {
        // One tail is added even to a full value, and more follow until the width is passed. In
        // varchar(30) an empty text grows to 11, 22 and then 33 units, within the 41 announced.
        text.append(kLongTextTail);
        units += tail;
    } while (units <= width);
    return text;
}

void FaultSink::columns(const std::vector<Column>& cols)
{
    // Kept because the altered columns no longer tell which values were numbers or texts.
    original_ = cols;
    std::vector<Column> out = cols;
    for (Column& c : out) {
        switch (kind_) {
        case FaultMode::Kind::WrongTypes:
            if (isNumeric(c.type)) {
                c.type = SqlType::NVarChar;
                // Wide enough for what valueText makes: a 64-bit integer takes at most 20
                // characters, and a float printed with 15 digits at most 22.
                c.length = 30;
                c.nullable = true;
            } else if (isText(c.type)) {
                c.type = SqlType::Int;
                c.length = 0;
                c.nullable = true;
            }
            break;
        case FaultMode::Kind::AllNull:
            // Has to be announced here, since row sends NULL even for columns declared NOT NULL.
            c.nullable = true;
            break;
        case FaultMode::Kind::LongTexts:
            if (isText(c.type))
                c = widened(c);
            break;
        default:
            break;
        }
    }
    next_.columns(out);
}

bool FaultSink::row(const std::vector<Value>& values)
{
    // The caller's row is const, so the changes are made in a member copy, whose storage can be
    // reused from row to row.
    values_ = values;
    for (size_t i = 0; i < values_.size() && i < original_.size(); ++i) {
        Value& v = values_[i];
        const Column& c = original_[i];
        switch (kind_) {
        case FaultMode::Kind::WrongTypes:
            // A number becomes its decimal text; a text goes out as an int (0 unless it reads as one).
            if (isNumeric(c.type) && !std::holds_alternative<std::monostate>(v))
                v = valueText(v);
            break;
        case FaultMode::Kind::AllNull:
            v = std::monostate{};
            break;
        case FaultMode::Kind::LongTexts:
            // A NULL is no text and stays NULL.
            if (isText(c.type) && !std::holds_alternative<std::monostate>(v))
                v = lengthen(valueText(v), c);
            break;
        default:
            break;
        }
    }
    // The next sink's answer is passed back, so a client's request to stop still reaches the
    // engine.
    return next_.row(values_);
}

} // namespace standin
