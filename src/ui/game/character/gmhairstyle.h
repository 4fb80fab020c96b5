// The stylist window: the local character's face, hair style, hair colour, skin colour and
// height, and optionally its sex, changed against the account's makeover credits. Four rows of
// portraits offer every choice, a large preview doll shows the result, Random picks a look and
// Apply asks before it sends the new appearance word to the server.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_STYLIST_CHILD_APPLY = 0,
    GM_STYLIST_CHILD_CANCEL = 1,
    GM_STYLIST_CHILD_RANDOM = 3,
    GM_STYLIST_CHILD_PREVIEW = 4,
    GM_STYLIST_CHILD_COLOR_LABEL = 5,
    GM_STYLIST_CHILD_STYLE_LABEL = 6,
    GM_STYLIST_CHILD_SCALE_LABEL = 8, // the skin colour label shares the code
    GM_STYLIST_CHILD_FACE_LABEL = 9,
    GM_STYLIST_CHILD_INFO = 10,
    GM_STYLIST_CHILD_COST = 11,
    GM_STYLIST_CHILD_GENDER = 12,
    GM_STYLIST_CHILD_HELM = 13,
    GM_STYLIST_CHILD_HAIR_STYLE = 14,
    GM_STYLIST_CHILD_HAIR_COLOR = 15,
    GM_STYLIST_CHILD_FACE = 16,
    GM_STYLIST_CHILD_SKIN_COLOR = 17,
    GM_STYLIST_CHILD_SIZE = 18,
    GM_STYLIST_CHILD_CONFIRM = 19,
};

// The preview's messages: p1 the value (a choice, -1 keeps the character's own; a flag).
enum : uint32_t {
    GM_STYLIST_PREVIEW_MSG_FACE = 85,
    GM_STYLIST_PREVIEW_MSG_CHANGE_SEX = 86,
    GM_STYLIST_PREVIEW_MSG_HAIR_COLOR = 87,
    GM_STYLIST_PREVIEW_MSG_HAIR_STYLE = 88,
    GM_STYLIST_PREVIEW_MSG_SIZE = 89,
    GM_STYLIST_PREVIEW_MSG_SKIN_COLOR = 90,
    GM_STYLIST_PREVIEW_MSG_SHOW_HEADGEAR = 91,
};

// The picker's messages.
enum : uint32_t {
    GM_STYLIST_PICKER_MSG_BASE = 84,     // p1: the base appearance word
    GM_STYLIST_PICKER_MSG_SELECT = 85,   // p1: option index
    GM_STYLIST_PICKER_MSG_LARGEST = 86,  // p1: largest option index, -1 for none
    GM_STYLIST_PICKER_MSG_KIND = 87,     // p1: the appearance slot it chooses
    GM_STYLIST_PICKER_MSG_REFRESH = 88,  // portraits again, the selection scrolled into view
    GM_STYLIST_PICKER_MSG_GET_INFO = 89, // p1: GmStylistPickerInfo*
};
// An option's message: p1 selected (0 or 1).
constexpr uint32_t GM_STYLIST_OPTION_MSG_SELECT = 84;
// A picker's and an option's notification: p1 the option index.
constexpr uint32_t GM_STYLIST_NOTIFY_CHOSEN = 8;

constexpr uint32_t GM_STYLIST_SIZES = 16; // size index = height + 8
constexpr uint32_t GM_STYLIST_KEEP = 0xFFFFFFFF;

// Account features that hold makeover credits: a look, and a look with a sex change.
enum : uint32_t {
    GM_STYLIST_FEATURE_LOOK = 101,
    GM_STYLIST_FEATURE_SEX = 102,
};

struct GmStylistPickerInfo {
    uint32_t kind, selected, largest, base;
};

// The setter's rule: one past the largest wraps to 0, anything larger (-1 among them) becomes
// the largest.
uint32_t GmStylistClamp(uint32_t value, uint32_t largest);
// The base word with the choices set that are in range (hair style < 64, the others < 32, size
// index <= 15); with changeSex the sex is inverted.
uint32_t GmStylistCompose(uint32_t base, uint32_t hairStyle, uint32_t hairColor, uint32_t skinColor,
                          uint32_t face, uint32_t size, bool changeSex);
// The hair style a hair-colour portrait of the base look shows.
uint32_t GmStylistPortraitHairStyle(uint32_t base);
// The largest index of each choice for a profession and sex; -1 when there is none.
struct GmStylistRanges {
    uint32_t face, hairColor, hairStyle, skinColor;
};
GmStylistRanges GmStylistGetRanges(uint32_t profession, uint32_t sex);

// What the window asks of the game. The defaults call the services; null puts them back.
// Only tests install their own. The default, `s_defaults` in `gmhairstyle.cpp`, calls the real
// services.
struct GmStylistProcs {
    uint32_t (*playerAppearance)(); // the local player's word; 0 without a summary
    uint32_t (*featureAvailable)(uint32_t feature);
    uint32_t (*isGameMaster)();
    uint32_t (*random)();
    void (*sendChoice)(uint32_t value);
    void (*playSoundFile)(uint32_t fileId);
    uint32_t (*playerInventory)();
    uint32_t (*equippedItem)(uint32_t inventory, uint32_t slot, uint32_t* state);
    uint32_t (*visMask)();
    uint32_t (*typeEquipSlot)(uint32_t itemType);
};
void GmStylistInstall(const GmStylistProcs* procs);

int GmStylistProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmStylistPreviewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmStylistPickerProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the option's index.
int GmStylistOptionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
