// The unlock hero page of the vendor window: the heroes this vendor offers, each unlocked for
// the account or not; the player selects one, sees it, and unlocks it for reward points.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    VN_UNLOCK_HERO_CHILD_TEXT = 0,
    VN_UNLOCK_HERO_CHILD_BALANCE = 1,
    VN_UNLOCK_HERO_CHILD_PRICE = 2,
    VN_UNLOCK_HERO_CHILD_LIST = 3,
    VN_UNLOCK_HERO_CHILD_UNLOCK = 4,
    VN_UNLOCK_HERO_CHILD_CLOSE = 5,
    VN_UNLOCK_HERO_CHILD_BOX = 6,
};
constexpr uint32_t VN_UNLOCK_HERO_CHOICE = 0x0E000000; // OR the hero id
// The most records one list may carry.
constexpr uint32_t VN_UNLOCK_HERO_LIST_MAX = 64;

int VnUnlockHeroPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
