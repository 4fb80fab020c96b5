// A crafter's page of the vendor window: the items the crafter makes, each with its formula
// (a gold cost, a skill point cost and up to four material elements with amounts). The page
// shows what the chosen number of crafts costs, marks what the player lacks, limits the number
// to what the player can pay, and hands over the smallest material stacks that cover the need.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>
#include <vector>

struct ConstItemFormula;

enum : uint32_t {
    VN_CRAFT_CHILD_CRAFT = 0,
    VN_CRAFT_CHILD_EXIT = 1,
    VN_CRAFT_CHILD_LIST = 2,
    VN_CRAFT_CHILD_GOLD = 3,
    VN_CRAFT_CHILD_DETAIL = 4,
    VN_CRAFT_CHILD_HELP = 5,
    VN_CRAFT_CHILD_GOLD_LABEL = 6,
    VN_CRAFT_CHILD_BOX = 7,
};
// Children of a craft entry besides the vendor item entry's own.
enum : uint32_t {
    VN_CRAFT_ENTRY_CHILD_FORMULA = 4,
    VN_CRAFT_ENTRY_CHILD_GOLD = 5,
    VN_CRAFT_ENTRY_CHILD_QUANTITY = 6,
    VN_CRAFT_ENTRY_CHILD_SKILL_POINT = 7,
};
enum : uint32_t {
    VN_CRAFT_ENTRY_MSG_GET_QUANTITY = 77, // p2: uint32_t* out
    VN_CRAFT_ENTRY_MSG_ELEMENT = 78,      // p1: the element whose total changed (41: any)
};
constexpr uint32_t VN_CRAFT_ENTRY_NOTIFY_CRAFTABLE = 9; // p1: 0 or 1
// Rows of the material list; the count text and the element icon of a row.
constexpr uint32_t VN_CRAFT_MATERIAL_ROWS = 4;
enum : uint32_t {
    VN_CRAFT_ROW_CHILD_COUNT = 0,
    VN_CRAFT_ROW_CHILD_ICON = 1,
};
// The skill point cost's number and its icon.
enum : uint32_t {
    VN_CRAFT_POINT_CHILD_TEXT = 0,
    VN_CRAFT_POINT_CHILD_ICON = 1,
};
constexpr uint32_t VN_CRAFT_MSG_SET = 70; // material list, row and skill point cost
// p1 of the material list's message.
struct VnCraftMaterials {
    uint32_t formula;
    uint32_t argument;
    uint32_t quantity;
};
// p1 of a row's message.
struct VnCraftMaterialRow {
    uint32_t element;
    uint64_t need;
    uint32_t have;
};
constexpr uint32_t VN_CRAFT_SKILL_POINT_STAT = 13;
constexpr uint32_t VN_CRAFT_SKILL_POINT_ICON = 329774;
constexpr uint32_t VN_CRAFT_NO_LIMIT = UINT32_MAX;

// What the page asks the game besides what the merchant pages ask; the defaults are the real
// services.
// Only tests install their own. The default, `s_defaults` in `vncraft.cpp`, calls the real
// services.
struct VnCraftProcs {
    const ConstItemFormula* (*formula)(uint32_t formula); // null: none
    uint32_t (*itemFormula)(uint32_t itemId);
    uint32_t (*itemFormulaArg)(uint32_t itemId);
    uint32_t (*skillPoints)();
    const char16_t* (*elementName)(uint32_t element); // coded, null for none
    uint32_t (*playerInventory)();
    // A one-layer material of an archive picture (a new reference), null when unreadable.
    HANDLE (*iconMaterial)(uint32_t fileId);
};
void VnCraftInstall(const VnCraftProcs* procs); // null puts the defaults back

// How many crafts the gold, skill points and carried materials pay for, capped by the item's
// data flags: 1 for flag 0x2, 250 for stackable goods, else 10.
uint32_t VnCraftLimit(const ConstItemFormula* f, uint32_t argument, uint32_t gold,
                      uint32_t skillPoints, uint32_t dataFlags);
// The smallest carried stacks that cover each material of the crafts; false (and give stays
// as far as it got) when that takes more stacks than one transaction carries.
bool VnCraftChooseStacks(const ConstItemFormula* f, uint32_t argument, uint32_t quantity,
                         std::vector<uint32_t>* give);
// The icon of an element in the element art, or VN_CRAFT_NO_ICON.
constexpr uint32_t VN_CRAFT_NO_ICON = UINT32_MAX;
uint32_t VnCraftElementImage(uint32_t element);

int VnCraftPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnCraftItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
