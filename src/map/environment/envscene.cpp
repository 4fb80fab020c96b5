#include "map/environment/envscene.h"

#include "map/environment/env.h"
#include "map/mapdrawing.h"
#include "map/terrain/terrain.h"

#include <algorithm>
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
        EnvSelectAddWeight(clouds, (zone.groups & ENV_GROUP_CLOUDS) ? int32_t(i) : -1, w);
        EnvSelectAddWeight(sky, (zone.groups & ENV_GROUP_SKY) ? int32_t(i) : -1, w);
        total += w;
    }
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
    s->skyStarted = s->updated = true;
    EnvSelectAt(env, point[0], point[1], &s->clouds.selection, &s->sky.selection);
    const float az = blended.windAzimuth, el = blended.windElevation;
    const Coord3f wind{std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    if (CloudsUpdate(&s->clouds, env, seconds, wind))
        ++s->cloudsChanges;
    if (SkyUpdate(&s->sky, seconds, env->current, &s->skyFrame) && s->skyFrame.rebuild)
        ++s->skyChanges;
}

void EnvSkyLoadTexture(MapEnvironment* env, const std::u16string& name) {
    if (!env->scene)
        env->scene = new EnvScene;
    env->scene->skyStarted = true;
    auto& ahead = env->scene->skyTexturesAhead;
    if (!name.empty() && std::find(ahead.begin(), ahead.end(), name) == ahead.end())
        ahead.push_back(name);
}

bool CloudsAlphaTexels(const MapTerrain* t, float altitude, float band,
                       std::vector<uint32_t>* texels, uint32_t* width, uint32_t* height) {
    TerrainVertexRectOut r;
    TerrainInitVertexRect(&r, t);
    const uint32_t w = uint32_t(r.x1 - r.x0), h = uint32_t(r.y1 - r.y0);
    auto half = [](uint32_t n) {
        uint32_t p = 1;
        while (p < n)
            p <<= 1;
        return p / 2;
    };
    const uint32_t tw = half(w), th = half(h);
    if (!tw || !th || t->heights.Count() < size_t(t->dims.x + 1) * (t->dims.y + 1))
        return false;
    texels->resize(size_t(tw) * th);
    for (uint32_t v = 0; v < th; ++v)
        for (uint32_t u = 0; u < tw; ++u) {
            const uint32_t sx = uint32_t(r.x0) + u * w / tw, sy = uint32_t(r.y0) + v * h / th;
            // Stored altitudes grow downwards.
            const float a = CloudsAlphaAt(-t->Height(sx, sy), altitude, band);
            (*texels)[size_t(v) * tw + u] = uint32_t(MathRoundToInt(a * 255.0f)) << 24 | 0xFFFFFF;
        }
    *width = tw;
    *height = th;
    return true;
}

void EnvBuildCloudAlphaMaps(MapEnvironment* env, const MapTerrain* terrain) {
    if (!env->scene)
        env->scene = new EnvScene;
    EnvScene* s = env->scene;
    const std::vector<float> altitudes = CloudsPlanAlphaMaps(env);
    auto bandOf = [&](float altitude) {
        if (env->base.settings.cloudAltitude == altitude &&
            !env->base.settings.cloudTexture.empty() && env->base.settings.cloudBand != 0)
            return env->base.settings.cloudBand;
        for (const EnvRecord& zone : env->zones)
            if ((zone.groups & ENV_GROUP_CLOUDS) && zone.settings.cloudAltitude == altitude &&
                !zone.settings.cloudTexture.empty() && zone.settings.cloudBand != 0)
                return zone.settings.cloudBand;
        return 0.0f;
    };
    s->alphaMaps.assign(altitudes.size(), CloudsAlphaMap{});
    for (size_t k = 0; k < altitudes.size(); ++k) {
        CloudsAlphaMap& map = s->alphaMaps[k];
        map.altitude = altitudes[k];
        if (!CloudsAlphaTexels(terrain, altitudes[k], bandOf(altitudes[k]), &map.texels, &map.width,
                               &map.height))
            map.texels.clear();
    }
    ++s->alphaMapChanges;
    s->clouds.selection.key = ENV_SELECTION_INVALID;
}

void EnvDestroyScene(MapEnvironment* env) {
    if (!env->scene)
        return;
    MapDrawReleaseSky(env->scene->drawing);
    delete env->scene;
    env->scene = nullptr;
}
