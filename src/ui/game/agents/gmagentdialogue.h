// The agent dialogue box: one spoken line of an agent of the world in one of the game screen's
// dialogue queues, with the speaker's portrait and name. It stays up for a reading time, gives
// way early when another line waits behind it, copies its line into the chat log and fades out.
#pragma once

#include "base/rtl/handle.h"
#include "game/char/chclinote.h"

#include <cstdint>

struct FrameMsgHdr;

// The create parameter: the character service's line, as the game screen's queue hands it on.
using GmAgentDialogueRecord = UiMsgCharAgentSay;

enum : uint32_t {
    GM_AGENT_DIALOGUE_CHILD_NAME = 0,
    GM_AGENT_DIALOGUE_CHILD_LINE = 1,
    GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};
enum : uint32_t { GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT = 0x1000 };
enum : uint32_t { GM_AGENT_DIALOGUE_TIMER = 0 };

// What the box asks of the services. The defaults call them; tests install recorders.
// Only tests install their own. The default, `s_dlgDefaults` in `gmagentdialogue.cpp`, calls the
// real services.
struct GmAgentDialogueProcs {
    uint32_t (*ClockMs)();
    // A new copy of the body the agent's view shows (a composite the portrait draws); null
    // while the agent has no character view.
    HANDLE (*ViewModel)(uint32_t agent);
    bool (*IsPlayer)(uint32_t agent);
    // The agent's own composite look (0 without one), its parts and their colours.
    uint32_t (*AgentComposite)(uint32_t agent);
    uint32_t (*AgentCompositePart)(uint32_t agent, uint32_t part);
    uint32_t (*AgentCompositeColor)(uint32_t agent, uint32_t part);
    void (*HandleClose)(HANDLE handle);
    void (*PlaySound)();
    int (*Portrait)(const FrameMsgHdr* hdr, void* param1, void* param2);
};
void GmAgentDialogueInstall(const GmAgentDialogueProcs* procs); // null restores the defaults

int GmAgentDialogueProc(const FrameMsgHdr* hdr, void* param1, void* param2);
