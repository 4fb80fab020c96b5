// Answers the character client takes from services built beside it.
#include <iterator>

#include "base/util/file.h"
#include "model/mdlpreload.h"
#include "game/char/chcli_local.h"
#include "game/char/chclipeer.h"
#include "const/const.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"

uint32_t CharCliMissionMap() {
    return MissionCliGetMap();
}

// The mission client's player id; before it names one, the id the controlled character bound.
uint32_t CharCliOwnPlayerId() {
    if (const uint32_t own = MissionCliGetPlayerId())
        return own;
    CharCliContext* context = CharCliCtx();
    return context ? context->ownPlayerId : 0;
}

bool CharCliInGameMap() {
    return CharCliMissionMap() == MISSION_MAP_GAME;
}

// The two team tokens of sides that are neither friend nor foe: "nonc" and "nonn", first
// character in the most significant byte.
bool CharCliTestNonTag(uint32_t token) {
    return token == 0x6E6F6E63u || token == 0x6E6F6E6Eu;
}

namespace {

// The fields {shift, bits} of the packed appearance word; together they cover all 32 bits.
struct CharAppearanceSlot {
    uint32_t shift, bits;
};
constexpr CharAppearanceSlot STANDIN_APPEARANCE_SLOTS[8] = {{15, 5}, {10, 5}, {24, 6}, {20, 4},
                                                         {30, 2}, {1, 4},  {0, 1},  {5, 5}};

} // namespace

uint32_t CharCliAppearanceGet(uint32_t slot, uint32_t packed) {
    ASSERTMSG(slot < std::size(STANDIN_APPEARANCE_SLOTS), "slot < arrsize(s_appearanceSlot)");
    const CharAppearanceSlot& f = STANDIN_APPEARANCE_SLOTS[slot];
    return (packed >> f.shift) & ((1u << f.bits) - 1);
}

uint32_t CharCliAppearanceMake(uint32_t slot, uint32_t value) {
    ASSERTMSG(slot < std::size(STANDIN_APPEARANCE_SLOTS), "slot < arrsize(s_appearanceSlot)");
    const CharAppearanceSlot& f = STANDIN_APPEARANCE_SLOTS[slot];
    return (value & ((1u << f.bits) - 1)) << f.shift;
}

bool CharCliItemType(uint32_t item, uint32_t* type) {
    return CharCliPeers().itemGetType(item, type);
}

uint32_t CharCliSkillAdrenalineCost(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->adrenaline : 0;
}

bool CharCliSkillGetType(uint32_t skill, uint32_t* type, uint32_t* flags) {
    const ConstSkillData* data = ConstSkillGet(skill);
    *type = data ? data->type : 0;
    *flags = data ? data->flags : 0;
    return data != nullptr;
}

bool CharCliSkillTypeInSet(uint32_t type) {
    return ConstSkillTypeInSet(type);
}

void CharCliPreloadModel(uint32_t fileId) {
    if (!fileId || fileId > FILE_MAX_ENCODED_ID)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    ModelPreload(path);
}

void CharCliSkillPreloadEffects(uint32_t skill) {
    const ConstSkillData* data = ConstSkillGet(skill);
    if (!data)
        return;
    for (const uint32_t effect : data->effects) {
        if (effect == EFFECTS)
            continue;
        if (const ConstEffectData* record = ConstEffectGet(effect))
            CharCliPreloadModel(record->file);
    }
}

bool CharCliPartyHasMember(uint32_t, uint32_t) {
    return false;
}
