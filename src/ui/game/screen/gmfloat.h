// The game screen's floating windows: 57 dialogs described by one table and opened, closed and
// toggled by index, so that every window gets the same child code, class, title, hotkey label,
// form and remembered position and visibility. What each window shows belongs to its owner,
// whose procedure is installed in GmFloatProcs.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct CharCliPetData;
struct PrefWindow;

enum : uint32_t {
    GMFLOAT_DIALOGS = 57,
    GMFLOAT_NO_TITLE = 100298,
    GMFLOAT_NO_KEY = 298,
    GMFLOAT_NO_ITEM = 17, // START_MENU_ITEMS
    GMFLOAT_NO_PREF = 102,
    GMFLOAT_TEMPLATE_KINDS = 7,
};

// Window indexes other parts name.
enum : uint32_t {
    DLG_AGENT_COMMANDER0 = 0, // the seven hero commanders, by slot
    DLG_ANNOUNCEMENT = 7,
    DLG_ATTRIBUTES = 8,
    DLG_AUTO_TOURN = 9,
    DLG_DECK_BUILDER = 10,
    DLG_DYE = 11,
    DLG_FEAT_BOARD = 12,
    DLG_FRIENDS = 13,
    DLG_GUILD = 14,
    DLG_HAIR_STYLE = 15,
    DLG_HELP_GUIDE = 16,
    DLG_INVENTORY = 17,
    DLG_INV_ACCOUNT = 18,
    DLG_INV_AGGREGATE = 19,
    DLG_INV_AUXILIARY = 20,
    DLG_INV_EQUIP_SET = 21,
    DLG_INV_UPGRADE = 22,
    DLG_MAP_WINDOW = 23,
    DLG_MERCENARY_ROSTER = 24,
    DLG_NPC_INTERACT = 25,
    DLG_OBSERVE_SELECT = 26,
    DLG_PARTY_BATTLE = 27,
    DLG_PARTY_MINIONS = 28,
    DLG_PARTY_SEARCH = 29,
    DLG_PET_COMMANDER_PLAYER = 30,
    DLG_PET_COMMANDER_HERO0 = 31,
    DLG_PVP_ITEM_CREATE = 38,
    DLG_QUEST = 39,
    DLG_SALVAGE = 40,
    DLG_SCORE_CHART = 41,
    DLG_SELECT_MISSION = 42,
    DLG_SKILL_CAPTURE = 43,
    DLG_SKILL_PLACE = 44,
    DLG_SKILL_TOME = 45,
    DLG_TEMPLATES_MANAGE = 50,
    DLG_TRADE = 53,
    DLG_VENDOR = 54,
    DLG_VENDOR_NPC = 55,
    DLG_VOTE = 56,
};

// Window flags of a row.
enum : uint32_t {
    GMFLOAT_FLAG_PREF_VISIBLE = 0x1, // visibility kept in the window preference
    GMFLOAT_FLAG_REOPEN = 0x2,       // reopened at creation without a start-menu item
};

struct GmFloatDialog {
    const char16_t* name;
    uint32_t classFlags; // UiCtlDlgProc flags; 0x8 width and 0x10 height from the preference
    uint32_t styles;
    uint32_t flags; // GMFLOAT_FLAG_
    uint32_t title; // GMFLOAT_NO_TITLE for none
    uint32_t key;   // control key of the hotkey label, GMFLOAT_NO_KEY for none
    uint32_t item;  // start-menu item, GMFLOAT_NO_ITEM for none
    uint32_t pref;  // window preference, GMFLOAT_NO_PREF for none
};
const GmFloatDialog& GmFloatGetDialog(uint32_t index);

// The windows' own procedures, by index; a missing one creates nothing (logged once).
// Only tests install their own. The default, `s_procsNull` in `gmfloat.cpp`, holds the windows that
// are built.
struct GmFloatProcs {
    FrameProc procs[GMFLOAT_DIALOGS];
};
// Null puts the null record back.
void GmFloatProcsInstall(const GmFloatProcs* procs);
const GmFloatProcs& GmFloatGetProcs();

// The preference, key and text services the windows use. The defaults are the real ones.
// Only tests install their own. The default, `s_svcDefaults` in `gmfloat.cpp`, calls the real
// services.
struct GmFloatSvcProcs {
    bool (*PrefGetWindowVisible)(uint32_t pref);
    void (*PrefSetWindowVisible)(uint32_t pref, bool visible);
    void (*PrefGetWindow)(uint32_t pref, PrefWindow* window);
    void (*PrefGetWindowForFrame)(uint32_t pref, const FramePosition* position, PrefWindow* out);
    void (*PrefSetWindow)(uint32_t pref, const PrefWindow* window);
    bool (*FrameEnumOsKeys)(uint32_t key, unsigned* enumIndex, uint32_t* osKey);
    const char16_t* (*ConstKeyGetText)(uint32_t osKey);
    const CharCliPetData* (*CharCliPetGet)(uint32_t agent); // null when no such pet
    // The hero commander slot (0..6) of a hero's agent; false when it has none.
    bool (*HeroCommanderSlot)(uint32_t heroAgent, uint32_t* slot);
};
// Null puts the defaults back.
void GmFloatSvcInstall(const GmFloatSvcProcs* procs);
const GmFloatSvcProcs& GmFloatSvc();

// Opens (shown) or closes window `index` of the game screen; the window's frame, 0 when closed.
uint32_t GmViewShowDialog(uint32_t frame, uint32_t index, bool shown, void* createParam);
uint32_t GmViewToggleDialog(uint32_t frame, uint32_t index, void* createParam);
void GmViewCloseNpcDialogs(uint32_t frame);
// Asks every open window but the trade window to close, then tells the chat window.
void GmViewCloseAllDialogs(uint32_t frame);
// The yes/no box that asks an observer whether to leave the observation.
void GmViewLeaveObservePrompt(uint32_t frame);
uint32_t GmTemplatesDialogToWindow(uint32_t templateKind);
// Opens what a start-menu item names when the start menu allows it; 0 otherwise.
uint32_t GmViewOpenStartMenuItem(uint32_t frame, uint32_t item);
void GmViewPlaceFromPref(uint32_t frame, bool keepWidth, bool keepHeight, uint32_t pref);
void GmViewSavePlacement(uint32_t frame, uint32_t pref);
// A notification of floating window `index`; data is the notification's second parameter.
void GmViewDialogNotify(uint32_t frame, uint32_t index, uint32_t notify, void* data);
// The commander window of a pet: the player's own, or that of its owner hero's slot.
uint32_t GmViewOpenPetCommander(uint32_t frame, uint32_t petAgent);
void GmViewClosePetCommander(uint32_t frame, uint32_t petAgent);
// Whether the agent is another player's, with a view, and not an enemy.
bool GmIsTradeCandidate(uint32_t agent);
// At the game screen's creation: reopens the windows whose preference says they were open.
void GmViewReopenDialogs(uint32_t frame);
// After a key remap: every open window's title and hotkey label again.
void GmViewRefreshDialogLabels(uint32_t frame);
