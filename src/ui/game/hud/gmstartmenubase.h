// The start menu's item table: the 17 things the start menu launches, each with its control
// key, label, window preference, icon and the rules that decide, by the kind of map, the
// mission and observer mode, whether the item is shown and whether it can be chosen. The game
// screen asks it when it restores windows and maps control keys to items; the pinned icons keep
// their place in the item's window preference.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

struct PrefWindow;

enum : uint32_t {
    START_MENU_ITEMS = 17, // also "no item"
    START_MENU_ITEM_PARTY_SEARCH = 14,
    START_MENU_NO_OS_KEY = 117, // KEYS: no key is bound
};

// Pinned-icon window preference flags: the preference was written here, and no icon is pinned.
enum : uint32_t {
    START_MENU_PREF_WRITTEN = 0x1,
    START_MENU_PREF_NOT_PLACED = 0x2,
};

// What the rules and the icons ask of the services. The defaults call them.
// Only tests install their own. The default, `s_menuDefaults` in `gmstartmenubase.cpp`, calls the
// real services.
struct GmStartMenuProcs {
    uint32_t (*MissionTestStateBit2)();
    uint32_t (*MissionIsGameMaster)();
    uint32_t (*MissionGetMapKind)();
    uint32_t (*MissionIsObserver)();
    uint32_t (*MissionGetFlags)();
    uint32_t (*MissionGetType)();
    uint32_t (*MissionIsKind5)();
    bool (*HasScores)(); // at least one entry in the character's score table
    uint32_t (*PartyGetOwnPartyId)();
    void (*PrefGetWindow)(uint32_t pref, PrefWindow* window);
    void (*PrefSetWindow)(uint32_t pref, const PrefWindow* window);
    bool (*EnumOsKeys)(uint32_t controlKey, unsigned* enumIndex, uint32_t* osKey);
};
// Null puts the defaults back.
void GmStartMenuInstall(const GmStartMenuProcs* procs);
const GmStartMenuProcs& GmStartMenuSvc();

// Every item argument must be below START_MENU_ITEMS.
uint32_t GmStartMenuGetItemWindowPref(uint32_t item);
uint32_t GmStartMenuGetItemIconImage(uint32_t item);
const char16_t* GmStartMenuGetItemText(uint32_t item); // coded, in the scratch buffer
bool GmStartMenuIsItemShown(uint32_t item);
bool GmStartMenuIsItemEnabled(uint32_t item);
bool GmStartMenuIsItemAvailable(uint32_t item);
// The control key of the item and the first OS key bound to it (START_MENU_NO_OS_KEY when none).
void GmStartMenuGetItemKey(uint32_t item, uint32_t* controlKey, uint32_t* osKey);
// The next item, in item order, whose control key is controlKey; *cursor counts the matches
// already returned and is advanced. START_MENU_ITEMS when no further item matches.
uint32_t GmStartMenuFindItemByKey(uint32_t controlKey, uint32_t* cursor);
// Whether the control key belongs to items of which none is available now.
bool GmStartMenuIsKeyBlocked(uint32_t controlKey);
// The row order of the menu: item numbers, START_MENU_ITEMS for a divider.
constexpr uint32_t GM_START_MENU_ROWS = 20;
uint32_t GmStartMenuGetRow(uint32_t row);

// Pinned icons: whether the player pinned the item's icon, and the icon frames (child `code` of
// `parent`) made from, placed into and removed from the item's window preference.
bool GmStartMenuIsIconPlaced(uint32_t item);
// Places an icon frame where the window preference record keeps it.
void GmStartMenuSetIconPosition(uint32_t icon, const PrefWindow& window);
uint32_t GmStartMenuRestoreIcon(uint32_t item, uint32_t parent, uint32_t code);
uint32_t GmStartMenuPlaceIcon(uint32_t item, uint32_t parent, uint32_t code, Coord2f point);
void GmStartMenuRemoveIcon(uint32_t item, uint32_t parent, uint32_t code);
// The anchor flags (FRAME_ANCHOR_) that pin a box of `size` at `point` in a parent of
// `parentSize` to its nearest edges; an axis whose centre is nearer than both edges is free.
uint32_t GmStartMenuAnchorsFor(Coord2f point, Coord2f size, Coord2f parentSize);
