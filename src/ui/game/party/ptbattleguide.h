// The battle guide: the floating "PartyBattle" window of the game screen in the outposts whose
// missions start by a countdown. It lists the battles the party service offers, lets the leader
// pick one, for some with a name, and enters it; closing it stops the countdown.
#pragma once

#include "event/frame/frame.h"
#include "game/party/pycliparty.h"

#include <cstdint>

// Children of the window by code.
enum : uint32_t {
    BATTLE_CHILD_MAIN = 0,
    BATTLE_CHILD_CANCEL = 1,
    BATTLE_CHILD_DETAILS = 2,
    BATTLE_CHILD_PROMPT = 3,
    BATTLE_CHILD_NAME = 4,
    BATTLE_CHILD_LIST = 5,
    BATTLE_CHILD_LABEL = 6,
};
// Children of a battle entry by code.
enum : uint32_t {
    BATTLE_ENTRY_CHILD_ICON = 0,
    BATTLE_ENTRY_CHILD_HIGHLIGHT = 1,
    BATTLE_ENTRY_CHILD_DESC = 2,
    BATTLE_ENTRY_CHILD_TITLE = 3,
};
// A battle entry double-clicked raises this through the list.
constexpr uint32_t BATTLE_ENTRY_NOTIFY_ACTIVATE = 8;
// The game screen opens a tournament's window on the details request; the battle list changes
// come as UI_MSG_TOURN_CHANGED.
constexpr uint32_t UI_MSG_TOURNAMENT_DETAILS = 0x10000187; // UiMsgTournamentDetails
constexpr uint32_t BATTLE_NO_TYPE = 11; // the last selected type when there is none

// A tournament as the window reads it.
struct PtBattleTournament {
    uint32_t nameText;
    uint32_t a, b;
    uint32_t ticket; // ticket type
};

// What the window reads of and asks of the party and mission services. Battles are the party
// service's listings: index = battle id, kind = battle type, a = the battle's number.
// Only tests install their own. The default, `s_battleSvcDefaults` in `ptbattleguide.cpp`, calls
// the real services.
struct PtBattleSvcProcs {
    const PartyListing* (*enumBattles)(uint32_t* cursor);
    bool (*tournament)(uint32_t key, PtBattleTournament* out); // false when unknown
    uint32_t (*ticketName)(uint32_t ticketType);
    void (*enter)(uint32_t battle, const char16_t* name);
    void (*stopCountdown)();
};
void PtBattleSvcInstall(const PtBattleSvcProcs* procs); // null puts the defaults back
const PtBattleSvcProcs& PtBattleSvc();

// The sort code of a battle type: lower codes are listed first.
uint32_t PtBattleSortCode(uint32_t type);
// The caption text of the main button and whether it is enabled for a selected battle; false
// when no caption applies (none selected).
struct PtBattleAction {
    uint32_t caption;
    bool enabled;
};
PtBattleAction PtBattleMainAction(const PartyListing* battle, bool nameTyped);

int PtBattleGuideProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create value: the battle id.
int PtBattleEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
