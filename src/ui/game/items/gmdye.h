// The dye window: up to four dyes mixed onto an item of equipment. Four dye places, a preview
// doll wearing the item in the mixed colour in front of a backdrop of that colour, a warning
// line that also decides whether Apply may be pressed, and Apply and Cancel.
#pragma once

#include "event/frame/frame.h"
#include "ui/game/items/inventory/invtypes.h"

#include <cstdint>

enum : uint32_t {
    GM_DYE_CHILD_APPLY = 0,
    GM_DYE_CHILD_CANCEL = 1,
    GM_DYE_CHILD_PLACE1 = 2, // the four places at 2..5
    GM_DYE_CHILD_PREVIEW = 6,
    GM_DYE_CHILD_WARNING = 8,
};
constexpr uint32_t GM_DYE_PLACES = 4;

enum : uint32_t {
    GM_DYE_PLACE_MSG_EMPTY = 77,
    GM_DYE_PREVIEW_MSG_MIX = 84, // p1: the mix word
};
enum : uint32_t {
    GM_DYE_PLACE_NOTIFY_DYE = 6,    // p1: the place's new dye, 0 for none
    GM_DYE_PREVIEW_NOTIFY_ITEM = 8, // p1: the previewed item, 0 for none
};
constexpr uint32_t GM_DYE_DRAG_PLACE = 2; // a dye dragged out of a place

// Texts of the warning line (GM_DYE_WARNING_NONE: none, Apply enabled).
enum : uint32_t {
    GM_DYE_WARNING_NONE = 0,
    GM_DYE_WARNING_MIXED_KINDS = 56400,
    GM_DYE_WARNING_NO_DYE = 56450,
    GM_DYE_WARNING_NO_ITEM = 56451,
    GM_DYE_WARNING_SAME_COLOR = 56452,
    GM_DYE_WARNING_ONE_COLOR = 56453,
};

// The create parameter of the window: the dye request the item slots broadcast.
using GmDyeCreate = InvDyeMsg;

// Adds the colour ids of a dye (4-bit ids, lowest first) to a mix; the newest stays lowest.
uint32_t GmDyeMixAdd(uint32_t mix, uint32_t components);
// How often each colour id occurs: a 2-bit counter per id at bits 2n..2n+1.
uint32_t GmDyeColorCounts(uint32_t word);
// The warning for the placed dyes' colour components (0 for an empty place), the mix word
// and the item (0: none).
uint32_t GmDyeWarning(const uint32_t components[GM_DYE_PLACES], uint32_t mix, uint32_t itemId);
// The backdrop colour of a mix, 0xAARRGGBB.
uint32_t GmDyeBackdrop(uint32_t mix);

// What the window asks of the item, constant and composite services. The defaults call them.
// Only tests install their own. The default, `s_defaults` in `gmdye.cpp`, calls the real services.
struct GmDyeProcs {
    uint32_t (*colorComponents)(uint32_t dyeItemId);
    bool (*colorRgb)(uint32_t colorId, uint8_t rgb[3]); // false for an unknown colour
    uint32_t (*colorName)(uint32_t colorId);            // a text id
    uint32_t (*playerAppearance)();
    uint32_t (*equippedItem)(uint32_t inventoryId, uint32_t slot, uint32_t* state);
    uint32_t (*visMask)();
    void (*playSoundFile)(uint32_t fileId);
};
void GmDyeInstall(const GmDyeProcs* procs); // null puts the defaults back

// Create parameter: const GmDyeCreate*.
int GmDyeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the dye item id.
int GmDyeSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the item id.
int GmDyePreviewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
