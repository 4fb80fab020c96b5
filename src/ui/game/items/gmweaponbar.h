// The weapon set bar: one button per offered weapon set, each showing the set's two hand items.
// Choosing a set (a click, its key, or cycling) asks the server to switch; the bar keeps at most
// one switch pending until the server confirms or refuses it. The active set is drawn at full
// size and the others shrink; a weapon dropped on a set switches to it and equips the weapon.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_WEAPON_SETS = 4; // ITEM_PLAYER_EQUIP_SETS
constexpr uint32_t GM_WEAPON_SET_NONE = 0xFFFFFFFF;
constexpr uint32_t GM_WEAPON_CHILD_FIRST = 0x10000000; // the button of set s: + s
constexpr uint32_t GM_WEAPON_PREF_FIRST = 13;          // flag preference of set s: + s
constexpr uint32_t GM_WEAPON_ACTION_FIRST = 129;       // control action of set s: + s
constexpr uint32_t GM_WEAPON_KEY_NONE = 117;
constexpr uint32_t GM_WEAPON_GLYPH_NONE = 24;

// Messages of the bar.
enum : uint32_t {
    GM_WEAPON_BAR_MSG_CHOOSE = 70, // p1: set
    GM_WEAPON_BAR_MSG_CYCLE = 71,  // p1: non-zero next, 0 previous
};
// The buttons' notification to the bar.
constexpr uint32_t GM_WEAPON_SET_NOTIFY_CHOOSE = 6; // p1: set

// The button grid of a bar of this size: the bar always plans for four buttons, which overlap
// their neighbours by a quarter.
struct GmWeaponGrid {
    uint32_t columns;
    uint32_t rows;
    float size;
};
GmWeaponGrid GmWeaponBarGrid(float width, float height);
Coord2f GmWeaponBarMeasure(const GmWeaponGrid& grid);
// The glyph cell of a key index (GM_WEAPON_GLYPH_NONE for a key without a glyph).
uint32_t GmWeaponKeyGlyph(uint32_t keyIndex);
// Whether a point of a button of this size hits its drawn square.
bool GmWeaponSetHit(Coord2f point, float scale, float fade);

// What the bar asks of the services; the defaults are the real ones. A pending command is the
// bundle the controlled character carries, cancelled by dropping it.
// Only tests install their own. The default, `s_defaults` in `gmweaponbar.cpp`, calls the real
// services.
struct GmWeaponBarProcs {
    uint32_t (*activeSet)();
    void (*equipSet)(uint32_t set, uint32_t pair[2]);
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*sendSwitch)(uint32_t set);
    bool (*pendingCommand)(); // null: unknown, none
    void (*cancelCommand)();  // null: not sent
    bool (*announceKeyDown)();
    uint32_t (*controlledAgent)();
    void (*announce)(uint32_t agent, uint32_t primary, uint32_t secondary);
    bool (*canUse)(uint32_t itemId);
    uint32_t (*useKind)(uint32_t itemId);
    void (*keyRemap)(unsigned count, uint32_t* table);
    HANDLE (*itemIcon)(uint32_t itemId); // a new reference to the item's icon; null: none drawn
};
void GmWeaponBarInstall(const GmWeaponBarProcs* procs); // null puts the defaults back

int GmWeaponBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the set.
int GmWeaponSetProc(const FrameMsgHdr* hdr, void* param1, void* param2);
