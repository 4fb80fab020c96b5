/*
 * Keeps the environment's light record in step with the blended settings and answers queries about
 * light, sun and water kind. The lights must be created by EnvInitLights before updates have any
 * effect, while the queries read the environment's settings directly and work without them.
 */
#include "map/environment/envlight.h"

#include "base/rtl/log.h"

#include "map/mapdrawing.h"

#include <cmath>

// Packs alpha, red, green, blue from the top byte down; alpha is forced to full and the colour's
// own is ignored.
uint32_t EnvLightColorWord(const EnvColor& c) {
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

Coord3f EnvLightSunDirectionOf(float angle) {
    return {std::cos(angle), 0, std::sin(angle)};
}

// Reverses the view vector and turns it by 60 degrees about a horizontal axis at right angles to
// the view.
Coord3f EnvLightCameraDirection(const Coord3f& v) {
    Coord3f axis{v.y, -v.x, 0};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    // A vertical view gives no axis: turn about x instead.
    axis = length > 0 ? Coord3f{axis.x / length, axis.y / length, 0} : Coord3f{1, 0, 0};
    Coord3f out;
    MathVec3RotateAxis(&out, Coord3f{-v.x, -v.y, -v.z}, axis, 1.0471976f);
    return out;
}

EnvLightRecord EnvLightRecordOf(const EnvSettings& s) {
    return {s.ambientColor, s.ambientIntensity, s.sunColor, s.sunIntensity, s.sunAngle};
}

void EnvInitLights(MapEnvironment* env) {
    if (env->lights)
        return;
    env->lights = new EnvLights;
    // Starts from the base so the record is valid before the first update.
    env->lights->record = EnvLightRecordOf(env->base.settings);
}

void EnvDestroyLights(MapEnvironment* env) {
    if (!env->lights)
        return;
    // The drawing resources must be released while the object that holds them still exists.
    MapDrawReleaseEnvLights(env->lights->drawing);
    delete env->lights;
    env->lights = nullptr;
}

void EnvUpdateLights(MapEnvironment* env, const float view[3], const EnvSettings& blended) {
    if (!env->lights)
        return;
    env->lights->record = EnvLightRecordOf(blended);
    env->lights->view = Coord3f{view[0], view[1], view[2]};
    ++env->lights->updates;
}

bool EnvGetLightParams(const MapEnvironment* env, uint32_t type, EnvLightRecord* out) {
    switch (type) {
    case ENV_LIGHT_PARAMS_CURRENT:
        *out = EnvLightRecordOf(env->current);
        return true;
    case ENV_LIGHT_PARAMS_BASE:
        *out = EnvLightRecordOf(env->base.settings);
        return true;
    // An unknown type is logged and leaves the output untouched.
    default:
        LogMsg(LOG_ERROR, "Environment lights: no light parameters of type %u", type);
        return false;
    }
}

// The lights take each blend's angle as it becomes current.
Coord3f EnvGetSunDirection(const MapEnvironment* env) {
    return EnvLightSunDirectionOf(env->current.sunAngle);
}

uint32_t EnvGetKind(const MapEnvironment* env) {
    return env->current.waterKind;
}
