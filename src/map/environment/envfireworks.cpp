/*
 * Starts, advances and stops a fireworks show that temporarily replaces part of the base
 * environment's settings. Starting saves the base and stopping puts it back, so changes made to
 * the base in between are lost.
 */
#include "map/environment/env.h"
#include "map/environment/envscene.h"
#include "map/environment/fireworks.h"

namespace {

// A settled key of at most two entries fits in 16 bits, so this value never matches and the next
// settle reports a change.
void EnvFireworksInvalidateSky(MapEnvironment* env) {
    if (env->scene)
        env->scene->sky.selection.key = ENV_SELECTION_INVALID;
}

// Red is the lowest byte: 0x767FFF gives red 0xFF, green 0x7F, blue 0x76.
EnvColor EnvFireworksColor(uint32_t rgb) {
    return EnvColor{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0xFF};
}

} // namespace

void EnvStartFireworks(MapEnvironment* env, const std::u16string textures[4],
                       const std::u16string& skyTexture, const std::u16string& sound,
                       uint32_t mode) {
    // A second start would otherwise save the show's own settings over the real base.
    if (env->fireworks)
        return;
    env->fireworks = FireworksCreate(textures, sound, mode);
    env->savedBase = env->base.settings;
    EnvSettings& b = env->base.settings;
    b.ambientColor = EnvFireworksColor(0x697476), b.ambientIntensity = 0.2f;
    b.sunColor = EnvFireworksColor(0x767FFF), b.sunIntensity = 0.896094f;
    b.fogColor = EnvFireworksColor(0);
    b.screenLevel = 0.6f;
    b.sky[2] = 1.0f;
    b.sky[5] = 0;
    b.skyTextures[1].clear();
    b.skyTextures[2].clear();
    EnvFireworksInvalidateSky(env);
    EnvSkyLoadTexture(env, skyTexture);
}

void EnvStopFireworks(MapEnvironment* env) {
    EnvFireworksInvalidateSky(env);
    if (!env->fireworks)
        return;
    FireworksDestroy(env->fireworks);
    env->fireworks = nullptr;
    env->base.settings = env->savedBase;
    env->savedBase = EnvSettings{};
}

void EnvAdvanceFireworks(MapEnvironment* env, float seconds, const float v[3]) {
    if (env->fireworks)
        FireworksUpdate(env->fireworks, seconds, Coord3f{v[0], v[1], v[2]});
}
