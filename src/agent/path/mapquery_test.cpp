/*
 * Checks what the map answers about paths, distances, altitudes and surfaces, on maps built in
 * memory. The fixture's store serves one image from s_image whatever file id is asked for; the
 * last test instead expands a stored map into a writable archive and opens it from there. Both
 * install the chunk handlers, model layer, file store and property context before MapCreate, and
 * destroy the map before taking them away again.
 */
#include "map/mapquery.h"

#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapparams.h"
#include "agent/path/path_test_util.h"
#include "agent/path/pathfront.h"
#include "agent/pathengine/pathengine.h"
#include "map/terrain/terrain.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace maptest;
using namespace pathtest;

namespace {

// Read hands out a pointer into this buffer, so a test destroys the current map before it assigns
// a new image.
Bytes s_image;

bool Read(uint32_t, uint8_t stream, const uint8_t** data, uint32_t* bytes, uintptr_t*) {
    if (stream != 1)
        return false;
    *data = s_image.data();
    *bytes = uint32_t(s_image.size());
    return true;
}
void Release(uintptr_t, const uint8_t*) {}
bool Write(uint32_t, uint8_t, const uint8_t*, uint32_t) {
    return false;
}
const MapFileStore STORE = {
    .read = Read,
    .release = Release,
    .write = Write,
};

// A 3072 x 3072 map from (0, 0): hills, and a path grid of 30 x 30 cells of 100 with a wall
// across row 10 open at its right end.
class MapQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PathRegisterMapChunks();
        MapModelInstall(&NO_MODEL_LAYER);
        MapSetFileStore(&STORE);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(m_context);
        s_image = rifftest::Image(3, Chunks());
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(0x99, path);
        ASSERT_TRUE(MapCreate(path, nullptr, 0));
        ASSERT_TRUE(MapGetCurrent()->path);
    }
    static std::vector<rifftest::Chunk> Chunks() {
        // Columns 0 to 27 of row 10 are blocked, x from 0 to 2800 and y from 1000 to 1100, so a
        // way across must pass through the two free columns from 2800 to 3000.
        std::vector<std::pair<int, int>> wall;
        for (int c = 0; c < 28; ++c)
            wall.push_back({c, 10});
        Grid g = MakeGrid(30, 30, wall);
        const uint32_t id[4] = {};
        auto chunks = MinimalClientChunks();
        chunks[1].data = Params(0, 0, 3072, 3072, 0x03000000, id);
        chunks.push_back({Tag(8, 0, 2), PathChunk({GridMap(&g)})});
        // 32 cells of 96 units span the map's 3072. The remainder gives heights from 0 down to
        // -200 that differ between neighbours along either axis, so an index off by one would show
        // in the altitude test.
        chunks.push_back({Tag(2, 0, 2), BloatedTerrain(32, 32, [](uint32_t x, uint32_t y) {
                              return -50.0f * float((x * 7 + y * 3) % 5);
                          })});
        return chunks;
    }
    void TearDown() override {
        MapDestroy();
        // The previous context becomes current again before this one is destroyed, so the current
        // context is never a dead one.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapSetFileStore(nullptr);
        MapModelInstall(nullptr);
        PathUnregisterMapChunks();
    }
    static std::vector<AgentPoint> Path(AgentPoint a, AgentPoint b, uint32_t max = 16) {
        std::vector<AgentPoint> out(max);
        // A wrong starting count on purpose: if the query left it untouched, the result would have
        // 99 points and fail the size checks.
        uint32_t count = 99;
        MapQueryPath(a, b, 1e9f, max, &count, out.data());
        out.resize(count);
        return out;
    }
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

} // namespace

TEST_F(MapQueryTest, PathsWalkStraightWhenTheyCan) {
    // Near 500 neighbouring floats are about 0.00003 apart, so the end is a point distinct from
    // the start. A path holds its end but not its start, hence a single point.
    auto same = Path(Pt(500, 500), Pt(500.0001f, 500));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].x, 500.0001f);
    auto open = Path(Pt(150, 150), Pt(900, 700));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].x, 900.0f);
    EXPECT_EQ(open[0].y, 700.0f);
    // The wall is in the way: the path turns at its corner (2800, 1000), rounds its end and then
    // runs to the goal, three points in all.
    auto around = Path(Pt(150, 150), Pt(150, 2000));
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around[0].x, 2800.0f);
    EXPECT_EQ(around[0].y, 1000.0f);
    EXPECT_EQ(around[2].y, 2000.0f);
}

// A map whose PathEngine chunk carries a mesh for the outside library: the library never loads
// here, so its wrapper stays empty and the paths are the map's own.
TEST_F(MapQueryTest, MapWithALibraryMeshAnswersFromItsOwnPathData) {
    MapDestroy();
    auto chunks = Chunks();
    chunks.push_back({Tag(22, 0, 2), std::string("tok mesh of another path map")});
    // Read ignores the file id, so replacing the image is what changes the map, not the new id in
    // the path.
    s_image = rifftest::Image(3, chunks);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x9A, path);
    ASSERT_TRUE(MapCreate(path, nullptr, 0));
    const MapData* map = MapGetCurrent();
    ASSERT_TRUE(map->pathEngine);
    EXPECT_FALSE(PeIsLoaded(map->pathEngine));
    ASSERT_TRUE(map->path);
    const auto around = Path(Pt(150, 150), Pt(150, 2000));
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around[0].x, 2800.0f);
    EXPECT_EQ(around[0].y, 1000.0f);
    EXPECT_EQ(around[2].y, 2000.0f);
    // y 1040 lies in the wall's row, 1000 to 1100, so this answer comes from the map's own grid.
    EXPECT_FALSE(MapIsPointPathable(Pt(150, 1040)));
}

TEST_F(MapQueryTest, PathDistancesAreSymmetricAndBounded) {
    const AgentPoint a = Pt(150, 150), b = Pt(150, 2000);
    const float ab = MapQueryPathDistance(a, b, 10000, false);
    EXPECT_EQ(ab, MapQueryPathDistance(b, a, 10000, false));
    // To the wall's corner, 100 along its end and back to x 150: about 2783 + 100 + 2799, or 5682.
    const float expected = std::hypot(2650.0f, 850.0f) + 100.0f + std::hypot(2650.0f, 900.0f);
    EXPECT_NEAR(ab, expected, 2.0f);
    // Past the limit the answer is limit + 1, not the length: 1001 for 1000. The next call asks
    // for the straight distance, which ignores the wall: 2000 - 150 is 1850.
    EXPECT_EQ(MapQueryPathDistance(a, b, 1000, false), 1001.0f);
    EXPECT_FLOAT_EQ(MapQueryPathDistance(a, b, 10000, true), 1850.0f);
    EXPECT_TRUE(MapIsPointPathable(Pt(150, 150)));
    EXPECT_FALSE(MapIsPointPathable(Pt(150, 1050)));
    EXPECT_TRUE(MapPathIsInSync());
}

// With the path services taken away the same questions find no path and answer no; the miss
// is logged at most once however often it is asked.
TEST_F(MapQueryTest, WithoutPathServicesNothingIsPathable) {
    MapPathInstall(nullptr);
    LogCapture log;
    EXPECT_TRUE(Path(Pt(150, 150), Pt(150, 2000)).empty());
    EXPECT_TRUE(Path(Pt(150, 150), Pt(900, 700)).empty());
    EXPECT_FALSE(MapIsPointPathable(Pt(150, 150)));
    EXPECT_FALSE(MapCanSnapToPath(Pt(150, 150)));
    EXPECT_FALSE(MapPathIsInSync());
    int misses = 0;
    for (const std::u16string& line : log.Lines())
        misses += line == u"missing service: Map: no path services installed";
    EXPECT_LE(misses, 1);
    // The map that is already open answers again after this, without being created anew.
    PathRegisterMapChunks();
    EXPECT_TRUE(MapIsPointPathable(Pt(150, 150)));
}

TEST_F(MapQueryTest, AltitudesAndSurfaces) {
    const MapTerrain* t = MapGetCurrent()->terrain;
    ASSERT_TRUE(t);
    for (uint32_t y = 2; y < 30; y += 3)
        for (uint32_t x = 2; x < 30; x += 3) {
            // Terrain rows run against y: sample (2, 2) lies at x 192 and y 3072 - 192 = 2880.
            // Higher ground is the smaller number here, so z may fall below the sample's height,
            // by up to 2, but not exceed it.
            const float z = MapGetAltitude(Pt(96.0f * x, 3072.0f - 96.0f * y), 0);
            // The highest ground within a unit of the sample: the sample, or a hair above it.
            EXPECT_LE(z, t->Height(x, y));
            EXPECT_GE(z, t->Height(x, y) - 2.0f);
        }
    for (uint32_t y = 2; y < 30; y += 9)
        EXPECT_EQ(MapQueryTerrainAltitude({96.0f * 5, 3072.0f - 96.0f * y}, 0),
                  MapGetAltitude(Pt(96.0f * 5, 3072.0f - 96.0f * y), 0));
    {
        // A scope of its own, so that this line is counted apart from the one logged further down.
        // Off the map the terrain query answers 0, while MapGetAltitude below answers as it does
        // near the edge.
        LogCapture off;
        EXPECT_EQ(MapQueryTerrainAltitude({-5000, 1500}, 0), 0.0f);
        EXPECT_EQ(off.Lines().size(), 1u);
    }
    LogCapture log;
    const float outside = MapGetAltitude(Pt(3072 + 50, 1500), 0);
    EXPECT_EQ(outside, MapGetAltitude(Pt(3071, 1500), 0));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(MapQuerySurfaceType(Pt(100, 100)), 4u);
    EXPECT_EQ(MapQuerySurfaceType(Pt(-100, 100)), 0u);
    float dims[2];
    MapGetElementDims(1, dims);
    EXPECT_EQ(dims[0], 96.0f);
}

#include "map/environment/env.h"
#include "map/water/water.h"
#include "map/zones/zones.h"
#include "tests/map/env_writer.h"
#include "tests/map/zones_writer.h"

namespace {

std::map<std::pair<uint32_t, uint8_t>, Bytes> s_archive;

bool ArchiveRead(uint32_t id, uint8_t stream, const uint8_t** data, uint32_t* bytes, uintptr_t*) {
    // The caller gets a pointer into the entry. Inserting other entries into a std::map leaves it
    // valid; writing the same id and stream again may not.
    auto it = s_archive.find({id, stream});
    if (it == s_archive.end())
        return false;
    *data = it->second.data();
    *bytes = uint32_t(it->second.size());
    return true;
}
bool ArchiveWrite(uint32_t id, uint8_t stream, const uint8_t* data, uint32_t bytes) {
    s_archive[{id, stream}] = Bytes(data, data + bytes);
    return true;
}
const MapFileStore ARCHIVE = {
    .read = ArchiveRead,
    .release = Release,
    .write = ArchiveWrite,
};

} // namespace

// A whole stored map: terrain, zones, environment, water, collision, locations and mission;
// downloaded, expanded into the archive, opened as the current map and asked about.
TEST(MapSyntheticTest, StoredMapExpandsOpensAndAnswers) {
    PathRegisterMapChunks();
    MapModelInstall(&NO_MODEL_LAYER);
    // A quiet drawing: the defaults' lines would show only when no test before
    // this one had met them.
    static constexpr MapDrawProcs QUIET_DRAW = QuietDrawProcs();
    MapDrawInstall(&QUIET_DRAW);
    MapSetFileStore(&ARCHIVE);
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(context);

    const uint32_t id[4] = {1, 1, 1, 1};
    std::u16string waterNames;
    // Makes 32 names, each closed by a zero. The letters start again after z, so the last six
    // repeat a to f, and the count of 32 checked later shows that repeats are kept.
    for (int i = 0; i < 32; ++i) {
        waterNames += u"noise" + std::u16string(1, char16_t(u'a' + i % 26));
        waterNames.push_back(0);
    }
    auto depsOf = [](const std::u16string& list) {
        std::vector<std::u16string> names;
        // Each step goes just past the next zero. The last name must end in one too: otherwise
        // find returns npos, the + 1 wraps it to 0 and the loop starts over without end.
        for (size_t at = 0; at < list.size(); at = list.find(u'\0', at) + 1)
            names.push_back(list.substr(at, list.find(u'\0', at) - at));
        return Deps(names);
    };
    maptest::EChunkOptions env;
    env.zones = {{{0, 0, 1, 0, 0, 0, 1, 0}, 1000, 1000, 100, 300}};
    std::vector<ZZone> zones(1);
    zones[0] = {7, 1, 32768, 0, {{100, 100}, {100, 1000}, {1000, 1000}, {1000, 100}}};
    const std::vector<rifftest::Chunk> chunks = {
        {Tag(0, 0, 1), Header()},
        {Tag(12, 0, 1), Params(0, 0, 6144, 3072, 0x03000000, id)},
        {Tag(3, 0, 1), ZonesStored({{7, 1, 1}}, zones)},
        {Tag(3, 1, 1), Deps({u"tree.mdl"})},
        {Tag(2, 0, 1),
         StrippedTerrain(2, 1, 127, [](uint32_t c, uint32_t b) { return -int(c * 64 + b); })},
        {Tag(7, 0, 1), Mission({{500, 600, 0, 1}}, {}, {})},
        {Tag(6, 0, 1), std::string("\x01\0\0\0\x01", 5)},
        {Tag(6, 1, 1), depsOf(waterNames)},
        {Tag(9, 0, 1), maptest::EnvChunk(env)},
        {Tag(10, 0, 1), LocationsStripped({{1, 2, 3, 4}}, {})},
        {Tag(14, 0, 1), Collision({{{0, 0, 0}, {96, 0, 1}}})},
    };
    const Bytes stored = rifftest::Image(3, chunks);
    // Expansion stores its result through ArchiveWrite, and MapCreate below reads it back from the
    // same archive under id 0x555.
    ASSERT_TRUE(MapBloatFile(0x555, uint32_t(stored.size()), stored.data(), nullptr, 0));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x555, path);
    LogCapture log;
    ASSERT_TRUE(MapCreate(path, nullptr, 0));
    EXPECT_TRUE(log.Lines().empty());
    MapData* map = MapGetCurrent();
    ASSERT_TRUE(map->terrain && map->zones && map->environment && map->water && map->locations);
    EXPECT_EQ(map->zones->zones.size(), 1u);
    EXPECT_EQ(ZonesGetDef(map->zones, 7)->models[0], u"tree.mdl");
    EXPECT_EQ(map->water->noiseNames.size(), 32u);
    EXPECT_EQ(map->environment->zones.size(), 1u);
    EXPECT_EQ(MapGetMissionStartPoint(0, 0)->x, 500.0f);
    // The terrain answers its own samples.
    EXPECT_EQ(MapGetAltitude(Pt(96 * 40 + 48, 3072 - 96 * 9 - 48), 0), map->terrain->Height(40, 9));
    // Path data: created empty (a stored map's path data is built at expansion, not yet here).
    EXPECT_FALSE(MapIsPointPathable(Pt(100, 100)));

    MapDestroy();
    PropContextSet(previous);
    PropContextDestroy(context);
    MapSetFileStore(nullptr);
    MapModelInstall(nullptr);
    MapDrawInstall(nullptr);
    PathUnregisterMapChunks();
}
