/*
 * Checks the shadows in four stages, each needing more of the engine: the pure functions by
 * tables, a shadow without map or art, blob overlays on a real current map, and texture shadows
 * whose drawing is recorded instead of rendered. The fixtures build on each other,
 * AvShadowTextureTest on AvShadowMapTest. Draw and pool procs, shadow quality and the ShadowDraws
 * lists are global, so SetUp installs or clears them before a test and TearDown puts the procs and
 * the quality back.
 */
#include "agentview/avshadow.h"

#include "map/map.h"
#include "map/map_test_util.h"
#include "mapdraw/mapoverlay.h"
#include "agentview/av_test_util.h"
#include "agentview/avshadowpool.h"
#include "gr/prim.h"
#include "pref/pref.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float BAD = std::numeric_limits<float>::quiet_NaN();

// 1250 lies in both fading ranges: 250 / 500 at low quality, 1250 / 1500 at high. The limits
// themselves are covered too, and a negative distance counts as near.
TEST(AvShadowLook, DistanceFactorByQuality) {
    const struct {
        float distance;
        bool high;
        float factor;
    } cases[] = {
        {0, false, 1},       {1000, false, 1},     {1250, false, 0.5f}, {1250, true, 5.0f / 6},
        {1500, false, 0},    {2000, false, 0},     {2500, true, 0},     {9000, true, 0},
        {BAD, false, 0},     {-5, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AvShadowDistanceFactor(c.distance, c.high), c.factor)
            << c.distance << " " << c.high;
}

// White ambient light takes 255 / 255 from 1, so k is 0 and the shadow colour has no effect; at
// half strength 127.5 rounds to 0x80. In the over-bright row k is -2, which would make a channel
// 765 before the clamp. The NaN row has a black shadow colour, so its channels are 255 with the k
// of 0.75 it falls back to.
TEST(AvShadowLook, ColourDarkensWithAmbientLight) {
    const struct {
        const char* name;
        float p;
        AvShadowLight light;
        uint32_t colour;
    } cases[] = {
        {"white light: k = 0", 1, {0xFF808080, 0, 0xFFFFFFFF, 1}, 0xFFFFFFFF},
        {"white light at half strength", 0.5f, {0xFF808080, 0, 0xFFFFFFFF, 1}, 0xFF808080},
        // Dark ambient: k = min(0.75, 1) = 0.75; 255 - 0.75 * 0x80 = 159.
        {"dark ambient", 1, {0xFF804000, 0, 0xFF000000, 1}, 0xFF9FCFFF},
        // A negative k must not push a channel past 255 into its neighbour.
        {"over-bright", 1, {0xFFFFFFFF, -2, 0xFFFFFFFF, 1}, 0xFFFFFFFF},
        {"invisible", 0, {0xFF808080, 0, 0xFFFFFFFF, 1}, 0xFF000000},
        {"NaN strength", 1, {0xFF000000, 0, 0xFFFFFFFF, BAD}, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvShadowColour(c.p, c.light), c.colour) << c.name;
}

// Either limit alone is enough: 210 exceeds the height while radius 100 is fine. Scale 2 with
// radius 75 lands exactly on 150, which already counts as large, while 149 and 199 stay just below
// both limits.
TEST(AvShadowLook, LargeModelsAlwaysHaveBlobs) {
    const struct {
        float scale, radius, top, bottom;
        bool large;
    } cases[] = {{1, 100, 180, 0, false}, {1, 100, 210, 0, true}, {2, 75, 10, 0, true},
                 {1, 149, 199, 0, false}, {1, BAD, 10, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(AvShadowIsLarge(c.scale, c.radius, c.top, c.bottom), c.large) << c.radius;
}

TEST(AvShadowLook, FadeOutOverSecondsThenStaysHidden) {
    // Out over 4 s in half-second frames (exact in binary).
    AvShadowFadeState state{1, 1.0f / 4};
    // Each frame takes off 0.25 * 0.5 = 0.125, so the eighth reaches 0; the last two show that it
    // stays there.
    const float expected[] = {0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0, 0, 0};
    for (float e : expected)
        EXPECT_FLOAT_EQ(AvShadowApplyFade(&state, 0.5f, 1), e);
    EXPECT_EQ(state.rate, 0);
    // Fading in climbs back, capped by the distance factor, and stops at 1.
    AvShadowFadeState in{0, -2};
    // A rate of -2 over 0.25 s adds 0.5.
    EXPECT_FLOAT_EQ(AvShadowApplyFade(&in, 0.25f, 1), 0.5f);
    // The fade would reach 2.5 and is clamped to 1. The result is the smaller distance factor,
    // 0.8, while the stored fade is 1.
    EXPECT_FLOAT_EQ(AvShadowApplyFade(&in, 1, 0.8f), 0.8f);
    EXPECT_EQ(in.rate, 0);
    EXPECT_FLOAT_EQ(in.fade, 1);
    // A bad frame time leaves the fade where it was.
    AvShadowFadeState bad{0.6f, 1};
    // p is 0.7, above the fade, so the result shows the untouched fade of 0.6.
    EXPECT_FLOAT_EQ(AvShadowApplyFade(&bad, BAD, 0.7f), 0.6f);
    EXPECT_FLOAT_EQ(AvShadowApplyFade(&bad, -1, 0.7f), 0.6f);
}

TEST(AvShadowLook, BoxGrowsAtOnceAndShrinksAfterQuietFrames) {
    AvShadowBox box{};
    // An empty box grows in both dimensions, each with the margin of 10.
    AvShadowFitBox(&box, 40, 100);
    EXPECT_FLOAT_EQ(box.radius, 50);
    EXPECT_FLOAT_EQ(box.height, 110);
    AvShadowFitBox(&box, 500, 900); // clamped to 150 and 200
    EXPECT_FLOAT_EQ(box.radius, 160);
    EXPECT_FLOAT_EQ(box.height, 210);
    // 499 quiet frames, one short of the shrink. The seventh has the largest radius, 30, which the
    // box must remember until the end.
    for (uint32_t i = 1; i < SHADOW_SHRINK_FRAMES; ++i)
        AvShadowFitBox(&box, i == 7 ? 30 : 20, 60);
    EXPECT_FLOAT_EQ(box.radius, 160);
    // The 500th quiet frame shrinks the box to the largest sizes seen, 30 and 60, without a
    // margin.
    AvShadowFitBox(&box, 20, 60);
    EXPECT_FLOAT_EQ(box.radius, 30);
    EXPECT_FLOAT_EQ(box.height, 60);
    EXPECT_EQ(box.frames, 0u);
    // One bad value rejects the whole measurement, the good height included.
    AvShadowFitBox(&box, BAD, 10);
    EXPECT_FLOAT_EQ(box.radius, 30);
}

} // namespace

namespace {

TEST(AvShadowObject, FadesOutUntilResetAndSurvivesBadValues) {
    PrefResetForTest();
    PrefInit();
    // No map and no art: the shadow has no overlay yet keeps its state.
    CShadow* shadow = AvShadowCreate(nullptr, {10, 20, 0}, false);
    ASSERT_NE(shadow, nullptr);
    // 1250 units is inside the fading range of both qualities, so the shadow is visible whichever
    // is set. The result is false because no texture was drawn.
    EXPECT_FALSE(AvShadowUpdate(shadow, nullptr, {10, 20, 0}, 0, 0.1f, 1, 1250));
    EXPECT_TRUE(AvShadowIsVisible(shadow));
    AvShadowFadeOut(shadow, 5);
    // Five frames of one second at a rate of 0.2. Rounding may leave a tiny rest, which the snap
    // in AvShadowApplyFade turns into 0.
    for (int i = 0; i < 5; ++i)
        AvShadowUpdate(shadow, nullptr, {10, 20, 0}, 0, 1.0f, 1, 100);
    EXPECT_FALSE(AvShadowIsVisible(shadow));
    // The rate is 0 by now, yet the fade of 0 still hides the shadow.
    AvShadowUpdate(shadow, nullptr, {10, 20, 0}, 0, 1.0f, 1, 100);
    EXPECT_FALSE(AvShadowIsVisible(shadow));
    // Zero seconds set the fade back to 1 with no rate, which is the way to show a faded shadow
    // again.
    AvShadowFadeOut(shadow, 0);
    AvShadowUpdate(shadow, nullptr, {10, 20, 0}, 0, 0.1f, 1, 100);
    EXPECT_TRUE(AvShadowIsVisible(shadow));
    const float bad = std::numeric_limits<float>::quiet_NaN();
    // The NaN distance alone gives strength 0, so the shadow is hidden for this frame.
    AvShadowUpdate(shadow, nullptr, {bad, bad, bad}, 0, bad, bad, bad);
    EXPECT_FALSE(AvShadowIsVisible(shadow));
    // A duration that is not a number acts like 0: steady and shown.
    AvShadowFadeOut(shadow, bad);
    AvShadowUpdate(shadow, nullptr, {1, 1, 1}, 0, 0.1f, 1, 100);
    EXPECT_TRUE(AvShadowIsVisible(shadow));
    AvShadowDestroy(shadow);
    PrefResetForTest();
}

} // namespace

namespace {

// A current map and a device, so that blob overlays can really be made.
class AvShadowMapTest : public avtest::AvMapModelTest {
  protected:
    void SetUp() override {
        AvMapModelTest::SetUp();
        PrefResetForTest();
        PrefInit();
    }
    // Runs in the reverse order of SetUp: the shadow system lets go of its textures before the
    // base fixture ends.
    void TearDown() override {
        AvShadowShutdownSystem();
        PrefResetForTest();
        AvMapModelTest::TearDown();
    }
    // Counts the overlays of the current map, so it needs one to be set.
    static size_t Overlays() { return MapOverlayListOf(MapGetCurrent())->overlays.size(); }
};

TEST_F(AvShadowMapTest, ShadowMadeBeforeTheArtGetsItsBlobOnceTheArtIsLoaded) {
    CShadow* early = AvShadowCreate(nullptr, {10, 20, 0}, false);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(Overlays(), 0u); // no blob texture yet
    // Without art BuildBlob returns early and leaves the blob dirty, so a later update can still
    // make it.
    AvShadowUpdate(early, nullptr, {10, 20, 0}, 0, 0.1f, 1, 100);
    EXPECT_EQ(Overlays(), 0u);

    AvShadowInitSystem();
    CShadow* late = AvShadowCreate(nullptr, {30, 40, 0}, false);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(Overlays(), 1u); // made at creation
    AvShadowUpdate(early, nullptr, {10, 20, 0}, 0, 0.1f, 1, 100);
    EXPECT_EQ(Overlays(), 2u); // the early shadow's blob, made at its next update
    // Once made, a blob is no longer dirty; further updates must not add a second overlay.
    AvShadowUpdate(early, nullptr, {10, 20, 0}, 0, 0.1f, 1, 100);
    AvShadowUpdate(late, nullptr, {30, 40, 0}, 0, 0.1f, 1, 100);
    EXPECT_EQ(Overlays(), 2u);

    // Destroying a shadow closes its overlay, which must also leave the map's list.
    AvShadowDestroy(early);
    AvShadowDestroy(late);
    EXPECT_EQ(Overlays(), 0u);
}

// The steps share one shadow and build on each other. A fade of 5 s has a rate of 0.2: 4 s leave
// 0.2 of it, and one more second ends it. Out of range hides only for that frame, while a finished
// fade holds until the reset. In the last step 10 s would take off 2, and the clamp stops at 0.
TEST_F(AvShadowMapTest, InvisibleShadowLeavesNothingOnTheGround) {
    AvShadowInitSystem();
    CShadow* shadow = AvShadowCreate(nullptr, {10, 20, 0}, false);
    ASSERT_NE(AvShadowGetOverlay(shadow), nullptr);
    auto colour = [&] { return MapOverlayGetState(AvShadowGetOverlay(shadow)).color; };
    // What AvShadowColour returns for strength 0.
    constexpr uint32_t NOTHING = 0xFF000000;
    const struct {
        const char* name;
        float fadeSeconds; // < 0: no new fade
        float elapsed, distance;
        bool shown;
    } steps[] = {
        {"near", 0, 0.1f, 100, true},
        {"out of range at once", -1, 0.1f, 9000, false},
        {"back in range", -1, 0.1f, 100, true},
        {"fading", 5, 4, 100, true},
        {"faded out", -1, 1, 100, false},
        {"stays out", -1, 1, 100, false},
        {"reset", 0, 0.1f, 100, true},
        {"fade in one long frame", 5, 10, 100, false},
    };
    for (const auto& step : steps) {
        // 0 is a real call here, the reset; only negative values leave the fade alone.
        if (step.fadeSeconds >= 0)
            AvShadowFadeOut(shadow, step.fadeSeconds);
        AvShadowUpdate(shadow, nullptr, {10, 20, 0}, 0, step.elapsed, 1, step.distance);
        EXPECT_EQ(AvShadowIsVisible(shadow), step.shown) << step.name;
        if (step.shown)
            EXPECT_NE(colour(), NOTHING) << step.name;
        else
            EXPECT_EQ(colour(), NOTHING) << step.name;
    }
    AvShadowDestroy(shadow);
}

} // namespace

namespace {

// The pool's targets are real textures, so overlays can show them; the drawing is recorded.
struct ShadowDraws {
    // Static because the procs below are plain function pointers: their lambdas capture nothing
    // and have no other place to write to.
    static inline std::vector<float> prepared;
    static inline std::vector<AvShadowCamera> cameras;
    static inline std::vector<HGrTexture> targets;
};

// The quad is only a non-null dummy handle. Nothing here may use it as a model, which holds
// because closeModel does nothing and the recorded render ignores the quad.
constexpr AvShadowPoolProcs TEXTURE_POOL = {
    .deviceHasShadowTextures = [] { return true; },
    .createTarget =
        [](uint32_t, uint32_t) {
            const uint32_t white = 0xFFFFFFFF;
            return GrTextureCreateSolidColor(&white);
        },
    .precache = [](unsigned, const HGrTexture*) {},
    .closeTexture = [](HGrTexture texture) { HandleCloseSafe(texture); },
    .showTexture = [](HMapOverlay overlay,
                      HGrTexture texture) { MapOverlaySetLayer(overlay, 0, uintptr_t(texture)); },
    .buildCopyQuad = [](HGrTexture) { return reinterpret_cast<HGrModel>(uintptr_t(0xC0)); },
    .closeModel = [](HGrModel) {},
};

// With the margin of 10 these make a box of radius 50 and height 100, the numbers the camera test
// expects.
constexpr float REACH = 40, DEPTH = 90;
constexpr AvShadowDrawProcs RECORDED_DRAW = {
    .prepare =
        [](HModel model, float seconds, CArray<HANDLE>* models) {
            ShadowDraws::prepared.push_back(seconds);
            // DrawTexture closes each handle it gets from prepare, so it needs a reference of its
            // own or the test's model would be released.
            models->Add(HandleDuplicate(model));
        },
    .bounds =
        [](unsigned, const HANDLE*, const Coord3f& point, float* reach, float* lowest) {
            *reach = REACH;
            *lowest = point.z - DEPTH;
            return true;
        },
    .render =
        [](const AvShadowCamera& camera, unsigned count, const HANDLE*, HGrTexture texture) {
            EXPECT_EQ(count, 1u);
            ShadowDraws::cameras.push_back(camera);
            ShadowDraws::targets.push_back(texture);
        },
};

// A pool of one texture with fake drawing, so that which shadow owns the texture is easy to
// predict.
class AvShadowTextureTest : public AvShadowMapTest {
  protected:
    void SetUp() override {
        AvShadowMapTest::SetUp();
        ShadowDraws::prepared.clear();
        ShadowDraws::cameras.clear();
        ShadowDraws::targets.clear();
        MapOverlaySetGrServices(&MapOverlayRenderer()); // overlays that hold their textures
        // Both sets of procs and the quality go in before AvShadowInitSystem, because that call
        // starts the pool.
        AvShadowPoolInstall(&TEXTURE_POOL);
        AvShadowDrawInstall(&RECORDED_DRAW);
        AvShadowSetQuality(2); // one texture
        AvShadowInitSystem();
        archtest::SetFile("/mem/av/shadow.mdl", avtest::ModelWith(mdltest::MinimalSkeleton()).b);
        m_model = Open(u"/mem/av/shadow.mdl");
    }
    void TearDown() override {
        // The pool is shut down while TEXTURE_POOL is still installed, so the procs that made its
        // textures also close them.
        AvShadowShutdownSystem();
        AvShadowSetQuality(0);
        AvShadowDrawInstall(nullptr);
        AvShadowPoolInstall(nullptr);
        MapOverlaySetGrServices(nullptr);
        AvShadowMapTest::TearDown();
    }
    HModel m_model = nullptr;
};

// Largeness is bounds entry 0's: a model large by it keeps a blob even where entry 1 is small,
// and the blob takes entry 1's size.
TEST_F(AvShadowTextureTest, LargeModelsByTheirFirstBoundsKeepABlob) {
    // Radius 200 in entry 0 passes the limit of 150, and 20 does not. Entry 1 holds the opposite
    // size, so reading the wrong entry would swap both results.
    const struct {
        const char16_t* file;
        float radius0, radius1;
        bool texture;
    } cases[] = {{u"/mem/av/large.mdl", 200, 20, false}, {u"/mem/av/small.mdl", 20, 200, true}};
    for (const auto& c : cases) {
        mdltest::Buf skeleton = mdltest::SkeletonHeader(1, 1);
        skeleton.Set32(20, 2);
        skeleton.U32(0).F32(c.radius0).F32(50).F32(0);
        skeleton.U32(1).F32(c.radius1).F32(50).F32(0);
        skeleton.Zero(16).Add(mdltest::BoneRecord({})).Add(mdltest::SequenceRecord(0, 7, 0, 1000));
        const std::u16string file = c.file;
        archtest::SetFile(std::string(file.begin(), file.end()), avtest::ModelWith(skeleton).b);
        HModel model = Open(c.file);
        ASSERT_NE(model, nullptr);
        CShadow* shadow = AvShadowCreate(model, {100, 200, 50}, false);
        EXPECT_EQ(AvShadowHasTexture(shadow), c.texture) << c.radius0;
        // Gives back a texture if the shadow has one; the pool holds just one for the next case.
        AvShadowDestroy(shadow);
    }
}

TEST_F(AvShadowTextureTest, TheShadowWithATextureDrawsItsModelFromTheSun) {
    ASSERT_NE(m_model, nullptr);
    // The order of creation decides: the first shadow takes the free texture and the second is
    // left with a blob.
    CShadow* near = AvShadowCreate(m_model, {100, 200, 50}, false);
    CShadow* far = AvShadowCreate(m_model, {900, 200, 50}, false);
    ASSERT_TRUE(AvShadowHasTexture(near));
    EXPECT_FALSE(AvShadowHasTexture(far)) << "the pool's one texture is taken";
    // Drawn once at creation, unanimated, into the overlay's texture.
    ASSERT_EQ(ShadowDraws::cameras.size(), 1u);
    EXPECT_EQ(ShadowDraws::prepared, std::vector<float>{0});
    ASSERT_NE(AvShadowGetOverlay(near), nullptr);
    EXPECT_NE(ShadowDraws::targets[0], nullptr);

    // The box grew to the model's reach and depth with its margin: radius 50, height 100.
    const AvShadowCamera& c = ShadowDraws::cameras[0];
    // The eye stands 12,500 back along the sun, whose elevation the map gives (40 to 85 degrees).
    const float sunCos = (100 - c.eye.x) / 12500, sunSin = (0 - c.eye.z) / 12500;
    // The eye's offset along x and z must be the cosine and sine of one angle. The 0 in the sine
    // is the target's z: position 50 less half the height of 100.
    EXPECT_NEAR(sunSin * sunSin + sunCos * sunCos, 1, 1e-4f);
    EXPECT_GE(std::atan2(sunSin, sunCos), 0.69813f);
    EXPECT_LE(std::atan2(sunSin, sunCos), 1.48353f);
    // The radius times the sine plus half the height times the cosine; both happen to be 50 here.
    const float f = 50 * sunSin + 50 * sunCos;
    EXPECT_NEAR(c.ortho.x0, -f, 1e-2f);
    EXPECT_NEAR(c.ortho.x1, f, 1e-2f);
    EXPECT_FLOAT_EQ(c.ortho.y0, -50);
    EXPECT_FLOAT_EQ(c.ortho.y1, 50);
    EXPECT_FLOAT_EQ(c.depth, 25000);
    EXPECT_FLOAT_EQ(c.target.z, 0);
    EXPECT_FLOAT_EQ(c.eye.y, 200);
    EXPECT_FLOAT_EQ(c.up.y, 1);
    const Rect2f rect = AvShadowRect(AvShadowBox{50, 100, 0, 0, 0}, sunCos / sunSin);
    EXPECT_FLOAT_EQ(rect.x1, 50 + 100 * sunCos / sunSin);

    // Each update draws again and advances the model: the caller must not advance it twice.
    EXPECT_TRUE(AvShadowUpdate(near, m_model, {100, 200, 50}, 0, 0.1f, 2, 100));
    // One more picture, and 0.1 s at animation rate 2 advances the model by 0.2 s.
    EXPECT_EQ(ShadowDraws::cameras.size(), 2u);
    EXPECT_FLOAT_EQ(ShadowDraws::prepared.back(), 0.2f);
    // A blob shadow does not touch the model, so false tells the caller to advance it.
    EXPECT_FALSE(AvShadowUpdate(far, m_model, {900, 200, 50}, 0, 0.1f, 2, 100));
    // Out of range nothing is drawn.
    EXPECT_FALSE(AvShadowUpdate(near, m_model, {100, 200, 50}, 0, 0.1f, 2, 9000));
    EXPECT_EQ(ShadowDraws::cameras.size(), 2u);

    // The near shadow gives its texture back when it goes: the next one gets it.
    AvShadowDestroy(near);
    CShadow* next = AvShadowCreate(m_model, {0, 0, 0}, false);
    EXPECT_TRUE(AvShadowHasTexture(next));
    AvShadowDestroy(next);
    AvShadowDestroy(far);
}

} // namespace
