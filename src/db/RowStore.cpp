/*
 * Stores a result's rows in memory that grows by whole mapped blocks, so earlier values keep their
 * addresses while rows are added. A row starts as zeros and NULL bits, and then its integers are
 * set in place and its texts appended to one shared arena. A text has no stored start: its
 * position is row times texts per row plus its index, and it begins where the previous text ended.
 * The writer must therefore append exactly one entry per text slot, in slot order and NULLs
 * included, before it publishes the row. Blocks of a discarded store can be taken over before the
 * first row is written.
 */
#include "db/RowStore.h"

#include "db/Error.h"
#include "db/Text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace db {

void* mapBlock(size_t bytes, bool populate)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void unmapBlock(void* block, size_t bytes) noexcept
{
    // The size must be the one the block was mapped with, which is why spares are kept by size.
    munmap(block, bytes);
}

void SpareBlocks::add(void* block, size_t bytes)
{
    // Blocks are matched by byte size alone, so a chunk that held integers may come back holding
    // text ends: both have four-byte elements.
    for (Size& s : sizes_)
        if (s.bytes == bytes) {
            s.blocks.push_back(block);
            return;
        }
    sizes_.push_back({bytes, {block}});
}

void SpareBlocks::release() noexcept
{
    for (Size& s : sizes_)
        for (void* block : s.blocks)
            unmapBlock(block, s.bytes);
    // Forgetting the sizes makes a second call, such as the destructor's, find nothing to unmap.
    sizes_.clear();
}

RowStore::RowStore(std::vector<bool> slotIsText)
{
    intValues_.setSpares(&spares_);
    textEnds_.setSpares(&spares_);
    textPads_.setSpares(&spares_);
    nulls_.setSpares(&spares_);
    arena_.setSpares(&spares_);
    // Integers and texts are numbered apart: slots text, integer, text get the indexes 0, 0, 1.
    for (bool text : slotIsText)
        slots_.push_back({text, static_cast<int>(text ? texts_++ : ints_++)});
    // One bit per slot, rounded up to whole bytes: 9 slots take 2.
    nullBytes_ = (slots_.size() + 7) / 8;
}

void RowStore::addRow()
{
    ++rows_;
    // The zeros are written out because a reused chunk still holds its last list's values. The
    // pointer is null when the row straddles two chunks: with 3 integers a row, row 5461 starts at
    // element 16383, the last of its chunk.
    rowInts_ = intValues_.appendCopies(ints_, 0);
    rowNulls_ = nulls_.appendCopies(nullBytes_, 0xFF);
}

void RowStore::setInt(int slot, int32_t value)
{
    const size_t index = static_cast<size_t>(slots_[static_cast<size_t>(slot)].index);
    if (rowInts_)
        rowInts_[index] = value;
    else
        intValues_[(rows_ - 1) * ints_ + index] = value;
    clearNull(slot);
}

void RowStore::appendText(int slot, std::string_view value, bool isNull)
{
    // Padded fixed-width values keep only the count of their trailing blanks.
    size_t keep = value.size();
    while (keep > 0 && value[keep - 1] == ' ')
        --keep;
    if (isNull) {
        // A NULL still takes an end offset and a pad, or every later text would be found one place
        // off.
        appendValue(slot, {}, 0, true);
        return;
    }
    appendTrimmedText(slot, value.substr(0, keep), value.size() - keep);
}

void RowStore::appendTrimmedText(int slot, std::string_view body, size_t trailingBlanks)
{
    if (trailingBlanks <= 0xFFFF) {
        appendValue(slot, body, static_cast<uint16_t>(trailingBlanks), false);
        return;
    }
    std::string whole(body);
    // The pad count has 16 bits, so the excess goes into the body: of 70000 blanks, 4465 are
    // stored as text and 65535 counted.
    whole.append(trailingBlanks - 0xFFFF, ' ');
    appendValue(slot, whole, 0xFFFF, false);
}

char* RowStore::reserveTextInNewBlock(size_t maxBytes)
{
    if (maxBytes > kArenaBlock)
        throw Error("A text value of " + std::to_string(maxBytes) + " bytes is too long to hold.");
    // A value never spans blocks: what is left of the last one stays unused.
    arenaEnd_ = uint64_t{arena_.size()} * kArenaBlock;
    arena_.add(kArenaBlock);
    arenaTail_ = arena_[arena_.size() - 1];
    arenaRoom_ = kArenaBlock;
    return arenaTail_;
}

[[noreturn]] void RowStore::tooLarge()
{
    throw Error("The result is too large to hold (more than 4 GB of text).");
}

void RowStore::appendValue(int slot, std::string_view body, uint16_t pad, bool isNull)
{
    // An empty value never moves to a fresh block: it must end where the previous one does.
    if (!body.empty())
        std::memcpy(reserveText(body.size()), body.data(), body.size());
    finishText(slot, body.size(), pad, isNull);
}

void RowStore::appendWithManyBlanks(int slot, const char16_t* units, size_t count, size_t blanks)
{
    std::string body;
    appendUtf8(units, count, body);
    appendTrimmedText(slot, body, blanks);
}

void RowStore::appendUtf16(int slot, const char16_t* units, size_t count)
{
    const size_t blanks = trailingBlanks(units, count);
    count -= blanks;
    if (blanks > 0xFFFF) {
        appendWithManyBlanks(slot, units, count, blanks);
        return;
    }
    // Written straight into the arena: a unit never takes more than three bytes of UTF-8.
    const size_t bytes = count == 0 ? 0 : utf16ToUtf8(units, count, reserveText(3 * count));
    finishText(slot, bytes, static_cast<uint16_t>(blanks), false);
}

std::string_view RowStore::content(size_t valueIndex) const
{
    uint64_t end = textEnds_[valueIndex];
    uint64_t prevEnd = valueIndex == 0 ? 0 : textEnds_[valueIndex - 1];
    if (end == prevEnd)
        return {};
    // A value never spans blocks: one that did not fit started at the next block.
    uint64_t blockStart = ((end - 1) / kArenaBlock) * kArenaBlock;
    // If the previous text ended at 1048570 and a 10-byte one did not fit, that one ends at
    // 1048586. Its block starts at 1048576, which wins over the previous end and gives the length
    // 10.
    uint64_t begin = std::max(prevEnd, blockStart);
    return {arena_[static_cast<size_t>(blockStart / kArenaBlock)] + (begin - blockStart),
            static_cast<size_t>(end - begin)};
}

std::optional<size_t> RowStore::textValue(int row, int slot) const
{
    const size_t i =
        static_cast<size_t>(row) * texts_ + static_cast<size_t>(slots_[static_cast<size_t>(slot)].index);
    // Only the writing thread reads past the published rows (the row it is calculating), and only it
    // may look at the count of texts appended, which it alone changes.
    if (row >= published_.load(std::memory_order_relaxed) && i >= textEnds_.size())
        return std::nullopt;
    return i;
}

std::string RowStore::textAt(int row, int slot) const
{
    if (!isText(slot))
        return std::to_string(intAt(row, slot));
    const std::optional<size_t> i = textValue(row, slot);
    if (!i)
        return {};
    std::string out(content(*i));
    out.append(textPads_[*i], ' ');
    return out;
}

std::string_view RowStore::textBodyAt(int row, int slot) const
{
    if (!isText(slot))
        return {};
    const std::optional<size_t> i = textValue(row, slot);
    return i ? content(*i) : std::string_view();
}

std::optional<std::string_view> RowStore::rowText(int row) const
{
    if (texts_ == 0)
        return std::string_view();
    const size_t first = static_cast<size_t>(row) * texts_;
    const uint64_t begin = first == 0 ? 0 : textEnds_[first - 1];
    const uint64_t end = textEnds_[first + texts_ - 1];
    if (end == begin)
        return std::string_view();
    // This also gives nothing when the row's first text opened a new block, since begin is still
    // the previous row's end. Callers must then look at the texts singly.
    if (begin / kArenaBlock != (end - 1) / kArenaBlock)
        return std::nullopt; // a text that did not fit its block went on in the next
    return std::string_view(arena_[static_cast<size_t>(begin / kArenaBlock)] + begin % kArenaBlock,
                            static_cast<size_t>(end - begin));
}

void RowStore::reuseBlocksOf(RowStore& old)
{
    old.intValues_.giveBlocksTo(spares_);
    old.textEnds_.giveBlocksTo(spares_);
    old.textPads_.giveBlocksTo(spares_);
    old.nulls_.giveBlocksTo(spares_);
    old.arena_.giveBlocksTo(spares_);
    // The counters and cached pointers must go with the blocks, or the old store would still point
    // into memory that now belongs to this one.
    old.rows_ = 0;
    old.published_.store(0, std::memory_order_relaxed);
    old.arenaEnd_ = 0;
    old.arenaTail_ = nullptr;
    old.arenaRoom_ = 0;
    old.rowInts_ = nullptr;
    old.rowNulls_ = nullptr;
}

size_t RowStore::bytes() const
{
    return intValues_.bytes() + textEnds_.bytes() + textPads_.bytes() + nulls_.bytes() +
           arena_.size() * kArenaBlock + arena_.bytes();
}

} // namespace db
