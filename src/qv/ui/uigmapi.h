// Small entry points through which the UI root and its windows reach the game screen's camera
// and the preferences' value mappings without depending on those modules.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

struct PrefMapping;

// Degrees; forwarded to the game screen's camera.
void UiSetCameraFov(float degrees);
// Values below 0.001 count as 0.001.
void UiSetCameraRotationSpeed(float speed);
// The eye and target of a camera looking at a map point from the given direction.
void UiCameraEyeFromPoint(Coord2f point, float angle, Coord3f* eye, Coord3f* target);
// The value mapping of a value preference (null and 0 for a preference without one).
void UiGetPrefValueMapping(uint32_t pref, const PrefMapping** pairs, unsigned* count);
