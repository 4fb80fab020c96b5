// The damage monitor: what recently hurt the player, one entry per skill with its icon, name,
// the damage summed over its hits and a hit counter. Entries fade a few seconds after their
// last hit and are reused for new skills.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct ConstSkillData;

enum : uint32_t {
    GM_DMG_CHILD_LIST = 0,         // of the monitor
    GM_DMG_ENTRY_CHILD_ICON = 0,   // of an entry: the animated icon
    GM_DMG_ENTRY_CHILD_NAME = 1,   // the skill's name
    GM_DMG_ENTRY_CHILD_COUNTER = 2, // the hit counter, hidden while the count is 1
    GM_DMG_ENTRY_CHILD_FLOATER = 3, // the icon's flash after a hit
};

// Entry messages.
enum : uint32_t {
    GM_DMG_ENTRY_MSG_RESET = 70,
    GM_DMG_ENTRY_MSG_GET_AGE = 71,   // p2: float* (out)
    GM_DMG_ENTRY_MSG_GET_DAMAGE = 72, // p2: GmDmgEntryDamage* (out)
    GM_DMG_ENTRY_MSG_COUNT_HIT = 73,
    GM_DMG_ENTRY_MSG_SET = 74, // p1: const GmDmgEntryDamage*
};
struct GmDmgEntryDamage {
    int32_t damage;
    uint32_t skill; // 0: the entry is free
};
// The entry's hit count (tests); 0 for a frame that is no entry.
uint32_t GmDmgEntryHits(uint32_t entry);

constexpr float GM_DMG_FADE_AFTER = 4.75f, GM_DMG_FADE_SECONDS = 0.25f, GM_DMG_FREE_BELOW = 0.05f;
constexpr uint32_t GM_DMG_TEXT_HITS = 55319;

// What the monitor asks of the agent views, the mission and character services, the skill table
// and the help guide. A null skill image procedure leaves icons without an image.
// Only tests install their own. The default, `s_dmgDefaults` in `gmdmgmonitor.cpp`, calls the real
// services.
struct GmDmgMonitorProcs {
    bool (*controlledDead)();
    bool (*observing)();
    void (*helpGuideFindSkill)(uint32_t skill);
    const ConstSkillData* (*skill)(uint32_t skill); // null for an unknown skill
    FrameProc skillImageProc;
};
void GmDmgMonitorInstall(const GmDmgMonitorProcs* procs); // null puts the defaults back

int GmDmgMonitorProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmDmgEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
