// The upkeep tooltip of a maintained skill: the skill's name, who keeps it up and the upkeep
// notice, stacked in the game's light tooltip frame.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Create parameter.
struct GmUpkeepInfoCreate {
    uintptr_t reserved;
    uint32_t skillId;
    uint32_t agentId;
};
enum : uint32_t {
    GM_UPKEEP_CHILD_SKILL = 0,
    GM_UPKEEP_CHILD_CASTER = 1,
    GM_UPKEEP_CHILD_NOTICE = 2,
};
constexpr uint32_t GM_UPKEEP_SKILL_COLOR = 0xFFFFFF80;
constexpr uint32_t GM_UPKEEP_TEXT_COLOR = 0xFFFFFFFF;

// A caster without a character view shows as the unknown-caster text.
// Only tests install their own. The default, `s_upkeepDefaults` in `gmupkeepinfo.cpp`, calls the
// real services.
struct GmUpkeepInfoProcs {
    uint32_t (*viewType)(uint32_t agentId);         // 219 for a character
    const char16_t* (*agentName)(uint32_t agentId); // coded, null when unknown
    uint32_t (*skillNameText)(uint32_t skillId);    // text id, 0 when unknown
};
void GmUpkeepInfoSetProcs(const GmUpkeepInfoProcs* procs); // null puts the defaults back

int GmUpkeepInfoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
