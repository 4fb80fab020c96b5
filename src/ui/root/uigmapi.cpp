/*
 * Forwards camera settings to the game screen, works out a camera's eye and target, fetches
 * preference mappings and skill texts, and decides how a map location is shown. Only the last
 * keeps state here: a pointer to a replaceable table of lookups, and a flag for reporting maps
 * without a record. One map is judged by its missions alone, the others by their record and the
 * character's bits.
 */
#include "ui/root/uigmapi.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/game/skills/gmskill.h"
#include "ui/root/uiservices.h"

#include <atomic>
#include <cmath>
#include <iterator>

namespace uigmapi {

constexpr float CAMERA_ROTATION_SPEED_MIN = 0.001f;
constexpr float CAMERA_EYE_PITCH = 0.224f;
constexpr float CAMERA_EYE_DISTANCE = 400.0f;
constexpr float CAMERA_TARGET_RAISE = 80.0f; // z grows downward

// The gate map opens once the three missions before it are done, in either mission set.
constexpr uint32_t MAP_GATE = 38;
constexpr uint32_t GATE_MISSIONS[] = {116, 117, 118};
constexpr uint32_t KIND_GATE_OPEN = 5;
constexpr uint32_t LOCKED_WORLD_A = 4;
constexpr uint32_t LOCKED_WORLD_B = 5;
constexpr uint32_t MISSION_FLAG_NEEDS_UNLOCK = 0x100;
constexpr uint32_t UNLOCK_NONE = 1440; // the record asks for no particular unlock

constexpr UiMapLocationProcs s_mapLocationDefaults = {
    .missionGet = ConstMissionGet,
    .missionBitsA = CharCliMissionGetBitsA,
    .missionBitsC = CharCliMissionGetBitsC,
    .missionTestBitsAB = CharCliMissionTestBitsAB,
    .unlockBits = CharCliGetUnlockBits,
};
const UiMapLocationProcs* s_mapLocation = &s_mapLocationDefaults;
std::atomic<bool> s_unknownMapLogged;

// A bit of a set the server sent: an id beyond its words is simply not set.
bool BitSet(const uint32_t* (*get)(uint32_t*), uint32_t id) {
    uint32_t words = 0;
    const uint32_t* bits = get(&words);
    // Id 70 is bit 6 of word 2, so it needs at least 3 words. The bound is tested before the word
    // is read, and a null set counts as having no bits.
    return bits && id / 32 < words && ((bits[id / 32] >> (id % 32)) & 1);
}

// Each mission may be found in a different set: 116 in A with 117 and 118 in C still opens the
// gate.
bool GateOpen() {
    for (uint32_t mission : GATE_MISSIONS)
        if (!BitSet(s_mapLocation->missionBitsA, mission) &&
            !BitSet(s_mapLocation->missionBitsC, mission))
            return false;
    return true;
}

} // namespace uigmapi

using namespace uigmapi;

void UiSetCameraFov(float degrees) {
    UiPeer().GmCamSetFovDegrees(degrees);
}

void UiSetCameraRotationSpeed(float speed) {
    UiPeer().GmCamSetRotationSpeed(speed < CAMERA_ROTATION_SPEED_MIN ? CAMERA_ROTATION_SPEED_MIN
                                                                     : speed);
}

void UiCameraEyeFromPoint(Coord2f point, float angle, Coord3f* eye, Coord3f* target) {
    // Before a map is open the ground counts as altitude 0.
    const float ground = MapGetCurrent() ? MapQueryTerrainAltitude(point, 0) : 0.0f;
    *target = Coord3f{point.x, point.y, ground - CAMERA_TARGET_RAISE};
    // The pitch is in radians and splits the distance of 400 into about 390 along the ground and
    // 89 in height. Subtracting the height lifts the eye, as z grows downward.
    const float flat = std::cos(CAMERA_EYE_PITCH);
    eye->x = target->x - CAMERA_EYE_DISTANCE * std::cos(angle) * flat;
    eye->y = target->y - CAMERA_EYE_DISTANCE * std::sin(angle) * flat;
    eye->z = target->z - CAMERA_EYE_DISTANCE * std::sin(CAMERA_EYE_PITCH);
}

void UiGetPrefValueMapping(uint32_t pref, const PrefMapping** pairs, unsigned* count) {
    *pairs = nullptr;
    *count = 0;
    PrefGetBuiltInMapping(pref, pairs, count);
}

const char16_t* UiGetSkillDescription(uint32_t skill, bool concise) {
    // The range check comes before the table lookup; an id out of range gets the untitled level
    // cap.
    const ConstSkillData* s = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    const uint32_t top =
        s && s->title != GM_SKILL_NO_TITLE ? GM_SKILL_TITLE_LEVEL_MAX : GM_SKILL_LEVEL_MAX;
    return GmSkillFormatDescription(skill, 0, top, concise); // logs an unknown skill
}

uint32_t UiGetMapLocationKind(uint32_t map) {
    if (map == MAP_GATE)
        return GateOpen() ? KIND_GATE_OPEN : UI_MAP_KIND_LOCKED;
    const ConstMissionClientData* r = s_mapLocation->missionGet(map);
    if (!r) {
        if (UpcallFirstMiss(&s_unknownMapLogged))
            LogMsg(LOG_ERROR, "Map location kind: map %u has no record", map);
        return 0;
    }
    // A map is locked only if all of these hold; a mission bit in A or B, or the unlock bit
    // numbered by `challenge`, is enough to show its ordinary kind.
    if ((r->world == LOCKED_WORLD_A || r->world == LOCKED_WORLD_B) &&
        (r->missionFlags & MISSION_FLAG_NEEDS_UNLOCK) && !s_mapLocation->missionTestBitsAB(map) &&
        r->challenge != UNLOCK_NONE && !BitSet(s_mapLocation->unlockBits, r->challenge))
        return UI_MAP_KIND_LOCKED;
    return r->mapType;
}

void UiMapLocationInstall(const UiMapLocationProcs* procs) {
    // Only the pointer is kept, so the table must outlive its use here.
    s_mapLocation = procs ? procs : &s_mapLocationDefaults;
}
