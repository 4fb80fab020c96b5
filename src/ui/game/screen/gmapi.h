// Small routines shared by the game-screen windows: how long a text stays on screen, the name
// text of an item type, and whether an agent or a player is the player's own or one of the
// player's party (the game screen asks before it lets the player select an agent).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_TEXT_NONE = 100298;

enum : uint32_t {
    GM_ITEM_NAME_FLAG_A = 0x10000,
    GM_ITEM_NAME_FLAG_B = 0x100000,
    GM_ITEM_NAME_FLAG_ALL = 0x4000000,
};

// Seconds: 1 + 0.075 per character.
float GmTextDisplaySeconds(const char16_t* text);
// GM_TEXT_NONE for a type without a name.
uint32_t GmItemTypeGetTextId(uint32_t itemType, uint32_t nameFlags);
bool GmPlayerIsOwnOrPartyMember(uint32_t playerId);
bool GmAgentIsOwnOrPartyMember(uint32_t agentId);
// The type of the agent's view (219 for a character), 0 when the agent has none.
uint32_t GmAgentViewType(uint32_t agentId);
// The nearest frame above frameId that has the class proc; 0 when none (a control's parts find
// their control this way).
uint32_t GmFindAncestorWithClass(uint32_t frameId, FrameProc proc);

// What the tests above ask of the mission, character, party and agent-view services. The
// defaults call the services.
// Only tests install their own. The default, `s_defaults` in `gmapi.cpp`, calls the real services.
struct GmApiProcs {
    uint32_t (*MissionCliIsObserver)();
    uint32_t (*MissionCliGetPlayerId)();
    uint32_t (*CharCliAgentGetControlled)();
    uint32_t (*PartyCliGetOwnPartyId)();
    bool (*PartyCliHasPlayer)(uint32_t party, uint32_t player);
    bool (*PartyCliHasHero)(uint32_t party, uint32_t agent);
    bool (*PartyCliHasHenchman)(uint32_t party, uint32_t agent);
    uint32_t (*AvGetAgentFlags)(uint32_t agent);
    uint32_t (*AvGetPlayerId)(uint32_t agent);
};
// Null puts the defaults back.
void GmApiInstall(const GmApiProcs* procs);
const GmApiProcs& GmApi();
