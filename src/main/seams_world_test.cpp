// The map and the music behind the client services' world calls and the sound system's
// occlusion questions, as the assembly installs them.
#include "main/seams_world.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "map/map.h"
#include "map/sound/mapsound.h"
#include "sound/snd.h"
#include "sound/sndenv.h"
#include "agentview/avmusic.h"
#include "composite/composite_test_util.h"
#include "main/assembly.h"
#include "game/svc/svcworld.h"
#include "tests/sound/snd_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The program's assembly with an interactive context and an empty map loaded.
class WorldSeamTest : public testing::Test {
  protected:
    void SetUp() override {
        AssemblyStart();
        AvMusicInstall(nullptr);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeContextSet(134116992000000000ull, 100000); // as the event layer sets it
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        SndSetStateVariables(0, 0);
    }
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

// The server's sound-state message picks a music theme: the pair of its row goes to the sound
// scripts' state variables; a number past the table changes nothing.
TEST_F(WorldSeamTest, SoundStateMessagePlaysTheMusicTheme) {
    const SvcWorldProcs& world = *MainSvcWorld();
    const struct {
        uint32_t value;
        int32_t state;
        int32_t argument;
    } cases[] = {
        {3, 4, int32_t(0x301455B5)},
        {22, 0, int32_t(0x3000074B)},
        {23, 0, int32_t(0x3000074B)}, // ignored: the previous theme stays
        {0xFFFF, 0, int32_t(0x3000074B)},
        {0, 4, int32_t(0x3060A72D)},
    };
    for (const auto& c : cases) {
        world.avSoundTileType(c.value);
        EXPECT_EQ(SndGetStateVariable(), c.state) << c.value;
        EXPECT_EQ(SndGetVariable(SND_VAR_MUSIC_STATE2), c.argument) << c.value;
    }
}

// Server messages that name the map may come before one is loaded: the path check finds
// nothing out of step, the environment effects do nothing, and the sound system hears no
// walls, all without the map's own assertion that a map exists.
TEST_F(WorldSeamTest, WithoutAMapTheWorldCallsAnswerNone) {
    MapDestroy();
    ASSERT_FALSE(MapIsCreated());
    const SvcWorldProcs& world = *MainSvcWorld();
    EXPECT_EQ(world.mapPathIsEmpty(), 1u);
    EXPECT_FALSE(world.mapIsCreated());
    world.mapEnvFade(1, 2, 0.5f);
    const uint32_t refs[12] = {0x01026D89, 0, 0x01043F75, 0, 0x010082F0, 0,
                               0x01043F75, 0, 0x01043F75, 0, 0x01026D95, 0};
    world.mapEnvStartFireworks(refs, 1);
    world.mapEnvStopFireworks();

    const SndMapProcs& map = *MainSndMap();
    EXPECT_FALSE(map.isCreated());
    float value = -1;
    EXPECT_FALSE(map.lineOfSight(SndVec3{0, 0, 0}, SndVec3{100, 0, 0}, 0x1C, &value));
    EXPECT_EQ(value, 1.0f);
}

// With a map the sound system asks the map: an empty map has nothing between two points.
TEST_F(WorldSeamTest, OcclusionAsksTheLoadedMap) {
    ASSERT_TRUE(MapIsCreated());
    const SndMapProcs& map = *MainSndMap();
    EXPECT_TRUE(map.isCreated());
    EXPECT_TRUE(MainSvcWorld()->mapIsCreated());
    float value = -1;
    EXPECT_FALSE(map.lineOfSight(SndVec3{100, 100, -50}, SndVec3{400, 300, -50}, 0x1C, &value));
    EXPECT_EQ(value, 1.0f);
}

// The map's ambient mixers play through the sound system. Their volumes come from a map file's
// emitter radii, where equal or crossed radii give weights past 0..1 or none at all: the
// sound system, which refuses those, gets them clamped. Stopping releases the handle.
uint32_t s_worldSoundNow = 1000;
uint32_t WorldSoundClock() {
    return s_worldSoundNow;
}
TEST(WorldSoundSeamTest, AmbientSoundsPlayWithTheirVolumesKeptInRange) {
    AssemblyStart();
    // The archive's reads complete at once, so that the sound starts in the frame after its play.
    BaseOsTestChange(&BaseOsProcs::ioSubmit, nullptr);
    comptest::ScratchArchive archive;
    archive.Open();
    constexpr uint32_t WIND = 0x4321;
    comptest::ScratchArchive::Write(WIND, sndtest::PcmFile(44100, 1, 44100));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(WIND, path);
    SndSetClock(WorldSoundClock);
    SndSetCodec(&sndtest::PcmCodec());
    SndResetOptions();
    SndSetWindow(1);
    SndSetDeviceKind(SND_DEVICE_MUTE);
    SndInitialize(1);

    const MapSoundServices& sound = *MainMapSound();
    EXPECT_EQ(sound.play(u"", 0), 0u);
    const uintptr_t handle = sound.play(path, 0);
    ASSERT_NE(handle, 0u);
    sndtest::RunFrame(&s_worldSoundNow, 40);
    EXPECT_TRUE(SndIsPlaying(reinterpret_cast<HSound>(handle)));
    for (float volume : {std::numeric_limits<float>::quiet_NaN(), -0.5f, 3.0f, 0.25f})
        sound.setVolume(handle, volume);
    const float listener[3] = {10, 20, -30}, direction[3] = {0, 1, 0};
    sound.placeListener(listener, direction);
    sndtest::RunFrame(&s_worldSoundNow, 40);
    EXPECT_EQ(SndGetInfo(0), 1u);
    sound.stop(handle, 0);
    sndtest::RunFrame(&s_worldSoundNow, 40);
    EXPECT_EQ(SndGetInfo(0), 0u);

    SndShutdown();
    SndSetDeviceKind(SND_DEVICE_AUTO);
    SndSetWindow(0);
    SndSetCodec(nullptr);
    SndSetClock(nullptr);
    archive.Close();
    BaseOsTestRestore();
}

} // namespace
