#include "mapdraw/skydraw.h"

#include "map/environment/envlight.h"
#include "map/environment/envscene.h"
#include "map/terrain/terrain.h"
#include "mapdraw/skydraw_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using skytest::Word;

// Clouds and a zone whose textures are image files of the test's folder.
class SkyDrawModelsTest : public skytest::SkyDrawTest {
  protected:
    MapEnvironment* CloudsGrEnv() {
        const float rect[4] = {0, 0, 12288, 12288};
        MapEnvironment* env = EnvCreateDefault(rect);
        env->base.settings.cloudTexture = Image(u"clouds.dds");
        env->base.settings.cloudAltitude = 2000;
        env->base.settings.cloudOpacity = 0.8f;
        EnvRecord zone;
        zone.groups = ENV_GROUP_CLOUDS | ENV_GROUP_SKY;
        EnvDefaultSettings(&zone.settings);
        zone.settings.cloudTexture = Image(u"storm.dds");
        zone.settings.skyTextures[0] = Image(u"dusk.dds");
        env->zones.push_back(zone);
        return env;
    }
    // A cloud layer's material as the renderer makes it: the cloud texture in the first of
    // two stages, or with the alpha map in the second of three.
    static HGrMaterial CloudMaterial(HGrTexture cloud, HGrTexture alpha) {
        const uint32_t bufferOp = 7;
        if (!alpha) {
            const uint32_t count = 2, args[2] = {0x23, 8}, colorOps[2] = {13, 16},
                           alphaOps[2] = {13, 13}, flags[2] = {0xE00, 0};
            const HGrTexture textures[2] = {cloud, nullptr};
            const int32_t arrays[2] = {0, 0}, transforms[2] = {0, -1};
            return GrMaterialCreatePasses(1, &bufferOp, &count, count, args, textures, colorOps,
                                          alphaOps, flags, arrays, transforms, 0xC0, 8);
        }
        const uint32_t count = 3, args[3] = {0x23, 3, 8}, colorOps[3] = {13, 13, 16},
                       alphaOps[3] = {13, 13, 13}, flags[3] = {0xE00, 0x980, 0};
        const HGrTexture textures[3] = {cloud, alpha, nullptr};
        const int32_t arrays[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
        return GrMaterialCreatePasses(1, &bufferOp, &count, count, args, textures, colorOps,
                                      alphaOps, flags, arrays, transforms, 0xC0, 8);
    }
};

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

TEST_F(SkyDrawModelsTest, LayersGetTheTwoStageMaterialOrTheAlphaMap) {
    Device(0); // only a device validates the layers' materials
    MapEnvironment* env = CloudsGrEnv();
    EnvClouds clouds;
    EnvSelectAddWeight(&clouds.selection, 0, 0.75f);
    EnvSelectAddWeight(&clouds.selection, -1, 0.25f);
    CloudsModels models;
    // An alpha map exists for the base's altitude only.
    const std::vector<uint32_t> texels(16, 0x80FFFFFF);
    models.alphaTextures[0] = CloudsAlphaTexture(4, 4, texels.data());
    models.alphaKeys[0] = 2000;
    CloudsRebuildModels(&models, &clouds, env);
    ASSERT_NE(models.layers[0], nullptr);
    ASSERT_NE(models.layers[1], nullptr);
    EXPECT_EQ(models.usesAlpha[0], 0u); // the zone's altitude 1600 has none
    EXPECT_EQ(models.usesAlpha[1], 1u);
    HGrTexture storm = GrTextureCreateFromFile(env->zones[0].settings.cloudTexture.c_str(), 0);
    HGrTexture base = GrTextureCreateFromFile(env->base.settings.cloudTexture.c_str(), 0);
    EXPECT_TRUE(Is(models.layers[0], CloudMaterial(storm, nullptr)));
    EXPECT_TRUE(Is(models.layers[1], CloudMaterial(base, models.alphaTextures[0])));
    HandleClose(storm);
    HandleClose(base);
    EXPECT_EQ(Model(models.layers[0]).m_layer, 4u);
    EXPECT_EQ(Model(models.layers[1]).m_layer, 4u);

    // Drawn from 500 above the base's layer: full alpha; at its altitude it vanishes.
    CArray<uintptr_t> out(4);
    CloudsRender(&models, &clouds, env, Coord3f{1000, 2000, -2500}, &out);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(Model(models.layers[1]).m_submodel[0].color >> 24,
              uint32_t(std::lround(0.8f * 0.25f * 255)));
    EXPECT_EQ(World(models.layers[1]).m[2][3], -2000);
    ASSERT_GT(Model(models.layers[1]).m_textureTransform.Count(), 1u);
    const GrMatrix& alpha = Model(models.layers[1]).m_textureTransform[1];
    EXPECT_FLOAT_EQ(alpha.m[0][0], 56144.0f / 12288);
    EXPECT_FLOAT_EQ(alpha.m[1][3], 1 - 2000.0f / 12288);
    const GrMatrix& cloud = Model(models.layers[0]).m_textureTransform[0];
    EXPECT_EQ(cloud.m[0][0], 4); // the zone's texture scale
    EXPECT_FLOAT_EQ(cloud.m[0][3], 1000.0f / 56144 * 4);
    out.Clear();
    CloudsRender(&models, &clouds, env, Coord3f{0, 0, -2000}, &out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], Word(models.layers[0]));

    // A device that refuses the materials gets no layers; the old ones are released.
    RefuseMaterials();
    CloudsRebuildModels(&models, &clouds, env);
    EXPECT_EQ(models.layers[0], nullptr);
    EXPECT_EQ(models.layers[1], nullptr);
    CloudsReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
    EnvDestroy(env);
}

// The cloud alpha maps become block-compressed textures with their whole mip chain.
TEST_F(SkyDrawModelsTest, AlphaMapsBecomeCompressedTextures) {
    std::vector<uint32_t> texels(16 * 8, 0x80FFFFFF);
    HGrTexture texture = CloudsAlphaTexture(16, 8, texels.data());
    ASSERT_TRUE(texture);
    const skytest::TexInfo t = Info(texture);
    EXPECT_EQ(t.dims.x, 16u);
    EXPECT_EQ(t.dims.y, 8u);
    EXPECT_EQ(t.levels, 5u);
    EXPECT_EQ(t.format, uint32_t(GR_FORMAT_DXT5));
    HandleClose(texture);
    // Too small for compressed blocks: none.
    EXPECT_FALSE(CloudsAlphaTexture(2, 2, texels.data()));
}

TEST_F(SkyDrawModelsTest, DomeMaterialFollowsTheSelection) {
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[0] = Image(u"day.dds");
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_NE(models.placeholder, nullptr);
    const CIGrGeosetData& dome = GeosetOf(models.dome);
    EXPECT_EQ(dome.m_vertexCount * dome.m_vertexSize, 11u * 24 * 24);
    const std::u16string haze = Image(u"haze.dds");

    struct Case {
        const char* what;
        std::vector<int32_t> indices;
        bool baseDetail;
        std::vector<uint32_t> modes;
        std::vector<std::u16string> names;
    };
    const std::u16string day = env->base.settings.skyTextures[0];
    const std::u16string dusk = env->zones[0].settings.skyTextures[0];
    const Case cases[] = {
        {"one", {-1}, false, {0x300}, {day}},
        {"one with detail", {-1}, true, {0x300, 0xB00}, {day, haze}},
        {"two", {0, -1}, false, {0x300, 0x312}, {dusk, day}},
        {"two with detail", {0, -1}, true, {0x300, 0xB00, 0x312, 0xB12}, {dusk, u"", day, haze}},
    };
    for (const Case& c : cases) {
        env->base.settings.skyTextures[1] = c.baseDetail ? haze : u"";
        Sky sky;
        for (int32_t index : c.indices)
            EnvSelectAddWeight(&sky.selection, index, 0.5f);
        SkyApplySelection(&models, &sky, env);
        // The layers' textures, texture operations and modes as the dome's material reads
        // them; a missing name shows the placeholder.
        const uint32_t count = uint32_t(c.modes.size());
        HGrTexture textures[4] = {};
        uint32_t ops[4] = {}, modes[4] = {};
        for (uint32_t i = 0; i < count; ++i) {
            textures[i] = c.names[i].empty() ? HandleDuplicate(models.placeholder)
                                             : GrTextureCreateFromFile(c.names[i].c_str(), 0);
            ops[i] = i ? 7 : 0;
            modes[i] = c.modes[i];
        }
        const int32_t values[4] = {0, 0, 0, 0}, indices[4] = {-1, 0, -1, 0};
        EXPECT_TRUE(Is(models.dome, GrMaterialCreate(count, textures, ops, modes, values,
                                                     count == 4 ? indices : nullptr, 0x1C0, 3)))
            << c.what;
        for (uint32_t i = 0; i < count; ++i)
            HandleClose(textures[i]);
    }
    SkyReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
    EnvDestroy(env);
}

TEST_F(SkyDrawModelsTest, SunIsRebuiltOnlyWhenItsInputsChange) {
    SkyModels models;
    EnvSettings s;
    EnvDefaultSettings(&s);
    SkyUpdateSun(&models, s, Coord3f{0, 0, 1}, SKY_FAR_DISTANCE);
    EXPECT_EQ(models.sun, nullptr); // no texture, size 0
    s.skyTextures[3] = Image(u"sun.dds");
    s.sky[5] = 0.1f;
    SkyUpdateSun(&models, s, Coord3f{0, 0.6f, 0.8f}, SKY_FAR_DISTANCE);
    ASSERT_NE(models.sun, nullptr);
    const CIGrGeosetData& quad = GeosetOf(models.sun);
    EXPECT_EQ(std::vector<uint16_t>(quad.m_indices, quad.m_indices + quad.m_indexCount),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    HGrTexture sun = GrTextureCreateFromFile(s.skyTextures[3].c_str(), 0);
    const uint32_t op = 7, mode = 0x180;
    EXPECT_TRUE(Is(models.sun, GrMaterialCreate(1, &sun, &op, &mode, nullptr, nullptr, 0x1C0, 4)));
    HandleClose(sun);
    const HGrModel built = models.sun;
    const uint32_t open = OpenHandles();
    SkyUpdateSun(&models, s, Coord3f{0, 0.6f, 0.8f}, SKY_FAR_DISTANCE);
    EXPECT_EQ(models.sun, built);
    EXPECT_EQ(OpenHandles(), open);
    // Two layers tint the dome with the frame's colour.
    SkyInitModels(&models, SKY_FAR_DISTANCE);
    Sky sky;
    const SkyFrame frame{false, 2, {0.5f, 0.5f}, 0x80808080};
    CArray<uintptr_t> out(4);
    SkyRender(&models, &sky, frame, &out);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(Model(models.dome).m_submodel[0].color, 0x80808080u);
    SkyReleaseModels(&models);
    EXPECT_EQ(OpenHandles(), 0u);
}

// The sun sprite stands against the lights' sun direction at the far distance, and moves when
// the sun's angle does.
TEST_F(SkyDrawModelsTest, SunStandsAgainstTheLightsDirection) {
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[3] = Image(u"sun.dds");
    env->base.settings.sky[5] = 0.01f; // half-extent 250
    EnvInit(env);
    CArray<uintptr_t> models(8);
    const Coord3f camera{5000, 5000, -100};
    const auto centre = [&] {
        const CIGrGeosetData& quad = GeosetOf(env->scene->drawing->sky.sun);
        EXPECT_EQ(quad.m_vertexCount, 4u);
        EXPECT_EQ(quad.m_vertexSize, sizeof(SkyVertex));
        Coord3f sum{0, 0, 0};
        for (uint32_t i = 0; i < quad.m_vertexCount && quad.m_vertexSize == sizeof(SkyVertex);
             ++i) {
            SkyVertex v;
            memcpy(&v, quad.m_vertices + i * sizeof(SkyVertex), sizeof v);
            sum.x += v.position.x / 4, sum.y += v.position.y / 4, sum.z += v.position.z / 4;
        }
        return sum;
    };
    const float point[3] = {5000, 5000, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->drawing, nullptr); // the update makes no models
    SkyDrawCollect(env, camera, &models);
    ASSERT_NE(env->scene->drawing, nullptr);
    ASSERT_NE(env->scene->drawing->sky.sun, nullptr);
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
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(SkyDrawModelsTest, UpdatesSelectAndCollectTheSkyAndClouds) {
    Device(0);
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
    // The zone's cloud layer (the base's weight is 0 at the centre) and the dome, which reads
    // the zone's dome texture as the sky's start loaded it.
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_EQ(models[0], Word(drawing.clouds.layers[0]));
    EXPECT_EQ(models[1], Word(drawing.sky.dome));
    const std::u16string& dusk = env->zones[0].settings.skyTextures[0];
    ASSERT_TRUE(drawing.sky.textureCache.count(dusk));
    EXPECT_EQ(TexturesOf(drawing.sky.dome).at(0), Id(drawing.sky.textureCache.at(dusk)));
    // A second draw with no update between makes nothing new.
    const uint32_t open = OpenHandles();
    SkyDrawCollect(env, Coord3f{500, 500, -3000}, &models);
    EXPECT_EQ(OpenHandles(), open);
    EXPECT_EQ(models.Count(), 4u);
    EnvDestroy(env);
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(SkyDrawModelsTest, AlphaMapTexelsFollowTheGroundUnderTheBand) {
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
    ASSERT_NE(clouds.alphaTextures[0], nullptr);
    const skytest::TexInfo map = Info(clouds.alphaTextures[0]);
    EXPECT_EQ(map.dims.x, 4u);
    EXPECT_EQ(map.dims.y, 4u);
    EXPECT_EQ(clouds.alphaTextures[1], nullptr); // the zone has no band
    EnvDestroy(env);
    EXPECT_EQ(OpenHandles(), 0u);
}

// A fade copies a zone's settings over the base without changing which environments are
// selected: the next update counts a change all the same, and the next draw remakes the dome's
// material and the cloud layer from the new settings; draws without a change make nothing.
TEST_F(SkyDrawModelsTest, AFadeRemakesTheModelsOfAnUnchangedSelection) {
    Device(0);
    MapEnvironment* env = CloudsGrEnv();
    env->base.settings.skyTextures[0] = Image(u"day.dds");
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
    // The dome reads the cached dome textures; the layer the cloud texture's file.
    const auto cached = [&](const std::u16string& name) {
        return Id(drawing.sky.textureCache.at(name));
    };
    const auto domeTexture = [&] { return TexturesOf(drawing.sky.dome).at(0); };
    const auto cloudTexture = [&] { return TexturesOf(drawing.clouds.layers[0]).at(0); };
    const std::u16string day = env->base.settings.skyTextures[0];
    const std::u16string dusk = env->zones[0].settings.skyTextures[0];
    EXPECT_EQ(domeTexture(), cached(day));
    EXPECT_EQ(cloudTexture(), FileId(env->base.settings.cloudTexture));
    const uint32_t skyChanges = env->scene->skyChanges;
    const uint32_t cloudsChanges = env->scene->cloudsChanges;
    const uint32_t key = env->scene->sky.selection.key;
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->skyChanges, skyChanges);
    EXPECT_EQ(env->scene->cloudsChanges, cloudsChanges);
    const uint32_t open = OpenHandles();
    SkyDrawCollect(env, camera, &models);
    EXPECT_EQ(OpenHandles(), open);

    EnvFade(env, 99, 7); // no zone of tag 99: the base takes the zone's settings
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->scene->sky.selection.key, key);     // the same environments...
    EXPECT_EQ(env->scene->skyChanges, skyChanges + 1); // ...but their settings changed
    EXPECT_EQ(env->scene->cloudsChanges, cloudsChanges + 1);
    SkyDrawCollect(env, camera, &models);
    EXPECT_EQ(domeTexture(), cached(dusk));
    EXPECT_EQ(cloudTexture(), FileId(env->zones[0].settings.cloudTexture));
    EnvDestroy(env);
    EXPECT_EQ(OpenHandles(), 0u);
}
