// Small entry points through which the UI root and its windows reach the game screen's camera,
// skill texts, map location kinds and the preferences' value mappings without depending on
// those modules.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

struct ConstMissionClientData;
struct PrefMapping;

// Degrees; forwarded to the game screen's camera.
void UiSetCameraFov(float degrees);
// Values below 0.001 count as 0.001.
void UiSetCameraRotationSpeed(float speed);
// The eye and target of a camera looking at a map point from the given direction.
void UiCameraEyeFromPoint(Coord2f point, float angle, Coord3f* eye, Coord3f* target);
// The value mapping of a value preference (null and 0 for a preference without one).
void UiGetPrefValueMapping(uint32_t pref, const PrefMapping** pairs, unsigned* count);
// The coded description of a skill over levels 0 to 12, or 0 to 15 for a skill of a title.
const char16_t* UiGetSkillDescription(uint32_t skill, bool concise);

constexpr uint32_t UI_MAP_KIND_LOCKED = 10; // a map the character cannot travel to yet
// How the map windows show a map: its record's kind, or UI_MAP_KIND_LOCKED while the character
// has not unlocked it (0 for a map without a record, logged).
uint32_t UiGetMapLocationKind(uint32_t map);

// What the location kind asks of the constant tables and the character service; a bit set is
// its words and their count.
// Only tests install their own. The default, `s_mapLocationDefaults` in `uigmapi.cpp`, calls the
// real services.
struct UiMapLocationProcs {
    const ConstMissionClientData* (*missionGet)(uint32_t map);
    const uint32_t* (*missionBitsA)(uint32_t* words);
    const uint32_t* (*missionBitsC)(uint32_t* words);
    uint32_t (*missionTestBitsAB)(uint32_t map);
    const uint32_t* (*unlockBits)(uint32_t* words);
};
void UiMapLocationInstall(const UiMapLocationProcs* procs); // null puts the defaults back
