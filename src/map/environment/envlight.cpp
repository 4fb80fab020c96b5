#include "map/environment/envlight.h"

#include "base/rtl/log.h"

#include <cmath>

namespace {

uintptr_t NullLightZone(uint32_t) {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Environment lights: no renderer installed");
    }
    return 0;
}
uintptr_t NullLightCreate(uintptr_t, uint32_t, uint32_t, float) {
    return NullLightZone(0);
}
void NullLightColor(uintptr_t, uint32_t, float) {}
void NullLightDirection(uintptr_t, const Coord3f&) {}
void NullLightBounds(uintptr_t, const float*, uint32_t) {}
void NullLightDefault() {}
void NullLightHandle(uintptr_t) {}

const EnvLightServices NULL_ENV_LIGHTS = {.createZone = NullLightZone,
                                          .createLight = NullLightCreate,
                                          .setColor = NullLightColor,
                                          .setSecondColor = NullLightColor,
                                          .setDirection = NullLightDirection,
                                          .setZoneBounds = NullLightBounds,
                                          .setZoneDefault = NullLightDefault,
                                          .setZoneActive = NullLightHandle,
                                          .release = NullLightHandle};
const EnvLightServices* s_envLights = &NULL_ENV_LIGHTS;

constexpr uint32_t ENV_LIGHT_WHITE = 0xFFFFFFFF;
constexpr uint32_t ENV_LIGHT_ZONE_TILES = 32;

bool EnvLightSameColor(const EnvColor& a, const EnvColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

uint32_t EnvLightColorWord(const EnvColor& c) {
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

Coord3f EnvLightSunDirectionOf(float angle) {
    return {std::cos(angle), 0, std::sin(angle)};
}

void EnvLightSetServices(const EnvLightServices* services) {
    s_envLights = services ? services : &NULL_ENV_LIGHTS;
}

void EnvLightInit(EnvLights* l, const float mapRect[4], const EnvLightRecord& r) {
    const EnvLightServices& gr = *s_envLights;
    l->sunDirection = EnvLightSunDirectionOf(r.sunAngle);
    const uint32_t sun = EnvLightColorWord(r.sun), ambient = EnvLightColorWord(r.ambient);
    l->sun = gr.createLight(0, 0, sun, r.sunIntensity);
    gr.setDirection(l->sun, l->sunDirection);
    gr.setSecondColor(l->sun, ambient, r.ambientIntensity);
    l->cameraZone = gr.createZone(0);
    l->cameraLight =
        gr.createLight(l->cameraZone, 0, ENV_LIGHT_WHITE, r.sunIntensity * ENV_CAMERA_LIGHT_SHARE);
    l->secondZone = gr.createZone(1);
    l->secondSun = gr.createLight(l->secondZone, 0, sun, r.sunIntensity);
    gr.setDirection(l->secondSun, l->sunDirection);
    gr.setSecondColor(l->secondSun, ambient, r.ambientIntensity);
    gr.setZoneBounds(0, mapRect, ENV_LIGHT_ZONE_TILES);
}

void EnvLightDestroy(EnvLights* l) {
    for (uintptr_t* h : {&l->sun, &l->cameraZone, &l->cameraLight, &l->secondZone, &l->secondSun})
        if (*h) {
            s_envLights->release(*h);
            *h = 0;
        }
}

Coord3f EnvLightCameraDirection(const Coord3f& v) {
    Coord3f axis{v.y, -v.x, 0};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    // A vertical view gives no axis: turn about x instead.
    axis = length > 0 ? Coord3f{axis.x / length, axis.y / length, 0} : Coord3f{1, 0, 0};
    Coord3f out;
    MathVec3RotateAxis(&out, Coord3f{-v.x, -v.y, -v.z}, axis, 1.0471976f);
    return out;
}

void EnvLightUpdate(EnvLights* l, const Coord3f& view, const EnvLightRecord& previous,
                    const EnvLightRecord& r) {
    const EnvLightServices& gr = *s_envLights;
    l->sunDirection = EnvLightSunDirectionOf(r.sunAngle);
    if (!EnvLightSameColor(previous.sun, r.sun) || previous.sunIntensity != r.sunIntensity) {
        gr.setColor(l->sun, EnvLightColorWord(r.sun), r.sunIntensity);
        gr.setColor(l->secondSun, EnvLightColorWord(r.sun), r.sunIntensity);
        gr.setColor(l->cameraLight, ENV_LIGHT_WHITE, r.sunIntensity * ENV_CAMERA_LIGHT_SHARE);
    }
    if (!EnvLightSameColor(previous.ambient, r.ambient) ||
        previous.ambientIntensity != r.ambientIntensity) {
        gr.setSecondColor(l->sun, EnvLightColorWord(r.ambient), r.ambientIntensity);
        gr.setSecondColor(l->secondSun, EnvLightColorWord(r.ambient), r.ambientIntensity);
    }
    if (previous.sunAngle != r.sunAngle) {
        gr.setDirection(l->sun, l->sunDirection);
        gr.setDirection(l->secondSun, l->sunDirection);
    }
    gr.setDirection(l->cameraLight, EnvLightCameraDirection(view));
}

bool EnvLightSetZone(EnvLights* l, uint32_t zone) {
    switch (zone) {
    case ENV_LIGHT_ZONE_DEFAULT:
        s_envLights->setZoneDefault();
        return true;
    case ENV_LIGHT_ZONE_CAMERA:
        s_envLights->setZoneActive(l->cameraZone);
        return true;
    case ENV_LIGHT_ZONE_SECOND:
        s_envLights->setZoneActive(l->secondZone);
        return true;
    default:
        LogMsg(LOG_ERROR, "Environment lights: no light zone %u", zone);
        return false;
    }
}

Coord3f EnvLightGetSunDirection(const EnvLights* l) {
    return l->sunDirection;
}

EnvLightRecord EnvLightRecordOf(const EnvSettings& s) {
    return {s.ambientColor, s.ambientIntensity, s.sunColor, s.sunIntensity, s.sunAngle};
}

void EnvInitLights(MapEnvironment* env) {
    if (env->lights)
        return;
    env->lights = new EnvLights;
    EnvLightInit(env->lights, env->mapRect, EnvLightRecordOf(env->base.settings));
}

void EnvDestroyLights(MapEnvironment* env) {
    if (!env->lights)
        return;
    EnvLightDestroy(env->lights);
    delete env->lights;
    env->lights = nullptr;
}

void EnvUpdateLights(MapEnvironment* env, const float view[3], const EnvSettings& blended) {
    if (env->lights)
        EnvLightUpdate(env->lights, Coord3f{view[0], view[1], view[2]},
                       EnvLightRecordOf(env->current), EnvLightRecordOf(blended));
}

bool EnvGetLightParams(const MapEnvironment* env, uint32_t type, EnvLightRecord* out) {
    switch (type) {
    case ENV_LIGHT_PARAMS_CURRENT:
        *out = EnvLightRecordOf(env->current);
        return true;
    case ENV_LIGHT_PARAMS_BASE:
        *out = EnvLightRecordOf(env->base.settings);
        return true;
    default:
        LogMsg(LOG_ERROR, "Environment lights: no light parameters of type %u", type);
        return false;
    }
}

Coord3f EnvGetSunDirection(const MapEnvironment* env) {
    return env->lights ? EnvLightGetSunDirection(env->lights)
                       : EnvLightSunDirectionOf(env->current.sunAngle);
}

bool EnvSetLightZone(MapEnvironment* env, uint32_t zone) {
    if (!env->lights) {
        LogMsg(LOG_ERROR, "Environment lights: light zone %u asked for before the lights exist",
               zone);
        return false;
    }
    return EnvLightSetZone(env->lights, zone);
}

uint32_t EnvGetKind(const MapEnvironment* env) {
    return env->current.waterKind;
}
