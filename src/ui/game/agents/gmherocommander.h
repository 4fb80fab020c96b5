// Which hero owns which of the seven hero commander slots, and each hero's number among the
// local player's heroes in the party. The records live in the game-screen context so that the
// slots outlive a map change; the game screen opens commander window n for slot n.
#pragma once

#include "ui/game/screen/gmcontext.h"

#include <cstdint>

struct PartyHenchman;

constexpr uint32_t GM_HERO_COMMANDER_NONE = 0; // free slot
enum : uint32_t {
    UI_MSG_HERO_COMMANDER_CLOSE = 0x10000197,   // UiMsgHeroCommander
    UI_MSG_HERO_COMMANDER_OPEN = 0x10000198,    // UiMsgHeroCommander
    UI_MSG_HERO_COMMANDER_TOGGLE = 0x10000199,  // UiMsgHeroCommander
    UI_MSG_HERO_COMMANDER_RETITLE = 0x10000184, // UiMsgHeroCommanderRetitle
};
// The words of the commander notices: every sender fills them and every receiver reads them
// by member.
struct UiMsgHeroCommander {
    uintptr_t hero; // the hero id, not its agent
};
struct UiMsgHeroCommanderRetitle {
    uintptr_t agent; // the renumbered hero's agent
};

// What the slots read of the party, the preferences and the hero pool. The defaults are the
// real services.
// Only tests install their own. The default, `s_defaults` in `gmherocommander.cpp`, calls the real
// services.
struct GmHeroCommanderProcs {
    uint32_t (*localPlayer)();
    uint32_t (*partyHeroCount)();                  // the own party's hero list
    const PartyHenchman* (*partyHero)(uint32_t n); // null past the end
    bool (*windowVisible)(uint32_t pref);
    uint32_t (*heroAgent)(uint32_t hero);  // 0 when the hero has no agent
    uint32_t (*heroOfAgent)(uint32_t agent); // 0 when the agent is no active hero
    void (*broadcast)(uint32_t msg, uint32_t value);
};
void GmHeroCommanderInstall(const GmHeroCommanderProcs* procs); // null puts the defaults back

// The window preference of a slot's commander window; 0 for a slot above 6.
uint32_t GmHeroCommanderWindowPref(uint32_t slot);

// The game-screen context must exist (it lives from UI start-up to UI shutdown).
GmHeroCommander* GmHeroCommanderFindByHero(uint32_t hero);
GmHeroCommander* GmHeroCommanderGet(uint32_t slot);
// The next occupied slot at or after *index, advancing the index past it; null at the end.
GmHeroCommander* GmHeroCommanderEnum(uint32_t* index);
// The hero's record, or a new one in the first free slot; null when every slot is taken or the
// hero id is 0.
GmHeroCommander* GmHeroCommanderAdd(uint32_t hero);
// As add, with the roster index taken from the party's hero list.
GmHeroCommander* GmHeroCommanderAddFromParty(uint32_t hero);
// Rebuilds the records from the party: heroes gone lose their slot, the others keep theirs,
// and the windows of those whose number changes are told to retitle.
void GmHeroCommanderRefresh();
// Frees the hero's slot and renumbers the heroes after it.
void GmHeroCommanderRemove(uint32_t hero);
// The hero in a slot; false for a free slot or one above 6.
bool GmHeroCommanderGetHero(uint32_t slot, uint32_t* hero);
// The slot of the hero whose agent this is; false when it has none.
bool GmHeroCommanderSlotOfAgent(uint32_t agent, uint32_t* slot);
