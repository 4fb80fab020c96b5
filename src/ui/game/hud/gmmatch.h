// The match teams: at the start of a versus match, one framed card per team (name, region,
// rank and rating, and the team's cape) arranged on a circle around the screen's centre,
// fading in one after another and out ten seconds later.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_MATCH_CARD_NAME = 0,
    GM_MATCH_CARD_REGION = 1,
    GM_MATCH_CARD_RANK = 2,
    GM_MATCH_CARD_CAPE = 3,
    GM_MATCH_MAX_TEAMS = 64,
};

// Create parameter of GmMatchProc: the team keys.
struct GmMatchTeams {
    const uint32_t* keys;
    uint32_t count;
};

// What the cards read of the mission service.
// Only tests install their own. The default, `s_matchDefaults` in `gmmatch.cpp`, calls the real
// services.
struct GmMatchProcs {
    uint32_t (*MapKind)();
    uint32_t (*MissionType)();
    uint32_t (*EnumTeams)(uint32_t* teams, uint32_t max);
    uint32_t (*TeamParty)(uint32_t team, uint32_t n); // 0 when none
    const char16_t* (*PartyName)(uint32_t party);     // coded; null for none
    uint32_t (*PartyKind)(uint32_t party);
    uint32_t (*PartyRank)(uint32_t party);   // 0 when unranked
    uint32_t (*PartyRating)(uint32_t party); // 0 when none
    uint32_t (*PartyColor)(uint32_t party);
    const uint32_t* (*PartyGuild)(uint32_t party); // the tabard words, null for none
    uint32_t (*TeamPrimaryColor)(uint32_t color);
    FrameProc cape; // the cape control; null shows none
};
// Null puts the defaults back.
void GmMatchInstall(const GmMatchProcs* procs);

// Shows the teams of a versus match on the game screen; nothing in other maps.
void GmMatchShow(uint32_t parent);
int GmMatchProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: a pointer to the delay in seconds before the card fades in.
int GmMatchTeamProc(const FrameMsgHdr* hdr, void* param1, void* param2);
