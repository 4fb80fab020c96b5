// The player's carried items inside a vendor page: a list grouped by bag (the equipped items,
// then the carried bags 0 to 4), each group under a header, with a row of toggle buttons above
// it that show or hide each bag's group. The pane keeps one selected item and tells its page
// about selection changes, new entries and double clicks.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t VN_EQUIPPED_BAG = 21;
constexpr uint32_t VN_INVENTORY_BAGS = 6;

// Selector style: the equipped group is shown from the start.
constexpr uint32_t VN_BAG_SELECT_STYLE_EQUIPPED = 0x1000;

// Create parameter of the pane.
struct VnPlayerInventoryCreate {
    uint32_t selectStyle;
    bool (*filter)(uint32_t itemId, uint32_t data); // true hides the item; null hides none
    uint32_t filterData;
    FrameProc itemProc; // the page's vendor item entry
};

enum : uint32_t {
    VN_INVENTORY_CHILD_BAG_SELECT = 0,
    VN_INVENTORY_CHILD_GOLD = 1,
    VN_INVENTORY_CHILD_LIST = 2,
    VN_INVENTORY_CHILD_GOLD_LABEL = 3,
};
enum : uint32_t {
    VN_INVENTORY_MSG_GET_ENTRY = 70, // p1: item id, p2: uint32_t* out frame (0: none)
    VN_INVENTORY_MSG_IS_SHOWN = 71,  // p1: item id, p2: uint32_t* out 0/1
};
enum : uint32_t {
    VN_INVENTORY_NOTIFY_DOUBLE_CLICK = 6, // p1: item id
    VN_INVENTORY_NOTIFY_ADDED = 7,        // p1: item id
    VN_INVENTORY_NOTIFY_SELECTION = 8,    // p1: const uint32_t* item id, or null
};

enum : uint32_t {
    VN_BAG_SELECT_MSG_IS_SHOWN = 70, // p1: bag, p2: uint32_t* out 0/1
};
// A bag button: its bag, and the art index within the bag's four images.
constexpr uint32_t VN_BAG_BUTTON_MSG_GET_BAG = 81; // p2: uint32_t* out
uint32_t VnBagButtonImageState(bool enabled, bool pushed, bool ticked);

enum : uint32_t {
    VN_BAG_SELECT_NOTIFY_SHOWN = 6, // p1: bag
    VN_BAG_SELECT_NOTIFY_HIDDEN = 7,
};

// The flag preference that remembers whether a carried bag is shown; PREF_FLAGS for a code
// that has none (the equipped items among them).
uint32_t VnBagPref(uint32_t bag);

// What the pane asks the game; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vninventory.cpp`, calls the real
// services.
struct VnInventoryProcs {
    uint32_t (*playerInventory)();
    uint32_t (*equippedItem)(uint32_t inventoryId, uint32_t slot);
    uint32_t (*bagItems)(int32_t bag, uint32_t* ids, uint32_t maxIds); // count written
    uint32_t (*bagItem)(int32_t bag);                                  // 0: no bag in the slot
    uint32_t (*itemType)(uint32_t itemId);                             // 0 for an unknown item
    const char16_t* (*itemName)(uint32_t itemId, uint32_t nameFlags, uint32_t quantity);
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
};
void VnInventoryInstall(const VnInventoryProcs* procs); // null puts the defaults back

int VnPlayerInventoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnBagSelectProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The content frame of a scrolling view, 0 when there is none.
uint32_t VnViewContent(uint32_t viewFrame);
