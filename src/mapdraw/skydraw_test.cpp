#include "mapdraw/skydraw.h"

#include "map/environment/envlight.h"
#include "map/environment/envscene.h"
#include "map/mapdrawing.h"
#include "map/mapgr_test_util.h"
#include "map/terrain/terrain.h"
#include "mapdraw/maprender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

MapEnvironment* CloudsGrEnv() {
    const float rect[4] = {0, 0, 12288, 12288};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.cloudTexture = u"clouds.dds";
    env->base.settings.cloudAltitude = 2000;
    env->base.settings.cloudOpacity = 0.8f;
    EnvRecord zone;
    zone.groups = ENV_GROUP_CLOUDS | ENV_GROUP_SKY;
    EnvDefaultSettings(&zone.settings);
    zone.settings.cloudTexture = u"storm.dds";
    zone.settings.skyTextures[0] = u"dusk.dds";
    env->zones.push_back(zone);
    return env;
}

// The map's drawing record, so that the scene's models go with the environment.
struct SkyDrawTestRecord {
    SkyDrawTestRecord() { MapDrawInstall(&MapRenderDrawing()); }
    ~SkyDrawTestRecord() { MapDrawInstall(nullptr); }
};

const mapgrtest::Object& CloudsGrMaterialOf(mapgrtest::Recorder& gr, uintptr_t model) {
    return gr.objects[gr.objects[model].materials.at(0)];
}

} // namespace

TEST(CloudsDiscTest, RingsFadeOutwardsAroundAFan) {
    SkyMesh disc;
    CloudsBuildDisc(&disc);
    ASSERT_EQ(disc.vertices.size(), 7u * 24u);
    // A fan of 23 triangles and five bands of 23 quads.
    EXPECT_EQ(disc.indices.size(), 23u * 3 + 5u * 23 * 6);
    const SkyVertex& mid = disc.vertices[3 * 24];
    EXPECT_FLOAT_EQ(mid.position.x, 14036);
    EXPECT_EQ(mid.color, 191u << 24 | 0xFFFFFF); // round((1 - 0.25) x 255)
    const SkyVertex& edge = disc.vertices[6 * 24];
    EXPECT_FLOAT_EQ(edge.position.x, 28072);
    EXPECT_EQ(edge.color >> 24, 0u);
    EXPECT_FLOAT_EQ(edge.u, 0.5f);
    // The last vertex of a ring repeats the first.
    EXPECT_NEAR(disc.vertices[6 * 24 + 23].position.x, 28072, 0.01);
    EXPECT_NEAR(disc.vertices[6 * 24 + 23].position.y, 0, 0.01);
    for (uint16_t i : disc.indices)
        ASSERT_LT(i, disc.vertices.size());
}

TEST(CloudsModelsTest, LayersGetTheTwoStageMaterialOrTheAlphaMap) {
    mapgrtest::Recorder gr;
    MapEnvironment* env = CloudsGrEnv();
    EnvClouds clouds;
    EnvSelectAddWeight(&clouds.selection, 0, 0.75f);
    EnvSelectAddWeight(&clouds.selection, -1, 0.25f);
    CloudsModels models;
    // An alpha map exists for the base's altitude only.
    models.alphaTextures[0] = gr.Make("texture");
    models.alphaKeys[0] = 2000;
    CloudsRebuildModels(&models, &clouds, env);
    ASSERT_NE(models.layers[0], 0u);
    ASSERT_NE(models.layers[1], 0u);
    EXPECT_EQ(models.usesAlpha[0], 0u); // the zone's altitude 1600 has none
    EXPECT_EQ(models.usesAlpha[1], 1u);
    const MapGrStages& two = CloudsGrMaterialOf(gr, models.layers[0]).stages;
    EXPECT_EQ(two.count, 2u);
    EXPECT_EQ(two.args[0], 0x23u);
    EXPECT_EQ(two.args[1], 8u);
    EXPECT_EQ(two.colorOps[1], 16u);
    EXPECT_EQ(two.sortOrder, 8u);
    EXPECT_EQ(gr.objects[two.textures[0]].name, u"storm.dds");
    const MapGrStages& three = CloudsGrMaterialOf(gr, models.layers[1]).stages;
    EXPECT_EQ(three.count, 3u);
    EXPECT_EQ(three.textures[1], models.alphaTextures[0]);
    EXPECT_EQ(three.flags[1], 0x980u);
    EXPECT_EQ(gr.Last("layer", models.layers[0], MAP_GR_SKY_LAYER)->index, MAP_GR_SKY_LAYER);

    // Drawn from 500 above the base's layer: full alpha; at its altitude it vanishes.
    CArray<uintptr_t> out(4);
    CloudsRender(&models, &clouds, env, Coord3f{1000, 2000, -2500}, &out);
    ASSERT_EQ(out.Count(), 2u);
    const mapgrtest::Call* tint = gr.Last("subcolor", models.layers[1], 0);
    EXPECT_EQ(tint->color >> 24, uint32_t(std::lround(0.8f * 0.25f * 255)));
    EXPECT_EQ(gr.Last("world", models.layers[1], 0)->values[3], -2000);
    const mapgrtest::Call* alpha = gr.Last("texture", models.layers[1], 1);
    ASSERT_NE(alpha, nullptr);
    EXPECT_FLOAT_EQ(alpha->values[0], 56144.0f / 12288);
    EXPECT_FLOAT_EQ(alpha->values[3], 1 - 2000.0f / 12288);
    const mapgrtest::Call* cloud = gr.Last("texture", models.layers[0], 0);
    EXPECT_EQ(cloud->values[0], 4); // the zone's texture scale
    EXPECT_FLOAT_EQ(cloud->values[2], 1000.0f / 56144 * 4);
    out.Clear();
    CloudsRender(&models, &clouds, env, Coord3f{0, 0, -2000}, &out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], models.layers[0]);

    // A device that refuses the materials gets no layers; the old ones are released.
    gr.validMaterials = false;
    CloudsRebuildModels(&models, &clouds, env);
    EXPECT_EQ(models.layers[0], 0u);
    EXPECT_EQ(models.layers[1], 0u);
    CloudsReleaseModels(&models);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
    EnvDestroy(env);
}

TEST(SkyModelsTest, DomeMaterialFollowsTheSelection) {
    mapgrtest::Recorder gr;
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[0] = u"day.dds";
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_NE(models.placeholder, 0u);
    const mapgrtest::Object& dome = gr.objects[gr.objects[models.dome].parts[0]];
    EXPECT_EQ(dome.vertices.size(), 11u * 24 * 24);

    struct Case {
        const char* what;
        std::vector<int32_t> indices;
        std::u16string baseDetail;
        std::vector<uint32_t> modes;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"one", {-1}, u"", {0x300}, {u"day.dds"}},
        {"one with detail", {-1}, u"haze.dds", {0x300, 0xB00}, {u"day.dds", u"haze.dds"}},
        {"two", {0, -1}, u"", {0x300, 0x312}, {u"dusk.dds", u"day.dds"}},
        {"two with detail",
         {0, -1},
         u"haze.dds",
         {0x300, 0xB00, 0x312, 0xB12},
         {u"dusk.dds", u"", u"day.dds", u"haze.dds"}},
    };
    for (const Case& c : cases) {
        env->base.settings.skyTextures[1] = c.baseDetail;
        Sky sky;
        for (int32_t index : c.indices)
            EnvSelectAddWeight(&sky.selection, index, 0.5f);
        SkyApplySelection(&models, &sky, env);
        const mapgrtest::Object& m = CloudsGrMaterialOf(gr, models.dome);
        ASSERT_EQ(m.layers.count, c.modes.size()) << c.what;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            EXPECT_EQ(m.layers.modes[i], c.modes[i]) << c.what << i;
            // A missing name shows the placeholder.
            if (c.names[i].empty())
                EXPECT_EQ(m.layers.textures[i], models.placeholder) << c.what;
            else
                EXPECT_EQ(gr.objects[m.layers.textures[i]].name, c.names[i]) << c.what << i;
        }
        EXPECT_EQ(m.layers.sortOrder, 3u);
    }
    SkyReleaseModels(&models);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EnvDestroy(env);
}

TEST(SkyModelsTest, SunIsRebuiltOnlyWhenItsInputsChange) {
    mapgrtest::Recorder gr;
    SkyModels models;
    EnvSettings s;
    EnvDefaultSettings(&s);
    SkyUpdateSun(&models, s, Coord3f{0, 0, 1}, SKY_FAR_DISTANCE);
    EXPECT_EQ(models.sun, 0u); // no texture, size 0
    s.skyTextures[3] = u"sun.dds";
    s.sky[5] = 0.1f;
    SkyUpdateSun(&models, s, Coord3f{0, 0.6f, 0.8f}, SKY_FAR_DISTANCE);
    ASSERT_NE(models.sun, 0u);
    const mapgrtest::Object& quad = gr.objects[gr.objects[models.sun].parts[0]];
    EXPECT_EQ(quad.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(CloudsGrMaterialOf(gr, models.sun).layers.modes[0], 0x180u);
    const size_t objects = gr.objects.size();
    SkyUpdateSun(&models, s, Coord3f{0, 0.6f, 0.8f}, SKY_FAR_DISTANCE);
    EXPECT_EQ(gr.objects.size(), objects);
    // Two layers tint the dome with the frame's colour.
    SkyInitModels(&models, SKY_FAR_DISTANCE);
    Sky sky;
    const SkyFrame frame{false, 2, {0.5f, 0.5f}, 0x80808080};
    CArray<uintptr_t> out(4);
    SkyRender(&models, &sky, frame, &out);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(gr.Last("color", models.dome, 0)->color, 0x80808080u);
    SkyReleaseModels(&models);
    EXPECT_EQ(gr.OpenAll(), 0u);
}

// The sun sprite stands against the lights' sun direction at the far distance, and moves when
// the sun's angle does.
TEST(EnvSceneTest, SunStandsAgainstTheLightsDirection) {
    mapgrtest::Recorder gr;
    SkyDrawTestRecord record;
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[3] = u"sun.dds";
    env->base.settings.sky[5] = 0.01f; // half-extent 250
    EnvInit(env);
    CArray<uintptr_t> models(8);
    const Coord3f camera{5000, 5000, -100};
    const auto centre = [&] {
        const std::vector<uint8_t>& bytes =
            gr.objects[gr.objects[env->scene->drawing->sky.sun].parts[0]].vertices;
        EXPECT_EQ(bytes.size(), 4 * sizeof(SkyVertex));
        Coord3f sum{0, 0, 0};
        for (size_t i = 0; i + sizeof(SkyVertex) <= bytes.size(); i += sizeof(SkyVertex)) {
            SkyVertex v;
            memcpy(&v, bytes.data() + i, sizeof v);
            sum.x += v.position.x / 4, sum.y += v.position.y / 4, sum.z += v.position.z / 4;
        }
        return sum;
    };
    const float point[3] = {5000, 5000, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->drawing, nullptr); // the update makes no models
    SkyDrawCollect(env, camera, &models);
    ASSERT_NE(env->scene->drawing, nullptr);
    ASSERT_NE(env->scene->drawing->sky.sun, 0u);
    Coord3f c = centre(); // the default angle of 45 degrees: up and against x
    EXPECT_NEAR(c.x, -24000.0f, 1.0f);
    EXPECT_NEAR(c.y, 0.0f, 1e-3f);
    EXPECT_NEAR(c.z, -24000.0f, 1.0f);
    env->base.settings.sunAngle = 0; // on the horizon
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, camera, &models);
    c = centre();
    EXPECT_NEAR(c.x, -SKY_FAR_DISTANCE, 1e-2f);
    EXPECT_NEAR(c.z, 0.0f, 1e-2f);
    EnvDestroy(env);
    EXPECT_EQ(gr.OpenAll(), 0u);
}

TEST(EnvSceneTest, UpdatesSelectAndCollectTheSkyAndClouds) {
    mapgrtest::Recorder gr;
    SkyDrawTestRecord record;
    MapEnvironment* env = CloudsGrEnv();
    // The zone: a circle of radius 100 at (500, 500), full weight within 50.
    env->zones[0].centreX = env->zones[0].centreY = 500;
    env->zones[0].inner = 50 * 50, env->zones[0].outer = 100 * 100;
    EnvSelection clouds, sky;
    EnvSelectAt(env, 5000, 5000, &clouds, &sky);
    ASSERT_EQ(clouds.entries.size(), 1u);
    EXPECT_EQ(clouds.entries[0].index, -1);
    EXPECT_EQ(clouds.entries[0].weight, 1);
    // Half way through the fade: the zone with 0.5 and the base with the rest.
    EnvSelectAt(env, 500 + std::sqrt(7500.0f), 500, &clouds, &sky);
    ASSERT_EQ(sky.entries.size(), 2u);
    EXPECT_EQ(sky.entries[0].index, 0);
    EXPECT_NEAR(sky.entries[0].weight, (10000 - 7500) / 7500.0f, 1e-4);
    EXPECT_NEAR(sky.entries[0].weight + sky.entries[1].weight, 1, 1e-6);

    const float point[3] = {500, 500, 0};
    const float view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    ASSERT_NE(env->scene, nullptr);
    CArray<uintptr_t> models(8);
    SkyDrawCollect(env, Coord3f{500, 500, -3000}, &models);
    ASSERT_NE(env->scene->drawing, nullptr);
    const SkyDrawing& drawing = *env->scene->drawing;
    // The zone's cloud layer (the base's weight is 0 at the centre) and the dome.
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_EQ(models[0], drawing.clouds.layers[0]);
    EXPECT_EQ(models[1], drawing.sky.dome);
    EXPECT_EQ(gr.objects[CloudsGrMaterialOf(gr, drawing.sky.dome).parts[0]].name, u"dusk.dds");
    // A second draw with no update between makes nothing new.
    const size_t objects = gr.objects.size();
    SkyDrawCollect(env, Coord3f{500, 500, -3000}, &models);
    EXPECT_EQ(gr.objects.size(), objects);
    EXPECT_EQ(models.Count(), 4u);
    EnvDestroy(env);
    EXPECT_EQ(gr.OpenAll(), 0u);
}

TEST(CloudsAlphaMapTest, TexelsFollowTheGroundUnderTheBand) {
    MapTerrain terrain;
    terrain.dims = {7, 7}; // 8 x 8 samples: 4 x 4 texels, every second sample
    for (uint32_t i = 0; i < 64; ++i)
        terrain.heights.Add(0.0f);
    // Ground heights (upwards) of row 0 at samples 0, 2, 4, 6; stored negated.
    const float ground[4] = {0, 750, 1000, 2000};
    for (uint32_t u = 0; u < 4; ++u)
        terrain.heights[2 * u] = -ground[u];
    std::vector<uint32_t> texels;
    uint32_t w = 0, h = 0;
    // Altitude 1000, band 0.25: the band spans 500 to 1000.
    ASSERT_TRUE(CloudsAlphaTexels(&terrain, 1000, 0.25f, &texels, &w, &h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4u);
    const uint32_t alphas[4] = {255, 128, 0, 0};
    for (uint32_t u = 0; u < 4; ++u)
        EXPECT_EQ(texels[u], alphas[u] << 24 | 0xFFFFFF) << u;
    EXPECT_EQ(texels[4] >> 24, 255u); // row 1 is flat ground

    mapgrtest::Recorder gr;
    SkyDrawTestRecord record;
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.cloudBand = 0.25f;
    env->base.settings.cloudAltitude = 1000;
    EnvBuildCloudAlphaMaps(env, &terrain);
    ASSERT_NE(env->scene, nullptr);
    ASSERT_EQ(env->scene->alphaMaps.size(), 1u); // the zone has no band
    EXPECT_EQ(env->scene->alphaMaps[0].texels, texels);
    // The draw makes the textures of the maps.
    CArray<uintptr_t> models(8);
    SkyDrawCollect(env, Coord3f{0, 0, -3000}, &models);
    ASSERT_NE(env->scene->drawing, nullptr);
    const CloudsModels& clouds = env->scene->drawing->clouds;
    EXPECT_EQ(clouds.alphaKeys[0], 1000);
    const mapgrtest::Object& map = gr.objects[clouds.alphaTextures[0]];
    EXPECT_EQ(map.indices, (std::vector<uint16_t>{4, 4}));
    EXPECT_EQ(clouds.alphaTextures[1], 0u); // the zone has no band
    EnvDestroy(env);
    EXPECT_EQ(gr.OpenAll(), 0u);
}

// A fade copies a zone's settings over the base without changing which environments are
// selected: the next update counts a change all the same, and the next draw remakes the dome's
// material and the cloud layer from the new settings; draws without a change make nothing.
TEST(EnvSceneTest, AFadeRemakesTheModelsOfAnUnchangedSelection) {
    mapgrtest::Recorder gr;
    SkyDrawTestRecord record;
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[0] = u"day.dds";
    env->zones[0].tag = 7;
    env->zones[0].centreX = env->zones[0].centreY = 500;
    env->zones[0].inner = 50 * 50, env->zones[0].outer = 100 * 100;
    const float point[3] = {5000, 5000, 0}, view[3] = {1, 0, 0};
    const Coord3f camera{5000, 5000, -3000};
    CArray<uintptr_t> models(8);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, camera, &models);
    ASSERT_NE(env->scene->drawing, nullptr);
    const SkyDrawing& drawing = *env->scene->drawing;
    const auto domeTexture = [&] {
        return gr.objects[CloudsGrMaterialOf(gr, drawing.sky.dome).parts[0]].name;
    };
    const auto cloudTexture = [&] {
        return gr.objects[CloudsGrMaterialOf(gr, drawing.clouds.layers[0]).stages.textures[0]].name;
    };
    EXPECT_EQ(domeTexture(), u"day.dds");
    EXPECT_EQ(cloudTexture(), u"clouds.dds");
    const uint32_t skyChanges = env->scene->skyChanges;
    const uint32_t cloudsChanges = env->scene->cloudsChanges;
    const uint32_t key = env->scene->sky.selection.key;
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->skyChanges, skyChanges);
    EXPECT_EQ(env->scene->cloudsChanges, cloudsChanges);
    const size_t objects = gr.objects.size();
    SkyDrawCollect(env, camera, &models);
    EXPECT_EQ(gr.objects.size(), objects);

    EnvFade(env, 99, 7); // no zone of tag 99: the base takes the zone's settings
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->sky.selection.key, key);     // the same environments...
    EXPECT_EQ(env->scene->skyChanges, skyChanges + 1); // ...but their settings changed
    EXPECT_EQ(env->scene->cloudsChanges, cloudsChanges + 1);
    SkyDrawCollect(env, camera, &models);
    EXPECT_EQ(domeTexture(), u"dusk.dds");
    EXPECT_EQ(cloudTexture(), u"storm.dds");
    EnvDestroy(env);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
}
