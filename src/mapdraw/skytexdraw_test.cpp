#include "mapdraw/skydraw.h"

#include "map/environment/envscene.h"
#include "map/mapdrawing.h"
#include "map/mapgr_test_util.h"
#include "mapdraw/maprender.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr uint32_t kSkyTexShaderCaps = 0x808000;

// The map's drawing record, so that the scene's models go with the environment.
struct SkyTexDrawRecord {
    SkyTexDrawRecord() { MapDrawInstall(&MapRenderDrawing()); }
    ~SkyTexDrawRecord() { MapDrawInstall(nullptr); }
};

// Textures made straight from a file or an image of that name (not second handles).
size_t SkyTexMade(const mapgrtest::Recorder& gr, const std::u16string& name) {
    size_t n = 0;
    for (const auto& [handle, o] : gr.objects)
        n += o.kind == "texture" && o.name == name && !o.copyOf;
    return n;
}

const mapgrtest::Call* SkyTexCall(const mapgrtest::Recorder& gr, const std::string& what) {
    for (const mapgrtest::Call& c : gr.calls)
        if (c.what == what)
            return &c;
    return nullptr;
}

} // namespace

TEST(SkyTextureCacheTest, ANameIsLoadedOnceAsWritten) {
    mapgrtest::Recorder gr;
    gr.caps = kSkyTexShaderCaps;
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_TRUE(models.useShaders);
    for (int i = 0; i < 3; ++i)
        SkyLoadTexture(&models, u"night.dds");
    SkyLoadTexture(&models, u""); // no name: nothing
    EXPECT_EQ(SkyTexMade(gr, u"night.dds"), 1u);
    EXPECT_EQ(models.textureCache.size(), 1u);
    // Names are compared as written.
    SkyLoadTexture(&models, u"NIGHT.dds");
    EXPECT_EQ(models.textureCache.size(), 2u);
    EXPECT_EQ(SkyTexMade(gr, u"NIGHT.dds"), 1u);
    EXPECT_EQ(gr.Count("imageload"), 0u); // with shaders the file is the renderer's to read
    // The cache hands out second handles and keeps its own.
    const uintptr_t copy = SkyCachedTexture(&models, u"night.dds");
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(gr.objects[copy].copyOf, models.textureCache.at(u"night.dds"));
    EXPECT_EQ(SkyCachedTexture(&models, u"day.dds"), 0u);
    MapGr().close(copy);
    EXPECT_TRUE(gr.objects[models.textureCache.at(u"night.dds")].open);
    SkyReleaseModels(&models);
    EXPECT_TRUE(models.textureCache.empty());
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
}

// With shaders the file becomes the texture; without them its image is converted to RGB 565
// with every level and handed over to the texture; an image that cannot be read or converted
// leaves a second handle of the placeholder. Nothing stays open after the sky goes.
TEST(SkyTextureCacheTest, EachRoadMakesTheTextureOrThePlaceholder) {
    struct Case {
        const char* what;
        bool shaders, unreadable, unconvertible, placeholder;
    };
    const Case cases[] = {
        {"shaders", true, false, false, false},
        {"image", false, false, false, false},
        {"unreadable image", false, true, false, true},
        {"unconvertible image", false, false, true, true},
    };
    for (const Case& c : cases) {
        mapgrtest::Recorder gr;
        gr.caps = c.shaders ? kSkyTexShaderCaps : 0;
        gr.image = MapGrImage{0, 0, 32, 16, 6};
        if (c.unreadable)
            gr.unreadable = {u"sky.dds"};
        if (c.unconvertible)
            gr.refusedFormat = 0;
        SkyModels models;
        ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE)) << c.what;
        SkyLoadTexture(&models, u"sky.dds");
        ASSERT_EQ(models.textureCache.size(), 1u) << c.what;
        const mapgrtest::Object& t = gr.objects[models.textureCache.at(u"sky.dds")];
        EXPECT_EQ(t.kind, "texture") << c.what;
        if (c.placeholder) {
            EXPECT_EQ(t.copyOf, models.placeholder) << c.what;
        } else if (c.shaders) {
            EXPECT_EQ(t.name, u"sky.dds");
            EXPECT_EQ(t.copyOf, 0u);
            EXPECT_EQ(gr.Count("imageload"), 0u);
        } else {
            const mapgrtest::Call* convert = SkyTexCall(gr, "imageconvert");
            ASSERT_TRUE(convert);
            EXPECT_EQ(convert->index, 6u); // every level of the image
            EXPECT_EQ(convert->color, MAP_GR_FORMAT_RGB565);
            const mapgrtest::Call* create = SkyTexCall(gr, "texturefromimage");
            ASSERT_TRUE(create);
            EXPECT_EQ(create->index, MAP_GR_TEXTURE_TAKE_BITS); // flag 1
            EXPECT_EQ(t.name, u"sky.dds");
            EXPECT_EQ(t.image.format, MAP_GR_FORMAT_RGB565);
            EXPECT_EQ(t.image.levels, 6u);
            EXPECT_EQ(t.image.width, 32u);
            EXPECT_EQ(t.image.height, 16u);
        }
        SkyReleaseModels(&models);
        EXPECT_EQ(gr.OpenAll(), 0u) << c.what;
        EXPECT_EQ(gr.Count("badclose"), 0u) << c.what;
    }
}

// The sky's start loads the dome texture of the base and of each zone that overrides the sky;
// the dome then takes those from the cache and reads only names it has not seen.
TEST(SkyTextureCacheTest, StartPreloadsDomeTexturesTheSelectionTakes) {
    mapgrtest::Recorder gr;
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.skyTextures[0] = u"day.dds";
    // The second zone does not override the sky; the third has no dome texture.
    const struct {
        uint32_t groups;
        const char16_t* dome;
    } zones[] = {
        {ENV_GROUP_SKY, u"dusk.dds"}, {ENV_GROUP_CLOUDS, u"storm.dds"},
        {ENV_GROUP_SKY, u""},         {ENV_GROUP_SKY | ENV_GROUP_FOG, u"day.dds"},
        {ENV_GROUP_SKY, u"Dusk.dds"},
    };
    for (const auto& z : zones) {
        EnvRecord zone;
        EnvDefaultSettings(&zone.settings);
        zone.groups = z.groups;
        zone.settings.skyTextures[0] = z.dome;
        env->zones.push_back(zone);
    }
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE, env));
    std::set<std::u16string> names;
    for (const auto& entry : models.textureCache)
        names.insert(entry.first);
    EXPECT_EQ(names, (std::set<std::u16string>{u"day.dds", u"dusk.dds", u"Dusk.dds"}));
    EXPECT_EQ(gr.Count("imageload"), 3u);

    Sky sky;
    EnvSelectAddWeight(&sky.selection, 0, 0.5f);
    EnvSelectAddWeight(&sky.selection, -1, 0.5f);
    SkyApplySelection(&models, &sky, env);
    const mapgrtest::Object& material = gr.objects[gr.objects[models.dome].materials.at(0)];
    ASSERT_EQ(material.layers.count, 2u);
    EXPECT_EQ(gr.objects[material.layers.textures[0]].copyOf, models.textureCache.at(u"dusk.dds"));
    EXPECT_EQ(gr.objects[material.layers.textures[1]].copyOf, models.textureCache.at(u"day.dds"));
    EXPECT_EQ(SkyTexMade(gr, u"dusk.dds"), 1u);
    // A name the cache has not seen comes from its file.
    env->zones[0].settings.skyTextures[0] = u"late.dds";
    SkyApplySelection(&models, &sky, env);
    EXPECT_EQ(SkyTexMade(gr, u"late.dds"), 1u);
    EXPECT_EQ(gr.Count("imageload"), 3u);
    EXPECT_FALSE(models.textureCache.count(u"late.dds"));
    SkyReleaseModels(&models);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
    EnvDestroy(env);
}

// A show's night sky is loaded into the cache by the first draw after it starts, before any
// update; once however often the show runs; and it goes with the environment.
TEST(SkyTextureCacheTest, FireworksLoadTheirSkyTextureAhead) {
    mapgrtest::Recorder gr;
    SkyTexDrawRecord record;
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    const std::u16string textures[4] = {u"spark.dds", u"star.dds", u"smoke.dds", u"glow.dds"};
    EnvStartFireworks(env, textures, u"night.dds", u"", 0);
    ASSERT_NE(env->scene, nullptr);
    CArray<uintptr_t> drawn(8);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    ASSERT_NE(env->scene->drawing, nullptr);
    const SkyModels& models = env->scene->drawing->sky;
    ASSERT_TRUE(models.textureCache.count(u"night.dds"));
    EXPECT_EQ(gr.objects[models.textureCache.at(u"night.dds")].image.format, MAP_GR_FORMAT_RGB565);
    const float point[3] = {100, 100, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_NE(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    EnvStopFireworks(env);
    EXPECT_EQ(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    EnvStartFireworks(env, textures, u"night.dds", u"", 1);
    EXPECT_EQ(env->scene->sky.selection.key, ENV_SELECTION_INVALID);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    EXPECT_EQ(SkyTexMade(gr, u"night.dds"), 1u);
    EXPECT_EQ(gr.Count("imageload"), 1u);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    SkyDrawCollect(env, Coord3f{100, 100, -100}, &drawn);
    EnvDestroy(env);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
}
