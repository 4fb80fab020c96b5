#include "map/sound/mapsound.h"

#include "map/map_test_util.h"
#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace maptest;

namespace {

struct FakeSound {
    static inline std::map<uintptr_t, std::pair<std::u16string, float>> playing;
    static inline uintptr_t next = 1;
    static inline std::vector<uint32_t> fades;
    static uintptr_t Play(const std::u16string& name, uint32_t) {
        playing[next] = {name, 0};
        return next++;
    }
    static void Stop(uintptr_t h, uint32_t fade) {
        playing.erase(h);
        fades.push_back(fade);
    }
    static void Volume(uintptr_t h, float v) { playing[h].second = v; }
    static void Close(uintptr_t h) { playing.erase(h); }
    static float VolumeOf(const std::u16string& name) {
        for (auto& p : playing)
            if (p.second.first == name)
                return p.second.second;
        return -1;
    }
};
const MapSoundServices FAKE = {.play = FakeSound::Play,
                               .stop = FakeSound::Stop,
                               .setVolume = FakeSound::Volume,
                               .close = FakeSound::Close,
                               .placeListener = [](const float[3], const float[3]) {},
                               .stopAll = [](uint32_t) {}};

struct E {
    uint16_t first, second;
    int32_t x, y;
    uint32_t inner, outer, mid;
};

std::string Chunk(uint16_t d1, uint16_t d2, const std::vector<E>& emitters) {
    Writer w;
    w.U32(0x6d736e64).U32(2).U8(0).U16(d1).U16(d2).U8(1).U16(uint32_t(emitters.size()));
    for (const E& e : emitters)
        w.U16(e.first)
            .U16(e.second)
            .U32(uint32_t(e.x))
            .U32(uint32_t(e.y))
            .U32(e.inner)
            .U32(e.outer)
            .U32(e.mid);
    w.U8(255);
    return w.Str();
}

const char16_t DEPS[] = u"wind\0birds\0river\0sea\0";

} // namespace

TEST(MapSoundTest, LoadSkipsDegenerateEmitters) {
    const std::string data = Chunk(0, 1,
                                   {{2, 3, 0, 0, 100, 400, 200},
                                    {2, 3, 0, 0, 0, 400, 200},   // zero inner
                                    {2, 3, 0, 0, 300, 300, 300}, // no fade band
                                    {2, 3, 0, 0, 100, 400, 500}, // mid outside
                                    // radii whose squares are one float
                                    {2, 3, 0, 0, 4000000000u, 4000000001u, 4000000000u}});
    MapSound* s = MapSoundLoad(uint32_t(data.size()), data.data(), DEPS);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emitters.size(), 1u);
    EXPECT_EQ(s->defaultSecond, u"birds");
    MapSoundDestroy(s);
    const std::string badIndex = Chunk(0, 7, {});
    EXPECT_FALSE(MapSoundLoad(uint32_t(badIndex.size()), badIndex.data(), DEPS));
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(MapSoundLoad(uint32_t(cut), data.data(), DEPS)) << cut;
}

// Without a sound system every start fails once per sound (not on every update), nothing is
// left playing, and the miss is logged at most once.
TEST(MapSoundTest, NullSoundSystemStartsNothing) {
    MapSoundInstall(nullptr);
    const std::string data = Chunk(0, 1, {{2, 3, 0, 0, 100, 400, 200}});
    MapSound* s = MapSoundLoad(uint32_t(data.size()), data.data(), DEPS);
    ASSERT_TRUE(s);
    LogCapture log;
    MapSoundUpdate(s, 5000, 5000);
    MapSoundUpdate(s, 5000, 5000);
    size_t entries = 0;
    for (const MapSoundMixer& m : s->mixers)
        for (const MapSoundEntry& e : m.entries) {
            EXPECT_TRUE(e.failed);
            EXPECT_EQ(e.handle, 0u);
            ++entries;
        }
    EXPECT_EQ(entries, 2u);
    int misses = 0;
    for (const std::u16string& line : log.Lines())
        misses += line.find(u"no sound system installed") != std::u16string::npos;
    EXPECT_LE(misses, 1);
    MapSoundDestroy(s);
}

TEST(MapSoundTest, MixersWeighAndLimit) {
    MapSoundInstall(&FAKE);
    FakeSound::playing.clear();
    // An emitter exactly at its outer radius with inner = outer would weigh 0 / 0; such
    // emitters are not loaded, so every weight stays a number.
    const std::string data =
        Chunk(0, 1, {{2, 3, 0, 0, 100, 400, 200}, {2, 0xFFFF, 1000, 0, 100, 300, 200}});
    MapSound* s = MapSoundLoad(uint32_t(data.size()), data.data(), DEPS);
    ASSERT_TRUE(s);
    // Far from both: the defaults at full volume.
    MapSoundUpdate(s, 5000, 5000);
    EXPECT_FLOAT_EQ(FakeSound::VolumeOf(u"wind"), 1.0f);
    EXPECT_FLOAT_EQ(FakeSound::VolumeOf(u"birds"), 1.0f);
    // Inside the first emitter's inner radius: its sounds, the defaults gone.
    MapSoundUpdate(s, 50, 0);
    EXPECT_FLOAT_EQ(FakeSound::VolumeOf(u"river"), 1.0f);
    EXPECT_FLOAT_EQ(FakeSound::VolumeOf(u"sea"), 1.0f);
    EXPECT_EQ(FakeSound::VolumeOf(u"wind"), -1.0f);
    EXPECT_EQ(FakeSound::VolumeOf(u"birds"), -1.0f);
    // Between mid and outer: the second sound gives way to the default by distance.
    MapSoundUpdate(s, 300, 0);
    const float w = (160000.0f - 90000.0f) / (160000.0f - 10000.0f);
    EXPECT_NEAR(FakeSound::VolumeOf(u"river"), w / 1.0f, 1e-5f);
    EXPECT_NEAR(FakeSound::VolumeOf(u"wind"), (1 - w), 1e-5f);
    EXPECT_NEAR(FakeSound::VolumeOf(u"birds"), (90000.0f - 40000.0f) / (160000.0f - 40000.0f),
                1e-5f);
    for (auto& p : FakeSound::playing)
        EXPECT_FALSE(std::isnan(p.second.second));
    // A cinematic silences the second mixer.
    MapSoundSetEnabled(s, false, true);
    EXPECT_EQ(FakeSound::VolumeOf(u"birds"), -1.0f);
    MapSoundDestroy(s);
    EXPECT_TRUE(FakeSound::playing.empty());
    MapSoundInstall(nullptr);
}
