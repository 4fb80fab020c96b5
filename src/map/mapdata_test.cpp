/*
 * Tests the chunk record helpers and progress tasks, then drives MapDataLoad, MapDataCreate,
 * MapDataBloat and MapDataDestroy with small container images built in memory. The fixture
 * installs a fake agent layer before a test and resets it afterwards; the fake logs its path calls
 * into a static list that tests compare. Failed loads are judged by the null result together with
 * the captured log lines. The model and drawing hooks outlive a test as well, so a test that
 * installs one puts null back.
 */
#include "map/mapdata.h"

#include "base/rtl/str.h"
#include "base/util/file.h"
#include "map/collision/collision.h"
#include "map/locations/locations.h"
#include "map/map_test_util.h"
#include "map/mapdeps.h"
#include "map/mapdrawing.h"
#include "map/mapparams.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maptest;

namespace {

MapData* Load(const Bytes& image, CMsProgress* progress = nullptr) {
    CMsProgress local;
    return MapDataLoad(MAP_TYPE_CLIENT, u"map.dat", uint32_t(image.size()), image.data(),
                       progress ? progress : &local);
}

// A fake agent layer whose Path procedures record their calls.
struct FakePath {
    // Static because the chunk procedures are plain function pointers with no user argument. SetUp
    // resets both members, since one test turns loadResult off.
    static inline std::vector<std::string> calls;
    static inline bool loadResult = true;
    // False reports a path that couldn't be made. The minimal map still loads after it, so a
    // failed create doesn't fail the whole load.
    static bool Create(MapDims, uint32_t, uint32_t, CMsProgress*, MapData*) {
        calls.push_back("create");
        return false;
    }
    static bool Load(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                     const char16_t* deps, CMsProgress*, MapData*) {
        // Four data bytes are logged as "load 4", absent data with names as "load null deps
        // a.mdl". StrLen stops at the first terminator, so only the first name of a list is
        // recorded.
        std::string call = data ? "load " + std::to_string(bytes) : "load null";
        if (deps)
            call += " deps " + std::string(deps, deps + StrLen(deps));
        calls.push_back(call);
        return loadResult;
    }
    static void Destroy(uint32_t, MapData*) { calls.push_back("destroy"); }
};

const MapAgentChunks FAKE_AGENT = {
    .path = {.create = FakePath::Create,
             .load = FakePath::Load,
             .bloat = nullptr,
             .destroy = FakePath::Destroy},
    .sight = {.create = nullptr, .load = nullptr, .bloat = nullptr, .destroy = nullptr},
    .pathEngine = {.create = nullptr, .load = nullptr, .bloat = nullptr, .destroy = nullptr}};

class MapDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakePath::calls.clear();
        FakePath::loadResult = true;
        MapDataSetAgentChunks(&FAKE_AGENT);
    }
    void TearDown() override { MapDataResetAgentChunksForTest(); }
};

} // namespace

// A bloated record head is a tag byte and a four-byte little-endian length, so ten data bytes make
// fifteen and the length starts at out[1].
TEST(MsChunkTest, RecordHeadsByStage) {
    CArray<uint8_t> out;
    uint32_t at;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 7, 0, &at, &out);
    for (int i = 0; i < 10; ++i)
        out.Add(uint8_t(i));
    MsChunkPatchLength(MAP_STAGE_BLOATED, at, &out);
    ASSERT_EQ(out.Count(), 15u);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[2] | out[3] | out[4], 0);

    const uint8_t* p = out.Ptr();
    uint32_t length = 0;
    EXPECT_TRUE(MsChunkReadTag(MAP_STAGE_BLOATED, &p, out.End(), 7, &length));
    EXPECT_EQ(length, 10u);
    // The declared data must fit: one byte short fails.
    p = out.Ptr();
    EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_BLOATED, &p, out.End() - 1, 7, &length));
    p = out.Ptr();
    EXPECT_TRUE(MsChunkSkipRecord(MAP_STAGE_BLOATED, &p, out.End()));
    EXPECT_EQ(p, out.End());
    // A wrong tag fails; Stripped heads are the tag byte alone.
    p = out.Ptr();
    EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_BLOATED, &p, out.End(), 8, nullptr));
    p = out.Ptr();
    EXPECT_TRUE(MsChunkReadTag(MAP_STAGE_STRIP, &p, out.End(), 7, nullptr));
    EXPECT_EQ(p, out.Ptr() + 1);
}

// A value is scaled by the share of the open task. Half of a 0.5 task reports 0.25, its pop
// reports the full 0.5, and the second task maps 0 to 0.5 and 1 to 1.0, which is why 0.5 appears
// twice.
TEST(MsChunkTest, ProgressNestsTasks) {
    std::vector<float> reported;
    // Only a lambda without captures converts to a function pointer, so the vector is reached
    // through a static, set anew on each run.
    static std::vector<float>* s_out;
    s_out = &reported;
    CMsProgress progress(
        [](uint32_t zero, uintptr_t user, float value) {
            EXPECT_EQ(zero, 0u);
            EXPECT_EQ(user, 42u);
            s_out->push_back(value);
        },
        42);
    progress.PushTask(0.5f);
    progress.Set(0.5f);
    progress.PopTask();
    progress.PushTask(0.5f);
    progress.Set(0.0f);
    progress.Set(1.0f);
    EXPECT_EQ(reported, (std::vector<float>{0.25f, 0.5f, 0.5f, 1.0f}));
}

TEST_F(MapDataTest, MinimalMapLoadsAndCreatesTheRest) {
    const Bytes image = rifftest::Image(3, MinimalClientChunks());
    MapData* map = Load(image);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.x1, 3072.0f);
    EXPECT_EQ(map->params.flags, 0x03000020u);
    EXPECT_EQ(map->mission.start[0].Count(), 1u);
    EXPECT_EQ(map->mission.eye[2], -7000.0f);
    EXPECT_TRUE(map->collision);
    EXPECT_TRUE(map->locations);
    EXPECT_EQ(map->renderFlags, 0xFFFFFFFFu);
    EXPECT_EQ(FakePath::calls, (std::vector<std::string>{"create"}));
    EXPECT_EQ(MapParamsGetMaterialMode(), 1u);
    // Destroying the map takes the material mode from 1 back to 0, and path gets its destroy call
    // although its create returned false.
    MapDataDestroy(map);
    EXPECT_EQ(MapParamsGetMaterialMode(), 0u);
    EXPECT_EQ(FakePath::calls.back(), "destroy");
}

// The model layer hears each material mode a map asks for, the current one at installation;
// the null takes them without applying any.
struct MapDataTestModelLayer {
    static void Set(uint32_t mode) { modes.push_back(mode); }
    static inline std::vector<uint32_t> modes;
};

// Installing the layer while a map is loaded delivers the current 1, the destroy delivers 0 and
// the second load 1. The last destroy comes after null is installed, so it resets the stored mode
// to 0 unheard.
TEST_F(MapDataTest, MaterialModesReachTheInstalledModelLayer) {
    using ModelLayer = MapDataTestModelLayer;
    constexpr MapModelProcs MODEL_LAYER = {.setMaterialMode = ModelLayer::Set,
                                           .setHighDetail = [](bool) {}};
    // Put back however the test ends; a repeated run starts from no modes heard.
    struct Installed {
        // The guard is declared after MODEL_LAYER and so is destroyed first, which takes the
        // pointer out while the record still exists.
        ~Installed() { MapModelInstall(nullptr); }
    } installed;
    ModelLayer::modes.clear();
    const Bytes image = rifftest::Image(3, MinimalClientChunks());
    MapData* map = Load(image);
    ASSERT_TRUE(map);
    MapModelInstall(&MODEL_LAYER);
    MapDataDestroy(map);
    map = Load(image);
    ASSERT_TRUE(map);
    MapModelInstall(nullptr);
    MapDataDestroy(map);
    EXPECT_EQ(ModelLayer::modes, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(MapParamsGetMaterialMode(), 0u);
}

TEST_F(MapDataTest, FailuresNameTheChunk) {
    // One image with one thing wrong, and the last message expected. Other messages may come
    // before it, hence lines.back() below.
    struct Case {
        const char* what;
        std::vector<rifftest::Chunk> chunks;
        std::u16string line;
    };
    const uint32_t id[4] = {};
    // Tag takes the kind, 1 for a dependency twin or 0 for data, and the stage: Tag(7, 1, 2) is
    // the mission's bloated dependencies. A client load needs stage 2, so a stripped header counts
    // as missing.
    const std::vector<Case> cases = {
        {"no header",
         {{Tag(12, 0, 2), Params(0, 0, 3072, 3072, 0x03000000, id)}},
         u"Map 'map.dat' missing chunk 'Header Bloated Data'"},
        {"stripped header only",
         {{Tag(0, 0, 1), Header()}, {Tag(12, 0, 2), Params(0, 0, 3072, 3072, 0, id)}},
         u"Map 'map.dat' missing chunk 'Header Bloated Data'"},
        {"bad parameters",
         {{Tag(0, 0, 2), Header()}, {Tag(12, 0, 2), std::string(16, '\0')}},
         u"Map 'map.dat' corrupt chunk 'Map Parameters Bloated Data'"},
        {"rectangle not a number",
         {{Tag(0, 0, 2), Header()}, {Tag(12, 0, 2), Params(0, 0, NAN, 3072, 0, id)}},
         u"Map 'map.dat' corrupt chunk 'Map Parameters Bloated Data'"},
        {"inverted rectangle",
         {{Tag(0, 0, 2), Header()}, {Tag(12, 0, 2), Params(0, 3072, 3072, 0, 0, id)}},
         u"Map 'map.dat' corrupt chunk 'Map Parameters Bloated Data'"},
        {"bad twin",
         {{Tag(0, 0, 2), Header()},
          {Tag(12, 0, 2), Params(0, 0, 3072, 3072, 0, id)},
          {Tag(7, 1, 2), "\x30\x98\x93\x29\x02"}},
         u"Map 'map.dat' corrupt chunk 'Mission Bloated Dependencies'"},
        {"unreadable kind",
         {{Tag(0, 0, 2), Header()},
          {Tag(12, 0, 2), Params(0, 0, 3072, 3072, 0, id)},
          {Tag(6, 0, 2), "water"}},
         u"Map 'map.dat' corrupt chunk 'Water Bloated Data'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(Load(rifftest::Image(3, c.chunks)));
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
    LogCapture log;
    // The chunks are good, but the container type is 5 where maps use 3, so the single message
    // names no chunk.
    const Bytes notMap = rifftest::Image(5, MinimalClientChunks());
    EXPECT_FALSE(Load(notMap));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"Map 'map.dat' is not a valid riff type"}));
}

TEST_F(MapDataTest, RectangleTooWideForTerrainLoadsWithoutIt) {
    auto chunks = MinimalClientChunks();
    const uint32_t id[4] = {};
    // chunks[1] holds the map parameters. The width is 4128 * 96 = 396288, which the parameters
    // accept and the terrain refuses; the terrain member then stays null and the load goes on.
    chunks[1].data = Params(0, 0, 4128 * 96.0f, 3072, 0x03000000, id);
    LogCapture log;
    MapData* map = Load(rifftest::Image(3, chunks));
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->terrain);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(u"Terrain: invalid map rectangle", 0), 0u);
    MapDataDestroy(map);
}

TEST_F(MapDataTest, HeaderVersionIsLogged) {
    auto chunks = MinimalClientChunks();
    chunks[0].data = Header(2);
    LogCapture log;
    EXPECT_FALSE(Load(rifftest::Image(3, chunks)));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"Map incorrect header version (found 2, expected 3)");
}

// Nine chunks finish before the path chunk, whose fake load refuses its four bytes. The list ends
// at "load 4" because a chunk whose own load failed gets no destroy call.
TEST_F(MapDataTest, FailingTenthChunkUndoesTheEarlierOnes) {
    auto chunks = MinimalClientChunks();
    chunks.push_back({Tag(14, 0, 2), Collision({{{0, 0, 0}, {96, 0, 0}}})});
    chunks.push_back({Tag(8, 0, 2), "path"});
    FakePath::loadResult = false;
    std::vector<float> reported;
    static std::vector<float>* s_out;
    s_out = &reported;
    CMsProgress progress([](uint32_t, uintptr_t, float v) { s_out->push_back(v); });
    LogCapture log;
    EXPECT_FALSE(Load(rifftest::Image(3, chunks), &progress));
    EXPECT_EQ(FakePath::calls, (std::vector<std::string>{"load 4"}));
    EXPECT_EQ(log.Lines().back(), u"Map 'map.dat' corrupt chunk 'Path Bloated Data'");
    // Nine chunks were finished; the failing one's task stays open.
    ASSERT_EQ(reported.size(), 9u);
    // Nine of nineteen equal shares are done, about 0.4737; the tolerance allows for rounding in
    // the summed shares.
    EXPECT_NEAR(reported.back(), 9.0f / 19.0f, 1e-6f);
    EXPECT_EQ(progress.TaskCount(), 2u);
}

TEST_F(MapDataTest, TwinWithoutDataLoadsWithTheNames) {
    auto chunks = MinimalClientChunks();
    // With a dependency chunk but no data chunk, the driver calls load with null data rather than
    // create. The fake logs only the first of the two names.
    chunks.push_back({Tag(8, 1, 2), Deps({u"a.mdl", u"b"})});
    MapData* map = Load(rifftest::Image(3, chunks));
    ASSERT_TRUE(map);
    EXPECT_EQ(FakePath::calls[0], std::string("load null deps a.mdl"));
    MapDataDestroy(map);
}

TEST_F(MapDataTest, ArchivePathsAreNamedByFileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, path);
    char ref[64];
    MapFileRefName(path, ref, sizeof ref);
    // The width of 8 in %#08x counts the 0x, leaving six digits, so 1234 gets two zeros in front.
    EXPECT_STREQ(ref, "0x001234");
    MapFileRefName(u"x/y.map", ref, sizeof ref);
    EXPECT_STREQ(ref, "x/y.map");
}

TEST_F(MapDataTest, CreateMakesTheDefaultMap) {
    CMsProgress progress;
    // The size is centred on the origin: 6144 across runs from -3072 to 3072.
    MapData* map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &progress);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.y1, 3072.0f);
    EXPECT_FLOAT_EQ(progress.Current(), 1.0f);
    MapDataDestroy(map);
}

// Expands a stage 1 image to stage 2. The water and the dependency names keep their bytes and
// change only the stage in their tag, while the locations are converted.
TEST_F(MapDataTest, BloatExpandsCopiesAndSkips) {
    const uint32_t id[4] = {9, 9, 9, 9};
    const std::string water = "some water bytes";
    const std::vector<rifftest::Chunk> chunks = {
        {Tag(0, 0, 1), Header()},
        {Tag(12, 0, 1), Params(0, 0, 3072, 3072, 0x03000000, id)},
        {Tag(6, 0, 1), water},
        {Tag(6, 1, 1), Deps({u"water.tex"})},
        {Tag(10, 0, 1), LocationsStripped({{1, 2, 64, 65535}}, {})},
    };
    const Bytes image = rifftest::Image(3, chunks);
    CArray<uint8_t> out;
    CMsProgress progress;
    ASSERT_TRUE(MapDataBloat(u"map.dat", uint32_t(image.size()), image.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOATED, &progress, &out));
    // Read the result back with the container code's independent writer's layout: header, then
    // chunks {id, bytes, data}.
    ASSERT_GE(out.Count(), 5u);
    EXPECT_EQ(out[4], 3);
    std::vector<std::pair<uint32_t, std::string>> found;
    // The container head is five bytes with the type in the fifth, so the first chunk has its id
    // at 5 and its data at 13. The next chunk follows that data without padding.
    for (size_t at = 5; at + 8 <= out.Count();) {
        uint32_t cid, bytes;
        std::memcpy(&cid, out.Ptr() + at, 4);
        std::memcpy(&bytes, out.Ptr() + at + 4, 4);
        found.emplace_back(cid, std::string(out.Ptr() + at + 8, out.Ptr() + at + 8 + bytes));
        at += 8 + bytes;
    }
    std::map<uint32_t, std::string> byId(found.begin(), found.end());
    // Counted before the lookups, because operator[] on a map adds an empty entry for an id it
    // doesn't find.
    EXPECT_EQ(byId.size(), 5u);
    EXPECT_EQ(byId[Tag(0, 0, 2)], Header());
    EXPECT_EQ(byId[Tag(12, 0, 2)], chunks[1].data);
    EXPECT_EQ(byId[Tag(6, 0, 2)], water);
    EXPECT_EQ(byId[Tag(6, 1, 2)], Deps({u"water.tex"}));
    for (const auto& f : found)
        EXPECT_EQ(f.first >> 28, 2u);

    // The expanded locations load: angle code 64 is a quarter turn, 65535 is 65534.
    const std::string& loc = byId[Tag(10, 0, 2)];
    MapLocations* locations = LocationsLoad(uint32_t(loc.size()), loc.data());
    ASSERT_TRUE(locations);
    ASSERT_EQ(locations->list[0].Count(), 1u);
    EXPECT_EQ(locations->list[0][0].angle, 1.5707964f);
    EXPECT_EQ(locations->list[0][0].value, 65534.0f);
    EXPECT_EQ(locations->list[0][0].x, 1.0f);
    LocationsDestroy(locations);

    // The expanded map loads, apart from its water, which this client cannot read yet.
    LogCapture log;
    EXPECT_FALSE(Load(Bytes(out.begin(), out.end())));
    EXPECT_EQ(log.Lines().back(), u"Map 'map.dat' corrupt chunk 'Water Bloated Data'");
}

// Loads and expands each shorter, non-empty prefix of a good image. A cut may still leave a
// loadable map, so the results aren't checked, only that the calls return.
TEST_F(MapDataTest, HostileImagesNeverCrash) {
    auto chunks = MinimalClientChunks();
    chunks.push_back({Tag(7, 0, 2), Mission({{1, 2, 3, 4}}, {}, {{5, 6}})});
    chunks.push_back({Tag(10, 0, 2), std::string("\xF8\x23\x09\x09\0\0\0\0\xFF\0\0\0\0", 13)});
    chunks.push_back({Tag(14, 1, 2), Deps({u"c"})});
    const Bytes image = rifftest::Image(3, chunks);
    MapData* whole = Load(image);
    ASSERT_TRUE(whole);
    MapDataDestroy(whole);
    for (size_t cut = 1; cut < image.size(); ++cut) {
        // A separate copy of cut bytes makes a read past the end leave the vector, where a memory
        // checker can see it, instead of landing in the rest of the image.
        const Bytes part(image.begin(), image.begin() + cut);
        if (MapData* map = Load(part))
            MapDataDestroy(map);
        CArray<uint8_t> out;
        CMsProgress progress;
        MapDataBloat(u"map.dat", uint32_t(part.size()), part.data(), MAP_TYPE_CLIENT,
                     MAP_STAGE_BLOATED, &progress, &out);
    }
}

namespace {

std::vector<MapOverlaySet*> s_releasedOverlays;

// The lambda runs at once to copy the quiet procedures and replace releaseOverlays alone. At
// namespace scope the record outlives its installation.
constexpr MapDrawProcs OVERLAYS_DRAW = [] {
    MapDrawProcs procs = maptest::QuietDrawProcs();
    procs.releaseOverlays = [](MapOverlaySet* o) { s_releasedOverlays.push_back(o); };
    return procs;
}();

} // namespace

// The overlay list the drawing made for a map record goes back to the drawing's record with
// the record; a record without one releases nothing.
TEST(MapDataDrawingTest, TheRecordsOverlayListGoesBackToTheDrawing) {
    s_releasedOverlays.clear();
    MapDrawInstall(&OVERLAYS_DRAW);
    CMsProgress progress;
    // A map straight from MapDataCreate has no overlay list yet, so its destroy must not reach
    // releaseOverlays.
    MapDataDestroy(MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &progress));
    EXPECT_TRUE(s_releasedOverlays.empty());
    MapData* map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &progress);
    ASSERT_TRUE(map);
    alignas(8) static char made[8];
    // MapOverlaySet is only declared here, so the address of a static buffer serves as the
    // pointer; the recorder stores it without reading through it.
    MapOverlaySet* overlays = reinterpret_cast<MapOverlaySet*>(made);
    map->overlays = overlays;
    MapDataDestroy(map);
    EXPECT_EQ(s_releasedOverlays, (std::vector<MapOverlaySet*>{overlays}));
    MapDrawInstall(nullptr);
}
