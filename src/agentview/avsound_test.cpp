/*
 * Checks which file, flags, position and script variables each sound call leads to, without a real
 * sound system. A fake procedure record writes every started sound to a shared list and takes
 * quality, clock, random draws and model files from values the tests set. The fixture installs
 * that record, resets the shared values before each test and puts the default back afterwards.
 * Most tests walk a table of cases, act through the public functions and then compare the list
 * with what they expect.
 */
#include "agentview/avsound.h"

#include "base/util/file.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// What the sound system was asked: a file id (or the model's file name), the flags, the value
// and the variables signalled.
struct Played {
    // Zero when the path was a plain name; then name holds the path instead.
    uint32_t file;
    std::u16string name;
    uint32_t flags;
    float value;
    Coord3f at;
    std::map<uint32_t, int32_t> vars;
};

// All static because the record holds plain function pointers: its lambdas cannot capture, so they
// can reach only static data. The values outlive a test, which is why SetUp resets them.
struct FakeSound {
    static inline std::vector<Played> played;
    static inline int32_t quality = 2;
    static inline double clock = 0;
    // Handed out from the front, one for each random call.
    static inline std::deque<uint32_t> draws;
    static inline std::map<uint32_t, std::vector<std::u16string>> modelFiles;
    static inline unsigned released = 0;
};

// Only compared, never dereferenced, so any non-null value would do.
const HModel MODEL = reinterpret_cast<HModel>(uintptr_t(0x4D0D));
HSound SoundOf(size_t index) {
    // One is added so that the first sound does not get a null handle, which the code under test
    // would take for a failure.
    return reinterpret_cast<HSound>(uintptr_t(index + 1));
}

constexpr AvSoundProcs FAKE_SOUND_PROCS = {
    .playAt =
        [](const char16_t* path, uint32_t flags, const SndVec3& p, float value) {
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            FakeSound::played.push_back(
                {id, id ? u"" : std::u16string(path), flags, value, {p.x, p.y, p.z}, {}});
            // Fire-and-forget sounds hand back no handle.
            return flags & 0x40 ? nullptr : SoundOf(FakeSound::played.size() - 1);
        },
    .signal =
        [](HSound sound, uint32_t key, int32_t value) {
            // Undoes the offset of SoundOf. The checked at() throws if a signal comes with a
            // handle that was never given out.
            FakeSound::played.at(uintptr_t(sound) - 1).vars[key] = value;
        },
    .release = [](HSound) { ++FakeSound::released; },
    .quality = [] { return FakeSound::quality; },
    .modelFiles =
        [](HModel model, uint32_t kind, std::vector<std::u16string>* files) {
            // Leaves the list empty for another model or an unknown kind; the count check also
            // keeps the lookup from adding an entry to the map.
            if (model == MODEL && FakeSound::modelFiles.count(kind))
                *files = FakeSound::modelFiles[kind];
        },
    .clock = [] { return FakeSound::clock; },
    .random =
        [] {
            // With no draws queued the answer is 1: the one-in-six crowd draw fails, so no crowd
            // sound appears unless a test asks for it.
            if (FakeSound::draws.empty())
                return 1u;
            const uint32_t r = FakeSound::draws.front();
            FakeSound::draws.pop_front();
            return r;
        },
};

class AvSoundTest : public testing::Test {
  protected:
    void SetUp() override {
        FakeSound::played.clear();
        FakeSound::quality = 2;
        // More than 12 s past the ring's start of 0, so the first impact of a test restarts the
        // ring at exactly 1000.
        FakeSound::clock = 1000;
        FakeSound::draws.clear();
        FakeSound::modelFiles.clear();
        FakeSound::released = 0;
        AvSoundInstall(&FAKE_SOUND_PROCS);
        // Clears the impact ring, which would otherwise carry counts from one test to the next,
        // and opens the impact table.
        AvSoundInit();
    }
    void TearDown() override {
        AvSoundFree();
        // Null brings the default record back, so nothing after the test still calls the fake.
        AvSoundInstall(nullptr);
    }
    // Hands over the files started so far and empties the list, so each check sees only what came
    // after the previous one.
    static std::vector<uint32_t> Files() {
        std::vector<uint32_t> files;
        for (const Played& p : FakeSound::played)
            files.push_back(p.file);
        FakeSound::played.clear();
        return files;
    }
    static bool Impact(uint32_t kind, uint32_t bits, HModel model = nullptr) {
        // Value 0.5, first signal on, second off and not the player's own: the fixed inputs behind
        // the flags, value and variables expected below.
        return AvSoundPlayImpact(model, kind, bits, {1, 2, 3}, 0.5f, true, false, false);
    }
};

TEST_F(AvSoundTest, ImpactsChooseByWeaponKindAndMaterial) {
    // Material bit 0x2 finds its first kind here. Bit 0x1 finds neither of its two kinds and so
    // falls through to the other entry, the fallback.
    FakeSound::modelFiles[0x34BCBF43] = {u"own-bit1.wav"};
    FakeSound::modelFiles[0x371374D6] = {u"own-any.wav"};
    const struct {
        const char* name;
        uint32_t kind;
        uint32_t bits;
        HModel model;
        std::deque<uint32_t> draws;
        bool plays;
        uint32_t file;
        std::u16string name16;
    } cases[] = {
        {"table", 1, 0x1, nullptr, {}, true, 79815, u""},
        {"table, last column", 7, 0x200, nullptr, {}, true, 79085, u""},
        {"two bits, first drawn", 2, 0x5, nullptr, {0}, true, 78310, u""},
        {"two bits, second drawn", 2, 0x5, nullptr, {1}, true, 78332, u""},
        {"fixed sound", 9, 0x1, nullptr, {}, true, 107746, u""},
        {"no table entry, no fixed sound", 3, 0x400, nullptr, {}, false, 0, u""},
        {"own: the bit's first kind", 0, 0x2, MODEL, {}, true, 0, u"own-bit1.wav"},
        {"own: the fallback kind", 0, 0x1, MODEL, {}, true, 0, u"own-any.wav"},
        {"own without model sounds: the table's kind 3", 0, 0x4, nullptr, {}, true, 78981, u""},
        {"own beyond the table", 0, 0x800, nullptr, {}, false, 0, u""},
        {"no material", 1, 0, nullptr, {}, false, 0, u""},
        {"weapon kind out of range", 15, 0x1, nullptr, {}, false, 0, u""},
    };
    // Ten of the twelve cases get as far as being counted, fewer than the 16 impacts a crowd
    // needs, so no extra sound can disturb the size check.
    for (const auto& c : cases) {
        // Replaces the whole queue, so a draw left over from one case cannot steer the next.
        FakeSound::draws = c.draws;
        FakeSound::played.clear();
        EXPECT_EQ(Impact(c.kind, c.bits, c.model), c.plays) << c.name;
        // Has to stop the test on a mismatch, because the first element is read below.
        ASSERT_EQ(FakeSound::played.size(), c.plays ? 1u : 0u) << c.name;
        if (!c.plays)
            continue;
        const Played& p = FakeSound::played[0];
        EXPECT_EQ(p.file, c.file) << c.name;
        EXPECT_EQ(p.name, c.name16) << c.name;
        EXPECT_EQ(p.flags, 1u) << c.name;
        EXPECT_EQ(p.value, 0.5f) << c.name;
        EXPECT_EQ(p.vars, (std::map<uint32_t, int32_t>{{0xD2064289, 1}})) << c.name;
    }
    EXPECT_EQ(FakeSound::released, 8u); // every signalled sound is let go
}

TEST_F(AvSoundTest, ImpactsSignalOnlyTheSignalsThatAreOn) {
    const struct {
        bool first, second;
        std::map<uint32_t, int32_t> vars;
    } cases[] = {
        {false, false, {}},
        {true, false, {{0xD2064289, 1}}},
        {false, true, {{0xD204D98E, 1}}},
        {true, true, {{0xD2064289, 1}, {0xD204D98E, 1}}},
    };
    for (const auto& c : cases) {
        FakeSound::played.clear();
        ASSERT_TRUE(AvSoundPlayImpact(nullptr, 1, 0x1, {0, 0, 0}, 1, c.first, c.second, false));
        ASSERT_EQ(FakeSound::played.size(), 1u);
        EXPECT_EQ(FakeSound::played[0].vars, c.vars) << c.first << c.second;
    }
}

TEST_F(AvSoundTest, ImpactsPilingUpBringTheCrowd) {
    // Fifteen impacts within one bucket: no crowd yet.
    for (int i = 0; i < 15; ++i)
        Impact(2, 0x1);
    EXPECT_EQ(AvSoundImpactTotal(), 15u);
    Files();
    // The crowd is started before the impact's own sound, hence the order of the two files below.
    FakeSound::draws = {0}; // one out of six
    Impact(2, 0x1);
    EXPECT_EQ(Files(), (std::vector<uint32_t>{78952, 78310}));
    // 1 % 6 is not 0, so only the impact itself sounds although the count is still above the
    // limit.
    FakeSound::draws = {1};
    Impact(2, 0x1);
    EXPECT_EQ(Files(), (std::vector<uint32_t>{78310}));
    FakeSound::draws = {0}; // kind 1 has no crowd
    Impact(1, 0x1);
    EXPECT_EQ(Files(), (std::vector<uint32_t>{79815}));

    // The ring spans four buckets of 1.5 s: older buckets drop out as time moves on.
    const struct {
        const char* name;
        double advance;
        uint32_t total;
    } steps[] = {
        {"same bucket", 1.0, 19},
        {"fourth bucket", 4.0, 20},
        {"the first bucket drops out", 1.5, 2},
        {"12 s without impacts restarts", 12.0, 1},
        {"a clock that went back restarts", -50.0, 1},
    };
    // The clock adds up from 1000, with 18 impacts already in the first bucket. At 1005 the impact
    // falls in the fourth bucket, making 20. At 1006.5 the first bucket's 19 drop out, leaving 1
    // plus the new one. The ring then starts at 1001.5, so 1018.5 is 17 s on and past the 12 s
    // limit.
    for (const auto& s : steps) {
        FakeSound::clock += s.advance;
        Impact(2, 0x1);
        EXPECT_EQ(AvSoundImpactTotal(), s.total) << s.name;
    }
}

TEST_F(AvSoundTest, StepCuesFollowQualityOwnerAndStatus) {
    const struct {
        const char* name;
        int32_t quality;
        uint32_t set;
        uint32_t bits;
        bool own;
        uint32_t file;
    } cases[] = {
        {"first bit in order wins", 2, 0, 0x2 | 0x20, false, 230139},
        {"set 1", 2, 1, 0x2, false, 230029},
        {"last bit", 2, 0, 0x40, true, 230073},
        {"no cue bit", 2, 0, 0x1, true, 0},
        {"no such set", 2, 2, 0x20, true, 0},
        {"quality 1: own only", 1, 1, 0x200, true, 230095},
        {"quality 1: others silent", 1, 1, 0x200, false, 0},
        {"quality 0", 0, 0, 0x20, true, 0},
    };
    for (const auto& c : cases) {
        FakeSound::quality = c.quality;
        EXPECT_EQ(AvSoundPlayStepCue(c.set, c.bits, {0, 0, 0}, c.own), c.file != 0) << c.name;
        // Copied first because Files() empties the list, and the flags are still needed below.
        const std::vector<Played> played = FakeSound::played;
        EXPECT_EQ(Files(), c.file ? std::vector<uint32_t>{c.file} : std::vector<uint32_t>{})
            << c.name;
        if (c.file) {
            // 8257 is 0x2041, the fire-and-forget flags with the own mark; 65 is 0x41 without it.
            EXPECT_EQ(played[0].flags, c.own ? 8257u : 65u) << c.name;
        }
    }
}

TEST_F(AvSoundTest, FootstepsAndModelEventsPlayTheModelsOwnSounds) {
    // Three files, so that the pick depends on the draw.
    FakeSound::modelFiles[0x3634EB32] = {u"a.wav", u"b.wav", u"c.wav"};
    FakeSound::modelFiles[0x4FA575C2] = {u"pain.wav"};
    const struct {
        const char* name;
        uint32_t tile, gait, foot;
        uint32_t kind;
    } steps[] = {
        {"tile 1", 1, 1, 0, 0xD5197425},     {"tile 3, right foot", 3, 1, 1, 0x9F2F0850},
        {"tile 12 sounds as 2", 12, 1, 1, 0x3634EB32}, {"beyond the table", 13, 1, 0, 0},
        {"no tile type", 0, 1, 0, 0},        {"gait beyond 10", 1, 11, 0, 0},
    };
    for (const auto& s : steps)
        EXPECT_EQ(AvSoundFootstepKind(s.tile, s.gait, s.foot), s.kind) << s.name;

    FakeSound::draws = {5}; // 5 % 3: the third file
    EXPECT_TRUE(AvSoundPlayFootstep(MODEL, 1, 1, 2, {0, 0, 0}, true));
    // Tile type 13 has no kind at all, while the null model on the next line has a valid kind but
    // no file; both must report false.
    EXPECT_FALSE(AvSoundPlayFootstep(MODEL, 0, 1, 13, {0, 0, 0}, true));
    EXPECT_FALSE(AvSoundPlayFootstep(nullptr, 1, 1, 2, {0, 0, 0}, true));
    EXPECT_TRUE(AvSoundPlayModelSound(MODEL, 3, {0, 0, 0}, false));
    EXPECT_FALSE(AvSoundPlayModelSound(MODEL, 4, {0, 0, 0}, false)); // the model has none
    EXPECT_FALSE(AvSoundPlayModelSound(MODEL, 6, {0, 0, 0}, false));
    // Only the two calls that returned true may have started anything.
    ASSERT_EQ(FakeSound::played.size(), 2u);
    EXPECT_EQ(FakeSound::played[0].name, u"c.wav");
    EXPECT_EQ(FakeSound::played[0].flags, 8257u);
    EXPECT_EQ(FakeSound::played[1].name, u"pain.wav");
    EXPECT_EQ(FakeSound::played[1].flags, 65u);
}

TEST_F(AvSoundTest, SignalledSoundsCarryTheirVariables) {
    const struct {
        const char* name;
        float flight;
        int32_t ms;
    } flights[] = {{"long", 1.22f, 1000}, {"short", 0.1f, 100}, {"not a number", NAN, 100}};
    for (const auto& f : flights) {
        FakeSound::played.clear();
        // The end point puts nine tenths of the way at x = 90.
        ASSERT_TRUE(AvSoundPlayFlight(f.flight, {0, 0, 0}, {100, 0, 10}, false)) << f.name;
        const Played& p = FakeSound::played.at(0);
        EXPECT_EQ(p.file, 301114u);
        EXPECT_EQ(p.flags, 1u);
        EXPECT_NEAR(p.at.x, 90, 1e-3);
        // A tolerance of 1 is needed because the float product can land just under the whole
        // number and the cast then cuts it down.
        EXPECT_NEAR(p.vars.at(0xF604410C), f.ms, 1) << f.name;
    }
    FakeSound::played.clear();
    // The highest set bit of 0x24 is bit 5, the value expected for the third variable.
    ASSERT_TRUE(AvSoundPlayHitFeedback(7, 0x24, -3, {0, 0, 0}, true));
    EXPECT_EQ(FakeSound::played[0].file, 276806u);
    // 8193 is 0x2001, the signalled flags with the own mark.
    EXPECT_EQ(FakeSound::played[0].flags, 8193u);
    EXPECT_EQ(FakeSound::played[0].vars,
              (std::map<uint32_t, int32_t>{{0x590BA63D, 7}, {0x590BC47E, -3}, {0x590BC668, 5}}));
    EXPECT_TRUE(AvSoundPlayEffect(0, {0, 0, 0}, false));
    EXPECT_FALSE(AvSoundPlayEffect(1, {0, 0, 0}, false));
    EXPECT_TRUE(AvSoundPlayFile(4242, {0, 0, 0}, true));
    // Takes out the feedback sound checked above, leaving the effect and the plain file. The
    // refused effect 1 must not show up.
    FakeSound::played.erase(FakeSound::played.begin());
    EXPECT_EQ(Files(), (std::vector<uint32_t>{230194, 4242}));
}

// A plain TEST, since the mapping calls no procedure and needs no fixture.
TEST(AvSoundItemClass, ThrownAndShotItems) {
    // Pairs of item kind and weapon kind. The last three item kinds, 0, 12 and the largest value,
    // have no entry of their own and must give the default 3.
    const uint32_t expected[][2] = {{3, 9},  {4, 12}, {5, 13},  {6, 8}, {7, 10}, {13, 10},
                                    {8, 14}, {11, 11}, {0, 3}, {12, 3}, {0xFFFFFFFF, 3}};
    for (const auto& e : expected)
        EXPECT_EQ(AvSoundItemClass(e[0]), e[1]) << e[0];
}

} // namespace
