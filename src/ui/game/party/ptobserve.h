// What the party window shows while the client observes a match: the observe panel, a row of
// party buttons (one per team, in the team's colour with its guild emblem) and the roster of the
// chosen party. Also the observed-parties bar of the game screen, which lays the rosters of the
// teams' first parties side by side along an edge of the screen.
#pragma once

#include "event/frame/frame.h"
#include "const/constchar.h"

#include <cstdint>

// Children of the observe panel and of the switch by code.
enum : uint32_t {
    OBSERVE_CHILD_SWITCH = 0,
    OBSERVE_CHILD_VIEW = 1,
    OBSERVE_SWITCH_CHILD_MENU = 0, // the party buttons follow at party id + 1
};
enum : uint32_t {
    OBSERVE_SWITCH_MSG_GET_PARTY = 70, // p1: uint32_t* (required)
    OBSERVE_SWITCH_MSG_SELECT = 71,    // p1: const PtObserveMenuRect* (its party is selected)
    OBSERVE_BUTTON_MSG_BUILD = 81,     // p1: the party id
};
enum : uint32_t {
    OBSERVE_SWITCH_NOTIFY_PARTY = 6, // p1: the party id of the clicked button
    OBSERVE_SWITCH_NOTIFY_MENU = 7,  // p1: const PtObserveMenuRect*
};
// Button 0's rect in the switch's coordinates and the selected party.
struct PtObserveMenuRect {
    float x0, y0, x1, y1;
    uint32_t party;
};

// The bar container's only child and the bar's rosters.
constexpr uint32_t OBSERVED_BAR_CHILD = 0;
constexpr uint32_t OBSERVED_BAR_ROSTER_FIRST = 0x1000000; // + party id

// What the observe windows read of the mission service and how they make the party buttons'
// materials.
// Only tests install their own. The default, `s_observeSvcDefaults` in `ptobserve.cpp`, calls the
// real services.
struct PtObserveSvcProcs {
    // Writes the team tokens of the match, at most max; the count written.
    uint32_t (*enumTeams)(uint32_t* teams, uint32_t max);
    uint32_t (*teamParty)(uint32_t team, uint32_t n); // 0 = none
    const uint32_t* (*partyGuild)(uint32_t party);    // the 7 tabard words, or null
    uint32_t (*emblemFile)(uint32_t emblem);          // 0 = none
    ColorAdjust (*colorRecord)(uint32_t colorId);
    HANDLE (*solidTexture)(uint32_t argb);
    HANDLE (*loadTexture)(uint32_t fileId);
    void (*adjustColor)(HANDLE texture, const ColorAdjust& adjust);
    void (*prepareEmblem)(HANDLE texture); // drops its two largest levels and unpacks it
    HANDLE (*material)(uint32_t layers, const HANDLE* textures);
    void (*close)(HANDLE handle);
};
void PtObserveSvcInstall(const PtObserveSvcProcs* procs); // null puts the defaults back
const PtObserveSvcProcs& PtObserveSvc();

// The material of a party's button: its team colour, with its guild's emblem when it has one.
// The caller owns the result (null when none could be made).
HANDLE PtObserveBuildMaterial(uint32_t party);

int PtObservePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtObserveSwitchProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtObserveButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The container the game screen makes; it holds the bar and keeps it against the nearest edges.
int PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtObservedPartiesBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
