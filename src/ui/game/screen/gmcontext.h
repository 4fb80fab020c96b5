// The game-screen context: the one record of window state that outlives every game screen.
// The game screen and its windows are made again at every map change; this record lives from
// UI start-up to UI shutdown and keeps the deck builder's values, the hero-commander slots, the
// world-map zoom, the battle guide's choices and the party-search tab. Creating, resetting and
// destroying it does the same for the contexts of five other windows.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr unsigned GM_HERO_DECKS = 7;
constexpr unsigned DLG_AGENT_COMMANDERS = 7;
constexpr unsigned GM_BATTLE_GUIDE_NAMES = 2; // missions of type 15, then of type 4
constexpr uint32_t GM_PARTY_SEARCH_LISTS = 3;

struct GmHeroCommander {
    int32_t rosterIndex; // among the local player's heroes in the party; -1 when not listed
    uint32_t slotIndex;  // 0..6
    uint32_t heroId;     // the sort key of the commander list
};

struct GmContext {
    int32_t playerDeckValue;
    int32_t heroDeckValues[GM_HERO_DECKS];
    CArray<GmHeroCommander> heroCommanders{21};
    uint32_t heroCommanderSlot[DLG_AGENT_COMMANDERS]; // 0 = free
    float worldMapZoom;
    int32_t battleGuideKind;
    // Each always holds at least its terminating 0, so readers may take the text at once.
    CArray<char16_t> battleGuideName[GM_BATTLE_GUIDE_NAMES] = {CArray<char16_t>{128},
                                                                CArray<char16_t>{128}};
    uint32_t partySearchTab; // below GM_PARTY_SEARCH_LISTS
};

void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
GmContext* GmContextGet();

// The contexts of the windows that the game-screen context creates, resets and destroys with
// itself, and the two caches it empties on a reset. The defaults are the windows' own; tests
// install theirs.
// Only tests install their own. The default, `s_subDefaults` in `gmcontext.cpp`, calls the real
// services.
struct GmSubContextProcs {
    void (*AutoTournCreateContext)();
    void (*AutoTournDestroyContext)();
    void (*AutoTournResetContext)();
    void (*GuildCreateContext)();
    void (*GuildDestroyContext)();
    void (*GuildResetContext)();
    void (*HelpCreateContext)();
    void (*HelpDestroyContext)();
    void (*HelpResetContext)();
    void (*ObserveCreateContext)();
    void (*ObserveDestroyContext)();
    void (*ObserveResetContext)();
    void (*PersonCreateContext)();
    void (*PersonDestroyContext)();
    void (*PersonClear)();
    void (*SkillListResetContext)();
};
// Null puts the defaults back.
void GmSubContextInstall(const GmSubContextProcs* procs);
const GmSubContextProcs& GmSubContexts();
