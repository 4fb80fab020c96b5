/*
 * Opens synthetic client maps through the map layer and checks what the installed chunk procedures
 * leave in them. The cases cover a loaded path chunk with a wall and an obstacle, a truncated
 * chunk, a newly created map and a mesh chunk of the outside library.
 */
#include "agent/path/pathfront.h"

#include "map/map_test_util.h"
#include "agent/path/path_test_util.h"

#include <gtest/gtest.h>

using namespace maptest;
using namespace pathtest;

namespace {

// The procedures are installed globally, so each test installs them before opening a map and
// removes them afterwards.
class PathFrontTest : public ::testing::Test {
  protected:
    void SetUp() override { PathRegisterMapChunks(); }
    void TearDown() override { PathUnregisterMapChunks(); }
};

// Returns null when the load fails; otherwise the test must destroy the map.
MapData* LoadMap(const std::vector<rifftest::Chunk>& chunks) {
    const Bytes image = rifftest::Image(3, chunks);
    CMsProgress progress;
    return MapDataLoad(MAP_TYPE_CLIENT, u"synthetic", uint32_t(image.size()), image.data(),
                       &progress);
}

} // namespace

// The wall starts at the left border and leaves a gap on the right, so a path from lower left to
// upper left has to go round its free end, first turning at (100, 0).
TEST_F(PathFrontTest, MapOpensWithItsPathData) {
    Grid g = MakeGrid(6, 6, {{0, 3}, {1, 3}, {2, 3}, {3, 3}});
    g.x0 = g.y0 = -300;
    PathChunkOptions options;
    options.props = {0};
    options.obstacles.cellsX = 1;
    options.obstacles.cellsY = 1;
    options.obstacles.cells = {{1, 0}};
    options.obstacles.circles = {{-250, -250, 20}};
    auto chunks = MinimalClientChunks();
    const uint32_t id[4] = {0, 0, 0, 0};
    chunks[1].data = Params(-300, -300, 300, 300, 0x03000000, id);
    chunks.push_back({Tag(8, 0, 2), PathChunk({GridMap(&g)}, options)});
    MapData* map = LoadMap(chunks);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->path);
    EXPECT_TRUE(PathIsInSync(map->path));
    std::vector<AgentPoint> out(8);
    uint32_t count = 0;
    PathQueryPath(map->path->state, Pt(-250, -250), Pt(-250, 250), 1e9f, 8, &count, out.data());
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(out[0].x, 100.0f);
    EXPECT_EQ(out[0].y, 0.0f);

    const float rect[4] = {-300, -300, 300, 300};
    EXPECT_TRUE(PathIsPointInside(map->path, rect, Pt(0, 0)));
    // The point is 10 units from the centre of an obstacle of radius 20.
    EXPECT_FALSE(PathIsPointInside(map->path, rect, Pt(-250, -240))); // in the obstacle
    EXPECT_FALSE(PathIsPointInside(map->path, rect, Pt(-300, 0)));    // on the border
    EXPECT_FALSE(PathIsPointInside(map->path, rect, Pt(-150, 50)));   // on the wall
    EXPECT_TRUE(PathCanSnapPoint(map->path, Pt(-150, 49)));
    EXPECT_EQ(PathFindPropIndex(map->path, 3, 0), 0u);
    int32_t prop, layer;
    PathGetProp(map->path, 0, &prop, &layer);
    EXPECT_EQ(prop, -1);
    LogCapture log;
    // The map has one path map, so index 5 is out of range and takes the branch that logs two
    // lines.
    PathGetProp(map->path, 5, &prop, &layer);
    EXPECT_EQ(log.Lines().size(), 2u);
    MapDataDestroy(map);

    // A path chunk that does not import fails the map.
    chunks.back().data.resize(chunks.back().data.size() - 3);
    // Cutting three bytes off the chunk makes the import return null, and that must fail the whole
    // map rather than open it without paths.
    LogCapture failed;
    EXPECT_FALSE(LoadMap(chunks));
    EXPECT_EQ(failed.Lines().back(), u"Map 'synthetic' corrupt chunk 'Path Bloated Data'");
}

TEST_F(PathFrontTest, CreatedMapHasEmptyPathData) {
    CMsProgress progress;
    MapData* map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &progress);
    ASSERT_TRUE(map->path);
    EXPECT_EQ(PathGetStartCount(map->path->state), 1u);
    EXPECT_EQ(PathGetMapCount(map->path->state), 0u);
    EXPECT_FALSE(PathCanSnapPoint(map->path, Pt(0, 0)));
    std::vector<AgentPoint> out(2);
    // Starts at a nonzero value so that the check below proves the query writes the count even
    // when it finds no path.
    uint32_t count = 5;
    PathQueryPath(map->path->state, Pt(0, 0), Pt(10, 10), 1e9f, 2, &count, out.data());
    EXPECT_EQ(count, 0u);
    MapDataDestroy(map);
}

#include "agent/pathengine/pathengine.h"

// Mesh bytes that cannot be used still give an object, only not a loaded one, and the map opens
// all the same.
TEST_F(PathFrontTest, OutsideLibraryMeshesLeaveTheOwnPathData) {
    auto chunks = MinimalClientChunks();
    chunks.push_back({Tag(22, 0, 2), "tok mesh bytes"});
    MapData* map = LoadMap(chunks);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->pathEngine);
    EXPECT_FALSE(PeIsLoaded(map->pathEngine));
    MapDataDestroy(map);
}
