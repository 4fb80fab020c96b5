// The stored card order of the account's characters, with a newly created character's card
// put at the place of its name among the existing characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Room of the stored order, terminator included.
constexpr uint32_t CR_SLOT_ORDER_CHARS = 256;

// names: the account's characters sorted by name ascending. The result is the first i bytes
// of the old order, the byte slot + 1, then the old bytes from i up to the number of names,
// where i is the position of the first name greater than the new one. An old order shorter
// than that gives only the bytes it has; the result is cut to the stored room.
std::string CrSlotOrderInsert(std::string_view oldOrder, const std::vector<std::u16string>& names,
                              const char16_t* newName, uint32_t slot);
