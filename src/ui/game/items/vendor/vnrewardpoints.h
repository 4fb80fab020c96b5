// What an account unlock costs: reward points (a character statistic) or one unlock credit the
// account holds instead. The reward-points display shows the player's balance, or the price of
// the selected unlock and whether it can be paid.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <string>

constexpr uint32_t VN_ACCOUNT_UNLOCK_TYPES = 5;
constexpr uint32_t VN_ACCOUNT_UNLOCK_TYPE_NONE = 5;
constexpr uint32_t VN_REWARD_POINTS_STAT = 11;

// What an unlock is priced for.
enum : uint32_t {
    VN_UNLOCK_COST_COMPONENT = 0,        // upgrade components for target item type 0
    VN_UNLOCK_COST_WEAPON_COMPONENT = 1, // upgrade components for a weapon target type
    VN_UNLOCK_COST_SKILL = 2,
    VN_UNLOCK_COST_ELITE_SKILL = 3,
    VN_UNLOCK_COST_NONE = 4, // nothing selected
};

// Display styles.
enum : uint32_t {
    REWARD_POINTS_STYLE_MARK_UNAFFORDABLE = 0x1000,
    REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL = 0x2000,
};
enum : uint32_t {
    VN_REWARD_POINTS_MSG_CAN_AFFORD = 70, // p2: uint32_t* out 0/1
    VN_REWARD_POINTS_MSG_SET_PRICE = 71,  // p1: the price in points
    VN_REWARD_POINTS_MSG_SET_KIND = 72,   // p1: the cost kind
};
constexpr uint32_t VN_REWARD_POINTS_CHILD_TEXT = 0;
constexpr uint32_t VN_REWARD_POINTS_COLOR = 0xFFFFEAB8;
constexpr uint32_t VN_REWARD_POINTS_COLOR_UNAFFORDABLE = 0xFFFC423B;

// What the unlock controls ask the game; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnrewardpoints.cpp`, calls the real
// services.
struct VnUnlockProcs {
    uint32_t (*rewardPoints)();
    uint32_t (*creditsHeld)(uint32_t unlockType);
    uint32_t (*creditName)(uint32_t unlockType); // text id, 100298 for none
};
void VnUnlockInstall(const VnUnlockProcs* procs); // null puts the defaults back
const VnUnlockProcs& VnUnlockGetProcs();

// The unlock type whose credit pays a cost kind, VN_ACCOUNT_UNLOCK_TYPE_NONE for none.
uint32_t VnUnlockKindToType(uint32_t costKind);
// Whether the unlock takes a credit instead of points.
bool VnUnlockUsesCredit(uint32_t costKind);
bool VnUnlockAffordable(uint32_t costKind, uint32_t price);
// The coded text the display shows for a price (or for the balance when showBalance).
std::u16string VnRewardPointsText(bool showBalance, uint32_t costKind, uint32_t price);
uint32_t VnRewardPointsColor(bool markUnaffordable, bool showBalance, uint32_t costKind,
                             uint32_t price);

int VnRewardPointsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
