/*
 * Equips one slot of a composite at a time and, for the two hand slots, restarts the model's
 * stance to match the weapon. An item id is checked with the item client, its type picks a row of
 * preference letters, each letter becomes a sequence id, and the first id the skeleton has is
 * played. Separately, s_rig holds one light zone and its lights for all callers, who pair
 * UiCharLightAddRef with UiCharLightRelease and call UiCharLightRender in between.
 */
#include "ui/char/uicharpreview.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/prim.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "model/mdlseq.h"
#include "game/item/itcli.h"

#include <cstring>

namespace {

constexpr uint32_t ITEM_TWO_HANDED = 0x200000;
constexpr uint32_t PLAY_FLAGS = 16, PLAY_FLAGS_STANCE_MODE = 18;
constexpr uint32_t SLOT_MAIN_HAND = 0, SLOT_OFF_HAND = 1;

struct StanceList {
    // Unused places are 0, while the first row fills all four and so has no terminator.
    uint8_t types[4];
    char letters[UI_CHAR_STANCE_CHARS];
};
// Type 0 ends a row's types; type 0 is in no row.
constexpr StanceList s_stances[] = {
    {{1, 2, 12, 27}, "wstuhcr"}, {{5}, "bswuhcr"},  {{6}, "phbuscr"},  {{15}, "hbwsucr"},
    {{22}, "rswcubh"},           {{24}, "stuhbcr"}, {{26}, "crswuhb"}, {{28}, "tsrcubh"},
    {{32}, "dswtuhc"},           {{35}, "yhcwsur"}, {{36}, "atrswch"},
};
constexpr char s_defaultStance[UI_CHAR_STANCE_CHARS] = "usthbcr";
// The stance alphabet: k, v and z stand in for j, q and x.
constexpr char s_alphabet[] = "abcdefghijlmnopqrstuwxy";

struct LightRow {
    // Red sits in the lowest byte: 134, 164, 209 packs to 0xD1A486.
    uint32_t color; // red, green, blue bytes
    float intensity;
    Coord3f direction;
    uint32_t secondColor;
};
constexpr LightRow s_lights[] = {
    {134 | 164 << 8 | 209 << 16,
     0.347f,
     {0.219465f, -0.845841f, 0.484308f},
     112 | 98 << 8 | 98 << 16},
    {255 | 205 << 8 | 125 << 16, 0.3232320f, {0, -1, 0}, 0},
};
constexpr uint32_t LIGHTS = sizeof(s_lights) / sizeof(s_lights[0]);

struct LightRig {
    HGrLight lights[LIGHTS];
    uint32_t refCount;
    HGrLightZone zone;
    int32_t materialMode;
};
LightRig s_rig;

uint32_t KnownItem(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) ? itemId : 0;
}

} // namespace

const char* UiCharStanceLetters(uint32_t itemType) {
    // The test for a nonzero type keeps item type 0 from matching a row's padding; without it,
    // type 0 would get the row of type 5 instead of the default letters.
    for (const StanceList& row : s_stances)
        for (uint8_t type : row.types)
            if (type && type == itemType)
                return row.letters;
    return s_defaultStance;
}

uint32_t UiCharStanceSequenceId(char letter) {
    // Must come before the search, because strchr finds the terminator when asked for 0 and would
    // return an id past the alphabet.
    if (!letter)
        return UI_CHAR_STANCE_NONE;
    // For example v becomes q, at index 15, which gives 0x8985FC34. The fallback below recurses
    // only once, since u is in the alphabet.
    const char c = letter == 'k' ? 'j' : letter == 'v' ? 'q' : letter == 'z' ? 'x' : letter;
    const char* at = std::strchr(s_alphabet, c);
    // Only the tables' own letters come here; anything else plays the default stance.
    return at ? UI_CHAR_STANCE_FIRST + uint32_t(at - s_alphabet)
              : UiCharStanceSequenceId(s_defaultStance[0]);
}

void UiCharModelPlayStance(HModel model, uint32_t itemId, bool stanceMode) {
    ASSERTMSG(model, "model");
    const ItemData* item = KnownItem(itemId) ? ItemCliGetData(itemId) : nullptr;
    const char* letters = UiCharStanceLetters(item ? item->type : UI_CHAR_NO_ITEM_TYPE);
    const ModelSkeleton* skeleton = ModelGet(model)->m_skel;
    // Index 0 is played when there is no skeleton or no letter matches. A bow (type 5) tries b,
    // then s, and so on; the zero padding after the letters looks up UI_CHAR_STANCE_NONE.
    unsigned index = 0;
    for (uint32_t i = 0; skeleton && i < UI_CHAR_STANCE_CHARS; ++i) {
        unsigned count = 0, first = 0;
        ModelFindSequences(skeleton, UiCharStanceSequenceId(letters[i]), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    ModelPlaySequenceIndex(model, index, stanceMode ? PLAY_FLAGS_STANCE_MODE : PLAY_FLAGS);
}

void UiCharModelSetEquipSlot(HComposite composite, HModel model,
                             const uint32_t items[COMPOSITE_EQUIP_SLOTS], const uint32_t* dyes,
                             uint32_t slot, uint32_t flags) {
    if (slot >= COMPOSITE_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "UiCharModelSetEquipSlot(): slot %u out of range", slot);
        return;
    }
    const auto item = [items](uint32_t s) { return KnownItem(items[s]); };
    const auto dye = [dyes](uint32_t s) { return dyes ? dyes[s] : 0; };
    if ((slot == COMPOSITE_SLOT_HEAD && flags & UI_CHAR_EQUIP_NO_HEAD) ||
        (slot == COMPOSITE_SLOT_BODY_COSTUME && flags & UI_CHAR_EQUIP_NO_BODY_COSTUME) ||
        (slot == COMPOSITE_SLOT_HEAD_COSTUME && flags & UI_CHAR_EQUIP_NO_HEAD_COSTUME)) {
        CompositeSetSlotItem(composite, slot, 0, 0);
        return;
    }
    // Relies on the hands being the two lowest slots; the rest never touch the model.
    if (slot > SLOT_OFF_HAND) {
        CompositeSetSlotItem(composite, slot, item(slot), dye(slot));
        return;
    }
    const bool stanceMode = flags & UI_CHAR_EQUIP_STANCE_MODE;
    const uint32_t main = item(SLOT_MAIN_HAND);
    const ItemData* mainData = main ? ItemCliGetData(main) : nullptr;
    // Applies whichever hand was asked for, so an off-hand item in the array is not shown beside a
    // two-handed weapon.
    if (mainData && mainData->flags & ITEM_TWO_HANDED) {
        CompositeSetSlotItem(composite, SLOT_OFF_HAND, 0, 0);
        CompositeSetSlotItem(composite, SLOT_MAIN_HAND, main, dye(SLOT_MAIN_HAND));
        if (model)
            UiCharModelPlayStance(model, main, stanceMode);
        return;
    }
    CompositeSetSlotItem(composite, SLOT_OFF_HAND, item(SLOT_OFF_HAND), dye(SLOT_OFF_HAND));
    CompositeSetSlotItem(composite, SLOT_MAIN_HAND, main, dye(SLOT_MAIN_HAND));
    if (!model)
        return;
    UiCharModelPlayStance(model, item(slot), stanceMode);
    // The main hand's stance replaces the one just started, so the off hand decides only when the
    // main hand is empty or unknown.
    if (slot == SLOT_OFF_HAND && main)
        UiCharModelPlayStance(model, main, stanceMode);
}

void UiCharLightAddRef() {
    s_rig.materialMode = ModelGetMaterialMode();
    if (s_rig.refCount++)
        return;
    // Fixed by the first reference; later ones return above and leave the lights as they are. In a
    // nonzero mode the first light's intensity is 0.347 * 0.5 = 0.1735.
    const float f = s_rig.materialMode ? 0.5f : 1.0f;
    s_rig.zone = GrLightZoneCreate(1);
    for (uint32_t i = 0; i < LIGHTS; ++i) {
        const LightRow& row = s_lights[i];
        s_rig.lights[i] =
            GrLightCreateInZone(s_rig.zone, GR_LIGHT_DIRECTIONAL, &row.color, row.intensity * f);
        GrLightSetSecondColor(s_rig.lights[i], &row.secondColor, f);
        GrLightSetDirection(s_rig.lights[i], row.direction, false);
    }
}

void UiCharLightRelease() {
    ASSERTMSG(s_rig.refCount, "s_charLightRefCount");
    // The zero test keeps an unmatched release from wrapping the unsigned count.
    if (!s_rig.refCount || --s_rig.refCount)
        return;
    for (HGrLight& light : s_rig.lights)
        light = HandleCloseSafe(light);
    s_rig.zone = HandleCloseSafe(s_rig.zone);
}

void UiCharLightRender(uint32_t count, const HGrModel* models) {
    ASSERTMSG(s_rig.refCount, "s_charLightRefCount");
    ASSERTMSG(count && models, "count && models");
    if (s_rig.refCount && count && models)
        GrModelSetLightZone(count, models, s_rig.zone);
}

HGrLightZone UiCharLightGetZone() {
    return s_rig.zone;
}

HGrLight UiCharLightGet(uint32_t index) {
    return index < LIGHTS ? s_rig.lights[index] : nullptr;
}

HGrModel UiCharCardBackground(HGrMaterial material) {
    // Just short of the far end: a quad on it would be clipped.
    constexpr float DEPTH = 0.999f;
    return GrBuildQuadModel(Rect2f{-1, -1, 1, 1}, DEPTH, 1, material);
}
