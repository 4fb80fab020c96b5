// Answers the character client takes from services built beside it.
#include "qv/char/chcli_local.h"
#include "qv/char/chclipeer.h"
#include "qv/const/const.h"
#include "qv/mission/mscliapi.h"

// Mission map questions go through here, so CharCliInGameMap compares the same value that other
// callers see.
uint32_t CharCliMissionMap() {
    return MissionCliGetMap();
}

// The mission client's player id; before it names one, the id the controlled character bound.
uint32_t CharCliOwnPlayerId() {
    // Zero means no id. A zero from the mission client falls through to the context, and without a
    // context the answer is zero too.
    if (const uint32_t own = MissionCliGetPlayerId())
        return own;
    CharCliContext* context = CharCliCtx();
    return context ? context->ownPlayerId : 0;
}

bool CharCliInGameMap() {
    return CharCliMissionMap() == MISSION_MAP_GAME;
}

bool CharCliTestNonTag(uint32_t) {
    return false;
}

uint32_t CharCliAppearanceGet(uint32_t, uint32_t) {
    return 0;
}

bool CharCliItemType(uint32_t item, uint32_t* type) {
    return CharCliPeers().itemGetType(item, type);
}

uint32_t CharCliSkillAdrenalineCost(uint32_t skill) {
    // An unknown skill costs 0, so the result alone can't tell it from a skill that needs no
    // adrenaline.
    const ConstSkillData* data = ConstSkillGet(skill);
    return data ? data->adrenaline : 0;
}

bool CharCliSkillGetType(uint32_t skill, uint32_t* type, uint32_t* flags) {
    // Both outputs are written even for an unknown skill, so they must not be null. The return
    // value is what separates an unknown skill from one whose type is 0.
    const ConstSkillData* data = ConstSkillGet(skill);
    *type = data ? data->type : 0;
    *flags = data ? data->flags : 0;
    return data != nullptr;
}

bool CharCliSkillTypeInSet(uint32_t type) {
    return ConstSkillTypeInSet(type);
}

void CharCliSkillPreloadEffects(uint32_t) {}

bool CharCliPartyHasMember(uint32_t, uint32_t) {
    return false;
}

