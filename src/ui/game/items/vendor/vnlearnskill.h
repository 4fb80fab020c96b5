// The skill trainer page of the vendor window: the skills a trainer teaches, with what the next
// skill costs; the player learns the selected skill for one skill point and gold.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    VN_LEARN_SKILL_CHILD_ACCEPT = 0,
    VN_LEARN_SKILL_CHILD_CANCEL = 1,
    VN_LEARN_SKILL_CHILD_MSGBOX = 2,
    VN_LEARN_SKILL_CHILD_LIST = 3,
    VN_LEARN_SKILL_CHILD_COST = 4,
};
// Character statistics the page reads: unspent and total skill points.
constexpr uint32_t VN_LEARN_SKILL_STAT_POINTS = 13;
constexpr uint32_t VN_LEARN_SKILL_STAT_POINTS_TOTAL = 14;
// More skills than this in one offer are not believed; the rest are dropped (logged).
constexpr uint32_t VN_LEARN_SKILL_MAX_OFFERED = 4096;

// What the page asks the game; the defaults are the real services. Gold comes from the
// merchant services (VnMerchantGetProcs).
// Only tests install their own. The default, `s_defaults` in `vnlearnskill.cpp`, calls the real
// services.
struct VnLearnSkillProcs {
    uint32_t (*controlledAgent)();
    uint32_t (*primary)(uint32_t agent);
    uint32_t (*secondary)(uint32_t agent);
    uint32_t (*stat)(uint32_t stat);
    uint32_t (*unlockState)(uint32_t skill); // non-zero: the character has the skill unlocked
    bool (*pvpRules)();                      // mission flag 0x40000 or mission type 4
    void (*sendChoice)(uint32_t value);
};
void VnLearnSkillInstall(const VnLearnSkillProcs* procs); // null puts the defaults back

// Appends the cost of a purchase in skill points and gold to a coded text (each part in the
// warning colour when warn is set and it cannot be paid); true when both can be paid.
bool VnSkillCostText(CArray<char16_t>* text, uint32_t goldCost, uint32_t pointCost, bool warn);

int VnLearnSkillPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
