// Item types: where an item of each type is worn, the text of its name and the groups of
// upgrade components it accepts.
#include <iterator>

#include "base/rtl/log.h"
#include "game/item/itcli_local.h"

using ItemClient::CItem;

namespace {

// One row for each item type; the type number is the index, so it is not stored in the row.
struct ItemTypeRec {
    uint32_t equipSlot;
    uint32_t nameText;
    // Bit word read in two ways: bits 0x1 to 0x20 name upgrade groups, while 0x40, 0x80, 0x100 and
    // 0x200 are tested against component flags.
    uint32_t compat;
};

// Marks a type without text, and is also the answer for a type out of range.
constexpr uint32_t ITEM_TYPE_NO_TEXT = TEXTSTRS;

// Order is meaning here: a row put in the middle shifts the types after it. Type 4, for example,
// reads slot 5, text 37287 and compat 0x182.
constexpr ItemTypeRec s_itemTypes[] = {
    {2, 37284, 0},
    {0, ITEM_TYPE_NO_TEXT, 0x400},
    {0, 37285, 0x1e9},
    {9, ITEM_TYPE_NO_TEXT, 0},
    {5, 37287, 0x182},
    {0, 37288, 0x1e9},
    {0, ITEM_TYPE_NO_TEXT, 0x400},
    {2, 37289, 0x182},
    {9, 37290, 0},
    {9, 37291, 0},
    {9, 37292, 0},
    {9, 37293, 0},
    {1, 37294, 0x351},
    {6, 37295, 0x182},
    {9, ITEM_TYPE_NO_TEXT, 0},
    {0, 37297, 0x1e9},
    {4, 37308, 0x182},
    {9, 37309, 0},
    {9, 37310, 0},
    {3, 37311, 0x182},
    {9, 37312, 0},
    {9, 37313, 0},
    {0, 37314, 0x365},
    {9, ITEM_TYPE_NO_TEXT, 0},
    {1, 37316, 0x351},
    {2, ITEM_TYPE_NO_TEXT, 0x400},
    {0, 37317, 0x1e5},
    {0, 37318, 0x1e9},
    {0, 37319, 0x400},
    {9, 37320, 0},
    {9, 37322, 0},
    {9, 37379, 0},
    {0, 37380, 0x1e9},
    {9, ITEM_TYPE_NO_TEXT, 0},
    {9, 37381, 0},
    {0, 37382, 0x1e9},
    {0, 37383, 0x1e9},
    {9, 37395, 0x400},
    {9, 37384, 0x400},
    {9, 37403, 0x400},
    {9, 37397, 0x400},
    {9, 56061, 0x400},
    {0, 57908, 0x400},
    {9, 69414, 0},
    {7, 89031, 0x2},
    {8, 89032, 0x2},
};
// Catches a missing or extra row, which the range checks against ITEM_TYPES rely on, but not two
// rows in the wrong order.
static_assert(std::size(s_itemTypes) == ITEM_TYPES);

// Type label texts, an independent mapping used by the name composer.
constexpr uint32_t s_itemTypeLabels[30] = {
    ITEM_TYPE_NO_TEXT,
    34036,
    931,
    956,
    948,
    946,
    950,
    936,
    940,
    32224,
    960,
    32222,
    952,
    ITEM_TYPE_NO_TEXT,
    911,
    944,
    942,
    ITEM_TYPE_NO_TEXT,
    ITEM_TYPE_NO_TEXT,
    923,
    938,
    958,
    ITEM_TYPE_NO_TEXT,
    32219,
    32220,
    954,
    38863,
    36382,
    18450,
    51773,
};

// Upgrade targets that name a group through a bit of the base type's compatibility word.
struct ItemUpgradeGroup {
    uint32_t target;
    uint32_t bit;
};
// Target 41 maps to bit 0x4, so base type 22 (0x365) matches and base type 2 (0x1e9) does not.
constexpr ItemUpgradeGroup s_itemUpgradeGroups[] = {
    {0, 0x2}, {37, 0x20}, {38, 0x8}, {39, 0x10}, {40, 0x1}, {41, 0x4},
};

constexpr uint32_t ITEM_TYPE_CODE_UPGRADE_TARGET = 603;

} // namespace

uint32_t ItemGetTypeEquipSlot(uint32_t type) {
    return type < ITEM_TYPES ? s_itemTypes[type].equipSlot : ITEM_EQUIP_SLOTS;
}

// Turns the slot into a single bit: type 4 has slot 5 and gives 1 << 5 = 32. A type that is not
// worn, or is out of range, gives 0.
uint32_t ItemTypeGetUseKind(uint32_t type) {
    const uint32_t slot = ItemGetTypeEquipSlot(type);
    return slot == ITEM_EQUIP_SLOTS ? 0 : 1u << slot;
}

uint32_t ItemTypeGetNameText(uint32_t type) {
    return type < ITEM_TYPES ? s_itemTypes[type].nameText : ITEM_TYPE_NO_TEXT;
}

// This table is shorter than the type table, so it is bounded by its own size; types from 30 up
// have no label.
uint32_t ItemTypeGetLabelText(uint32_t type) {
    return type < std::size(s_itemTypeLabels) ? s_itemTypeLabels[type] : ITEM_TYPE_NO_TEXT;
}

uint32_t ItemTypeGetCompat(uint32_t type) {
    return type < ITEM_TYPES ? s_itemTypes[type].compat : 0;
}

bool ItemTypeMatchesUpgradeTarget(uint32_t target, uint32_t baseType) {
    if (target == baseType)
        return true;
    // Target numbers are unique in the table, so the first hit decides. Target 0 is both a plain
    // type, matched above, and a group.
    for (const ItemUpgradeGroup& group : s_itemUpgradeGroups)
        if (group.target == target)
            return ItemTypeGetCompat(baseType) & group.bit;
    return false;
}

bool ItemTypeAcceptsComponentFlags(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                                   bool strict) {
    // Exactly one of the three kind bits must be set; none, or two together such as 0x110000, is
    // refused.
    const uint32_t kinds = componentFlags & (0x10000 | 0x100000 | 0x4000000);
    if (kinds != 0x10000 && kinds != 0x100000 && kinds != 0x4000000)
        return false;
    const uint32_t compat = ItemTypeGetCompat(baseType);
    if (kinds == 0x4000000)
        return (baseFlags & 0x8000000) && (compat & 0x40);
    // Base flag 0x4000 always refuses this kind. The strict test refuses 0x42 without 0x400: flags
    // 0x42 fail, while 0x442 pass.
    if (kinds == 0x10000) {
        if ((strict && (baseFlags & 0x442) == 0x42) || (baseFlags & 0x4000))
            return false;
        return compat & 0x80;
    }
    // In strict mode a base type with compat bit 0x200 also needs base flag 0x400. Type 22 (0x365)
    // with flags 0 is refused when strict and accepted otherwise.
    if ((strict && (compat & 0x200) && !(baseFlags & 0x400)) || (baseFlags & 0x8000))
        return false;
    return compat & 0x100;
}

bool ItemCliCanUpgrade(uint32_t baseItemId, uint32_t componentItemId) {
    ItemCliContext* ctx = ItemCliGetContext();
    if (!ctx)
        return false;
    const CItem* base = ItemFind(*ctx, baseItemId);
    const CItem* component = ItemFind(*ctx, componentItemId);
    // The order matters: each pointer is tested for null before its detail is asked for, and the
    // first failed test gives the text that is reported.
    const char* broken = !base                        ? "baseItem"
                         : !base->IsDetailHigh()      ? "baseItem->IsDetailHigh()"
                         : !component                 ? "componentItem"
                         : !component->IsDetailHigh() ? "componentItem->IsDetailHigh()"
                                                      : nullptr;
    if (broken) {
        ItemCliReport(broken);
        return false;
    }
    if (component->m_data.type != ITEM_TYPE_COMPONENT)
        return false;
    // A component without a category fits any base; otherwise the two categories must be equal.
    if (component->m_category != ITEM_CATEGORY_NONE && component->m_category != base->m_category)
        return false;
    if (!ItemTypeAcceptsComponentFlags(component->m_data.flags, base->m_data.type,
                                       base->m_data.flags, true))
        return false;
    // Bits 20 to 29 hold the code and bits 8 to 17 its target, so 0x25B02500 is code 603 with
    // target 37. One matching word is enough, and a component with no such word fits nothing.
    for (uint32_t word : component->m_code) {
        if ((word & ITEM_CODE_TERMINATOR) == ITEM_CODE_TERMINATOR)
            break;
        if (((word >> 20) & 0x3FF) == ITEM_TYPE_CODE_UPGRADE_TARGET &&
            ItemTypeMatchesUpgradeTarget((word >> 8) & 0x3FF, base->m_data.type))
            return true;
    }
    return false;
}
