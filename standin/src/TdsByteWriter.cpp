/*
 * Appends integers and length-prefixed UTF-16LE texts to one growing buffer. Texts are converted
 * first and cut to what their length field or column can hold; a length not known in advance is
 * written as zero and patched once the text is in place.
 */
#include "TdsByteWriter.h"

#include "Ucs2.h"

namespace standin {

void TdsByteWriter::u16(uint16_t v)
{
    data_.push_back(static_cast<uint8_t>(v));
    data_.push_back(static_cast<uint8_t>(v >> 8));
}

void TdsByteWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void TdsByteWriter::u64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void TdsByteWriter::be16(uint16_t v)
{
    data_.push_back(static_cast<uint8_t>(v >> 8));
    data_.push_back(static_cast<uint8_t>(v));
}

void TdsByteWriter::be32(uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void TdsByteWriter::bVarchar(std::string_view utf8)
{
    std::vector<uint8_t> text = utf8ToUtf16le(utf8);
    // The count byte can state at most 255 units, which are 510 bytes.
    if (text.size() > 510)
        text.resize(510);
    u8(static_cast<uint8_t>(text.size() / 2));
    bytes(text);
}

void TdsByteWriter::usVarchar(std::string_view utf8)
{
    std::vector<uint8_t> text = utf8ToUtf16le(utf8);
    if (text.size() > 0xFFFF * 2)
        text.resize(0xFFFF * 2);
    u16(static_cast<uint16_t>(text.size() / 2));
    bytes(text);
}

void TdsByteWriter::columnText(std::string_view utf8, size_t widthUnits, bool pad)
{
    // Holds the place of the length. The offset is kept rather than a pointer, since appending may
    // move the buffer.
    const size_t at = data_.size();
    u16(0);
    appendUtf16le(data_, utf8);
    const size_t width = 2 * widthUnits;
    size_t bytes = data_.size() - at - 2;
    if (bytes > width) {
        data_.resize(at + 2 + width);
        bytes = width;
    }
    if (pad && bytes < width) {
        // Blanks of a fixed-width value (the engine leaves them to us): sized once, then filled.
        const size_t end = at + 2 + width;
        data_.resize(end, 0);
        // Sets just the low bytes, as the resize left the high ones 0 and a blank is 20 00. For
        // "ab" in a width of 5 units, bytes is 4 and width 10, so three blanks follow.
        for (size_t i = at + 2 + bytes; i < end; i += 2)
            data_[i] = ' ';
        bytes = width;
    }
    patch16(at, static_cast<uint16_t>(bytes));
}

void TdsByteWriter::patch16(size_t at, uint16_t v)
{
    data_[at] = static_cast<uint8_t>(v);
    data_[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace standin
