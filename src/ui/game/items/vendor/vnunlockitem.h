// The unlock item page's item type buttons: image radio buttons whose value is the item type
// that the upgrade components are for.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <string>

constexpr uint32_t VN_UNLOCK_ITEM_TYPES = 46;
constexpr uint32_t VN_UNLOCK_ITEM_TYPE_NONE = 46;

// The background image of an item type; types without a picture get the last (24).
uint32_t VnUnlockItemTypeImageIndex(uint32_t itemType);
// The coded tooltip of an item type, empty when it has no name.
std::u16string VnUnlockItemTypeTip(uint32_t itemType);
// The type names the tooltip asks for; null puts the default back.
void VnUnlockItemTypeInstall(uint32_t (*typeName)(uint32_t itemType, uint32_t nameFlags));

int VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The unlock item page: the player picks an item type, the server lists the upgrade
// components for it, the page groups them by profession, shows the selected one in detail with
// its price and unlocks it for the account through a transaction that receives the component.
enum : uint32_t {
    VN_UNLOCK_ITEM_CHILD_SUMMARY = 0,
    VN_UNLOCK_ITEM_CHILD_UNLOCK = 1,
    VN_UNLOCK_ITEM_CHILD_CLOSE = 2,
    VN_UNLOCK_ITEM_CHILD_BOX = 3,
    VN_UNLOCK_ITEM_CHILD_DETAIL = 4,
    VN_UNLOCK_ITEM_CHILD_LIST = 5,
    VN_UNLOCK_ITEM_CHILD_BALANCE = 6,
    VN_UNLOCK_ITEM_CHILD_PRICE = 7,
    VN_UNLOCK_ITEM_CHILD_TEXT = 8,
    VN_UNLOCK_ITEM_CHILD_TYPE = 9, // 9 .. 20
};
constexpr uint32_t VN_UNLOCK_ITEM_TYPE_BUTTONS = 12;
constexpr uint32_t VN_UNLOCK_ITEM_CATEGORY_NONE = 11;

// The item type of a type button's child code, VN_UNLOCK_ITEM_TYPE_NONE for another code.
uint32_t VnUnlockItemTypeOf(uint32_t code);
// The cost kind of an item: VN_UNLOCK_COST_NONE when it is not a component; false for a
// component whose target type has no price.
bool VnUnlockItemCostKind(bool component, uint32_t targetType, uint32_t* costKind);
// The group a component falls in: 0 for a target type other than 0, else its profession
// category (none and categories beyond the professions in group 0).
uint32_t VnUnlockItemGroupOf(uint32_t targetType, uint32_t category);

// A group of the page's list: an optional header (profession 11: none) over its entries.
enum : uint32_t {
    VN_UNLOCK_ITEM_GROUP_CHILD_HEADER = 0,
    VN_UNLOCK_ITEM_GROUP_CHILD_LIST = 1,
};
enum : uint32_t {
    VN_UNLOCK_ITEM_GROUP_MSG_CLEAR_SELECTION = 70,
    VN_UNLOCK_ITEM_GROUP_MSG_ADD = 72,          // p1: the item id
    VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTED = 74, // p2: uint32_t* out, 0 for none
};
enum : uint32_t {
    VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECT = 7, // to the page's list: select this group
    VN_UNLOCK_ITEM_GROUP_NOTIFY_DOUBLE_CLICK = 8,
    VN_UNLOCK_ITEM_GROUP_NOTIFY_CLEARED = 9,
    VN_UNLOCK_ITEM_GROUP_NOTIFY_SELECTED = 10, // p1: the item id
};
// The entry's tag, shown on an unlocked component.
constexpr uint32_t VN_UNLOCK_ITEM_ENTRY_CHILD_TAG = 4;

// What the page asks the game besides the merchant pages' item data and transactions; the
// defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnunlockitem.cpp`, calls the real
// services.
struct VnUnlockItemProcs {
    uint32_t (*price)(uint32_t itemId);      // reward points, 0 when already unlocked
    uint32_t (*targetType)(uint32_t itemId); // VN_UNLOCK_ITEM_TYPE_NONE for none
    uint32_t (*category)(uint32_t itemId);   // VN_UNLOCK_ITEM_CATEGORY_NONE for none
    uint32_t (*controlledPrimary)();
    void (*sendChoice)(uint32_t value);
};
void VnUnlockItemInstall(const VnUnlockItemProcs* procs); // null puts the defaults back

int VnUnlockItemPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnUnlockItemGroupProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnUnlockItemEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
