#include "mapdraw/envoutdraw.h"

#include "gr/devframe.h"
#include "gr/gr_test_util.h"
#include "map/environment/env.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"
#include "model/mdlplace.h"
#include "model/postproc/postprocstate.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

const float ENV_OUT_RECT[4] = {0, 0, 6144, 6144};
const Coord3f ENV_OUT_UNTOUCHED_WIND{7, 7, 7};

struct EnvOutFog {
    uint32_t color;
    float start, end;
};

// The renderer's test device, the map's drawing record, a fog scale of 1, and the models' wind
// and the screen effect at a mark the test can tell from anything the environment gives.
class EnvOutputDrawTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        Create();
        MapDrawInstall(&MapRenderDrawing());
        EnvSetFogScale(1);
        ModelSetWind(ENV_OUT_UNTOUCHED_WIND);
        PostProcResetEffects();
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        EnvSetFogScale(1);
        ModelSetWind(Coord3f{0, 0, 0});
        PostProcResetEffects();
        GrTest::TearDown();
    }
    // The fog and haze commands the device took since the last call, in order.
    void Take() {
        GrDeviceFlush(nullptr);
        for (const grtest::Record& r : m_layer.OfType(DDI_CMD_FOG)) {
            const DdiCmdFog fog = r.As<DdiCmdFog>();
            fogs.push_back({fog.color, fog.start, fog.end});
        }
        for (const grtest::Record& r : m_layer.OfType(DDI_CMD_HAZE)) {
            const DdiCmdHaze haze = r.As<DdiCmdHaze>();
            hazes.emplace_back(haze.start, haze.end);
        }
        m_layer.calls.clear();
    }
    // One update of the environment at a point, then the drawing's look.
    void Frame(MapEnvironment* env, float seconds, const float point[3]) {
        const float view[3] = {1, 0, 0};
        EnvUpdate(env, nullptr, seconds, point, view);
        EnvOutputDraw(env);
        Take();
    }
    std::vector<EnvOutFog> fogs;
    std::vector<std::pair<float, float>> hazes;
};

// A circle of fog at (1000, 1000): inner radius 200, outer 400, fog ending at 3000 and haze
// starting at 200.
MapEnvironment* EnvOutMurkyEnvironment() {
    MapEnvironment* env = EnvCreateDefault(ENV_OUT_RECT);
    EnvRecord murk;
    murk.centreX = 1000, murk.centreY = 1000, murk.inner = 200 * 200, murk.outer = 400 * 400;
    murk.groups = ENV_GROUP_FOG;
    EnvDefaultSettings(&murk.settings);
    murk.settings.fogEnd = 3000;
    murk.settings.hazeStart = -200;
    env->zones = {murk};
    EnvInit(env);
    return env;
}

const float ENV_OUT_OUTSIDE[3] = {3000, 3000, 0}, ENV_OUT_INSIDE[3] = {1000, 1100, 0};

} // namespace

TEST_F(EnvOutputDrawTest, FirstLookGivesTheBaseFogAndHazeAndTheGoingPutsThemToRest) {
    EnvSetFogScale(1.55f);
    MapEnvironment* env = EnvCreateDefault(ENV_OUT_RECT);
    EnvInit(env);
    PostProcSetBaseLevel(0.5f, 1);
    EnvOutputDraw(env);
    Take();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].color, 0xFF608080u);
    EXPECT_EQ(fogs[0].start, 5000.0f);
    EXPECT_FLOAT_EQ(fogs[0].end, 15000.0f * 1.55f);
    ASSERT_EQ(hazes.size(), 1u);
    EXPECT_EQ(hazes[0], std::make_pair(1000.0f, 1000.0f));
    // No update yet: the screen effect and the models' wind are left as they were.
    EXPECT_EQ(PostProcGetAddSmooth(), 1);
    EXPECT_EQ(ModelGetWind().x, ENV_OUT_UNTOUCHED_WIND.x);
    // A second look without an update gives nothing.
    EnvOutputDraw(env);
    Take();
    EXPECT_EQ(fogs.size(), 1u);
    EXPECT_EQ(hazes.size(), 1u);

    // Going: no fog, no haze, the screen effect at rest.
    EnvDestroy(env);
    Take();
    ASSERT_EQ(fogs.size(), 2u);
    EXPECT_EQ(fogs[1].color, 0u);
    EXPECT_EQ(fogs[1].start, 0.0f);
    EXPECT_EQ(fogs[1].end, 0.0f);
    ASSERT_EQ(hazes.size(), 2u);
    EXPECT_EQ(hazes[1], std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(PostProcGetAddSmooth(), 0);

    // An environment never drawn puts them to rest as well.
    PostProcSetBaseLevel(0.5f, 1);
    MapEnvironment* unseen = EnvCreateDefault(ENV_OUT_RECT);
    EnvInit(unseen);
    EnvDestroy(unseen);
    Take();
    ASSERT_EQ(fogs.size(), 3u);
    EXPECT_EQ(fogs[2].end, 0.0f);
    ASSERT_EQ(hazes.size(), 3u);
    EXPECT_EQ(PostProcGetAddSmooth(), 0);
}

TEST_F(EnvOutputDrawTest, FogAndHazeGoOutOnlyWhenTheyChange) {
    MapEnvironment* env = EnvOutMurkyEnvironment();
    EnvOutputDraw(env);
    Take();
    fogs.clear(), hazes.clear();

    PostProcSetBaseLevel(0.5f, 1);
    Frame(env, 0.1f, ENV_OUT_OUTSIDE);
    EXPECT_TRUE(fogs.empty());
    EXPECT_TRUE(hazes.empty());
    // The screen effect is refreshed every frame from the blend.
    const PostProcValues& screen = PostProcGetValues();
    EXPECT_EQ(screen.level, 0.0f);
    EXPECT_EQ(PostProcGetAddSmooth(), 0);
    EXPECT_EQ(screen.tintAmount, 0.0f);
    EXPECT_EQ(screen.saturation, 1.0f);
    EXPECT_EQ(screen.color[0], 1.0f);
    EXPECT_EQ(screen.color[1], 1.0f);
    EXPECT_EQ(screen.color[2], 1.0f);

    Frame(env, 0.1f, ENV_OUT_INSIDE);
    Frame(env, 0.1f, ENV_OUT_INSIDE);
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].end, 3000.0f);
    ASSERT_EQ(hazes.size(), 1u);
    EXPECT_EQ(hazes[0], std::make_pair(200.0f, 1000.0f));

    // A new fog scale alone sends the fog again, once.
    EnvSetFogScale(2);
    Frame(env, 0.1f, ENV_OUT_INSIDE);
    Frame(env, 0.1f, ENV_OUT_INSIDE);
    ASSERT_EQ(fogs.size(), 2u);
    EXPECT_EQ(fogs[1].end, 6000.0f);
    EXPECT_EQ(hazes.size(), 1u);
    EnvDestroy(env);
}

// A map change loads the new map before the old one goes, so the old environment's rest comes
// after the new one's EnvInit: the new map's first frame must still bring its own fog and haze.
TEST_F(EnvOutputDrawTest, ANewMapsFogOutlivesTheRestOfTheMapItReplaces) {
    MapEnvironment* old = EnvOutMurkyEnvironment();
    Frame(old, 0.1f, ENV_OUT_INSIDE);
    ASSERT_FALSE(fogs.empty());
    EXPECT_EQ(fogs.back().end, 3000.0f);

    MapEnvironment* next = EnvCreateDefault(ENV_OUT_RECT);
    next->base.settings.fogColor = EnvColor{0x10, 0x20, 0x30, 0xFF};
    next->base.settings.fogEnd = 8000;
    next->base.settings.hazeStart = -300;
    EnvInit(next);
    EnvDestroy(old);
    Take();
    ASSERT_FALSE(fogs.empty());
    EXPECT_EQ(fogs.back().end, 0.0f);

    // The new map's blend never differs from its base: only its first look can bring the fog.
    fogs.clear(), hazes.clear();
    Frame(next, 0.1f, ENV_OUT_OUTSIDE);
    Frame(next, 0.1f, ENV_OUT_OUTSIDE);
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0].color, 0xFF302010u);
    EXPECT_EQ(fogs[0].start, 5000.0f);
    EXPECT_EQ(fogs[0].end, 8000.0f);
    ASSERT_EQ(hazes.size(), 1u);
    EXPECT_EQ(hazes[0], std::make_pair(300.0f, 1000.0f));
    EnvDestroy(next);
}

// Updates before the drawing's first look: EnvInit's fog and haze go first, then the last
// update's, as the renderer took them when the map handed them over at once.
TEST_F(EnvOutputDrawTest, FirstLookGivesTheBaseBeforeTheUpdatesChange) {
    MapEnvironment* env = EnvOutMurkyEnvironment();
    const float view[3] = {1, 0, 0};
    EnvUpdate(env, nullptr, 0.1f, ENV_OUT_INSIDE, view);
    EnvOutputDraw(env);
    Take();
    ASSERT_EQ(fogs.size(), 2u);
    EXPECT_EQ(fogs[0].end, 15000.0f);
    EXPECT_EQ(fogs[1].end, 3000.0f);
    ASSERT_EQ(hazes.size(), 2u);
    EXPECT_EQ(hazes[0], std::make_pair(1000.0f, 1000.0f));
    EXPECT_EQ(hazes[1], std::make_pair(200.0f, 1000.0f));
    EnvDestroy(env);
}

// The screen effect steps by each update's seconds, once per update, however often the drawing
// looks.
TEST_F(EnvOutputDrawTest, ScreenEffectStepsOncePerUpdateByItsSeconds) {
    PostProcFadeIn(1);
    PostProcUpdate(0.25f);
    const float once = PostProcGetValues().master;
    PostProcUpdate(0.5f);
    const float twice = PostProcGetValues().master;
    ASSERT_GT(once, 0.0f);
    ASSERT_GT(twice, once);
    PostProcResetEffects();

    MapEnvironment* env = EnvCreateDefault(ENV_OUT_RECT);
    EnvInit(env);
    PostProcFadeIn(1);
    Frame(env, 0.25f, ENV_OUT_OUTSIDE);
    EXPECT_EQ(PostProcGetValues().master, once);
    EnvOutputDraw(env);
    EXPECT_EQ(PostProcGetValues().master, once);
    Frame(env, 0.5f, ENV_OUT_OUTSIDE);
    EXPECT_EQ(PostProcGetValues().master, twice);
    EnvDestroy(env);
}

TEST_F(EnvOutputDrawTest, TurbulentWindSwingsTowardsTheGust) {
    MapEnvironment* env = EnvCreateDefault(ENV_OUT_RECT);
    EnvInit(env);
    // Calm and unchanged: the models keep their wind.
    Frame(env, 0.5f, ENV_OUT_OUTSIDE);
    EXPECT_EQ(ModelGetWind().x, ENV_OUT_UNTOUCHED_WIND.x);
    EXPECT_EQ(ModelGetWind().y, ENV_OUT_UNTOUCHED_WIND.y);

    env->base.settings.windTurbulence = 0.5f;
    env->base.settings.windStrength = 10;
    EnvSetWindClock(0);
    Frame(env, 1.0f, ENV_OUT_OUTSIDE);
    // Clock 1: gust unit(sin 2.223, sin 3.3473123, 0); half-way from (1, 0, 0), strength 10.
    EXPECT_NEAR(ModelGetWind().x, 9.920988f, 1e-4f);
    EXPECT_NEAR(ModelGetWind().y, -1.254591f, 1e-4f);
    EXPECT_EQ(ModelGetWind().z, 0.0f);

    // Calmed and turned: given once more; then the models keep it.
    env->base.settings.windTurbulence = 0;
    env->base.settings.windAzimuth = 1.5707964f;
    Frame(env, 1.0f, ENV_OUT_OUTSIDE);
    EXPECT_NEAR(ModelGetWind().x, 0.0f, 1e-4f);
    EXPECT_NEAR(ModelGetWind().y, 10.0f, 1e-4f);
    ModelSetWind(ENV_OUT_UNTOUCHED_WIND);
    Frame(env, 1.0f, ENV_OUT_OUTSIDE);
    EXPECT_EQ(ModelGetWind().x, ENV_OUT_UNTOUCHED_WIND.x);
    EXPECT_EQ(ModelGetWind().y, ENV_OUT_UNTOUCHED_WIND.y);
    EnvDestroy(env);
}
