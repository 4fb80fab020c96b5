/*
 * Builds, swaps and releases the visible body of a character view and decides what its hands show.
 * A body is a composite with its model and animation set; a transformation adds a second composite
 * and an overriding set, while the first composite is kept for the way back. Held items are
 * remembered on the view apart from what the composites display, so a carried object or a put-away
 * weapon can hide them and they can return later. A carried object takes precedence over a
 * put-away weapon, which takes precedence over the plain item. Code that removes the links or
 * replaces the composite has to apply items, props and colours again.
 */
#include "agentview/avcharbody.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "model/mdlmodel.h"
#include "agentview/avanimset.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"

#include <cstring>

using IAgentView::CCharView;

namespace avcharbody {

constexpr uint32_t CB_ALL_LINKS = 0xFFFFFFFF;
// Link kinds serve as bit numbers here. These are the links cleared before the hands are shown
// anew; the team marker is not among them, so it survives a change of weapon.
constexpr uint32_t CB_HAND_LINKS = (1u << AV_CHAR_LINK_BACK_LOW) | (1u << AV_CHAR_LINK_OFF_HAND) |
                                   (1u << AV_CHAR_LINK_MAIN_HAND) |
                                   (1u << AV_CHAR_LINK_CARRIED_OFF);
// Covers the kind in bits 16 to 23 and the variant in bits 24 to 30. Bit 31 belongs to neither and
// does not count as carrying.
constexpr uint32_t CB_CARRIED_BITS = 0x7FFF0000;
constexpr uint32_t CB_CARRIED_KIND_PICK_UP = 5;
constexpr uint8_t CB_ITEM_TYPE_STANCE_FREE = 6; // always shown in the hand
constexpr uint32_t CB_BODY_SLOTS = 9;
constexpr uint32_t CB_SLOT_MAIN = 0;
constexpr uint32_t CB_SLOT_OFF = 1;
constexpr uint32_t CB_TEAM_MARKER_MODEL = 14930;
constexpr uint32_t CB_PREF_PLAYER_RESOLUTION = 82;
constexpr uint32_t CB_CLASS_VARIATIONS = 0x200;
constexpr uint32_t CB_MATERIAL_HIT_FLASH = 8;
constexpr uint32_t CB_MATERIAL_TINT = 10;
constexpr uint32_t CB_COMPOSITE_OWN = 2;
constexpr uint32_t CB_COMPOSITE_PART_FLAGS = 43;
constexpr uint32_t CB_COMPOSITE_PARTS = 5;
constexpr float CB_SCALE_MIN = 0.05f;
constexpr float CB_SCALE_MAX = 20.0f;
constexpr uint32_t CB_PREVIEW_SEQUENCE = 0x8985FC38;
constexpr uint32_t CB_RELAXED = 2;
constexpr uint32_t CB_ALERT = 3;
constexpr uint32_t CB_FIDGET_RELAXED = 6;
constexpr uint32_t CB_TRANSFORM = 15;

// A status of 0x02050000 gives kind 5 here and variant 2 in BodyCarriedVariant.
uint32_t BodyCarriedKind(const CCharView* view) {
    return (view->m_dataVisible.m_status >> 16) & 0xFF;
}

uint32_t BodyCarriedVariant(const CCharView* view) {
    return (view->m_dataVisible.m_status >> 24) & 0x7F;
}

// Tests kind and variant together, so a status of 0x01000000, with kind 0 and variant 1, still
// counts as carrying and shows the variant's off-hand prop.
bool BodyCarrying(const CCharView* view) {
    return (view->m_dataVisible.m_status & CB_CARRIED_BITS) != 0;
}

bool BodyWeaponAway(const CCharView* view) {
    return (view->m_dataVisible.m_status & AV_CHAR_STATUS_WEAPON_AWAY) != 0;
}

// The type byte of a held item; an item the item service does not hold counts as none.
uint8_t BodyTypeOf(uint32_t item) {
    if (!item || !ItemCliValidate(item))
        return AV_CHAR_ITEM_TYPE_NONE;
    const ItemData* data = ItemCliGetData(item);
    return data ? data->type : AV_CHAR_ITEM_TYPE_NONE;
}

// Clears the slot in both composites so that a linked prop does not appear together with the item.
// The item ids kept on the view are untouched, which is what lets the item come back later.
void BodyEmptyHand(CCharView* view, uint32_t slot) {
    CompositeSetSlotItem(view->m_composite, slot, 0, 0);
    CompositeSetSlotItem(view->m_transformComposite, slot, 0, 0);
}

// The stance shows at once while resting; other animations take it up when they next start.
void BodyRestanceResting(CCharView* view) {
    if (view->m_animation == int32_t(CB_RELAXED) || view->m_animation == int32_t(CB_ALERT))
        AvCharPlayFromSet(view, AvCharNextChoice(view));
}

bool BodyTeamMarkerMap() {
    const uint32_t type = MissionCliGetMissionType();
    return type == 3 || type == 19;
}

// A mission's flags exist only while a map is loaded.
uint32_t BodyMissionFlags() {
    const uint32_t map = MissionCliGetMap();
    return map == MISSION_MAP_GAME || map == MISSION_MAP_OUTPOST ? MissionCliGetMissionFlags() : 0;
}

// The scale of a composite comes with its files: one outside the range shows at 1.
float BodySaneScale(const CCharView* view, float scale) {
    // Both bounds are exclusive, and a scale that is not a number fails the comparisons too, so it
    // also ends up as 1.
    if (scale > CB_SCALE_MIN && scale < CB_SCALE_MAX)
        return scale;
    LogMsg(LOG_ERROR, "Character view %u: composite scale %g shown as 1", unsigned(view->m_agentId),
           double(scale));
    return 1.0f;
}

// Leaves m_transformClass to the callers: AvCharTransform has already set the new class when it
// calls this, and AvCharEndTransform zeroes it afterwards.
void BodyReleaseTransformation(CCharView* view) {
    if (view->m_animSetOverride)
        AnimSetRelease(view->m_animSetOverride);
    view->m_animSetOverride = nullptr;
    view->m_transformComposite = HandleCloseSafe(view->m_transformComposite);
}

// Tries the sources of a look in a fixed order: the model class chosen for the agent, the agent's
// own composite, the class record of a player, and last the monster of the class id. The model and
// its scale come back through the pointers, and the caller has to close the model handle.
HComposite BodyCreateBody(CCharView* view, uint32_t detail, HModel* model, float* scale) {
    const uint32_t agent = view->m_agentId;
    const uint32_t own = (view->m_charFlags & AV_CHAR_OWN) ? CB_COMPOSITE_OWN : 0;
    // A model the server chose for the agent wins over its own look.
    if (view->m_modelClass)
        return CompositeCreateMonsterForAgent(agent, view->m_modelClass, view->m_position, model,
                                              scale);
    if (const uint32_t look = CharCliAgentGetComposite(agent)) {
        HComposite composite =
            CompositeCreatePlayer(own, detail, look, view->m_position, model, scale);
        for (uint32_t part = 0; part < CB_COMPOSITE_PARTS; ++part) {
            // The low 16 bits are the item and the high 16 bits its flags, with default flags when
            // the high half is zero. For example 0x00050123 is item 0x123 with flags 5, while
            // 0x00000123 is the same item with flags 43. A part of 0 is unused.
            const uint32_t packed = CharCliAgentGetCompositePart(agent, part);
            if (!packed)
                continue;
            const uint32_t flags = packed >> 16 ? packed >> 16 : CB_COMPOSITE_PART_FLAGS;
            CompositeSetItem(composite, packed & 0xFFFF, CharCliAgentGetCompositeColor(agent, part),
                             flags);
        }
        return composite;
    }
    if (view->IsPlayer()) {
        const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
        return CompositeCreatePlayer(own, detail, record ? record->appearance : 0, view->m_position,
                                     model, scale);
    }
    return CompositeCreateMonsterForAgent(agent, view->m_classId, view->m_position, model, scale);
}

} // namespace avcharbody

using namespace avcharbody;

// ---- decisions ----

AvCharStance AvCharStanceOf(uint8_t mainType, uint8_t offType, bool stanceModifier,
                            uint32_t damageType) {
    // The pair is stance and sound class, and a main type without a case keeps {0, 0}. Types 22
    // and 26 take their sound class from the damage type, and type 6 chooses between stances 3 and
    // 6 by the modifier.
    AvCharStance s = {0, 0};
    switch (mainType) {
    case 2:
        s = {2, 2};
        break;
    case 5:
        s = {4, 1};
        break;
    case 6:
        s = {uint8_t(stanceModifier ? 3 : 6), 0};
        break;
    case 15:
        s = {3, 3};
        break;
    case 22:
        s = {7, uint8_t(AvSoundItemClass(damageType))};
        break;
    case 26:
        s = {8, uint8_t(AvSoundItemClass(damageType))};
        break;
    case 27:
        s = {2, 7};
        break;
    case 28:
    case 42:
        s = {5, 0};
        break;
    case 32:
        s = {9, 4};
        break;
    case 35:
        s = {10, 5};
        break;
    case 36:
        s = {11, 6};
        break;
    default:
        break;
    }
    // An off-hand item of type 24 replaces only the stance: main type 2 with it gives {1, 2},
    // keeping sound class 2. Main types 22 and 36 keep their own stance.
    if (offType == 24 && mainType != 22 && mainType != 36)
        s.stance = 1;
    return s;
}

AvCharCarriedShow AvCharCarriedOf(uint32_t kind, uint32_t variant, uint8_t mainType) {
    // The fields are the main model, the off model, the link kind of the off model and the stance.
    // A model of 0 means that the hand keeps its real item, and a stance of -1 means that the
    // current stance stays.
    AvCharCarriedShow show = {0, 0, 0, -1};
    switch (kind) {
    case 1:
        show = {369360, 0, 0, 11};
        break;
    case 2:
        show = {369359, 369356, AV_CHAR_LINK_CARRIED_OFF, 1};
        break;
    case 3:
        // With other main types kind 3 changes nothing, so both items stay in the hands and the
        // stance is kept.
        if (mainType == 2 || mainType == 27)
            show = {14392, 0, 0, 1};
        break;
    case 4:
        show = {14392, 158394, AV_CHAR_LINK_OFF_HAND, 9};
        break;
    case 5:
        show = {14392, 0, 0, 2};
        break;
    default:
        break;
    }
    // The variant is applied after the kind and overwrites its off-hand side. Kind 2 with variant
    // 1 keeps main model 369359 and stance 1, but its off model 369356 gives way to 175885, linked
    // at the off hand. Variant 2 needs main type 2 and also forces stance 9.
    if (variant == 1) {
        show.offModel = 175885;
        show.offKind = AV_CHAR_LINK_OFF_HAND;
    } else if (variant == 2 && mainType == 2) {
        show.offModel = 230701;
        show.offKind = AV_CHAR_LINK_OFF_HAND;
        show.stance = 9;
    }
    return show;
}

// Gives the link and the prop that stand for a weapon put away. A model of 0 means the type has no
// such prop, and AvCharApplyWeaponAway then leaves the item in the hand.
AvCharPutAway AvCharPutAwayOf(uint8_t mainType) {
    switch (mainType) {
    case 2:
        return {AV_CHAR_LINK_MAIN_HAND, 153621};
    case 5:
        return {AV_CHAR_LINK_OFF_HAND, 153624};
    case 15:
        return {AV_CHAR_LINK_OFF_HAND, 153627};
    case 22:
        return {AV_CHAR_LINK_MAIN_HAND, 153630};
    case 26:
        return {AV_CHAR_LINK_MAIN_HAND, 153633};
    case 27:
        return {AV_CHAR_LINK_MAIN_HAND, 153636};
    case 32:
        return {AV_CHAR_LINK_BACK_LOW, 164529};
    case 35:
        return {AV_CHAR_LINK_OFF_HAND, 265607};
    case 36:
        return {AV_CHAR_LINK_MAIN_HAND, 265608};
    default:
        return {0, 0};
    }
}

uint32_t AvCharMaterialMask(uint32_t classFlags) {
    static constexpr uint32_t MAP[][2] = {{0x1, 0x1},     {0x8, 0x40},    {0x10, 0x20},
                                          {0x80, 0x80},   {0x400, 0x4},   {0x800, 0x2},
                                          {0x100, 0x100}, {0x2000, 0x10}, {0x4000, 0x200}};
    // Several flags can combine: 0x88 matches 0x8 and 0x80 and gives 0x40 | 0x80 = 0xC0. The value
    // 8 does not occur in the table, so it results only when no flag matched.
    uint32_t mask = 0;
    for (const auto& m : MAP)
        if (classFlags & m[0])
            mask |= m[1];
    return mask ? mask : 8;
}

// Hiding has no effect on a team map for a character that has a team; everywhere else it decides
// alone.
bool AvCharColoursShown(bool teamMap, uint32_t team, bool hidden) {
    return (teamMap && team != 0) || !hidden;
}

// ---- body ----

void AvCharBuildBody(CCharView* view) {
    // The links go before the composite they were made for is closed. The caller has to restore
    // held items, props and colours, since only the team marker is linked again here.
    AvChar().removeLinks(view, CB_ALL_LINKS);
    if (view->m_animSet)
        AnimSetRelease(view->m_animSet);
    view->m_animSet = nullptr;
    view->m_composite = HandleCloseSafe(view->m_composite);

    const bool own = (view->m_charFlags & AV_CHAR_OWN) != 0;
    // Detail 0 goes to the own character, to every character on a game map, and to all of them
    // when the preference is set; the rest get 1.
    const uint32_t detail =
        own || MissionCliGetMap() == MISSION_MAP_GAME || PrefGetFlag(CB_PREF_PLAYER_RESOLUTION) ? 0
                                                                                                : 1;
    HModel model = nullptr;
    float scale = 1.0f;
    view->m_composite = BodyCreateBody(view, detail, &model, &scale);
    if (!view->m_composite) {
        // Nothing to show: the view stays without a body (the composite layer logged why).
        HandleCloseSafe(model);
        return;
    }
    // While a transformation is active the view keeps showing the transformed model. The new body
    // is still stored, ready for AvCharEndTransform.
    if (!view->m_transformClass)
        view->SetModel(model);
    if (model)
        view->m_animSet = AnimSetGet(model, (view->ClassFlags() & CB_CLASS_VARIATIONS) != 0);
    HandleCloseSafe(model);
    if (view->IsPlayer() && BodyTeamMarkerMap())
        AvChar().linkProp(view, AV_CHAR_LINK_TEAM_MARKER, CB_TEAM_MARKER_MODEL);
    if (own)
        CompositeSetPlayer(view->m_composite);
    view->SetScale(BodySaneScale(view, scale), false);
}

void AvCharCreateBody(CCharView* view) {
    AvCharBuildBody(view);
    // Starts with empty hands, which gives the item types, stance and sound class defined values
    // before anything is equipped. This and the fidget follow even when no body could be made.
    AvCharSetHeldItems(view, 0, 0);
    AvCharArmFidget(view);
}

// Releases the transformation along with the body and leaves the pointers null, so that a later
// build finds nothing old to release.
void AvCharReleaseBody(CCharView* view) {
    AvChar().removeLinks(view, CB_ALL_LINKS);
    BodyReleaseTransformation(view);
    if (view->m_animSet)
        AnimSetRelease(view->m_animSet);
    view->m_animSet = nullptr;
    view->m_composite = HandleCloseSafe(view->m_composite);
}

void AvCharRebuildBody(CCharView* view) {
    // The item ids live in the old composite, which AvCharBuildBody closes, so they have to be
    // read out first.
    uint32_t items[CB_BODY_SLOTS] = {};
    for (uint32_t slot = 0; slot < CB_BODY_SLOTS; ++slot)
        items[slot] = CompositeGetSlotItemId(view->m_composite, slot);
    AvCharBuildBody(view);
    for (uint32_t slot = 0; slot < CB_BODY_SLOTS; ++slot) {
        CompositeSetSlotItem(view->m_composite, slot, items[slot], 0);
        // Only the two hand slots exist for the transformed look as well; the other slots belong
        // to the character's own body.
        if (slot == CB_SLOT_MAIN || slot == CB_SLOT_OFF)
            CompositeSetSlotItem(view->m_transformComposite, slot, items[slot], 0);
    }
    AvCharApplyColours(view);
    AvCharPlayFromSet(view, CB_FIDGET_RELAXED);
}

void AvCharTransform(CCharView* view, uint32_t classId) {
    view->m_transformClass = classId;
    AvChar().removeLinks(view, CB_ALL_LINKS);
    BodyReleaseTransformation(view);
    view->m_charFlags &= ~AV_CHAR_HIT_FLASH;
    // The flash is taken off the model shown until now. For a view that was not transformed that
    // is the body's own model, which returns when the transformation ends and would otherwise
    // still carry the variant.
    if (view->Model())
        ModelRemoveMaterialVariant(view->Model(), CB_MATERIAL_HIT_FLASH);

    HModel model = nullptr;
    float scale = 1.0f;
    view->m_transformComposite =
        CompositeCreateMonsterForAgent(view->m_agentId, classId, view->m_position, &model, &scale);
    if (model) {
        view->SetModel(model);
        view->m_animSetOverride =
            AnimSetGet(model, (view->ClassFlags() & CB_CLASS_VARIATIONS) != 0);
        HandleClose(model);
    }
    view->SetScale(BodySaneScale(view, scale), false);
    // The new composite starts without the held items, so both hands are filled from the ids kept
    // on the view.
    CompositeSetSlotItem(view->m_transformComposite, CB_SLOT_MAIN, view->m_mainItem, 0);
    CompositeSetSlotItem(view->m_transformComposite, CB_SLOT_OFF, view->m_offItem, 0);

    uint32_t id = AV_SEQ_NONE;
    unsigned index = 0;
    // The transformation's own animation plays only if the new set has a sequence for the current
    // stance. Without a set or a match, the view goes straight to its resting animation.
    if (view->m_animSetOverride &&
        AnimSetPick(view->m_animSetOverride, view->m_stance, CB_TRANSFORM, &id, &index))
        AvCharPlayAnimation(view, CB_TRANSFORM, id, int32_t(index), INFINITY);
    else
        AvCharPlayFromSet(view, AvCharRestingChoice(view));
    // Removing all links also took the hand props away, so both are applied again. The order
    // settles precedence: AvCharApplyWeaponAway returns at once while something is carried, which
    // leaves the carried prop in place.
    AvCharApplyCarried(view);
    AvCharApplyWeaponAway(view);
}

void AvCharEndTransform(CCharView* view) {
    AvChar().removeLinks(view, CB_ALL_LINKS);
    BodyReleaseTransformation(view);
    // The server may end a transformation of a view that never got a body.
    if (!view->m_composite) {
        LogMsg(LOG_ERROR, "Character view %u: transformation ends without a body",
               unsigned(view->m_agentId));
        view->m_transformClass = 0;
        return;
    }
    // The model handle obtained here is closed below, once the view has the model and the scale
    // has been read from it.
    HModel model = CompositeGetModel(view->m_composite);
    view->SetModel(model);
    // The marker went with the other links at the top and has to be linked again now that the view
    // shows the body's own model.
    if (view->IsPlayer() && BodyTeamMarkerMap())
        AvChar().linkProp(view, AV_CHAR_LINK_TEAM_MARKER, CB_TEAM_MARKER_MODEL);
    if (model) {
        view->SetScale(ModelGetScale(model), false);
        HandleClose(model);
    }
    view->m_transformClass = 0;
    AvCharPlayFromSet(view, AvCharRestingChoice(view));
    AvCharApplyCarried(view);
    AvCharApplyWeaponAway(view);
}

// ---- held items ----

void AvCharSetHeldItems(CCharView* view, uint32_t mainItem, uint32_t offItem) {
    // Records the items and derives types, stance and sound class from them, without touching the
    // composites. An item that the item service does not hold keeps its id here but gets the type
    // for none.
    view->m_mainItem = mainItem;
    view->m_offItem = offItem;
    view->m_mainItemType = BodyTypeOf(mainItem);
    view->m_offItemType = BodyTypeOf(offItem);
    const bool modifier =
        view->m_mainItemType != AV_CHAR_ITEM_TYPE_NONE && ItemCliGetModifier598(mainItem) != 0;
    const uint32_t damage =
        view->m_mainItemType != AV_CHAR_ITEM_TYPE_NONE ? ItemCliGetDamageType(mainItem) : 14;
    const AvCharStance s =
        AvCharStanceOf(view->m_mainItemType, view->m_offItemType, modifier, damage);
    // Compared before the new stance is stored, so that a resting animation restarts only when the
    // stance really changes. A stance set earlier by a carried object counts as the old one, which
    // is how AvCharApplyCarried gets back to the item's stance.
    const bool changed = s.stance != view->m_stance;
    view->m_stance = s.stance;
    view->m_weaponSoundClass = s.soundClass;
    if (changed)
        BodyRestanceResting(view);
}

// The only place besides BodyEmptyHand and the body changes that writes items into the composites.
// Hand items go to the transformed body too, so either look shows the same weapon.
void AvCharSetBodySlot(CCharView* view, uint32_t slot, uint32_t item) {
    CompositeSetSlotItem(view->m_composite, slot, item, 0);
    if (slot == CB_SLOT_MAIN || slot == CB_SLOT_OFF)
        CompositeSetSlotItem(view->m_transformComposite, slot, item, 0);
}

// Records a hand item first and then lets the strongest rule decide what is displayed: a carried
// object, then a put-away weapon, then the item itself. An off-hand item is not affected by the
// weapon being away and goes straight to its slot.
void AvCharEquip(CCharView* view, uint32_t slot, uint32_t item) {
    if (!ItemCliValidate(item)) {
        const char16_t* name = CharCliAgentGetName(view->m_agentId);
        AvLogAgentF(LOG_ERROR, name ? name : u"", u"(AgentId=%d) equipped unreported item #%d",
                    int(view->m_agentId), int(item));
        return;
    }
    if (slot == CB_SLOT_MAIN || slot == CB_SLOT_OFF) {
        // The other hand is passed on unchanged, because stance and sound class are worked out
        // from both hands together.
        AvCharSetHeldItems(view, slot == CB_SLOT_MAIN ? item : view->m_mainItem,
                           slot == CB_SLOT_OFF ? item : view->m_offItem);
        if (BodyCarrying(view)) {
            AvCharApplyCarried(view);
            return;
        }
    }
    if (slot == CB_SLOT_MAIN && BodyWeaponAway(view)) {
        AvCharApplyWeaponAway(view);
        return;
    }
    AvCharSetBodySlot(view, slot, item);
}

void AvCharUnequip(CCharView* view, uint32_t slot) {
    if (slot == CB_SLOT_MAIN && view->m_mainItemType != AV_CHAR_ITEM_TYPE_NONE)
        AvCharSetHeldItems(view, 0, view->m_offItem);
    if (slot == CB_SLOT_OFF && view->m_offItemType != AV_CHAR_ITEM_TYPE_NONE)
        AvCharSetHeldItems(view, view->m_mainItem, 0);
    if ((slot == CB_SLOT_MAIN || slot == CB_SLOT_OFF) && BodyCarrying(view)) {
        AvCharApplyCarried(view);
        // When neither hand holds anything, AvCharApplyCarried may return before it writes to the
        // slots, so the item just removed has to be cleared from the composites here.
        if (!(slot == CB_SLOT_MAIN ? view->m_mainItem : view->m_offItem))
            BodyEmptyHand(view, slot);
        return;
    }
    if (slot == CB_SLOT_MAIN && BodyWeaponAway(view)) {
        AvCharApplyWeaponAway(view);
        // AvCharApplyWeaponAway returns without touching the composites when there is no main
        // item, which would leave the removed weapon visible.
        if (!view->m_mainItem)
            BodyEmptyHand(view, CB_SLOT_MAIN);
        return;
    }
    AvCharSetBodySlot(view, slot, 0);
}

// Ends in one of three ways: empty hands with the stance reset, the real items with their own
// stance, or props in place of one or both items. Old hand props are removed first in each case.
void AvCharApplyCarried(CCharView* view) {
    AvChar().removeLinks(view, CB_HAND_LINKS);
    const uint32_t kind = BodyCarriedKind(view);
    if (!view->m_mainItem && !view->m_offItem && kind != CB_CARRIED_KIND_PICK_UP) {
        // Nothing to show; a stance an object put down had set goes with it.
        AvCharSetHeldItems(view, 0, 0);
        return;
    }
    if (view->m_mainItemType == CB_ITEM_TYPE_STANCE_FREE || !BodyCarrying(view)) {
        AvCharSetBodySlot(view, CB_SLOT_MAIN, view->m_mainItem);
        AvCharSetBodySlot(view, CB_SLOT_OFF, view->m_offItem);
        // Works the stance out again from the items, since a carried object may have replaced it
        // by writing m_stance directly.
        AvCharSetHeldItems(view, view->m_mainItem, view->m_offItem);
        return;
    }
    const AvCharCarriedShow show =
        AvCharCarriedOf(kind, BodyCarriedVariant(view), view->m_mainItemType);
    if (show.mainModel) {
        BodyEmptyHand(view, CB_SLOT_MAIN);
        AvChar().linkProp(view, AV_CHAR_LINK_MAIN_HAND, show.mainModel);
    } else {
        AvCharSetBodySlot(view, CB_SLOT_MAIN, view->m_mainItem);
    }
    if (show.offModel) {
        BodyEmptyHand(view, CB_SLOT_OFF);
        AvChar().linkProp(view, show.offKind, show.offModel);
    } else {
        AvCharSetBodySlot(view, CB_SLOT_OFF, view->m_offItem);
    }
    // This overrides the stance derived from the items until AvCharSetHeldItems next runs. Zero is
    // a real stance, so only a negative value means no change.
    if (show.stance >= 0) {
        view->m_stance = uint8_t(show.stance);
        BodyRestanceResting(view);
    }
}

void AvCharApplyWeaponAway(CCharView* view) {
    // A carried object uses the same links, so clearing them here would remove its prop.
    if (BodyCarrying(view))
        return;
    AvChar().removeLinks(view, CB_HAND_LINKS);
    if (!view->m_mainItem)
        return;
    const AvCharPutAway away = AvCharPutAwayOf(view->m_mainItemType);
    // The weapon stays in the hand if its type is always shown there, if the status does not put
    // it away, or if there is no prop for its type.
    if (view->m_mainItemType == CB_ITEM_TYPE_STANCE_FREE || !BodyWeaponAway(view) || !away.model) {
        AvCharSetBodySlot(view, CB_SLOT_MAIN, view->m_mainItem);
        return;
    }
    BodyEmptyHand(view, CB_SLOT_MAIN);
    AvChar().linkProp(view, away.kind, away.model);
}

// ---- colours ----

void AvCharApplyColours(CCharView* view) {
    if (!(view->Flags() & IAgentView::AV_VIEW_PREPARED))
        return;
    const uint32_t team = view->m_data ? view->m_data->m_teamColour : 0;
    const bool teamMap = (BodyMissionFlags() & AV_CHAR_MISSION_TEAM_MAP) != 0;
    const bool shown =
        AvCharColoursShown(teamMap, team, (view->m_charFlags & AV_CHAR_TEAM_HIDDEN) != 0);
    if (view->IsPlayer()) {
        // Cleared before anything else so that a player whose colours are now hidden, or who has
        // left the guild, does not keep the old emblem.
        CompositeClearEmblem(view->m_composite);
        if (shown) {
            const uint32_t guild = view->m_data ? view->m_data->m_guild : 0;
            const GuildTabard* tabard = guild ? GuildCliGetTabard(guild) : nullptr;
            if (tabard) {
                // The tabard is copied byte for byte between two separate types. The assertion
                // compares only their sizes, so a change to the field order of one has to be made
                // in the other as well.
                static_assert(sizeof(CompositeTabard) == sizeof(GuildTabard));
                CompositeTabard painted;
                std::memcpy(&painted, tabard, sizeof(painted));
                CompositeSetTabard(view->m_composite, &painted, teamMap ? team : 0);
            } else if (teamMap && team) {
                CompositeSetTeamColor(view->m_composite, team);
            }
        }
    } else if (HModel model = view->Model()) {
        if (shown && teamMap && team) {
            // The flag remembers that the variant is already on the model, so repeated calls only
            // update the colour and do not add it again.
            if (!(view->m_charFlags & AV_CHAR_TEAM_TINT)) {
                ModelAddMaterialVariant(model, CB_MATERIAL_TINT);
                view->m_charFlags |= AV_CHAR_TEAM_TINT;
            }
            const uint32_t c = ConstColorGetTeamPrimary(team);
            // Turns the packed bytes into fractions, with the top byte last: 0xFF804000 becomes
            // about {0.502, 0.251, 0, 1}.
            const float value[4] = {float((c >> 16) & 0xFF) / 255.0f,
                                    float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                                    float(c >> 24) / 255.0f};
            ModelSetMaterialParam(model, 0, value);
        } else if ((view->m_charFlags & AV_CHAR_TEAM_TINT) && !(view->m_charFlags & AV_CHAR_GLOW)) {
            ModelRemoveMaterialVariant(model, CB_MATERIAL_TINT);
            view->m_charFlags &= ~AV_CHAR_TEAM_TINT;
        }
    }
    if (view->IsPlateShown())
        view->RepostPlate(view->Flags(), view->Flags(), true);
}

void AvCharStartGlow(CCharView* view, uint32_t glow) {
    // Both flags are set even without a model. The glow flag keeps AvCharApplyColours from
    // removing the variant, and the tint flag tells it that the variant is accounted for.
    view->m_charFlags |= AV_CHAR_TEAM_TINT | AV_CHAR_GLOW;
    HModel model = view->Model();
    if (!model)
        return;
    ModelAddMaterialVariant(model, CB_MATERIAL_TINT);
    const ConstGlowData* record = ConstGlowGet(glow);
    if (!record) {
        LogMsg(LOG_ERROR, "Character view %u: unknown glow %u", unsigned(view->m_agentId),
               unsigned(glow));
        return;
    }
    const float value[4] = {float(record->color[0]) / 255.0f, float(record->color[1]) / 255.0f,
                            float(record->color[2]) / 255.0f, 1.0f};
    ModelSetMaterialParam(model, 0, value);
}

uint32_t AvCharGetMaterialMask(CCharView* view, uint32_t slot) {
    // A player's armour is its slot's item; an NPC's is part of its own model, whose file flags
    // carry the armour's item class flags.
    uint32_t flags = 0;
    if (view->IsPlayer())
        flags = CompositeGetItemClassFlags(view->m_composite, slot);
    else if (HModel model = view->Model())
        flags = ModelGetFlags(model);
    // An NPC without a model arrives here with flags of 0 and so gets the default mask of 8.
    return AvCharMaterialMask(flags);
}

// Makes a separate composite and model for display elsewhere and leaves the view's own body as it
// is. The choice follows what the view shows: an active transformation first, then a player's look
// with its items, then the monster of the class. Both handles are passed to the caller.
void AvCharMakePreview(CCharView* view, HANDLE* model, HANDLE* composite) {
    const Coord3f origin = {0, 0, 0};
    *model = nullptr;
    *composite = nullptr;
    if (view->m_transformClass) {
        *composite = CompositeCreateMonsterForAgent(view->m_agentId, view->m_transformClass, origin,
                                                    model, nullptr);
    } else if (view->IsPlayer()) {
        const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
        *composite =
            CompositeCreatePlayer(0, 0, record ? record->appearance : 0, origin, model, nullptr);
        // Copies the items displayed on the real body, so a hand emptied for a prop is empty in
        // the preview too. The loop does not run when no composite could be made.
        for (uint32_t slot = 0; slot < CB_BODY_SLOTS && *composite; ++slot)
            CompositeSetSlotItem(*composite, slot, CompositeGetSlotItemId(view->m_composite, slot),
                                 0);
    } else {
        *composite = CompositeCreateMonsterForAgent(view->m_agentId, view->m_classId, origin, model,
                                                    nullptr);
    }
    if (*model)
        ModelPlaySequence(*model, CB_PREVIEW_SEQUENCE, 0);
}
