#pragma once
// The rows of an open query, held compactly: integers in one array, every text of every row in one
// arena of chunks (no value is ever moved once written), a 4-byte end offset and a count of trailing
// blanks per text, and a bit per value for NULL. Reading any row is O(1).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

/// A growing array in fixed chunks: appending never copies what is already there.
template <typename T> class ChunkedArray
{
public:
    static constexpr size_t kShift = 14;
    static constexpr size_t kChunk = size_t{1} << kShift;

    size_t size() const { return size_; }
    T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    void push_back(T value)
    {
        if ((size_ & (kChunk - 1)) == 0 && (size_ >> kShift) == chunks_.size())
            chunks_.push_back(std::make_unique<T[]>(kChunk));
        (*this)[size_++] = value;
    }
    size_t bytes() const { return chunks_.size() * kChunk * sizeof(T) + chunks_.capacity() * sizeof(void*); }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

class RowStore
{
public:
    /// One entry per slot: true for a text, false for an integer. Texts must be appended in the
    /// order of their slots within each row.
    explicit RowStore(std::vector<bool> slotIsText);

    int rowCount() const { return static_cast<int>(rows_); }
    int slotCount() const { return static_cast<int>(slots_.size()); }
    bool isText(int slot) const { return slots_[static_cast<size_t>(slot)].text; }

    /// Appends a row whose every value is NULL; then fill it with the setters below.
    void addRow();
    void setInt(int slot, int32_t value);
    /// The next text of the last row; nullopt-like NULL when `isNull`.
    void appendText(int slot, std::string_view value, bool isNull = false);
    /// The same for a value already split into its body and its count of trailing blanks.
    void appendTrimmedText(int slot, std::string_view body, size_t trailingBlanks);

    bool isNull(int row, int slot) const;
    int32_t intAt(int row, int slot) const;
    /// The text as it was appended (trailing blanks restored).
    std::string textAt(int row, int slot) const;

    /// Memory held, in bytes.
    size_t bytes() const;

private:
    struct Slot
    {
        bool text;
        int index; // into the integers or the texts of a row
    };
    static constexpr size_t kArenaBlock = size_t{1} << 20;

    std::string_view content(size_t valueIndex) const;
    void appendValue(int slot, std::string_view body, uint16_t pad, bool isNull);

    std::vector<Slot> slots_;
    size_t ints_ = 0;
    size_t texts_ = 0;
    size_t nullBytes_ = 0;
    size_t rows_ = 0;
    ChunkedArray<int32_t> intValues_;
    ChunkedArray<uint32_t> textEnds_;
    ChunkedArray<uint16_t> textPads_;
    ChunkedArray<uint8_t> nulls_;
    std::vector<std::unique_ptr<char[]>> arena_;
    uint64_t arenaEnd_ = 0; // end of the last text, as an offset over all blocks
};

} // namespace db
