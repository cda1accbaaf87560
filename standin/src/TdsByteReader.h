#pragma once
// Reads a client's TDS payload with bounds checks: a short or malformed message throws
// TdsProtocolError instead of reading past the end.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

class TdsProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TdsByteReader
{
public:
    TdsByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit TdsByteReader(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    uint16_t be16();
    std::vector<uint8_t> bytes(size_t n);
    /// n UTF-16 code units as UTF-8.
    std::string ucs2(size_t units);
    void skip(size_t n);
    /// Skips the ALL_HEADERS block that opens a TDS 7.2+ batch, RPC or transaction request (its
    /// first four bytes give its whole length).
    void skipAllHeaders();

    size_t pos() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    uint8_t peek() const;

private:
    void need(size_t n) const;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace standin
