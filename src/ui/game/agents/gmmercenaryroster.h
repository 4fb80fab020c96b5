// The mercenary roster: the floating window in which the player turns the current character
// into a mercenary hero that the account's other characters can take into their party. The
// account's mercenary slots show as portraits above a large preview of the chosen slot, with
// a chatter choice and buttons to make or dismiss a mercenary; dismissing asks for the
// mercenary's name to be typed.
#pragma once

#include <cstdint>

struct FrameMsgHdr;
struct CharCliHeroData;

enum : uint32_t {
    MERC_CHILD_APPLY = 0,
    MERC_CHILD_CANCEL = 1,
    MERC_CHILD_RANDOM = 2,
    MERC_CHILD_PREVIEW = 3,
    MERC_CHILD_SPINNER = 4,
    MERC_CHILD_COST_TEXT = 5,
    MERC_CHILD_INFO_TEXT = 6,
    MERC_CHILD_PICKER = 7,
    MERC_CHILD_CONFIRM = 8,
};
constexpr uint32_t MERC_SLOTS = 8;
constexpr uint32_t MERC_CHATTER_OPTIONS = 14;

// The slot picker's messages (p1 a slot or count) and its notification (p1 the slot).
enum : uint32_t {
    MERC_PICKER_MSG_REFRESH = 84,
    MERC_PICKER_MSG_SELECT = 85,
    MERC_PICKER_MSG_SET_COUNT = 86,
    MERC_PICKER_MSG_REFRESH_ALL = 87,
    MERC_PICKER_NOTIFY_CLICKED = 8,
};
// The preview's message: p1 the slot.
enum : uint32_t { MERC_PREVIEW_MSG_SHOW = 85 };
enum : uint32_t { MERC_FADE_TIMER = 1 };

// What the window asks of the services. The defaults call them; tests install their own.
// Only tests install their own. The default, `s_mercDefaults` in `gmmercenaryroster.cpp`, calls the
// real services.
struct GmMercenaryProcs {
    uint32_t (*SlotHero)(uint32_t slot);
    const CharCliHeroData* (*HeroData)(uint32_t hero); // null when not in the hero pool
    uint32_t (*FeatureCount)(uint32_t feature);
    const char16_t* (*CharName)(); // the current character's plain name, or null
    void (*Create)(uint32_t hero, uint32_t chatter);
    void (*Dismiss)(uint32_t hero);
    uint32_t (*PlayerAppearance)();
    // The current character's equipped item and dye in an equip slot; false for none.
    bool (*PlayerEquipped)(uint32_t slot, uint32_t* item, uint32_t* dye);
    uint32_t (*VisMask)();
    // The chatter spinner's class (the game's spin control); null: none (logged once).
    int (*Spinner)(const FrameMsgHdr* hdr, void* param1, void* param2);
    int (*Doll)(const FrameMsgHdr* hdr, void* param1, void* param2);
};
void GmMercenaryInstall(const GmMercenaryProcs* procs); // null restores the defaults

// The slots the account may fill: its mercenary features, at most eight.
uint32_t GmMercenaryAvailableSlots();

int GmMercenaryRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMercenaryPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmMercenaryPreviewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
