// The experience bar ("LevelProgress" of the game screen): the character's progress through
// the current level, with the level in its text, and a framed hint button while the character
// has points to spend (flag preference 49). Clicking the bar targets the controlled agent.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_LEVEL_CHILD_HINT = 0,
    GM_LEVEL_CHILD_BAR = 1,
    GM_LEVEL_PREF_HINT = 49,
    GM_LEVEL_NOTIFY_HINT = 6, // to the parent, when the hint button is clicked
};

// What the bar reads and calls.
// Only tests install their own. The default, `s_levelDefaults` in `gmlevelprogress.cpp`, calls the
// real services.
struct GmLevelProgressProcs {
    uint32_t (*GetStat)(uint32_t stat);
    // The experience bounds of the level that holds the experience; upper 0xFFFFFFFF at the top.
    void (*ExperienceBounds)(uint32_t experience, uint32_t* lower, uint32_t* upper);
    uint32_t (*PrefGetFlag)(uint32_t pref);
    void (*PrefSetFlag)(uint32_t pref, uint32_t value);
    uint32_t (*ControlledAgent)();
    bool (*AgentValid)(uint32_t agent);
    void (*SetTarget)(uint32_t agent);
    bool (*AnnounceKeyDown)();
    void (*SendAgentCall)(uint32_t code, uint32_t agent);
};
// Null puts the defaults back.
void GmLevelProgressInstall(const GmLevelProgressProcs* procs);

int GmLevelProgressProc(const FrameMsgHdr* hdr, void* param1, void* param2);
