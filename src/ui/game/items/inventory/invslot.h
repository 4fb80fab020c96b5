// The item slot: one place where an item can be (a bag cell, a bag place of the bag bar, an
// equip slot, the storage and auxiliary cells). It shows the item through the item image
// control stacked on its frame, starts the item drags and judges every item drag over it. The
// drops that use one item on another (dye, tool, upgrade, salvage kit) it carries out; the rest
// it reports to its parent, which decides.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"
#include "ui/game/items/inventory/invtypes.h"

#include <cstdint>

// Slot flags (message INV_SLOT_MSG_SET_FLAGS).
enum : uint32_t {
    INV_SLOT_TAKES_EMPTY_BAG = 0x1,
    INV_SLOT_TAKES_FULL_BAG = 0x2,
    INV_SLOT_TAKES_ITEM = 0x4,
    INV_SLOT_INACTIVE = 0x8,
    INV_SLOT_MARK_A = 0x20,
    INV_SLOT_MARK_B = 0x40,
    INV_SLOT_MARK_C = 0x80,
    INV_SLOT_LOCKED = 0x100, // neither dragged out nor used on
    INV_SLOT_NO_EQUIPPED = 0x200,
    INV_SLOT_HIGHLIGHT = 0x400,
    INV_SLOT_FOREGROUND = 0x800,
    INV_SLOT_LIFTED = 0x1000, // kept by the slot while its item is dragged
};

constexpr uint32_t INV_SLOT_CELL_NONE = 15; // no background cell

// Messages of the slot.
enum : uint32_t {
    INV_SLOT_MSG_TOOL_DRAG = 77, // p1 = const InvSlotToolDrag*
    INV_SLOT_MSG_SET_CELL = 78,  // p1 = background cell
    INV_SLOT_MSG_SET_USE_MASK = 79,
    INV_SLOT_MSG_SET_FLAGS = 80,
    INV_SLOT_MSG_SET_HOTKEY = 81, // p1 = key code
    INV_SLOT_MSG_SET_ITEM = 82,   // p1 = item id, 0 for none
    INV_SLOT_MSG_SET_OFFERED = 83,
    INV_SLOT_MSG_GET_STATE = 84, // p2 = InvSlotState*
};
struct InvSlotState {
    uint32_t flags;
    uint32_t display; // the item image's display word
    uint32_t cursor;  // INV_CURSOR_*
};
struct InvSlotToolDrag {
    uint32_t kind;  // INV_DRAG_UPGRADE .. INV_DRAG_TYPE21
    HANDLE texture; // cursor picture, may be null
};

// Notifications to the parent.
enum : uint32_t {
    INV_SLOT_NOTIFY_BOOK_PAGE = 6, // p1 = the drag's data
    INV_SLOT_NOTIFY_CLICK = 7,     // p1 = const Coord2f* in the parent's coordinates
    INV_SLOT_NOTIFY_DOUBLE_CLICK = 8,
    INV_SLOT_NOTIFY_SPRING_OPEN = 9, // p1 = item id
    INV_SLOT_NOTIFY_MOVE = 10,       // p1 = const InvSlotMove*
    INV_SLOT_NOTIFY_USE = 11,        // p1 = item id
    INV_SLOT_NOTIFY_DRAG_DONE = 12,
};
struct InvSlotMove {
    uint32_t itemId;
    uint32_t askQuantity;
};
// The modifier bit of a drop that asks for a quantity.
constexpr uint32_t INV_SLOT_MODIFIER_ASK_QUANTITY = 0x4;

// What the slot shows the player while something it started is dragged.
enum : uint32_t {
    INV_CURSOR_NONE = 0,
    INV_CURSOR_ACCEPTED,
    INV_CURSOR_REFUSED,
    INV_CURSOR_TOOL,
    INV_CURSOR_SALVAGE,
    INV_CURSOR_SALVAGE_ALT,
    INV_CURSOR_ITEM, // the slot shows an item (hot spot 7, 14)
};

// The state the drag rules read.
struct InvSlotView {
    uint32_t itemId;
    uint32_t flags;
    uint32_t useMask;
};

// The item image's display word of a slot.
uint32_t InvSlotDisplayWord(uint32_t flags, uint32_t cell, bool empty, bool dropHighlight,
                            bool offered);
// The answer to a drag of kind carrying itemId over the slot; hoverItem is set to the item of a
// "move" answer and cleared otherwise.
int InvSlotJudge(const InvSlotView& slot, uint32_t kind, uint32_t itemId, uint32_t* hoverItem);
// The cursor the source shows for an answer to its drag.
uint32_t InvSlotCursorFor(uint32_t kind, int answer);
// Shows cursor INV_CURSOR_* on a frame from its archive picture (none clears it; the tool's
// picture is the tool's own and clears it here).
void InvSlotShowCursor(uint32_t frameId, uint32_t cursor);
// Upgrades: the sound (GM_ITEM_SOUND_*) and the mode of an upgrade item.
uint32_t InvSlotUpgradeSound(uint32_t modifier603, uint32_t flags);
uint32_t InvSlotUpgradeMode(uint32_t flags);

int InvSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The state of a slot frame (message INV_SLOT_MSG_GET_STATE).
uint32_t InvSlotGetFlags(uint32_t slotId);
uint32_t InvSlotGetDisplay(uint32_t slotId);
uint32_t InvSlotGetCursor(uint32_t slotId);

// The background art of the slots: two archive files (the second for the local character's
// appearance slot 6); a null file id leaves the slots without background (logged once).
constexpr uint32_t INV_SLOT_BACKGROUND_ART = 151861;
constexpr uint32_t INV_SLOT_BACKGROUND_ART_ALT = 151862;
// Only tests install their own. The default is `s_slotDefaults` in `invslot.cpp`.
struct InvSlotProcs {
    uint32_t (*backgroundFile)(bool second); // 0 when none
    bool (*useSecondArt)();
};
void InvSlotInstall(const InvSlotProcs* procs); // null puts the defaults back
