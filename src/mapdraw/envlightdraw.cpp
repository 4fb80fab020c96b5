#include "mapdraw/envlightdraw.h"

#include "base/rtl/handle.h"
#include "gr/light.h"
#include "map/environment/envlight.h"

namespace {

HANDLE EnvLightSeamHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t EnvLightSeamWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

uintptr_t EnvLightSeamZone(uint32_t kind) {
    return EnvLightSeamWord(GrLightZoneCreate(kind));
}

// Zone 0 is the renderer's default zone.
uintptr_t EnvLightSeamLight(uintptr_t zone, uint32_t type, uint32_t color, float intensity) {
    if (!zone)
        return EnvLightSeamWord(GrLightCreate(type, &color, intensity));
    return EnvLightSeamWord(GrLightCreateInZone(EnvLightSeamHandle(zone), type, &color, intensity));
}

// A light that was never made (0) is left alone: the renderer would stop on its handle.
void EnvLightSeamColor(uintptr_t light, uint32_t color, float intensity) {
    if (light)
        GrLightSetColor(EnvLightSeamHandle(light), &color, intensity);
}
void EnvLightSeamSecondColor(uintptr_t light, uint32_t color, float intensity) {
    if (light)
        GrLightSetSecondColor(EnvLightSeamHandle(light), &color, intensity);
}
// The directions are the world's own: they do not pass through the world transform.
void EnvLightSeamDirection(uintptr_t light, const Coord3f& direction) {
    if (light)
        GrLightSetDirection(EnvLightSeamHandle(light), direction, false);
}

void EnvLightSeamBounds(uintptr_t zone, const float rect[4], uint32_t tiles) {
    GrLightZoneSetBounds(EnvLightSeamHandle(zone), Rect2f{rect[0], rect[1], rect[2], rect[3]},
                         tiles);
}

void EnvLightSeamDefault() {
    GrLightZoneSetDefault();
}

// A zone that was never made leaves the default zone active.
void EnvLightSeamActive(uintptr_t zone) {
    if (zone)
        GrLightZoneSetActive(EnvLightSeamHandle(zone));
    else
        GrLightZoneSetDefault();
}

void EnvLightSeamRelease(uintptr_t handle) {
    if (handle)
        HandleClose(EnvLightSeamHandle(handle));
}

constexpr EnvLightServices s_envLightSeam = {
    .createZone = EnvLightSeamZone,
    .createLight = EnvLightSeamLight,
    .setColor = EnvLightSeamColor,
    .setSecondColor = EnvLightSeamSecondColor,
    .setDirection = EnvLightSeamDirection,
    .setZoneBounds = EnvLightSeamBounds,
    .setZoneDefault = EnvLightSeamDefault,
    .setZoneActive = EnvLightSeamActive,
    .release = EnvLightSeamRelease,
};

} // namespace

const EnvLightServices* EnvLightSeamServices() {
    return &s_envLightSeam;
}

void InstallEnvLightServices() {
    EnvLightSetServices(&s_envLightSeam);
}
void ResetEnvLightServices() {
    EnvLightSetServices(nullptr);
}
