/*
 * Passes camera settings on to the game screen through the UiPeer record, computes where a camera
 * must stand to look at a map point, and fetches a preference's built-in value mapping.
 */
#include "qv/ui/uigmapi.h"

#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "qv/pref/pref.h"
#include "qv/ui/uiservices.h"

#include <cmath>

namespace {

constexpr float CAMERA_ROTATION_SPEED_MIN = 0.001f;
constexpr float CAMERA_EYE_PITCH = 0.224f;
constexpr float CAMERA_EYE_DISTANCE = 400.0f;
constexpr float CAMERA_TARGET_RAISE = 80.0f; // z grows downward

} // namespace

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
    // The fixed pitch splits the distance of 400 into about 390 along the ground and 88.9 upwards.
    // For point (100, 200), angle 0 and ground 0, the target is (100, 200, -80) and the eye about
    // (-290, 200, -168.9).
    const float flat = std::cos(CAMERA_EYE_PITCH);
    eye->x = target->x - CAMERA_EYE_DISTANCE * std::cos(angle) * flat;
    eye->y = target->y - CAMERA_EYE_DISTANCE * std::sin(angle) * flat;
    eye->z = target->z - CAMERA_EYE_DISTANCE * std::sin(CAMERA_EYE_PITCH);
}

void UiGetPrefValueMapping(uint32_t pref, const PrefMapping** pairs, unsigned* count) {
    *pairs = nullptr;
    *count = 0;
    // Both outputs are already null and 0, so a lookup that writes nothing still leaves the caller
    // a defined answer.
    PrefGetBuiltInMapping(pref, pairs, count);
}
