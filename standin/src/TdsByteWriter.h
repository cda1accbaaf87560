#pragma once
// Builds TDS byte sequences: little-endian integers unless the name says otherwise, and the
// B_VARCHAR / US_VARCHAR texts (length in UTF-16 units, then UTF-16LE).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace standin {

class TdsByteWriter
{
public:
    void u8(uint8_t v) { data_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void be16(uint16_t v);
    void be32(uint32_t v);
    void bytes(const uint8_t* p, size_t n) { data_.insert(data_.end(), p, p + n); }
    void bytes(const std::vector<uint8_t>& v) { data_.insert(data_.end(), v.begin(), v.end()); }
    /// One-byte length in UTF-16 units, then the text (cut at 255 units).
    void bVarchar(std::string_view utf8);
    /// Two-byte length in UTF-16 units, then the text.
    void usVarchar(std::string_view utf8);
    /// A text value of an nchar/nvarchar column: two-byte length in bytes, then UTF-16LE, cut at
    /// widthUnits and, for nchar, padded with blanks to it.
    void columnText(std::string_view utf8, size_t widthUnits, bool pad);
    /// Overwrites a 16-bit little-endian value written earlier (token lengths).
    void patch16(size_t at, uint16_t v);

    size_t size() const { return data_.size(); }
    const std::vector<uint8_t>& data() const { return data_; }
    void clear() { data_.clear(); }

private:
    std::vector<uint8_t> data_;
};

} // namespace standin
