#pragma once
// Turns the lock row's numeric codes into the administrator's texts, and picks the row colour.

#include <cstdint>
#include <optional>
#include <string_view>

namespace locks {

/// The text of a lock mode code 0..21; nothing for any other code.
std::optional<std::string_view> lockModeText(int32_t code);

/// The text of an owner kind code 1..4; nothing for any other code.
std::optional<std::string_view> ownerTypeText(int32_t code);

struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

/// The background of a row with that lock mode: olive for exclusive (5), red for intent shared (6)
/// and intent exclusive (8); nothing (the grid's own colours) for every other mode.
std::optional<Rgb> rowColour(int32_t lockMode);

} // namespace locks
