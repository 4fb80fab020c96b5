// The mission status panel of the heads-up display: timed lines next to the mission score box
// (the mission clock, a countdown before the party is sent elsewhere, a party-wait line with its
// buttons, and a line that waits for the party leader), each filled from a UI message of the
// mission and party services.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the panel.
enum : uint32_t {
    GM_MISSION_STATUS_SCORE_BOX = 0,
    GM_MISSION_STATUS_REDIRECT = 1,
    GM_MISSION_STATUS_PARTY_WAIT = 2,
    GM_MISSION_STATUS_CLOCK = 3,
};
// Children of a line.
enum : uint32_t {
    GM_MISSION_LINE_BUTTON_0 = 0,
    GM_MISSION_LINE_BUTTON_1 = 1,
    GM_MISSION_LINE_BUTTON_2 = 2,
    GM_MISSION_LINE_CLOCK_TEXT = 3,
    GM_MISSION_LINE_TEXT = 4,
};

enum : uint32_t {
    GM_MISSION_TIMER_NONE = 0,
    GM_MISSION_TIMER_DOWN = 1,
    GM_MISSION_TIMER_UP = 2,
    GM_MISSION_TIMER_MISSION_CLOCK = 3,
};

// Line flags.
enum : uint32_t {
    GM_MISSION_LINE_TINTED = 0x1,
    GM_MISSION_LINE_BUTTON_0_SHOWN = 0x2,
    GM_MISSION_LINE_BUTTON_0_BLINK = 0x4,
    GM_MISSION_LINE_BUTTON_1_SHOWN = 0x8,
    GM_MISSION_LINE_FRAMED = 0x10,
    GM_MISSION_LINE_LEADER_WAIT = 0x20,
    GM_MISSION_LINE_BUTTON_2_SHOWN = 0x40,
};

enum : uint32_t {
    GM_MISSION_STATUS_MSG_LEADER_WAIT = 70, // to the panel; p1: on
    GM_MISSION_LINE_MSG_SET = 70,           // to a line; p1: GmMissionStatusLineMsg
};

// UI messages the lines send and hear; the listeners get a pointer to the line's value.
enum : uint32_t {
    UI_MSG_MISSION_LINE_BUTTON_0 = 0x100001A2,       // UiMsgPartyEntryKey
    UI_MSG_MISSION_LINE_BUTTON_2 = 0x10000187,       // UiMsgTournamentDetails
    UI_MSG_MISSION_LINE_QUERY_BUTTON_2 = 0x10000186, // UiMsgButton2Query
    UI_MSG_MISSION_LINE_BUTTON_2_STATE = 0x10000188, // p1: 0 enables button 2
};
// The words of the button requests: every sender fills them and every receiver reads them by
// member. Button 0 gives the party's entry key; button 2 (and the battle guide's details
// button) the tournament whose window the game screen opens.
struct UiMsgPartyEntryKey {
    uintptr_t key;
};
struct UiMsgTournamentDetails {
    uintptr_t tournament;
};
// Whether button 2 may be pressed: a listener (the tournament window, while open) sets refused.
struct UiMsgButton2Query {
    uint32_t refused;
};

struct GmMissionStatusLineMsg {
    uint32_t clockSeconds;
    uint32_t reserved;
    uint32_t flags;
    const char16_t* text; // coded; null or empty for none
    uint32_t timerType;
    uintptr_t value;
};

// The score box container (without one the panel has no score box, logged once) and the
// party's building state. The defaults are the mission score boxes and the party service.
// Only tests install their own. The default, `s_statusDefaults` in `gmmissionstatus.cpp`, calls the
// real services.
struct GmMissionStatusProcs {
    FrameProc scoreBoxProc;
    bool (*partyIsBuilding)();
};
void GmMissionStatusSetProcs(const GmMissionStatusProcs* procs); // null puts the defaults back
const GmMissionStatusProcs& GmMissionStatusSvc();

int GmMissionStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMissionStatusLineProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void GmMissionStatusSetLine(uint32_t panel, uint32_t code, const char16_t* text, uint32_t seconds,
                            uint32_t timerType, uint32_t flags, uintptr_t value);
void GmMissionStatusRemoveLine(uint32_t panel, uint32_t code);
void GmMissionStatusShowLeaderWait(uint32_t panel, bool on);
// Advances a line's clock by the elapsed seconds; the line's timer calls it.
void GmMissionStatusLineTick(uint32_t line, double elapsed, bool forced);
// The line's clock in seconds and its flags (0 for no line).
double GmMissionStatusLineTime(uint32_t line);
uint32_t GmMissionStatusLineFlags(uint32_t line);
