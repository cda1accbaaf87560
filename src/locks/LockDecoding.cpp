/*
 * Maps codes to texts by position in two constant tables and picks a row colour by a switch. An
 * unknown code gives an empty optional, and the returned views point at string literals, so they
 * stay valid for the whole run.
 */
#include "locks/LockDecoding.h"

#include <array>

namespace locks {

namespace {

// The position is the code, so the order must not change: 0 is NoAccess, 5 is X (Exclusive).
constexpr std::array<std::string_view, 22> kLockModeTexts = {
    "NoAccess",
    "Notdrop Schemastabil",
    "Sch-M (Schema modific)",
    "S (Shared)",
    "U (Update)",
    "X (Exclusive)",
    "IS (Intent Shared)",
    "IU (Intent Update)",
    "IX (Intent Exclusive)",
    "SIU (Shared Int Upd)",
    "SIX (Shared Int Exc)",
    "UIX (Update Int Exc)",
    "BU",
    "RangeS_S",
    "RangeS_U",
    "RangeI_N",
    "RangeI_S",
    "RangeI_U",
    "RangeI_X",
    "RangeX_S",
    "RangeX_U",
    "RangeX_X",
};

constexpr std::array<std::string_view, 4> kOwnerTypeTexts = {
    "Transaction",
    "Cursor",
    "Session",
    "ExSession",
};

} // namespace

std::optional<std::string_view> lockModeText(int32_t code)
{
    if (code < 0 || code >= static_cast<int32_t>(kLockModeTexts.size()))
        return std::nullopt;
    return kLockModeTexts[static_cast<size_t>(code)];
}

std::optional<std::string_view> ownerTypeText(int32_t code)
{
    // Owner codes start at 1 and the table at 0, so code 4 reads entry 3, ExSession.
    if (code < 1 || code > static_cast<int32_t>(kOwnerTypeTexts.size()))
        return std::nullopt;
    return kOwnerTypeTexts[static_cast<size_t>(code - 1)];
}

std::optional<Rgb> rowColour(int32_t lockMode)
{
    switch (lockMode) {
    case 5:
        return Rgb{128, 128, 0};
    case 6:
    // Code 7, IU, lies between these two and gets no colour.
    case 8:
        return Rgb{255, 0, 0};
    default:
        return std::nullopt;
    }
}

} // namespace locks
