// Character previews outside the world (the creation doll, the account screens' preview, the
// equipment doll): one equipment slot put on a preview composite with the weapon rules, the
// stance that suits the weapon in hand, and the two-light rig such previews are lit by.
#pragma once

#include "gr/light.h"
#include "gr/model.h"
#include "composite/compapi.h"

#include <cstdint>

// Flags of UiCharModelSetEquipSlot.
enum : uint32_t {
    UI_CHAR_EQUIP_NO_HEAD = 0x1,         // slot 4 stays empty
    UI_CHAR_EQUIP_STANCE_MODE = 0x2,     // the stance plays with flags 18, not 16
    UI_CHAR_EQUIP_NO_BODY_COSTUME = 0x4, // slot 7 stays empty
    UI_CHAR_EQUIP_NO_HEAD_COSTUME = 0x8, // slot 8 stays empty
};

constexpr uint32_t UI_CHAR_STANCE_CHARS = 12;
// The sequence id of stance letter a; the others follow in the alphabet without k, v and z.
constexpr uint32_t UI_CHAR_STANCE_FIRST = 0x8985FC25;
// What an empty place in a letter list stands for.
constexpr uint32_t UI_CHAR_STANCE_NONE = 0x33E46F23;
// The item type of an empty hand.
constexpr uint32_t UI_CHAR_NO_ITEM_TYPE = 46;

// Puts slot `slot` (< 9) of the item arrays on the composite; for the weapon slots (0, 1) also
// plays the matching stance on the model (which may be null for the other slots). dyes may be
// null. Items the item client does not know count as empty.
void UiCharModelSetEquipSlot(HComposite composite, HModel model,
                             const uint32_t items[COMPOSITE_EQUIP_SLOTS], const uint32_t* dyes,
                             uint32_t slot, uint32_t flags);
// Plays the first stance the model has of those that suit the item's type (item 0: none).
void UiCharModelPlayStance(HModel model, uint32_t itemId, bool stanceMode);
// The letter list of an item type, UI_CHAR_STANCE_CHARS characters padded with 0.
const char* UiCharStanceLetters(uint32_t itemType);
// The sequence id of a stance character (0 stands for UI_CHAR_STANCE_NONE).
uint32_t UiCharStanceSequenceId(char letter);

// A portrait card's background: a quad over -1..1 showing the material once, at the far end of
// the card's orthographic depth range of 1, so that the character drawn into the same target
// stays in front of it. Null when the renderer refuses it.
HGrModel UiCharCardBackground(HGrMaterial material);

// The shared light rig: a reference count, the rig made with the first reference and freed
// with the last.
void UiCharLightAddRef();
void UiCharLightRelease();
// Puts the renderer models into the rig's light zone; needs a reference.
void UiCharLightRender(uint32_t count, const HGrModel* models);
// The rig's zone and lights (null without a reference), for tests.
HGrLightZone UiCharLightGetZone();
HGrLight UiCharLightGet(uint32_t index);
