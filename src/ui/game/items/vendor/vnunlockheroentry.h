// One hero of the unlock hero page's list: its name and profession, and its price in reward
// points or the notice that the account has it already. It keeps the hero's definition, which
// the list hands to the page and the details panel.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

struct CharCliHeroData;
using HComposite = HANDLE;

// A hero as the page deals in it; appearance words 1 and 2 build its model.
struct VnHeroDef {
    uint32_t hero, profession, appearance2, appearance1, price, flags;
};
constexpr uint32_t VN_HERO_FLAG_UNLOCKED = 0x2;

enum : uint32_t {
    VN_HERO_ENTRY_MSG_DESELECT = 70,
    VN_HERO_ENTRY_MSG_SELECT = 71,
    VN_HERO_ENTRY_MSG_GET_DEF = 72, // p1: VnHeroDef*
    VN_HERO_ENTRY_MSG_UNLOCKED = 73,
};
enum : uint32_t {
    VN_HERO_ENTRY_CHILD_NAME = 0,
    VN_HERO_ENTRY_CHILD_PRICE = 2,
    VN_HERO_ENTRY_CHILD_HIGHLIGHT = 3,
};
// Press: ask to be selected; a double click: ask for the unlock.
enum : uint32_t {
    VN_HERO_ENTRY_NOTIFY_PRESS = 7,
    VN_HERO_ENTRY_NOTIFY_DOUBLE = 8,
};

struct VnHeroInfo {
    uint32_t price, name, description; // reward points, text ids
};
// What the hero page, its list and entries ask the game; the defaults are the real services.
// Only tests install their own. The default, `s_defaults` in `vnunlockheroentry.cpp`, calls the
// real services.
struct VnUnlockHeroProcs {
    bool (*heroInfo)(uint32_t hero, VnHeroInfo* out); // false for no such hero
    uint32_t (*professionName)(uint32_t profession);  // a text id
    void (*sendChoice)(uint32_t value);
    HComposite (*createMonster)(uint32_t word1, uint32_t word2);
    void (*closeHandle)(HANDLE handle);
};
void VnUnlockHeroInstall(const VnUnlockHeroProcs* procs); // null puts the defaults back
const VnUnlockHeroProcs& VnUnlockHero();

// The definition of a hero record the server sent; false when the record names no known hero.
bool VnUnlockHeroDefOf(const CharCliHeroData& record, VnHeroDef* out);
// The colour of a price against the balance, grey once unlocked.
uint32_t VnUnlockHeroPriceColor(bool unlocked, uint32_t price);

// Create parameter: const CharCliHeroData*, checked by VnUnlockHeroDefOf.
int VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
