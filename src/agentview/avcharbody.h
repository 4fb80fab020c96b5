// Character appearance: the body composite of a character view, its equipment, the two held items
// that set the weapon stance and the impact sound class, carried objects and a put-away weapon
// shown as linked models, transformation into another class and back, and the team colour,
// guild tabard and glow that tint the body.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

namespace IAgentView {
class CCharView;
}

// ---- Decisions ----

struct AvCharStance {
    uint8_t stance;
    uint8_t soundClass;
};
// The stance and impact sound class of the held item types (AV_CHAR_ITEM_TYPE_NONE: none);
// stanceModifier and damageType are those of the main-hand item.
AvCharStance AvCharStanceOf(uint8_t mainType, uint8_t offType, bool stanceModifier,
                            uint32_t damageType);

struct AvCharCarriedShow {
    uint32_t mainModel; // 0: the main-hand item shows
    uint32_t offModel;  // 0: the off-hand item shows
    uint32_t offKind;
    int32_t stance; // -1: unchanged
};
// What a carried object of the kind and variant shows in the hands.
AvCharCarriedShow AvCharCarriedOf(uint32_t kind, uint32_t variant, uint8_t mainType);

struct AvCharPutAway {
    uint32_t kind;
    uint32_t model; // 0: the item stays in the hand
};
AvCharPutAway AvCharPutAwayOf(uint8_t mainType);

// The material mask of an armour slot from its item class flags (for hit sounds).
uint32_t AvCharMaterialMask(uint32_t classFlags);

// Whether team colour and tabard show: always in a team map with a team, otherwise unless the
// player hid them.
bool AvCharColoursShown(bool teamMap, uint32_t team, bool hidden);

// ---- Operations of the view ----

void AvCharBuildBody(IAgentView::CCharView* view);
// A new view's body: built, empty-handed, and the first fidget armed.
void AvCharCreateBody(IAgentView::CCharView* view);
// Both animation sets, both composites and every linked object.
void AvCharReleaseBody(IAgentView::CCharView* view);
// Builds the body again for a new appearance, keeping the nine slots' items.
void AvCharRebuildBody(IAgentView::CCharView* view);
void AvCharTransform(IAgentView::CCharView* view, uint32_t classId);
void AvCharEndTransform(IAgentView::CCharView* view);
void AvCharSetHeldItems(IAgentView::CCharView* view, uint32_t mainItem, uint32_t offItem);
void AvCharEquip(IAgentView::CCharView* view, uint32_t slot, uint32_t item);
void AvCharUnequip(IAgentView::CCharView* view, uint32_t slot);
void AvCharSetBodySlot(IAgentView::CCharView* view, uint32_t slot, uint32_t item);
void AvCharApplyCarried(IAgentView::CCharView* view);
void AvCharApplyWeaponAway(IAgentView::CCharView* view);
void AvCharApplyColours(IAgentView::CCharView* view);
void AvCharStartGlow(IAgentView::CCharView* view, uint32_t glow);
uint32_t AvCharGetMaterialMask(IAgentView::CCharView* view, uint32_t slot);
// A copy of the body at the origin for the windows, posed; the caller holds both handles (null
// when none can be made).
void AvCharMakePreview(IAgentView::CCharView* view, HANDLE* model, HANDLE* composite);
