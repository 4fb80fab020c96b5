// The item image: one item as an icon slot, with a background frame tinted by rarity, the
// item's icon, a foreground frame, corner marks, a hotkey badge and the stack count in digits.
// The item may be an inventory item, a PvP item or a PvP unlock. While the icon's file is not
// in the archive a loader child shows a placeholder and fades out of the way when it arrives.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

struct ItemData;
struct ConstItemPvpItem;
struct ConstItemPvpUnlock;

enum : uint32_t {
    GM_CTL_ITEM_TYPE_ITEM = 0,
    GM_CTL_ITEM_TYPE_PVP_ITEM = 1,
    GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2,
    GM_CTL_ITEM_TYPES = 3, // no type
};
constexpr uint32_t ITEM_STACK_SIZE_MAX = 250;
constexpr uint32_t GM_CTL_ITEM_NO_OVERRIDE = 0xFFFFFFFFu;

// Style bits.
enum : uint32_t {
    GM_CTL_ITEM_STYLE_NO_BACKGROUND_1 = 0x1,
    GM_CTL_ITEM_STYLE_NO_BACKGROUND_2 = 0x2,
    GM_CTL_ITEM_STYLE_IMAGE_3 = 0x4,
    GM_CTL_ITEM_STYLE_FADED = 0x8, // foreground 2, icon at 192 of 255, no tooltip
    GM_CTL_ITEM_STYLE_STACK = 0x20,
    GM_CTL_ITEM_STYLE_MARK_A = 0x40,
    GM_CTL_ITEM_STYLE_MARK_B = 0x80,
    GM_CTL_ITEM_STYLE_TOOLTIP_BELOW = 0x100,
    GM_CTL_ITEM_STYLE_PLACEHOLDER = 0x200,
    GM_CTL_ITEM_STYLE_NO_TOOLTIP = 0x400,
    GM_CTL_ITEM_STYLE_FOREGROUND_1 = 0x800,
    GM_CTL_ITEM_STYLE_BACKGROUND_2 = 0x1000,
};

enum : uint32_t {
    GM_CTL_ITEM_MSG_GET_ITEM = 70,
    GM_CTL_ITEM_MSG_GET_STACK = 71,
    GM_CTL_ITEM_MSG_SET_STACK = 72,  // p1: count, at most ITEM_STACK_SIZE_MAX, or no override
    GM_CTL_ITEM_MSG_SET_STYLE = 73,  // p1: style bits
    GM_CTL_ITEM_MSG_SET_HOTKEY = 74, // p1: key code, 0 for none
    GM_CTL_ITEM_MSG_SET_ITEM = 75,   // p1: const GmCtlItemImageItem*
    GM_CTL_ITEM_MSG_SET_SIZE = 76,   // p1: const Coord2f*
};
constexpr uint32_t GM_CTL_ITEM_NOTIFY_READY = 6; // from the loader: the icon arrived
constexpr uint32_t GM_CTL_ITEM_CHILD_LOADER = 0;

struct GmCtlItemImageItem {
    uint32_t iconParam;
    uint32_t itemId;
    uint32_t type;
};
// Create parameter (optional).
struct GmCtlItemImageCreate {
    uint32_t style;
    uint32_t iconParam;
    uint32_t itemId;
    uint32_t type;
};

int GmCtlItemImageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmCtlItemImageLoaderProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The badge cell of a key, -1 for a key without a badge.
int32_t GmCtlItemImageHotkeyCell(uint32_t key);
// The digits shown for a stack count, left to right; a count of 1 or 0 shows none.
unsigned GmCtlItemImageDigits(uint32_t count, uint32_t digits[4]);
// The rarity tint of an item's flags.
uint32_t GmCtlItemImageRarityColor(uint32_t flags);

// What the item image asks the game. The defaults are the real services.
// Only tests install their own. The default is `s_defaults` in `uictlitemimage.cpp`.
struct GmCtlItemImageProcs {
    const ItemData* (*ItemCliGetData)(uint32_t itemId);
    uint32_t (*ItemCliGetQuantity)(uint32_t itemId);
    const ConstItemPvpItem* (*PvpGetItem)(uint32_t index);
    const ConstItemPvpUnlock* (*PvpGetUnlock)(uint32_t index);
    uint32_t (*CompositeGetItemGeometry)(uint32_t id);
    bool (*ArchiveFileExists)(uint32_t fileId);
    uint32_t (*PrefGetFlag)(uint32_t pref);
    // A new texture reference of the icon of type and id, or null.
    HANDLE (*IconGet)(uint32_t type, uint32_t id, uint32_t iconParam);
    void (*TextureClose)(HANDLE texture);
    // The item tooltips of the three types; each gets {id, every part of the text}.
    FrameProc tooltips[GM_CTL_ITEM_TYPES];
    // The tooltip of an inventory item shown with a stack count of its own (message 72); it
    // gets {item, count, every part of the text}.
    FrameProc tooltipCounted;
};
void GmCtlItemImageInstall(const GmCtlItemImageProcs* procs);
