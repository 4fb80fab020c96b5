// The unlock skill page of the vendor window: the player picks a profession, the server lists
// the skills of that profession the account has and has not unlocked, and the player unlocks
// the selected skill for the account with reward points or an unlock credit.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    VN_UNLOCK_SKILL_CHILD_SUMMARY = 0,
    VN_UNLOCK_SKILL_CHILD_UNLOCK = 1,
    VN_UNLOCK_SKILL_CHILD_CLOSE = 2,
    VN_UNLOCK_SKILL_CHILD_BOX = 3,
    VN_UNLOCK_SKILL_CHILD_LIST = 4,
    VN_UNLOCK_SKILL_CHILD_BALANCE = 5,
    VN_UNLOCK_SKILL_CHILD_PRICE = 6,
    VN_UNLOCK_SKILL_CHILD_TEXT = 7,
    VN_UNLOCK_SKILL_CHILD_PROFESSION = 8, // 8 .. 17
};
constexpr uint32_t VN_UNLOCK_SKILL_PROFESSION_BUTTONS = 10;
// A list entry's state: bit 0 set for a skill the account has unlocked.
constexpr uint32_t VN_UNLOCK_SKILL_STATE_UNLOCKED = 5;
constexpr uint32_t VN_UNLOCK_SKILL_PRICE = 1000, VN_UNLOCK_SKILL_PRICE_ELITE = 3000;

// The profession of a profession button's child code, 0 for another code.
uint32_t VnUnlockSkillProfessionOf(uint32_t code);
// The id the list shows for a skill id the server names, and back: a skill with a counterpart
// is dealt in by the server as its unflagged variant and listed as the flagged one.
uint32_t VnUnlockSkillFromServer(uint32_t skillId);
uint32_t VnUnlockSkillToServer(uint32_t skillId);

// What the page asks the game; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnunlockskill.cpp`, calls the real
// services.
struct VnUnlockSkillProcs {
    uint32_t (*ownPrimary)();      // the own player's primary profession
    uint32_t (*controlledAgent)();
    void (*sendChoice)(uint32_t value);
};
void VnUnlockSkillInstall(const VnUnlockSkillProcs* procs); // null puts the defaults back

int VnUnlockSkillPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
