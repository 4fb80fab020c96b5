// The customize page of the vendor window: the player picks one of his customizable items and
// pays the character's fixed price to have it made his own.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    VN_CUSTOMIZE_CHILD_EXIT = 0,
    VN_CUSTOMIZE_CHILD_CUSTOMIZE = 1,
    VN_CUSTOMIZE_CHILD_DETAIL = 2,
    VN_CUSTOMIZE_CHILD_INVENTORY = 3,
    VN_CUSTOMIZE_CHILD_HELP = 4,
    VN_CUSTOMIZE_CHILD_MSGBOX = 5,
};
// Children of an entry besides the vendor item entry's own.
enum : uint32_t {
    VN_CUSTOMIZE_ENTRY_CHILD_GOLD = 4,       // detail form
    VN_CUSTOMIZE_ENTRY_CHILD_CUSTOMIZED = 5, // list entries
};
constexpr uint32_t VN_CUSTOMIZE_ENTRY_MSG_SET_PRICE = 77; // p1: the price
// The detail tells its page whether its item can be customized now; p1: 0 or 1.
constexpr uint32_t VN_CUSTOMIZE_ENTRY_NOTIFY_CAN = 9;

// Item data flag of items that may be customized at all.
constexpr uint32_t VN_CUSTOMIZE_ITEM_FLAG = 0x2000000;

// What the page asks the game besides the merchant services; the default is the item client.
// Only tests install their own. The default, `s_defaults` in `vncustomize.cpp`, calls the real
// services.
struct VnCustomizeProcs {
    bool (*isPlainSingle)(uint32_t itemId); // a single piece with no text of its own
};
void VnCustomizeInstall(const VnCustomizeProcs* procs); // null puts the default back

// True hides the item: shown are only customizable items that are customized already or are
// plain single pieces.
bool VnCustomizeFilter(uint32_t itemId, uint32_t data);

int VnCustomizePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int VnCustomizeItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
