// The skill monitor and the skill warm-up: two heads-up windows that show skills as they are
// used, each use as a skill progress control. The monitor keeps one layer per agent that used
// skills and shows only the layer of the player's target; the warm-up shows the controlled
// character's own long activations as a bar. Agent and skill ids come from the agent views: one
// out of range is logged and ignored.
#pragma once

#include "agentview/avcharaction.h"
#include "event/frame/frame.h"
#include "game/char/chcliapi.h"

#include <cstdint>

// The skill notices the windows follow, each beginning with UiMsgAgentSkillUse; the range
// from the first to the last is what they register.
enum : uint32_t {
    GM_SKILL_MONITOR_UI_MSG_COMPLETED = UI_MSG_AGENT_SEQUENCE,   // UiMsgAgentSkillUse
    GM_SKILL_MONITOR_UI_MSG_INSTANT = UI_MSG_CHAR_SKILL_MONITOR, // UiMsgAgentSkillUse
    GM_SKILL_MONITOR_UI_MSG_INTERRUPTED = UI_MSG_AGENT_ACTION,   // UiMsgAgentSkillUse
    GM_SKILL_MONITOR_UI_MSG_STARTED = UI_MSG_AGENT_SKILL,        // UiMsgAgentSkillStarted
};
static_assert(GM_SKILL_MONITOR_UI_MSG_STARTED - GM_SKILL_MONITOR_UI_MSG_COMPLETED == 3);

// Child codes: a monitor's layers, and the two ranges of progress controls in a layer. The
// warm-up numbers its controls in the instant range.
enum : uint32_t {
    GM_SKILL_MONITOR_CHILD_LAYER_FIRST = 0x1000000, // + agent id
    GM_SKILL_MONITOR_CHILD_LAYER_TERM = 0x1FFFFFF,
    GM_SKILL_MONITOR_CHILD_INSTANT_FIRST = 0x1000000,
    GM_SKILL_MONITOR_CHILD_INSTANT_TERM = 0x1FFFFFF,
    GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST = 0x2000000,
    GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM = 0x2FFFFFF,
};
constexpr uint32_t GM_SKILL_MONITOR_AGENT_TERM = 0xFFFFFF; // agent ids stay below
constexpr float GM_SKILL_WARMUP_MIN_SECONDS = 1.5f;
constexpr float GM_SKILL_MONITOR_LINGER_SECONDS = 5.0f; // after the expected end

// What the windows ask of the agent views, the character service, the chat and the help guide,
// and the progress control they make.
// Only tests install their own. The default, `s_monDefaults` in `gmskillmonitor.cpp`, calls the
// real services.
struct GmSkillMonitorProcs {
    uint32_t (*manualTarget)();
    uint32_t (*target)();
    uint32_t (*controlled)();
    void (*helpGuideFindSkill)(uint32_t skill);
    bool (*announceKeyDown)();
    void (*monitorSend)(uint32_t agent, uint32_t skill);
    FrameProc progressProc;
};
void GmSkillMonitorInstall(const GmSkillMonitorProcs* procs); // null puts the defaults back

// The code after `code` in the range [first, term): the last one, term - 1, wraps to first.
uint32_t GmSkillMonitorNextCode(uint32_t code, uint32_t first, uint32_t term);

int SkillMonitorProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int SkillMonitorLayerProc(const FrameMsgHdr* hdr, void* p1, void* p2); // create param: agent
int SkillWarmupProc(const FrameMsgHdr* hdr, void* p1, void* p2);
