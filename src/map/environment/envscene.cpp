/*
 * Each update weighs the environments that apply at a ground point, for clouds and sky separately,
 * and passes the two selections to the cloud and sky code, which rebuilds models when told of a
 * change. The state sits in one EnvScene, made by whichever of the update, texture load or alpha
 * map call comes first. Collecting models reads what the last update left there.
 */
#include "map/environment/envscene.h"

#include "map/environment/env.h"
#include "map/environment/envlight.h"

#include <cmath>

void EnvSelectAt(const MapEnvironment* env, float x, float y, EnvSelection* clouds,
                 EnvSelection* sky) {
    clouds->entries.clear();
    sky->entries.clear();
    float total = 0;
    for (size_t i = 0; i < env->zones.size(); ++i) {
        const EnvRecord& zone = env->zones[i];
        float w;
        if (zone.disabled || !EnvZoneWeight(zone, x, y, &w))
            continue;
        // A zone that does not override a group still counts there, under the base's index, so
        // both selections reach the same total.
        EnvSelectAddWeight(clouds, (zone.groups & ENV_GROUP_CLOUDS) ? int32_t(i) : -1, w);
        EnvSelectAddWeight(sky, (zone.groups & ENV_GROUP_SKY) ? int32_t(i) : -1, w);
        total += w;
    }
    // A single zone of 0.3 leaves 0.7 for the base; zones of 0.8 and 0.6 total 1.4 and become
    // about 0.57 and 0.43.
    if (total < 1) {
        EnvSelectAddWeight(clouds, -1, 1 - total);
        EnvSelectAddWeight(sky, -1, 1 - total);
    } else {
        EnvSelectNormalize(clouds, total);
        EnvSelectNormalize(sky, total);
    }
}

void EnvUpdateScene(MapEnvironment* env, float seconds, const float point[3],
                    const EnvSettings& blended) {
    if (!env->scene)
        env->scene = new EnvScene;
    EnvScene* s = env->scene;
    EnvSelectAt(env, point[0], point[1], &s->clouds.selection, &s->sky.selection);
    const float az = blended.windAzimuth, el = blended.windElevation;
    const Coord3f wind{std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    if (CloudsUpdate(&s->clouds, env, seconds, wind))
        CloudsRebuildModels(&s->cloudModels, &s->clouds, env);
    SkyInitModels(&s->skyModels, SKY_FAR_DISTANCE, env);
    SkyUpdateSun(&s->skyModels, blended, EnvLightSunDirectionOf(blended.sunAngle),
                 SKY_FAR_DISTANCE);
    // The rebuild flag is read after SkyUpdate succeeds, because a failed update leaves the flag
    // of an earlier frame in place.
    if (SkyUpdate(&s->sky, seconds, env->current, &s->skyFrame) && s->skyFrame.rebuild)
        SkyApplySelection(&s->skyModels, &s->sky, env);
}

void EnvSkyLoadTexture(MapEnvironment* env, const std::u16string& name) {
    if (!env->scene)
        env->scene = new EnvScene;
    // The cache's load depends on the device, which the sky learns as it starts.
    SkyInitModels(&env->scene->skyModels, SKY_FAR_DISTANCE, env);
    SkyLoadTexture(&env->scene->skyModels, name);
}

void EnvBuildCloudAlphaMaps(MapEnvironment* env, const MapTerrain* terrain) {
    if (!env->scene)
        env->scene = new EnvScene;
    CloudsBuildAlphaMaps(&env->scene->cloudModels, env, terrain);
    env->scene->clouds.selection.key = ENV_SELECTION_INVALID;
}

void EnvDestroyScene(MapEnvironment* env) {
    if (!env->scene)
        return;
    // The models live inside the scene, so they are released before it is deleted.
    CloudsReleaseModels(&env->scene->cloudModels);
    SkyReleaseModels(&env->scene->skyModels);
    delete env->scene;
    env->scene = nullptr;
}

void EnvCollectRenderModels(MapEnvironment* env, const float camera[3], CArray<uintptr_t>* models) {
    if (EnvScene* s = env->scene) {
        CloudsRender(&s->cloudModels, &s->clouds, env, Coord3f{camera[0], camera[1], camera[2]},
                     models);
        SkyRender(&s->skyModels, &s->sky, s->skyFrame, models);
    }
}
