// The item tooltips: an item's title line and description, composed by the item client, laid
// out one above the other and composed again when the item changes. A window attaches one with
// FrameSetTooltip; the windows of the game pass the text flags GM_TIP_ITEM_ALL_PARTS.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ConstItemElement;

constexpr uint32_t GM_TIP_ITEM_ALL_PARTS = 255;
// Tooltip style: compose the text for the level of the agent that carries the item.
constexpr uint32_t GM_TIP_ITEM_STYLE_CARRIER_LEVEL = 0x1000;
constexpr float GM_TIP_ITEM_MAX_WIDTH = 400;

enum : uint32_t {
    GM_TIP_ITEM_CHILD_DESC = 0,
    GM_TIP_ITEM_CHILD_TITLE = 1,
    GM_TIP_ITEM_CHILD_DESC2 = 2, // the pair's second description, the stack line
    GM_TIP_ITEM_CHILD_TITLE2 = 3,
};

// Create parameters (copied by the frame system; pass their size).
struct GmTipItemCreate {
    uint32_t itemId; // not 0
    uint32_t flags;
};
struct GmTipItemValueCreate {
    uint32_t id;    // the item (or first item), not 0
    uint32_t value; // composition value, stack size (not 0) or second item (not 0)
    uint32_t flags;
};

int GmTipItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);      // GmTipItemCreate
int GmTipItemPvpProc(const FrameMsgHdr* hdr, void* param1, void* param2);   // {kind, flags}
int GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* param1, void* param2); // {unlock, flags}
int GmTipItemKindProc(const FrameMsgHdr* hdr, void* param1, void* param2);  // {item, value, flags}
int GmTipItemStackProc(const FrameMsgHdr* hdr, void* param1, void* param2); // {item, stack, flags}
int GmTipItemPairProc(const FrameMsgHdr* hdr, void* param1, void* param2);  // {first, second, flags}
// The create parameter is the element id itself (0 bytes copied).
int GmTipItemElementProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The stack line of a tooltip: how many full stacks of stackSize the quantity makes.
const char16_t* GmTipItemStackLine(const char16_t* name, uint32_t quantity, uint32_t stackSize);

// What the tooltips ask the game; the defaults are the real services.
// Only tests install their own. The default, `s_tipDefaults` in `gmtipitem.cpp`, calls the real
// services.
struct GmTipItemProcs {
    bool (*GetTooltipText)(uint32_t itemId, uint32_t flags, uint32_t quantity, uint32_t value,
                           const char16_t** name, const char16_t** description);
    bool (*GetPvpItemName)(uint32_t kind, uint32_t flags, const char16_t** name,
                           const char16_t** description);
    bool (*UnlockGet)(uint32_t unlock, uint32_t flags, const char16_t** name, uintptr_t* value);
    const char16_t* (*GetElementName)(uint32_t element);
    const ConstItemElement* (*GetElement)(uint32_t element);
    uint32_t (*GetQuantity)(uint32_t itemId);
    const char16_t* (*GetName)(uint32_t itemId, uint32_t flags, uint32_t quantity);
    uint32_t (*GetItemInventory)(uint32_t itemId);
    uint32_t (*InventoryGetAgent)(uint32_t inventory);
    bool (*IsAgentKnown)(uint32_t agent);
    uint32_t (*GetLevel)(uint32_t agent);
};
// Null puts the defaults back.
void GmTipItemSetProcs(const GmTipItemProcs* procs);
