// What the party roster's member entries (players, heroes, allied agents and pets, and the
// parties of the invitation lists) read of and ask of the party, character and agent services.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/char/chcliapi.h"
#include "game/party/pycliparty.h"

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `ptentrysvc.cpp`, calls the real
// services.
struct PtEntryProcs {
    uint32_t (*controlledAgent)();
    uint32_t (*lastCaller)(); // the own party's player who called a target last; 0 = none
    uint32_t (*partyHeroCount)(uint32_t party);
    const PartyHenchman* (*partyHero)(uint32_t party, uint32_t n); // {agent, owner, hero id}
    bool (*partyHasPlayer)(uint32_t party, uint32_t player);
    uint32_t (*activeHeroCount)();
    uint32_t (*petNumber)(uint32_t agent); // place among the pets, from 1; 0 when not a pet
    bool (*validAgent)(uint32_t agent);
    uint32_t (*currentTarget)();
    void (*setTarget)(uint32_t agent);
    void (*sendPlayerFlag)(uint32_t value);
    uint32_t (*playerAgent)(uint32_t player);       // 0 = none
    const char16_t* (*playerName)(uint32_t player); // coded; null or empty when unknown
    const char16_t* (*agentName)(uint32_t agent);   // coded; null or empty when unknown
    const char16_t* (*professionText)(uint32_t agent); // coded; null when unknown
    // The own account's hero pool, for the add-hero list.
    const CharCliHeroData* (*heroPoolAt)(uint32_t index);       // null past the end
    const CharCliActiveHero* (*heroRecord)(uint32_t hero);      // null while not out
    uint32_t (*heroMaxActive)();
    uint32_t (*heroNameText)(uint32_t hero); // 0 when the hero is unknown
    void (*requestAddHero)(uint32_t hero);
};
void PtEntryInstall(const PtEntryProcs* procs); // null puts the defaults back
const PtEntryProcs& PtEntrySvc();

// Broadcasts a query {value, pointer to the answer} and returns the answer (0 unanswered).
uint32_t PtBroadcastQuery(uint32_t msg, uint32_t value);

// What every entry does when enabled or disabled: it takes the mouse or not, and so does its
// plate (the child of plateCode).
void PtEntryEnable(uint32_t frameId, bool enabled, uint32_t plateCode);

// The layout messages of a panel or entry: a rect change arranges the children, a measure is
// answered. Returns true when the message was answered (its result is then 1).
using PtArrangeProc = void (*)(uint32_t frameId, Coord2f size);
using PtMeasureProc = Coord2f (*)(uint32_t frameId, float width);
bool PtLayoutMsg(const FrameMsgHdr* hdr, void* param1, PtArrangeProc arrange,
                 PtMeasureProc measure);
