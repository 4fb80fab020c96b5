// The unlock blurb: a framed card that announces a newly unlocked hero, item, mission or skill
// with its picture, name and description, queued in the game screen's "UnlockBlurb" queue and
// echoed to the chat when it shows. A left click dismisses it.
#pragma once

#include "event/frame/frame.h"
#include "game/account/acctcli.h"
#include "game/char/chclinote.h"

#include <cstdint>

enum : uint32_t {
    GM_UNLOCK_HERO = 0,
    GM_UNLOCK_ITEM = 1,
    GM_UNLOCK_MISSION = 2,
    GM_UNLOCK_SKILL = 3,
    GM_UNLOCK_CHILD_ITEM = 0,
    GM_UNLOCK_CHILD_HERO = 1,
    GM_UNLOCK_CHILD_SKILL = 2,
    GM_UNLOCK_CHILD_MISSION = 3,
    GM_UNLOCK_CHILD_HEADER = 4,
    GM_UNLOCK_CHILD_NAME = 5,
    GM_UNLOCK_CHILD_DESCRIPTION = 6,
    GM_UNLOCK_TIMER = 0,
};

// Create parameter: the kind and the announcing notice, as its sender posted it: a hero is the
// account flag that was set (the hero and two composite words), an item the PvP unlock, a
// mission the mission map bit, a skill the skill unlock.
struct GmUnlockRecord {
    uintptr_t type;
    union {
        const void* data; // null for none, whatever the kind
        const UiMsgAcctFlagSet* hero;
        const UiMsgAcctUnlockAdded* item;
        const UiMsgAcctUnlockSet* mission;
        const UiMsgAcctSkillUnlocked* skill;
    };
};

// What the blurb reads and calls.
// Only tests install their own. The default, `s_unlockDefaults` in `gmunlockblurb.cpp`, calls the
// real services.
struct GmUnlockBlurbProcs {
    bool (*HeroTexts)(uint32_t hero, uint32_t* name, uint32_t* description);
    bool (*MissionTexts)(uint32_t mission, uint32_t* name, uint32_t* description);
    bool (*SkillName)(uint32_t skill, uint32_t* name);
    const char16_t* (*SkillDescription)(uint32_t skill); // coded; null for none
    HANDLE (*HeroComposite)(uint32_t a, uint32_t b);    // null when it cannot be made
    HANDLE (*ItemMaterial)(uint32_t fileId);             // null when it cannot be made
    void (*Release)(HANDLE handle);
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
    FrameProc doll, missionIcon, skillIcon; // the picture controls; null ones show none
};
// Null puts the defaults back.
void GmUnlockBlurbInstall(const GmUnlockBlurbProcs* procs);

int GmUnlockBlurbProc(const FrameMsgHdr* hdr, void* param1, void* param2);
