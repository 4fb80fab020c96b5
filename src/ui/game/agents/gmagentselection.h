// The target frame of the heads-up display: the current target's status control over a
// backdrop tinted with the target's team colour, and a small button that clears the target.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_SELECTION_CHILD_STATUS = 0,
    GM_SELECTION_CHILD_BACKDROP = 1,
    GM_SELECTION_CHILD_CLEAR = 2,
};

// What the target frame asks of the target selection, the agent views, the agents' teams and
// missions.
// Installed by `ui/game/agents/gmagentselection.cpp`; tests install their own. The default,
// `s_defaults` in `gmagentselection.cpp`, calls the real services.
struct GmAgentSelectionProcs {
    uint32_t (*manualTarget)();
    uint32_t (*autoTarget)();
    void (*setManualTarget)(uint32_t agent);
    bool (*inGameMap)();
    uint32_t (*missionFlags)();
    uint32_t (*viewType)(uint32_t agent);
    uint32_t (*allegiance)(uint32_t agent);
    bool (*nameColor)(uint32_t agent, uint32_t* argb);
    bool (*neutralTeam)(uint32_t agent);
};
void GmAgentSelectionInstall(const GmAgentSelectionProcs* procs); // null puts the defaults back
const GmAgentSelectionProcs& GmAgentSelectionSvc();

// The backdrop's tint for a manual target, 0 for none.
uint32_t GmAgentSelectionTint(uint32_t agent);

int GmAgentSelectionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
