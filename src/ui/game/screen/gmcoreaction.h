// The core actions on an agent of the world: the default world action of a clicked agent, the
// performing of a world action, and the drop-down action menu that lists what the player can do
// to one agent (child 0 of an agent status control with the action-menu style).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Action codes of the menu entries.
enum : uint32_t {
    CORE_ACTION_CALL = 3,
    CORE_ACTION_WORLD_FIRST = 24, // world action 0
    CORE_ACTION_WORLD_TERM = 30,
    CORE_ACTIONS = 31,
    CORE_ACTION_NONE = 31, // the disabled entry of an empty menu
};

// World actions 0..5; GM_CORE_WORLD_NONE is no action.
enum : uint32_t {
    GM_CORE_WORLD_ACTIONS = 6,
    GM_CORE_WORLD_NONE = 6,
};

// Texts of the menu entries.
enum : uint32_t {
    GM_CORE_TEXT_WORLD_0 = 38887,
    GM_CORE_TEXT_CALL = 38888,
    GM_CORE_TEXT_EMPTY = 38889,
    GM_CORE_TEXT_WORLD_1_CHAR = 38890,
    GM_CORE_TEXT_WORLD_1_OTHER = 38891,
    GM_CORE_TEXT_WORLD_2 = 38892,
    GM_CORE_TEXT_WORLD_3 = 38893,
    GM_CORE_TEXT_WORLD_4 = 38894,
    GM_CORE_TEXT_WORLD_5 = 38895,
};

// Messages of the menu frame; each sets one target field (clearing the other three) and
// rebuilds an open list when the target changed.
enum : uint32_t {
    GM_CORE_MENU_MSG_SET_AGENT = 70,  // p1: agent id (with a valid view when not 0)
    GM_CORE_MENU_MSG_SET_NAME = 71,   // p1: decoded name (shorter than 20 characters), null clears
    GM_CORE_MENU_MSG_SET_PLAYER = 72, // p1: player id
    GM_CORE_MENU_MSG_SET_OTHER = 73,  // p1: a further id
};
constexpr uint32_t GM_CORE_MENU_NAME_CHARS = 20;
constexpr uint32_t GM_CORE_MENU_CODE_DROP = 0;

// The trade request the heads-up display's trade button also sends.
constexpr uint32_t UI_MSG_TRADE_REQUEST = 0x100001a0;
// Its words, as both senders fill them and the game screen reads them.
struct UiMsgTradeRequest {
    uintptr_t agent;
};

// What the core actions ask of the agent views, the character, items, missions and the chat
// window. Defaults call the services.
// Installed by `ui/game/screen/gmcoreaction.cpp`; tests install their own. The default,
// `s_defaults` in `gmcoreaction.cpp`, calls the real services.
struct GmCoreActionProcs {
    uint32_t (*viewType)(uint32_t agent); // 0 when the agent has no valid view
    uint32_t (*allegiance)(uint32_t agent);
    uint32_t (*agentState)(uint32_t agent); // state flags; 0x10 dead
    bool (*charFlag10)(uint32_t agent);
    uint32_t (*playerOf)(uint32_t agent); // 0 for no player
    uint32_t (*controlledAgent)();
    bool (*inGameMap)();
    bool (*observing)();
    // The weapon in equip slot 0 allows the attack action.
    bool (*weaponReady)();
    uint32_t (*pendingCommand)(uint32_t agent); // 0 for none
    uint32_t (*manualTarget)();
    uint32_t (*autoTarget)();
    void (*setManualTarget)(uint32_t agent);
    bool (*announceKeyDown)();
    void (*sendAgentCall)(uint32_t code, uint32_t agent);
    // A world-action client message (0x2d, 0x3a, 0x40, 0x46, 0x58) and its announce flag.
    void (*sendWorldAction)(uint32_t msg, uint32_t agent, uint32_t announce);
    void (*walkToAgent)(uint32_t agent);
    void (*broadcast)(uint32_t msg, void* data);
};
void GmCoreActionInstall(const GmCoreActionProcs* procs); // null puts the defaults back
const GmCoreActionProcs& GmCoreActionDefaults();

// The target selection as the installed record gives it (shared with the target displays).
uint32_t GmCoreActionManualTarget();
uint32_t GmCoreActionAutoTarget();
void GmCoreActionSetManualTarget(uint32_t agent);

// The default world action of an agent, GM_CORE_WORLD_NONE for none.
uint32_t GmCoreActionGetTargetKind(uint32_t agent);
// Performs a world action; the announce flag is the announce key unless singleClick.
void GmCoreActionPerform(uint32_t action, uint32_t agent, uint32_t singleClick);
// The world actions available on an agent as bits by action number (trade not included).
uint32_t GmCoreActionAvailable(uint32_t agent);
// The menu's action codes for a target agent (0 when the target is a name, player or other
// id); returns the count written (at most GM_CORE_WORLD_ACTIONS + 1). An empty list means the
// menu shows its disabled entry.
uint32_t GmCoreActionBuildList(uint32_t agent, uint32_t* codes, uint32_t maxCodes);
// The text of a menu entry for the target agent.
uint32_t GmCoreActionEntryText(uint32_t code, uint32_t agent);
// Performs a chosen menu entry; false for a code no entry carries.
bool GmCoreActionChoose(uint32_t code, uint32_t agent);

// The colour the menu button draws for a content element, 0 for none.
uint32_t GmCoreActionButtonColor(uint32_t element);

int GmCoreActionMenuProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmCoreActionButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
