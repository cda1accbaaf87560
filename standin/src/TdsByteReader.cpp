/*
 * Takes integers, byte runs and UTF-16 text off the front of a borrowed buffer, moving one
 * position forward. The reading methods ask need for their bytes before touching the data, so a
 * failed read throws and leaves the position where it was.
 */
#include "TdsByteReader.h"

#include "Ucs2.h"

namespace standin {

void TdsByteReader::need(size_t n) const
{
    // The subtraction cannot wrap because pos_ does not pass size_, whereas pos_ + n could for a
    // huge n.
    if (n > size_ - pos_)
        throw TdsProtocolError("TDS message ends early");
}

uint8_t TdsByteReader::u8()
{
    need(1);
    return data_[pos_++];
}

uint16_t TdsByteReader::u16()
{
    need(2);
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t TdsByteReader::u32()
{
    need(4);
    uint32_t v = 0;
    // From the highest byte down: 01 02 00 00 gives 0x00000201.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | data_[pos_ + static_cast<size_t>(i)];
    pos_ += 4;
    return v;
}

uint64_t TdsByteReader::u64()
{
    need(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | data_[pos_ + static_cast<size_t>(i)];
    pos_ += 8;
    return v;
}

uint16_t TdsByteReader::be16()
{
    need(2);
    const uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

std::vector<uint8_t> TdsByteReader::bytes(size_t n)
{
    need(n);
    std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return v;
}

std::string TdsByteReader::ucs2(size_t units)
{
    need(units * 2);
    std::string s = utf16leToUtf8(data_ + pos_, units * 2);
    pos_ += units * 2;
    return s;
}

void TdsByteReader::skip(size_t n)
{
    need(n);
    pos_ += n;
}

uint8_t TdsByteReader::peek() const
{
    need(1);
    return data_[pos_];
}

void TdsByteReader::skipAllHeaders()
{
    const uint32_t total = u32();
    // The length counts its own four bytes, already read here; a smaller value would make total -
    // 4 wrap.
    if (total < 4)
        throw TdsProtocolError("ALL_HEADERS too short");
    skip(total - 4);
}

} // namespace standin
