// The dialog that asks the player to confirm that an item is to be removed. The message is
// chosen by the reason of the removal and names the item. The dialog answers its parent with
// notify 6 (confirmed) or 7 (cancelled) and the target item id, then destroys itself; parents
// attach an agent or an inventory slot to it and read them back with the answer.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t MARKETPLACE_CONFIRM_REMOVAL_REASONS = 10;

// The create parameter.
struct MarpConfirmRemovalParam {
    uint32_t targetItemId;  // the item to remove; never 0
    uint32_t contextItemId; // an item named instead of the target; 0 for none
    uint32_t removalReason; // below MARKETPLACE_CONFIRM_REMOVAL_REASONS
};
static_assert(sizeof(MarpConfirmRemovalParam) == 12);

enum : uint32_t {
    MARP_CONFIRM_CHILD_CONFIRM = 0,
    MARP_CONFIRM_CHILD_CANCEL = 1,
    MARP_CONFIRM_CHILD_MESSAGE = 2,
};

enum : uint32_t {
    MARP_CONFIRM_MSG_GET_ITEM = 70,  // p2: out u32
    MARP_CONFIRM_MSG_GET_AGENT = 71, // p2: out u32; set before asking
    MARP_CONFIRM_MSG_GET_SLOT = 72,  // p2: out u32[2]; set before asking
    MARP_CONFIRM_MSG_SET_AGENT = 73, // p1: the agent id
    MARP_CONFIRM_MSG_SET_SLOT = 74,  // p1: pointer to u32[2]
};

enum : uint32_t {
    MARP_CONFIRM_NOTIFY_CONFIRMED = 6, // p1: the target item id
    MARP_CONFIRM_NOTIFY_CANCELLED = 7, // p1: the target item id
};

int MarpConfirmRemovalProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The message text of a reason; 0 for a reason without one.
uint32_t MarpConfirmRemovalText(uint32_t reason);

// What the dialog reads of the item service; tests install their own, null puts the default
// back. ItemName answers the item's coded name, null when it has none.
// Only tests install their own. The default, `s_defaults` in `marpconfirmremoval.cpp`, calls the
// real services.
struct MarpConfirmRemovalProcs {
    const char16_t* (*ItemName)(uint32_t itemId);
};
void MarpConfirmRemovalInstall(const MarpConfirmRemovalProcs* procs);
