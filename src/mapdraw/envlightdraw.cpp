#include "mapdraw/envlightdraw.h"

#include "base/rtl/handle.h"
#include "gr/light.h"
#include "map/environment/envlight.h"

namespace {

HANDLE EnvLightDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t EnvLightDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

uintptr_t EnvLightDrawZone(uint32_t kind) {
    return EnvLightDrawWord(GrLightZoneCreate(kind));
}

// Zone 0 is the renderer's default zone.
uintptr_t EnvLightDrawLight(uintptr_t zone, uint32_t type, uint32_t color, float intensity) {
    if (!zone)
        return EnvLightDrawWord(GrLightCreate(type, &color, intensity));
    return EnvLightDrawWord(GrLightCreateInZone(EnvLightDrawHandle(zone), type, &color, intensity));
}

// A light that was never made (0) is left alone: the renderer would stop on its handle.
void EnvLightDrawColor(uintptr_t light, uint32_t color, float intensity) {
    if (light)
        GrLightSetColor(EnvLightDrawHandle(light), &color, intensity);
}
void EnvLightDrawSecondColor(uintptr_t light, uint32_t color, float intensity) {
    if (light)
        GrLightSetSecondColor(EnvLightDrawHandle(light), &color, intensity);
}
// The directions are the world's own: they do not pass through the world transform.
void EnvLightDrawDirection(uintptr_t light, const Coord3f& direction) {
    if (light)
        GrLightSetDirection(EnvLightDrawHandle(light), direction, false);
}

void EnvLightDrawBounds(uintptr_t zone, const float rect[4], uint32_t tiles) {
    GrLightZoneSetBounds(EnvLightDrawHandle(zone), Rect2f{rect[0], rect[1], rect[2], rect[3]},
                         tiles);
}

void EnvLightDrawDefault() {
    GrLightZoneSetDefault();
}

// A zone that was never made leaves the default zone active.
void EnvLightDrawActive(uintptr_t zone) {
    if (zone)
        GrLightZoneSetActive(EnvLightDrawHandle(zone));
    else
        GrLightZoneSetDefault();
}

void EnvLightDrawRelease(uintptr_t handle) {
    if (handle)
        HandleClose(EnvLightDrawHandle(handle));
}

constexpr EnvLightServices s_envLightDraw = {
    .createZone = EnvLightDrawZone,
    .createLight = EnvLightDrawLight,
    .setColor = EnvLightDrawColor,
    .setSecondColor = EnvLightDrawSecondColor,
    .setDirection = EnvLightDrawDirection,
    .setZoneBounds = EnvLightDrawBounds,
    .setZoneDefault = EnvLightDrawDefault,
    .setZoneActive = EnvLightDrawActive,
    .release = EnvLightDrawRelease,
};

} // namespace

const EnvLightServices* EnvLightDrawServices() {
    return &s_envLightDraw;
}

void InstallEnvLightServices() {
    EnvLightSetServices(&s_envLightDraw);
}
void ResetEnvLightServices() {
    EnvLightSetServices(nullptr);
}
