#include "map/map.h"
#include "map/mapquery.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"

#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "map/environment/env.h"
#include "map/map_test_util.h"
#include "map/mapparams.h"
#include "map/sound/mapsound.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace maptest;

namespace {

// An in-memory archive of map streams.
struct FakeStore {
    // Keyed by file id and stream number. Static, because MapFileStore holds plain function
    // pointers with no room for an object.
    static inline std::map<std::pair<uint32_t, uint8_t>, Bytes> files;
    static inline bool writable = true;
    static inline int writes = 0;
    // Follows the store's contract: a missing or empty stream is a failure. The data points into
    // the map entry, so it lasts only until that entry is replaced.
    static bool Read(uint32_t id, uint8_t stream, const uint8_t** data, uint32_t* bytes,
                     uintptr_t* token) {
        auto it = files.find({id, stream});
        if (it == files.end() || it->second.empty())
            return false;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        *token = 7;
        return true;
    }
    // Read hands out 7, so any other value here means the loader lost or mixed up the token.
    static void Release(uintptr_t token, const uint8_t*) { EXPECT_EQ(token, 7u); }
    static bool Write(uint32_t id, uint8_t stream, const uint8_t* data, uint32_t bytes) {
        // Refused before counting, so `writes` tells how many writes went through.
        if (!writable)
            return false;
        ++writes;
        files[{id, stream}] = Bytes(data, data + bytes);
        return true;
    }
};
const MapFileStore FAKE = {
    .read = FakeStore::Read, .release = FakeStore::Release, .write = FakeStore::Write};

// The drawing's defaults log their absence once per process, so a test that reads the log
// would see that line or not depending on which test ran first.
constexpr MapDrawProcs QUIET_DRAW = maptest::QuietDrawProcs();

// A context per test keeps a map left by one test out of the next, and the previous context is put
// back afterwards.
class MapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeStore::files.clear();
        FakeStore::writable = true;
        FakeStore::writes = 0;
        MapSetFileStore(&FAKE);
        MapModelInstall(&NO_MODEL_LAYER);
        MapDrawInstall(&QUIET_DRAW);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(m_context);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapSetFileStore(nullptr);
        MapModelInstall(nullptr);
        MapDrawInstall(nullptr);
    }
    static std::u16string PathOf(uint32_t id) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(id, path);
        return std::u16string(path);
    }
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

// A small stored map with a header, the rectangle (0, 0) to (6144, 3072) and a mission with a
// single start point of type 0 at (10, 20).
Bytes StoredMap() {
    const uint32_t id[4] = {5, 6, 7, 8};
    return rifftest::Image(3, {{Tag(0, 0, 1), Header()},
                               {Tag(12, 0, 1), Params(0, 0, 6144, 3072, 0x03000000, id)},
                               {Tag(7, 0, 1), Mission({{10, 20, 0, 1}}, {}, {})}});
}

} // namespace

TEST_F(MapTest, ReexpandsAMissingExpandedFileOnce) {
    // Only the stored stream exists, so the first attempt has to fail and the second has to find
    // what the expansion wrote.
    FakeStore::files[{0x321, MAP_STREAM_STORED}] = StoredMap();
    LogCapture log;
    ASSERT_TRUE(MapCreate(PathOf(0x321).c_str(), nullptr, 0));
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"Map file '0x000321' failed to load.  Attempting to re-bloat."}));
    EXPECT_EQ(FakeStore::writes, 1);
    EXPECT_TRUE(FakeStore::files.count({0x321, MAP_STREAM_BLOATED}));
    float rect[4];
    MapGetRect(rect);
    EXPECT_EQ(rect[2], 6144.0f);
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
    EXPECT_EQ(MapGetMissionStartPoint(0, 0)->x, 10.0f);
    // The second open finds the expanded stream at once.
    ASSERT_TRUE(MapCreate(PathOf(0x321).c_str(), nullptr, 0));
    // The first message was taken by the earlier Lines call, so an empty list means that the
    // second load logged nothing.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(FakeStore::writes, 1);
}

TEST_F(MapTest, FailuresGiveTheDefaultMap) {
    struct Case {
        const char* what;
        std::u16string name;
        std::vector<std::u16string> lines;
    };
    // The stored stream opens but stops after a few bytes, so the expansion starts and fails for
    // want of a header.
    FakeStore::files[{0x400, MAP_STREAM_STORED}] = Bytes{'f', 'f', 'c', 'h', 3, 1, 2};
    // The lines show how far each load came. With nothing stored there is no complaint about a
    // chunk, and an ordinary path gives no id, so it is turned down before any stream is read.
    const std::vector<Case> cases = {
        {"nothing stored",
         PathOf(0x500),
         {u"Map file '0x000500' failed to load.  Attempting to re-bloat.",
          u"Map '0x000500' failed to load", u"Creating default map"}},
        {"stored form broken",
         PathOf(0x400),
         {u"Map file '0x000400' failed to load.  Attempting to re-bloat.",
          u"Map '0x000400' missing chunk 'Header Stripped Data'", u"Map '0x000400' failed to load",
          u"Creating default map"}},
        {"ordinary path",
         u"../../etc/passwd",
         {u"Map '../../etc/passwd' is not an archive file", u"Creating default map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ASSERT_TRUE(MapCreate(c.name.c_str(), nullptr, 0));
        EXPECT_EQ(log.Lines(), c.lines);
        float rect[4];
        MapGetRect(rect);
        // The default map is centred on the origin: 6144 wide, it runs from -3072 to 3072.
        EXPECT_EQ(rect[0], -3072.0f);
        EXPECT_EQ(rect[3], 3072.0f);
        EXPECT_EQ(MapGetMissionStartCount(1), 1u);
        // Index 1 lies past the end of the list for type 0 and gives null instead of an assertion.
        EXPECT_EQ(MapGetMissionStartPoint(0, 1), nullptr);
    }
    // No case reached the write, not even the one whose expansion began.
    EXPECT_EQ(FakeStore::writes, 0);
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    EXPECT_TRUE(MapIsCreated());
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
}

// Closing the map fades out every sound, over half a second, before the map goes.
TEST_F(MapTest, DestroyFadesOutEverySound) {
    // Static, because a lambda without captures is needed for the function pointer and can reach
    // only such variables.
    static std::vector<std::pair<uint32_t, bool>> fades;
    fades.clear();
    // A copy of the services in use with one entry replaced, so the rest behave as before.
    MapSoundServices sound = MapSoundProcs();
    sound.stopAll = [](uint32_t fadeMs) { fades.push_back({fadeMs, MapIsCreated()}); };
    MapSoundInstall(&sound);
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    MapDestroy();
    // TearDown calls MapDestroy again after `sound` is gone, so the replacement is taken out
    // first.
    MapSoundInstall(nullptr);
    // One fade of 500 ms, and true because the map was still current when it was asked for.
    EXPECT_EQ(fades, (std::vector<std::pair<uint32_t, bool>>{{500u, true}}));
}

TEST_F(MapTest, BloatFileWritesTheExpandedStream) {
    const Bytes stored = StoredMap();
    EXPECT_TRUE(MapBloatFile(0x77, uint32_t(stored.size()), stored.data(), nullptr, 0));
    ASSERT_TRUE(FakeStore::files.count({0x77, MAP_STREAM_BLOATED}));
    // The fifth byte of the expanded stream equals the 3 that StoredMap passes to its image.
    EXPECT_EQ((FakeStore::files[{0x77, MAP_STREAM_BLOATED}][4]), 3);
    // From here the expansion still works but the write is refused, which alone must make the call
    // fail and be logged.
    FakeStore::writable = false;
    LogCapture log;
    EXPECT_FALSE(MapBloatFile(0x78, uint32_t(stored.size()), stored.data(), nullptr, 0));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"Map '0x000078' could not be opened for writing"}));
}

TEST_F(MapTest, UpdateKeepsTheCamera) {
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    // The view is (30, 40, 0), 50 long, so the direction is 30/50 and 40/50.
    const float eye[3] = {0, 0, -100}, target[3] = {30, 40, -100}, up[3] = {0, 0, -1};
    float dir[3];
    MapUpdate(0.1f, eye, target, up, dir);
    EXPECT_FLOAT_EQ(dir[0], 0.6f);
    EXPECT_FLOAT_EQ(dir[1], 0.8f);
    MapData* map = MapGetCurrent();
    EXPECT_EQ(map->frameCounter, 1u);
    // Index 3 is the target's x, after the three values of the eye.
    EXPECT_EQ(map->lastCamera[3], 30.0f);
    EXPECT_EQ(map->updateFlags & 1, 1u);
    MapSetId(12);
    EXPECT_EQ(MapGetId(), 12u);
    MapBeginCinematic();
    EXPECT_EQ(map->cinematic, 1u);
    MapEndCinematic();
    EXPECT_EQ(map->cinematic, 0u);
}

// The first frame flushes the terrain: the window around the eye is built at once.
TEST_F(MapTest, UpdateBuildsTheTerrainAroundTheEye) {
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    MapData* map = MapGetCurrent();
    ASSERT_TRUE(map->terrain);
    const float eye[3] = {100, 100, -600}, target[3] = {200, 100, -100}, up[3] = {0, 0, -1};
    float dir[3];
    MapUpdate(0.1f, eye, target, up, dir);
    EXPECT_EQ(TerrainQueuedTasks(map->terrain), 0u);
    // A cinematic's budget and a suspension are forwarded; the end of a cinematic resumes.
    MapSetTerrainUpdates(false);
    // Near the corner of the default map at (-3072, -3072), far from the first eye, so the terrain
    // window has to move.
    const float moved[3] = {-2900, -2900, -600};
    MapUpdate(0.1f, moved, target, up, dir);
    MapBeginCinematic();
    MapEndCinematic();
    MapUpdate(0.1f, moved, target, up, dir);
    MapSetTerrainBudget(2);
    MapUpdate(0.1f, moved, target, up, dir);
    EXPECT_EQ(TerrainQueuedTasks(map->terrain), 0u);
    MapSetPref(MAP_PREF_TEX_QUALITY, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 1u);
    // The preference is set first and then applied to the terrain that already exists, whose
    // quality is read next.
    MapApplyTerrainPrefs();
    EXPECT_EQ(TerrainGetTextureQuality(map->terrain), 1u);
    // Back to the starting value, since preferences outlive the map and would reach later tests.
    MapSetPref(MAP_PREF_TEX_QUALITY, 2);
    MapDestroy();
}

// Needs no fixture, because the position depends on the arguments alone.
TEST(MapListenerTest, StandsBehindTheTargetAtMost360Away) {
    const float eye[3] = {0, 0, -100}, dir[3] = {1, 0, 0};
    struct Case {
        bool cinematic;
        float targetX, distance;
        float x;
    } cases[] = {
        {false, 1000, 1000, 640}, // 360 in front of the target
        {false, 200, 200, 0},     // a short view: at the eye
        {true, 1000, 1000, 0},    // a cinematic: at the eye
    };
    for (const Case& c : cases) {
        const float target[3] = {c.targetX, 0, -100};
        float out[3];
        MapListenerPosition(c.cinematic, eye, target, dir, c.distance, out);
        EXPECT_EQ(out[0], c.x) << c.targetX;
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[2], -100.0f);
    }
}

TEST_F(MapTest, UpdateMovesTheZonesAndCinematicsStopTheirFade) {
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    MapData* map = MapGetCurrent();
    ASSERT_TRUE(map->zones);
    const float eye[3] = {500, 500, -600}, target[3] = {600, 500, -100}, up[3] = {0, 0, -1};
    float dir[3];
    MapUpdate(0.1f, eye, target, up, dir);
    // The level-4 window around cell 0 covers the default map's 4 x 4 cells of 1536.
    const ZoneLevel& coarse = map->zones->map.levels[4];
    // Two cells to either side of the origin: -2 x 1536 is -3072 and 2 x 1536 is 3072, the edges
    // of the map.
    EXPECT_EQ(std::vector<int32_t>(coarse.active, coarse.active + 4),
              (std::vector<int32_t>{-2, -2, 2, 2}));
    EXPECT_FALSE(map->zones->map.propsInvalid);
    MapBeginCinematic();
    EXPECT_TRUE(map->zones->map.occlusionFadeOff);
    MapEndCinematic();
    EXPECT_FALSE(map->zones->map.occlusionFadeOff);
    // High detail reaches the zone maps made afterwards.
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    EXPECT_EQ(ZonesGetDetail(), 2u);
    EXPECT_EQ(EnvGetFogScale(), 1.55f); // the fog reaches further out
    // Besides checking the way back, this leaves the shared detail and fog scale as other tests
    // expect them.
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(ZonesGetDetail(), 1u);
    EXPECT_EQ(EnvGetFogScale(), 1.0f);
    MapDestroy();
}

// High detail holds the models at their finest and without impostors, once per change of
// the preference's truth.
TEST_F(MapTest, HighDetailHoldsAndReleasesTheModels) {
    static std::vector<bool> calls;
    calls.clear();
    MapModelProcs model = NO_MODEL_LAYER;
    model.setHighDetail = [](bool on) { calls.push_back(on); };
    MapModelInstall(&model);
    // Starting from off, 1 calls with true, 2 is still on and calls nothing, the first 0 calls
    // with false, the second nothing, and the last 1 calls with true. The 0 set after the loop
    // adds the final false.
    for (uint32_t value : {1u, 2u, 0u, 0u, 1u})
        MapSetPref(MAP_PREF_HIGH_DETAIL, value);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    // Later calls must not reach `model`, which ends with this test.
    MapModelInstall(&NO_MODEL_LAYER);
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

// The game master's map information names the map and its rectangle; without a map it says
// so.
TEST_F(MapTest, LogInfoNamesTheMapAndItsRect) {
    {
        // The inner scope ends this capture before the next one begins.
        LogCapture log;
        MapLogInfo();
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"Map info: no map loaded"});
    }
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    LogCapture log;
    MapLogInfo();
    const std::vector<std::u16string> lines = log.Lines();
    // One line for the map's record and one for the preferences.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(u"rect (-3072, -3072)-(3072, 3072)"), std::u16string::npos)
        << std::string(lines[0].begin(), lines[0].end());
}
