// The skill tooltip: a skill's name, a row of its costs and times, and its description at the
// agent's level, over a level range or at a given level, optionally followed by a hint on how
// a hero's use of the skill is switched. A window gives a skill frame this tooltip with
// FrameSetTooltip and a TipSkillMsgCreate record; a record out of range shows nothing and is
// logged.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct TipSkillMsgCreate {
    enum : uint32_t {
        FLAG_SHOW_DISABLE_AI_HINT = 0x1,
        FLAG_SHOW_ENABLE_AI_HINT = 0x2,
    };
    enum : uint32_t {
        POWER_AGENT = 0, // the agent's level
        POWER_RANGE = 1, // the skill's level range
        POWER_LEVEL = 2, // the given level
    };
    uint32_t skillId;
    uint32_t tipFlags;
    uint32_t powerType;
    uint32_t agentId;
    uint32_t level;
};
static_assert(sizeof(TipSkillMsgCreate) == 20);

enum : uint32_t {
    GM_TIP_SKILL_CHILD_DESCRIPTION = 11,
    GM_TIP_SKILL_CHILD_NAME = 12,
};
constexpr uint32_t GM_TIP_SKILL_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t GM_TIP_SKILL_TEXT_COLOR = 0xFFF0F0F0;
constexpr float GM_TIP_SKILL_STAT_MIN_WIDTH = 35.0f;
constexpr float GM_TIP_SKILL_MIN_WIDTH = 200.0f;

int GmTipSkillProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The stat types a skill record shows, in the order they are created; returns the count.
struct ConstSkillData;
uint32_t GmTipSkillStats(const ConstSkillData& skill, uint32_t stats[7]);
// The coded description the tooltip shows for a create record; null for a record out of range.
const char16_t* GmTipSkillDescription(const TipSkillMsgCreate& create);

// What the tooltip asks of the services. The defaults call them; the level at which an agent
// uses a skill is only known here for a skill without an attribute or title, so the others
// show the level range (logged once).
// Only tests install their own. The default is `s_tipDefaults` in `gmtipskill.cpp`: every call
// fails and logs once, except `HintKeyName`.
struct GmTipSkillProcs {
    // False when the level is not known.
    bool (*SkillLevel)(uint32_t skill, uint32_t agent, uint32_t* level);
    const char16_t* (*HintKeyName)(); // coded name of the key bound to the hero-use command
};
void GmTipSkillInstall(const GmTipSkillProcs* procs); // null puts the defaults back
const GmTipSkillProcs& GmTipSkillSvc();
