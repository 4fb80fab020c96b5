// The agent status control: one agent's name label, health and energy bars, state dot, party
// marker and action-menu button, redrawn every frame from the agent views. The heads-up bars,
// the target frame and the party and commander windows build on it.
#pragma once

#include "event/frame/frame.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"

#include <cstdint>

// Frame styles of the control.
enum : uint32_t {
    AGENT_STATUS_STYLE_NO_DOT = 0x1000,
    AGENT_STATUS_STYLE_THIN = 0x2000,
    AGENT_STATUS_STYLE_ACTION_MENU = 0x4000,
    AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000,
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,
    AGENT_STATUS_STYLE_TRACK_VIEW = 0x40000,
    AGENT_STATUS_STYLE_BARS_ONLY = 0x80000,
    AGENT_STATUS_STYLE_TEAM_COLOR = 0x100000,
    AGENT_STATUS_STYLE_FLAT = 0x200000,
    AGENT_STATUS_STYLE_PLACEHOLDER = 0x400000,
};

// Messages of the control.
enum : uint32_t {
    AGENT_STATUS_MSG_SET_AGENT = 70,     // p1: agent id
    AGENT_STATUS_MSG_SET_ACTIVE = 71,    // p1: bool
    AGENT_STATUS_MSG_SET_PLAYER = 72,    // p1: player id
    AGENT_STATUS_MSG_SET_SELECTED = 73,  // p1: bool
    AGENT_STATUS_MSG_SET_NAME = 74,      // p1: coded name text, for the name label
    AGENT_STATUS_MSG_SET_PROFESSION = 75, // p1: AgentStatusProfession*
};
struct AgentStatusProfession {
    uint32_t primary, secondary, level;
};

// Children by code.
enum : uint32_t {
    AGENT_STATUS_CHILD_MENU = 0,
    AGENT_STATUS_CHILD_MARKER = 1,
    AGENT_STATUS_CHILD_NAME = 2,
    AGENT_STATUS_CHILD_HEALTH = 3,
    AGENT_STATUS_CHILD_ENERGY = 4,
    AGENT_STATUS_CHILD_DOT = 5,
};

// State bits of the control.
enum : uint32_t {
    AGENT_STATUS_STATE_DEAD = 0x1,
    AGENT_STATUS_STATE_INACTIVE = 0x2,
    AGENT_STATUS_STATE_MOUSE_OVER = 0x4,
    AGENT_STATUS_STATE_VIEW_GONE = 0x8,
    AGENT_STATUS_STATE_SELECTED = 0x10,
};

// UI messages the control follows.
enum : uint32_t {
    UI_MSG_PARTY_PLAYER_FLAG = 0x10000127,    // p1: {party id, player entry (player id first)}
};

// Name colours, in the order the first that applies wins.
enum : uint32_t {
    AGENT_STATUS_COLOR_NORMAL = 0xFFFFFFFF,
    AGENT_STATUS_COLOR_INACTIVE = 0xFF808080,
    AGENT_STATUS_COLOR_DEAD = 0xFFA0A0A0,
    AGENT_STATUS_COLOR_VIEW_GONE = 0xFFC0C0C0,
    AGENT_STATUS_COLOR_SELECTED = 0xFFFFEB46,
};

constexpr uint32_t AGENT_STATUS_BAR_SCALE = 2048;

// What one bar is sent, in the order it is sent.
struct AgentStatusBarFill {
    uint32_t value;
    const char16_t* text; // coded; null for none
    uint32_t cap;
    int32_t arrows;
    uint32_t colorId;
    uint32_t skin;
};
// The fill of a bar of a known agent (bar AV_CHAR_STAT_HEALTH or AV_CHAR_STAT_ENERGY) under the
// control's styles; teamColor is the agent's team colour byte (7 without a valid view). The
// text, when set, lives in the text system's scratch buffer.
AgentStatusBarFill GmAgentStatusBarFill(uint32_t bar, const AvCharBarStatus& status,
                                        uint32_t styles, uint32_t teamColor);
// The name colour for a set of state bits.
uint32_t GmAgentStatusNameColor(uint32_t state, uint32_t styles);

// What the control asks of the agent views, the party, missions and the chat window.
// Installed by `ui/game/agents/gmagentstatus.cpp`; tests install their own. The default,
// `s_defaults` in `gmagentstatus.cpp`, calls the real services.
struct GmAgentStatusProcs {
    bool (*known)(uint32_t agent);     // the view layer knows the agent
    bool (*validView)(uint32_t agent); // the agent has a valid view
    uint32_t (*viewType)(uint32_t agent);
    uint32_t (*agentState)(uint32_t agent);
    void (*getBar)(uint32_t agent, uint32_t bar, AvCharBarStatus* out);
    uint32_t (*teamColor)(uint32_t agent); // of an agent with a valid view
    uint32_t (*manualTarget)();
    bool (*inGameMap)();
    bool (*observing)();
    uint32_t (*controlledAgent)();
    uint32_t (*playerAgent)(uint32_t player);
    bool (*inOwnParty)(uint32_t player);
    bool (*partyFlagSet)(uint32_t player); // the player's flag 0x2 in the own party
    bool (*announceKeyDown)();
    void (*sendAgentCall)(uint32_t code, uint32_t agent);
    void (*broadcast)(uint32_t msg, void* data);
    // The name and profession label's class; null makes no label (its owner is not built).
    FrameProc nameLabelProc;
};
void GmAgentStatusInstall(const GmAgentStatusProcs* procs); // null puts the defaults back

int GmAgentStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2);
