#pragma once
// The rows of an open query, held compactly: integers in one array, every text of every row in one
// arena of chunks (no value is ever moved once written), a 4-byte end offset and a count of trailing
// blanks per text, and a bit per value for NULL. Reading any row is O(1).
//
// One thread writes (the one that fetches), and any thread may read the rows published so far:
// publish() hands over every row written until then (release), rowCount() takes them (acquire).
// Nothing a reader can reach is ever moved or freed while the store lives.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

/// Zero-filled memory straight from the system, and back to it. A store is written by one thread
/// and often freed by another; what malloc frees stays with the arena of the thread that took it,
/// where the next list, fetched by another thread, would not find it. `populate` maps every page
/// at once, which costs less than a fault for each where all of them will be written.
void* mapBlock(size_t bytes, bool populate);
void unmapBlock(void* block, size_t bytes) noexcept;

/// Blocks of a list nobody reads any more, kept for the next list of the same query to write over:
/// its pages are already there, so they are neither cleared by the system nor faulted in again, and
/// the old list costs nothing to free. What is not taken goes back to the system with the spares.
class SpareBlocks
{
public:
    SpareBlocks() = default;
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks() { release(); }

    void add(void* block, size_t bytes);
    /// A block of that many bytes, as its last list left it; nullptr when there is none.
    void* take(size_t bytes)
    {
        for (Size& s : sizes_)
            if (s.bytes == bytes && !s.blocks.empty()) {
                void* block = s.blocks.back();
                s.blocks.pop_back();
                return block;
            }
        return nullptr;
    }
    /// Gives every block not taken back to the system.
    void release() noexcept;

private:
    struct Size
    {
        size_t bytes;
        std::vector<void*> blocks;
    };
    std::vector<Size> sizes_; // a few sizes: the store's chunks and its text blocks
};

/// A growing list of blocks whose addresses are looked up by index. Adding a block never moves the
/// directory a reader may be looking at: a full directory is copied into one twice its size, and
/// the old one is kept until the list goes.
template <typename T> class BlockDirectory
{
    struct Unmap
    {
        size_t bytes;
        void operator()(T* block) const noexcept { unmapBlock(block, bytes); }
    };
    using Block = std::unique_ptr<T[], Unmap>;

public:
    size_t size() const { return blocks_.size(); }
    T* operator[](size_t i) const { return current_.load(std::memory_order_acquire)[i]; }
    /// Where add() looks for a block before it asks the system for one.
    void setSpares(SpareBlocks* spares) { spares_ = spares; }
    /// Adds a block of `count` elements (a multiple of the page size in bytes), not cleared: a spare
    /// holds what its last list wrote there.
    void add(size_t count)
    {
        const size_t bytes = count * sizeof(T);
        void* spare = spares_ ? spares_->take(bytes) : nullptr;
        // The first block may be all a short result needs; a list that needs a second one is long,
        // and fills each block it takes.
        Block block(static_cast<T*>(spare ? spare : mapBlock(bytes, !blocks_.empty())), Unmap{bytes});
        if (blocks_.size() == capacity_) {
            capacity_ = capacity_ == 0 ? 16 : capacity_ * 2;
            auto grown = std::make_unique<T*[]>(capacity_);
            for (size_t i = 0; i < blocks_.size(); ++i)
                grown[i] = blocks_[i].get();
            current_.store(grown.get(), std::memory_order_release);
            directories_.push_back(std::move(grown));
        }
        T* raw = block.get();
        blocks_.push_back(std::move(block));
        // The slot lies beyond every index a reader has been given, so writing it races with nothing.
        directories_.back()[blocks_.size() - 1] = raw;
    }
    size_t bytes() const
    {
        size_t pointers = blocks_.capacity();
        for (size_t c = 16, n = 0; n < directories_.size(); c *= 2, ++n)
            pointers += c;
        return pointers * sizeof(void*);
    }
    /// Hands every block to spares; the list is left empty. Only for a list nobody reads any more.
    void giveBlocksTo(SpareBlocks& spares)
    {
        for (Block& block : blocks_) {
            const size_t bytes = block.get_deleter().bytes;
            spares.add(block.release(), bytes);
        }
        blocks_.clear();
        directories_.clear();
        current_.store(nullptr, std::memory_order_relaxed);
        capacity_ = 0;
    }

private:
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<T*[]>> directories_;
    std::atomic<T**> current_{nullptr};
    size_t capacity_ = 0;
    SpareBlocks* spares_ = nullptr;
};

/// A growing array in fixed chunks: appending never copies what is already there.
template <typename T> class ChunkedArray
{
public:
    static constexpr size_t kShift = 14;
    static constexpr size_t kChunk = size_t{1} << kShift;

    /// Elements appended so far (the writer's count).
    size_t size() const { return size_; }
    T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    void push_back(T value)
    {
        // Every value goes to the end of the last chunk: a pointer there saves looking the chunk up.
        if (tail_ == tailEnd_) {
            chunks_.add(kChunk);
            tail_ = chunks_[chunks_.size() - 1];
            tailEnd_ = tail_ + kChunk;
        }
        ++size_;
        *tail_++ = value;
    }
    /// Appends n copies of value; where they lie when one chunk holds them all, else nullptr.
    T* appendCopies(size_t n, T value)
    {
        if (n > 0 && static_cast<size_t>(tailEnd_ - tail_) >= n) {
            T* first = tail_;
            std::fill_n(tail_, n, value);
            tail_ += n;
            size_ += n;
            return first;
        }
        const size_t first = size_;
        for (size_t i = 0; i < n; ++i)
            push_back(value);
        return run(first, n);
    }
    /// Where elements first..first+n-1 lie when one chunk holds them all, else nullptr.
    T* run(size_t first, size_t n)
    {
        return n > 0 && (first >> kShift) == ((first + n - 1) >> kShift) ? &(*this)[first] : nullptr;
    }
    size_t bytes() const { return chunks_.size() * kChunk * sizeof(T) + chunks_.bytes(); }
    void setSpares(SpareBlocks* spares) { chunks_.setSpares(spares); }
    /// Hands every chunk to spares and empties the array.
    void giveBlocksTo(SpareBlocks& spares)
    {
        chunks_.giveBlocksTo(spares);
        size_ = 0;
        tail_ = tailEnd_ = nullptr;
    }

private:
    BlockDirectory<T> chunks_;
    size_t size_ = 0;
    T* tail_ = nullptr;
    T* tailEnd_ = nullptr;
};

class RowStore
{
public:
    /// One entry per slot: true for a text, false for an integer. Texts must be appended in the
    /// order of their slots within each row.
    explicit RowStore(std::vector<bool> slotIsText);

    /// Rows published so far; every one of them may be read from any thread.
    int rowCount() const { return published_.load(std::memory_order_acquire); }
    /// Rows written so far, published or not; for the writing thread.
    int writtenRows() const { return static_cast<int>(rows_); }
    /// Publishes every row written so far.
    void publish() { published_.store(static_cast<int>(rows_), std::memory_order_release); }
    int slotCount() const { return static_cast<int>(slots_.size()); }
    bool isText(int slot) const { return slots_[static_cast<size_t>(slot)].text; }

    /// Appends a row whose every value is NULL; then fill it with the setters below.
    void addRow();
    void setInt(int slot, int32_t value);
    /// The next text of the last row; nullopt-like NULL when `isNull`.
    void appendText(int slot, std::string_view value, bool isNull = false);
    /// The same for a value already split into its body and its count of trailing blanks.
    void appendTrimmedText(int slot, std::string_view body, size_t trailingBlanks);
    /// The same for UTF-16 text as the driver hands it over, kept as UTF-8 without its trailing blanks.
    void appendUtf16(int slot, const char16_t* units, size_t count);

    // Reads of a published row, or of any row on the writing thread. A text slot of the row being
    // written reads empty until its text is appended.
    // These two are read for every row by the calculated fields, the census and the grid: written
    // here, so that they are made part of their callers.
    bool isNull(int row, int slot) const
    {
        const auto at = static_cast<size_t>(slot);
        return (nulls_[static_cast<size_t>(row) * nullBytes_ + at / 8] >> (at % 8)) & 1u;
    }
    int32_t intAt(int row, int slot) const
    {
        const Slot& s = slots_[static_cast<size_t>(slot)];
        if (s.text)
            return 0;
        return intValues_[static_cast<size_t>(row) * ints_ + static_cast<size_t>(s.index)];
    }
    /// The text as it was appended (trailing blanks restored).
    std::string textAt(int row, int slot) const;
    /// The text without its trailing blanks, where it lies: nothing is copied, and the view lasts as
    /// long as the store. Empty for an integer slot.
    std::string_view textBodyAt(int row, int slot) const;

    /// Every text of the row, one after another as they lie, without their trailing blanks and with
    /// nothing between them, when they lie in one block; nothing when they do not. A text that this
    /// does not hold is in none of the row's texts: a search can pass over the row at once.
    std::optional<std::string_view> rowText(int row) const;

    /// Memory held, in bytes.
    size_t bytes() const;

    /// Takes the blocks of a store that nobody reads any more (its last owner hands it over), to
    /// write this store's rows over them; `old` is left empty. On the writing thread, before the
    /// first row.
    void reuseBlocksOf(RowStore& old);
    /// Gives the system back the blocks taken from another store and not written over.
    void releaseSpareBlocks() noexcept { spares_.release(); }

private:
    struct Slot
    {
        bool text;
        int index; // into the integers or the texts of a row
    };
    static constexpr size_t kArenaBlock = size_t{1} << 20;

    std::string_view content(size_t valueIndex) const;
    /// Where a text of the row lies among all texts; nothing for one not yet appended.
    std::optional<size_t> textValue(int row, int slot) const;
    void appendValue(int slot, std::string_view body, uint16_t pad, bool isNull);
    // Every value of every row passes through the three below: they are written here so that they
    // are made part of their callers.

    /// Room for a text of up to maxBytes at the arena's end, in one block; finishText() then takes
    /// the bytes actually written as the slot's value.
    char* reserveText(size_t maxBytes)
    {
        return maxBytes <= arenaRoom_ ? arenaTail_ : reserveTextInNewBlock(maxBytes);
    }
    char* reserveTextInNewBlock(size_t maxBytes);
    void finishText(int slot, size_t bytes, uint16_t pad, bool isNull)
    {
        if (!isNull)
            clearNull(slot);
        arenaEnd_ += bytes;
        arenaTail_ += bytes;
        arenaRoom_ -= bytes;
        if (arenaEnd_ > UINT32_MAX)
            tooLarge();
        textEnds_.push_back(static_cast<uint32_t>(arenaEnd_));
        textPads_.push_back(pad);
    }
    [[noreturn]] static void tooLarge();
    /// appendUtf16() of a body followed by more blanks than a count holds; kept out of its way.
    [[gnu::noinline, gnu::cold]] void appendWithManyBlanks(int slot, const char16_t* units, size_t count,
                                                           size_t blanks);
    /// Marks a value of the last row as present.
    void clearNull(int slot)
    {
        // A slot is never negative: as unsigned, its byte and bit take a shift and a mask.
        const auto at = static_cast<size_t>(slot);
        const auto bit = static_cast<uint8_t>(~(1u << (at % 8)));
        if (rowNulls_)
            rowNulls_[at / 8] &= bit;
        else
            nulls_[(rows_ - 1) * nullBytes_ + at / 8] &= bit;
    }

    SpareBlocks spares_; // before the arrays, so that it outlives them
    std::vector<Slot> slots_;
    size_t ints_ = 0;
    size_t texts_ = 0;
    size_t nullBytes_ = 0;
    size_t rows_ = 0;
    std::atomic<int> published_{0};
    ChunkedArray<int32_t> intValues_;
    ChunkedArray<uint32_t> textEnds_;
    ChunkedArray<uint16_t> textPads_;
    ChunkedArray<uint8_t> nulls_;
    BlockDirectory<char> arena_;
    uint64_t arenaEnd_ = 0;     // end of the last text, as an offset over all blocks
    char* arenaTail_ = nullptr; // where it lies, in the last block
    size_t arenaRoom_ = 0;      // and what is left of that block
    // The last row's integers and NULL bits, where they lie when a chunk holds all of them; the
    // setters of the row being written go straight there.
    int32_t* rowInts_ = nullptr;
    uint8_t* rowNulls_ = nullptr;
};

} // namespace db
