// The agent status dot: a row of status icons beside an agent's name, for the agent's flags and
// its combo state, laid out from the right edge leftwards.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_STATUS_DOT_MSG_SET_AGENT = 70, // p1 = agent id
};
enum : uint32_t {
    GM_STATUS_DOT_CHILD_COMBO = 0, // 1..4: the flag icons
    GM_STATUS_DOT_CHILDREN = 5,
};
enum : uint32_t {
    UI_MSG_AGENT_FLAGS = 0x10000009, // p1 = UiMsgAgentStateFlags* (agentview/avchardata.h)
    UI_MSG_AGENT_COMBO = 0x1000000a, // p1 = UiMsgAgentStatusKind* (agentview/avchardata.h)
};
constexpr uint32_t GM_STATUS_DOT_VIEW_CHARACTER = 219;
constexpr float GM_STATUS_DOT_ICON = 16.0f;

// What the dot asks of the agent views; by default the views themselves. Tests install their own.
// Only tests install their own. The default, `s_statusDotViews` in `gmagentstatusdot.cpp`, calls
// the real services.
struct GmStatusDotProcs {
    uint32_t (*viewType)(uint32_t agentId); // 0 = no valid view
    uint32_t (*agentFlags)(uint32_t agentId);
    uint32_t (*statusKind)(uint32_t agentId);
};
void GmStatusDotSetProcs(const GmStatusDotProcs* procs); // null puts the agent views back
const GmStatusDotProcs& GmStatusDotSvc();

// The icon that shows for each flag bit (child 1..4), and the combo image of a state; false for
// a state that shows none.
uint32_t GmStatusDotFlagBit(uint32_t child);
bool GmStatusDotComboImage(uint32_t state, uint32_t* image);

int GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
