#include "map/environment/envscene.h"

#include "base/rtl/handle.h"
#include "map/environment/env.h"
#include "map/mapdrawing.h"
#include "map/map_test_util.h"
#include "map/terrain/terrain.h"

#include <gtest/gtest.h>

// What the drawing remakes its models from: a dome texture asked for ahead starts the sky
// before any update, and is listed once; the first update counts a change of both selections;
// rebuilt alpha maps are counted and make the next update count a change of the clouds, so the
// layers take the new maps; a terrain too small to map leaves its slot without texels.
TEST(EnvSceneStateTest, TheDrawingsInputsAndChangesAreKept) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.cloudTexture = u"clouds.dds";
    env->base.settings.cloudAltitude = 1000;
    env->base.settings.cloudBand = 0.25f;
    EnvSkyLoadTexture(env, u"night.dds");
    EnvSkyLoadTexture(env, u"night.dds");
    EnvSkyLoadTexture(env, u"");
    ASSERT_NE(env->scene, nullptr);
    const EnvScene& s = *env->scene;
    EXPECT_TRUE(s.skyStarted);
    EXPECT_FALSE(s.updated);
    EXPECT_EQ(s.skyTexturesAhead, (std::vector<std::u16string>{u"night.dds"}));

    const float point[3] = {100, 100, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_TRUE(s.updated);
    EXPECT_EQ(s.cloudsChanges, 1u);
    EXPECT_EQ(s.skyChanges, 1u);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(s.cloudsChanges, 1u);
    EXPECT_EQ(s.skyChanges, 1u);

    MapTerrain tiny; // no samples: nothing to map
    EnvBuildCloudAlphaMaps(env, &tiny);
    ASSERT_EQ(s.alphaMaps.size(), 1u);
    EXPECT_EQ(s.alphaMaps[0].altitude, 1000);
    EXPECT_TRUE(s.alphaMaps[0].texels.empty());
    EXPECT_EQ(s.alphaMapChanges, 1u);
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(s.cloudsChanges, 2u);
    EXPECT_EQ(s.skyChanges, 1u);
    EnvDestroy(env);
}

// The map keeps the scene's state only: updates, textures asked for ahead, alpha maps and a
// show's night sky ask the renderer for nothing, and a scene never drawn has nothing to hand
// back. What the drawing made goes back through its record once, when the scene goes.
TEST(EnvSceneStateTest, TheMapAsksTheRendererForNothingAndHandsTheDrawingBackOnce) {
    static std::vector<SkyDrawing*> released;
    released.clear();
    constexpr MapDrawProcs draw = [] {
        MapDrawProcs procs = maptest::QuietDrawProcs();
        procs.releaseSky = [](SkyDrawing* d) { released.push_back(d); };
        return procs;
    }();
    MapDrawInstall(&draw);
    const float rect[4] = {0, 0, 6144, 6144};
    const float point[3] = {100, 100, 0}, view[3] = {1, 0, 0};
    for (const bool drawn : {false, true}) {
        SCOPED_TRACE(drawn ? "drawn" : "never drawn");
        released.clear();
        const uint32_t handles = HandleGetStats().allocCount;
        MapEnvironment* env = EnvCreateDefault(rect);
        env->base.settings.cloudTexture = u"clouds.dds";
        env->base.settings.skyTextures[0] = u"day.dds";
        env->base.settings.skyTextures[3] = u"sun.dds";
        env->base.settings.sky[5] = 0.01f;
        MapTerrain tiny;
        EnvBuildCloudAlphaMaps(env, &tiny);
        EnvSkyLoadTexture(env, u"night.dds");
        EnvUpdate(env, nullptr, 0.1f, point, view);
        EnvFade(env, 99, 7);
        EnvUpdate(env, nullptr, 0.1f, point, view);
        alignas(8) static char made[8];
        if (drawn)
            env->scene->drawing = reinterpret_cast<SkyDrawing*>(made);
        EnvDestroy(env);
        EXPECT_EQ(HandleGetStats().allocCount, handles);
        EXPECT_EQ(released, drawn ? std::vector<SkyDrawing*>{reinterpret_cast<SkyDrawing*>(made)}
                                  : std::vector<SkyDrawing*>{});
    }
    MapDrawInstall(nullptr);
}
