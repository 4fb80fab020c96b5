// The equipment set dialog: one check box per weapon set, each saying whether the weapon set bar
// offers that set. The states are flag preferences, so the bar follows their change messages.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    INV_EQUIP_SET_CHILD_TEXT = 0,
    INV_EQUIP_SET_CHILD_CHECK1 = 1, // 1 to 4: the check box of set 1 to 4
    INV_EQUIP_SET_CHILD_CHECK4 = 4,
};
// Flag preference of set s (0 to 3): 1 while the bar offers it.
constexpr uint32_t INV_EQUIP_SET_PREF_FIRST = 13;

// The preference services the dialog uses. The defaults are the real ones.
// Only tests install their own. The default, `s_defaults` in `invequipset.cpp`, calls the real
// services.
struct InvEquipSetProcs {
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
};
void InvEquipSetInstall(const InvEquipSetProcs* procs); // null puts the defaults back

int InvEquipSetProc(const FrameMsgHdr* hdr, void* param1, void* param2);
