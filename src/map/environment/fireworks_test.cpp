/*
 * Tests the show through its public functions and through the map environment that starts and
 * stops it. The fixture seeds the random generator, installs a sound service that records its
 * calls, and notes the handle count so that tests can compare it at the end. Tests that need known
 * positions push their own shells into the show and park the spawn timers. Live shells are counted
 * over all shows, so each test must destroy what it creates.
 */
#include "map/environment/fireworks.h"

#include "base/rtl/crtrand.h"
#include "base/rtl/handle.h"
#include "map/environment/env.h"
#include "map/mapdrawing.h"
#include "map/map_test_util.h"
#include "map/sound/mapsound.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Stands in for the map's sound and writes the play, stop and close calls down as text. The list
// is static, because the service table takes plain function pointers, so SetUp has to clear it
// between tests.
struct FireworksSoundFake {
    static inline std::vector<std::string> calls;
    static uintptr_t Play(const std::u16string& name, uint32_t flags) {
        calls.push_back("play " + std::string(name.begin(), name.end()) + " " +
                        std::to_string(flags));
        // Must not be 0, which FireworksDestroy takes as no sound and would not close.
        return 77;
    }
    static void Stop(uintptr_t, uint32_t) { calls.push_back("stop"); }
    static void Volume(uintptr_t, float) {}
    static void Close(uintptr_t h) { calls.push_back("close " + std::to_string(h)); }
    static void Listener(const float[3], const float[3]) {}
};
constexpr MapSoundServices FIREWORKS_SOUND = {.play = FireworksSoundFake::Play,
                                              .stop = FireworksSoundFake::Stop,
                                              .setVolume = FireworksSoundFake::Volume,
                                              .close = FireworksSoundFake::Close,
                                              .placeListener = FireworksSoundFake::Listener,
                                              .stopAll = [](uint32_t) {}};

const std::u16string kFireworksTextures[4] = {u"spark.dds", u"star.dds", u"smoke.dds", u"glow.dds"};

class FireworksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CrtSrand(12345);
        FireworksSoundFake::calls.clear();
        MapSoundInstall(&FIREWORKS_SOUND);
    }
    void TearDown() override { MapSoundInstall(nullptr); }
    // Read when the fixture is built, before the test body runs, so it is the count from before
    // the test's first show.
    const uint32_t handles = HandleGetStats().allocCount;
};

} // namespace

TEST_F(FireworksTest, CreationPlaysTheSoundAndDestroyReleasesEverything) {
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"boom.wav", 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fw->textures[k], kFireworksTextures[k]) << k;
    EXPECT_EQ(fw->mode, 1u);
    EXPECT_EQ(FireworksSoundFake::calls, (std::vector<std::string>{"play boom.wav 1"}));
    // Half a second is shorter than a rocket's 1 s flight, so two rockets are still in the air and
    // the destroy has shells to delete.
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    EXPECT_GT(FireworksLiveShells(), 0);
    FireworksDestroy(fw);
    EXPECT_EQ(FireworksLiveShells(), 0);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    EXPECT_EQ(FireworksSoundFake::calls.back(), "close 77");
}

// What the drawing made for the show goes back to the drawing's record when the show ends; a
// show never drawn releases nothing.
TEST_F(FireworksTest, TheShowsEndReleasesItsDrawingThroughTheDrawingsRecord) {
    // Static because the lambda below has no captures, and cleared because it outlives a repeated
    // run of the test.
    static std::vector<FireworksDrawing*> released;
    released.clear();
    constexpr MapDrawProcs draw = [] {
        MapDrawProcs procs = maptest::QuietDrawProcs();
        procs.releaseFireworks = [](FireworksDrawing* d) { released.push_back(d); };
        return procs;
    }();
    MapDrawInstall(&draw);
    FireworksDestroy(FireworksCreate(kFireworksTextures, u"", 0));
    EXPECT_TRUE(released.empty());
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"", 0);
    // FireworksDrawing is only declared, so plain bytes give a distinct address; the test compares
    // the pointer and does not read through it.
    alignas(8) static char made[8];
    FireworksDrawing* drawing = reinterpret_cast<FireworksDrawing*>(made);
    fw->drawing = drawing;
    FireworksDestroy(fw);
    EXPECT_EQ(released, (std::vector<FireworksDrawing*>{drawing}));
    MapDrawInstall(nullptr);
}

// The timers start at 0, so the first step takes all three below 0 and every kind is due at once.
TEST_F(FireworksTest, FirstUpdateSpawnsOneShellOfEachKind) {
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"", 0);
    EXPECT_TRUE(FireworksSoundFake::calls.empty());
    FireworksUpdate(fw, 0.01f, Coord3f{0, 1, 0});
    // The flash shell ends in its first update, leaving its particle and the light.
    EXPECT_EQ(fw->shells.size(), 2u);
    EXPECT_EQ(FireworksLiveShells(), 2);
    ASSERT_EQ(fw->lists[0].size(), 1u);
    EXPECT_EQ(fw->lists[0][0].flash, 1u);
    EXPECT_EQ(fw->flashActive, 1u);
    const float periods[3][2] = {{1, 5}, {0.25f, 3}, {0.5f, 3}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(fw->spawnTimers[k], 0) << k;
        EXPECT_LE(fw->spawnTimers[k], periods[k][1]) << k;
    }
    FireworksDestroy(fw);
}

// Pushing shells straight into the list skips the limit check, and the timers of the other two
// kinds are set far ahead, so just the sphere kind is due.
TEST_F(FireworksTest, TwentyLiveShellsRefuseTheNextButRestartTheTimer) {
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"", 0);
    for (int i = 0; i < 20; ++i)
        fw->shells.push_back(FireworksNewShell(fw, FIREWORKS_SHELL_SPHERE));
    fw->spawnTimers[0] = fw->spawnTimers[1] = 100;
    fw->spawnTimers[2] = 0.005f; // due in this update
    FireworksUpdate(fw, 0.01f, Coord3f{1, 0, 0});
    EXPECT_EQ(fw->shells.size(), 20u);
    // The refused shell was made and then deleted; if it had leaked, this count would be 21.
    EXPECT_EQ(FireworksLiveShells(), 20);
    EXPECT_GT(fw->spawnTimers[2], 0);
    FireworksDestroy(fw);
    EXPECT_EQ(FireworksLiveShells(), 0);
}

TEST_F(FireworksTest, ParticlesFollowTheRocketAndTheBurstAtKnownPositions) {
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"", 0);
    // Keeps every kind from spawning, so the lists hold particles of the one rocket below.
    for (float& t : fw->spawnTimers)
        t = 1e9f;
    const Coord3f start{0, 0, 0}, target{100, 200, -5000};
    fw->shells.push_back(new CFireworksRocket(fw, false, start, target));
    // Half way up: one trail particle at the rocket, born this frame (alpha 0, start size).
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    ASSERT_EQ(fw->lists[2].size(), 1u);
    // A step of 0.5 s in a 1 s flight gives f = 0.5, which halves the coordinates without
    // rounding, hence the exact comparisons.
    EXPECT_EQ(fw->lists[2][0].position.x, 50);
    EXPECT_EQ(fw->lists[2][0].position.y, 100);
    EXPECT_EQ(fw->lists[2][0].position.z, -2500);
    EXPECT_EQ(fw->lists[2][0].color, 0x30FFFFFFu);
    // At the top it bursts: 99 sparks and one that takes the flash, all at the target.
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    EXPECT_TRUE(fw->shells.empty());
    // The elapsed time has reached 1, so the rocket ended. Its sparks were added after the
    // particles had moved, so they still have age 0 at the target.
    ASSERT_EQ(fw->lists[1].size(), 100u);
    EXPECT_EQ(fw->lists[1][99].flash, 1u);
    // A quarter second later every spark has flown 2000 x 0.25 from the target; the flash
    // holder stays.
    FireworksUpdate(fw, 0.25f, Coord3f{1, 0, 0});
    ASSERT_EQ(fw->lists[1].size(), 100u);
    for (size_t i = 0; i < 99; ++i) {
        const Coord3f& p = fw->lists[1][i].position;
        const float dx = p.x - target.x, dy = p.y - target.y, dz = p.z - target.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 500, 0.01f) << i;
    }
    EXPECT_EQ(fw->lists[1][99].position.z, target.z);
    // The flash light points from the burst back towards the origin at intensity 2 x alpha:
    // t = 0.125 of 2 s is past the 0.1 fade-in, so full.
    const float len = std::sqrt(100.0f * 100 + 200 * 200 + 5000 * 5000);
    EXPECT_NEAR(fw->flashDirection.x, -100 / len, 1e-6);
    EXPECT_NEAR(fw->flashDirection.z, 5000 / len, 1e-6);
    EXPECT_EQ(fw->flashIntensity, 2.0f);
    EXPECT_EQ(fw->flashColor, fw->lists[1][99].color);
    FireworksDestroy(fw);
}

TEST_F(FireworksTest, OnlyOneParticleDrivesTheFlashUntilItExpires) {
    Fireworks* fw = FireworksCreate(kFireworksTextures, u"", 0);
    for (float& t : fw->spawnTimers)
        t = 1e9f;
    FireworksParticle p{};
    p.lifetime = 1;
    p.fadeIn = 0.1f;
    FireworksAddParticle(fw, 0, p, true);
    // FireworksAddParticle stores a copy, so p can be changed and used again; this one outlives
    // the 1.5 s step below.
    p.lifetime = 3;
    FireworksAddParticle(fw, 1, p, true);
    EXPECT_EQ(fw->lists[0][0].flash, 1u);
    EXPECT_EQ(fw->lists[1][0].flash, 0u);
    // The step is past the first lifetime of 1 s and inside the second of 3 s. The light is not
    // handed on to a particle that asked earlier and was refused.
    FireworksUpdate(fw, 1.5f, Coord3f{1, 0, 0});
    // The holder ended: the light goes black although the other particle still shines.
    EXPECT_EQ(fw->flashActive, 0u);
    EXPECT_TRUE(fw->lists[0].empty());
    EXPECT_EQ(fw->lists[1].size(), 1u);
    EXPECT_EQ(fw->flashColor, 0u);
    EXPECT_EQ(fw->flashIntensity, 0);
    FireworksDestroy(fw);
}

TEST(FireworksAlphaTest, FadesInHoldsAndFadesOut) {
    struct Case {
        float t, fadeIn, hold, alpha;
    };
    // For instance, 0.55 with a fade-in of 0.1 gives 1 - 0.45 / 0.9 = 0.5. In the last case
    // fade-in and hold add up to 1, where the plain formula would divide 0 by 0.
    const Case cases[] = {
        {0, 0.1f, 0, 0},           {0.05f, 0.1f, 0, 0.5f},
        {0.1f, 0.1f, 0, 1},        {0.55f, 0.1f, 0, 0.5f},
        {1, 0.1f, 0, 0},           {0.3f, 0.1f, 0.4f, 1},
        {0.75f, 0.1f, 0.4f, 0.5f}, {0, 0, 0.5f, 1},
        {1, 0.5f, 0.5f, 0}, // a fade that holds to the end
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FireworksAlpha(c.t, c.fadeIn, c.hold), c.alpha, 1e-6) << c.t << " " << c.hold;
}

TEST_F(FireworksTest, TheShowTurnsTheBaseToNightAndBack) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    // Gives the day sky a second texture, so that its clearing at night and its return afterwards
    // can both be seen.
    env->base.settings.skyTextures[1] = u"detail.dds";
    const EnvSettings before = env->base.settings;
    EnvStartFireworks(env, kFireworksTextures, u"night.dds", u"", 0);
    ASSERT_NE(env->fireworks, nullptr);
    const EnvSettings& night = env->base.settings;
    EXPECT_EQ(night.ambientColor.r, 0x69);
    EXPECT_EQ(night.ambientColor.b, 0x76);
    EXPECT_EQ(night.sunColor.r, 0x76);
    EXPECT_EQ(night.sunColor.b, 0xFF);
    EXPECT_EQ(night.fogColor.r + night.fogColor.g + night.fogColor.b, 0);
    EXPECT_EQ(night.screenLevel, 0.6f);
    EXPECT_EQ(night.sky[2], 1.0f);
    EXPECT_EQ(night.sky[5], 0);
    EXPECT_TRUE(night.skyTextures[1].empty());
    // A second start keeps the first show and the first save.
    Fireworks* first = env->fireworks;
    EnvStartFireworks(env, kFireworksTextures, u"night.dds", u"", 1);
    EXPECT_EQ(env->fireworks, first);
    const float view[3] = {1, 0, 0};
    EnvAdvanceFireworks(env, 0.1f, view);
    EXPECT_EQ(first->view.x, 1);
    EnvStopFireworks(env);
    EXPECT_EQ(env->fireworks, nullptr);
    EXPECT_EQ(env->base.settings.skyTextures[1], u"detail.dds");
    EXPECT_EQ(env->base.settings.ambientIntensity, before.ambientIntensity);
    EXPECT_EQ(env->base.settings.fogColor.r, before.fogColor.r);
    // Stopping without a show changes nothing; destroying with one running stops it.
    EnvStopFireworks(env);
    EnvStartFireworks(env, kFireworksTextures, u"night.dds", u"", 0);
    EnvDestroy(env);
    // Both shows have ended by now, the second one through EnvDestroy, so shells and handles must
    // be back at the starting count.
    EXPECT_EQ(FireworksLiveShells(), 0);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}
