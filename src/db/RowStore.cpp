#include "db/RowStore.h"

#include "db/Error.h"
#include "db/Text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace db {

void* mapBlock(size_t bytes)
{
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void unmapBlock(void* block, size_t bytes) noexcept
{
    munmap(block, bytes);
}

RowStore::RowStore(std::vector<bool> slotIsText)
{
    for (bool text : slotIsText)
        slots_.push_back({text, static_cast<int>(text ? texts_++ : ints_++)});
    nullBytes_ = (slots_.size() + 7) / 8;
}

void RowStore::addRow()
{
    ++rows_;
    const size_t firstInt = intValues_.size();
    for (size_t i = 0; i < ints_; ++i)
        intValues_.push_back(0);
    const size_t firstNull = nulls_.size();
    for (size_t i = 0; i < nullBytes_; ++i)
        nulls_.push_back(0xFF);
    rowInts_ = intValues_.run(firstInt, ints_);
    rowNulls_ = nulls_.run(firstNull, nullBytes_);
}

void RowStore::clearNull(int slot)
{
    const auto bit = static_cast<uint8_t>(~(1u << (slot % 8)));
    if (rowNulls_)
        rowNulls_[slot / 8] &= bit;
    else
        nulls_[(rows_ - 1) * nullBytes_ + static_cast<size_t>(slot) / 8] &= bit;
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
    whole.append(trailingBlanks - 0xFFFF, ' ');
    appendValue(slot, whole, 0xFFFF, false);
}

char* RowStore::reserveText(size_t maxBytes)
{
    if (maxBytes > kArenaBlock)
        throw Error("A text value of " + std::to_string(maxBytes) + " bytes is too long to hold.");
    size_t block = static_cast<size_t>(arenaEnd_ / kArenaBlock);
    const size_t used = static_cast<size_t>(arenaEnd_ % kArenaBlock);
    if (block < arena_.size() && used + maxBytes > kArenaBlock) {
        arenaEnd_ = uint64_t{block + 1} * kArenaBlock;
        ++block;
    }
    if (block == arena_.size()) {
        arena_.add(kArenaBlock);
        lastBlock_ = arena_[block];
    }
    return lastBlock_ + arenaEnd_ % kArenaBlock;
}

void RowStore::finishText(int slot, size_t bytes, uint16_t pad, bool isNull)
{
    if (!isNull)
        clearNull(slot);
    arenaEnd_ += bytes;
    if (arenaEnd_ > UINT32_MAX)
        throw Error("The result is too large to hold (more than 4 GB of text).");
    textEnds_.push_back(static_cast<uint32_t>(arenaEnd_));
    textPads_.push_back(pad);
}

void RowStore::appendValue(int slot, std::string_view body, uint16_t pad, bool isNull)
{
    // An empty value never moves to a fresh block: it must end where the previous one does.
    if (!body.empty())
        std::memcpy(reserveText(body.size()), body.data(), body.size());
    finishText(slot, body.size(), pad, isNull);
}

void RowStore::appendUtf16(int slot, const char16_t* units, size_t count)
{
    // Fixed-width values come padded, often mostly blanks (a host name of 128 characters holds a
    // dozen): those are skipped sixteen at a time, then four.
    constexpr uint64_t kFourBlanks = 0x0020002000200020;
    const size_t whole = count;
    while (count >= 16) {
        uint64_t w[4];
        std::memcpy(w, units + count - 16, sizeof w);
        if (((w[0] ^ kFourBlanks) | (w[1] ^ kFourBlanks) | (w[2] ^ kFourBlanks) | (w[3] ^ kFourBlanks)) != 0)
            break;
        count -= 16;
    }
    for (uint64_t word = 0; count >= 4; count -= 4) {
        std::memcpy(&word, units + count - 4, sizeof word);
        if (word != kFourBlanks)
            break;
    }
    while (count > 0 && units[count - 1] == u' ')
        --count;
    const size_t blanks = whole - count;
    if (blanks > 0xFFFF) {
        std::string body;
        appendUtf8(units, count, body);
        appendTrimmedText(slot, body, blanks);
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
    uint64_t begin = std::max(prevEnd, blockStart);
    return {arena_[static_cast<size_t>(blockStart / kArenaBlock)] + (begin - blockStart),
            static_cast<size_t>(end - begin)};
}

bool RowStore::isNull(int row, int slot) const
{
    return (nulls_[static_cast<size_t>(row) * nullBytes_ + static_cast<size_t>(slot) / 8] >> (slot % 8)) & 1u;
}

int32_t RowStore::intAt(int row, int slot) const
{
    const Slot& s = slots_[static_cast<size_t>(slot)];
    if (s.text)
        return 0;
    return intValues_[static_cast<size_t>(row) * ints_ + static_cast<size_t>(s.index)];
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

size_t RowStore::bytes() const
{
    return intValues_.bytes() + textEnds_.bytes() + textPads_.bytes() + nulls_.bytes() +
           arena_.size() * kArenaBlock + arena_.bytes();
}

} // namespace db
