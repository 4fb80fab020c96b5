#include "agentview/avfootprint.h"

#include "agentview/av_test_util.h"
#include "agentview/avapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace avfootprinttest {

struct FakeGround {
    static inline uint32_t surface = 0;
};

constexpr AvFootprintMapProcs FLAT = {
    .rect =
        [](float rect[4]) {
            rect[0] = rect[1] = -1e6f;
            rect[2] = rect[3] = 1e6f;
            return true;
        },
    .surface = [](const AgentPoint&) { return FakeGround::surface; },
    .normal =
        [](const AgentPoint&, float n[3]) {
            n[0] = n[1] = 0;
            n[2] = -1;
        },
    .altitude = [](float x, float) { return x * 0.01f; },
};

constexpr Coord3f UP = {0, 0, -1};
constexpr Coord3f EAST = {1, 0, 0};
constexpr float FACING_EAST[2] = {1, 0};

// A foot in terrain cell (i, j) that lies wholly on one side of the cell's diagonal.
Coord3f FootInCell(int i, int j) {
    return {96.0f * float(i) + 70, 96.0f * float(j) + 20, 0};
}

// Every triangle lies on one side of the line x - y = c.
bool TrianglesKeepToOneSide(const AvFootprintMesh& m, float c) {
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        bool above = false, below = false;
        for (size_t k = 0; k < 3; ++k) {
            const Coord3f& p = m.vertices[m.indices[t + k]].position;
            above |= p.x - p.y - c > 1e-3f;
            below |= p.x - p.y - c < -1e-3f;
        }
        if (above && below)
            return false;
    }
    return true;
}

TEST(AvFootprintQuadTest, TheQuadIsCutAlongTheTerrainGrid) {
    const struct {
        const char* name;
        Coord3f foot;
        size_t vertices, indices;
        float diagonal;
    } cases[] = {
        {"one cell, one side of its diagonal", {70, 20, 0}, 4, 6, 0},
        {"one cell, across its diagonal", {48, 48, 0}, 6, 12, 0},
        {"across a grid line", {96, 48, 0}, 6, 12, 0},
        {"across a grid line and a diagonal", {96, 90, 0}, 8, 18, 0},
    };
    for (const auto& c : cases) {
        AvFootprintMesh m;
        AvFootprintBuildQuad(c.foot, EAST, UP, 1, 0, 0, false, FLAT.altitude, &m);
        EXPECT_EQ(m.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(m.indices.size(), c.indices) << c.name;
        EXPECT_TRUE(TrianglesKeepToOneSide(m, c.diagonal)) << c.name;
        for (const AvFootprintVertex& v : m.vertices)
            EXPECT_FLOAT_EQ(v.position.z, v.position.x * 0.01f - 1) << c.name;
    }
}

TEST(AvFootprintQuadTest, FeetPickTheirColumnAndRow) {
    const struct {
        uint32_t foot, row;
        bool flip;
        float u0, u1, v0, v3;
        float tangentY;
    } cases[] = {
        {0, 0, false, 0.5f, 0.75f, 0, 0.5f, -3.5f},
        {1, 0, false, 0.75f, 0.5f, 0, 0.5f, 3.5f},
        {2, 1, false, 0, 0.25f, 0.5f, 1, -3.5f},
        {3, 1, true, 0.5f, 0.25f, 0.5f, 1, 3.5f},
    };
    for (const auto& c : cases) {
        AvFootprintMesh m;
        AvFootprintBuildQuad({70, 20, 0}, EAST, UP, 1, c.foot, c.row, c.flip, FLAT.altitude, &m);
        ASSERT_EQ(m.vertices.size(), 4u) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[0].u, c.u0) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[1].u, c.u1) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[0].v, c.v0) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[3].v, c.v3) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[0].tangent.y, c.tangentY) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[0].bitangent.x, -7) << c.foot;
        // The first corner is ahead and to the left of the foot.
        EXPECT_FLOAT_EQ(m.vertices[0].position.x, 77) << c.foot;
        EXPECT_FLOAT_EQ(m.vertices[0].position.y, 23.5f) << c.foot;
    }
    // A foot of absurd size is not cut into thousands of pieces: nothing is built.
    AvFootprintMesh m;
    AvFootprintBuildQuad({70, 20, 0}, EAST, UP, 1000, 0, 0, false, FLAT.altitude, &m);
    EXPECT_TRUE(m.vertices.empty());
}

TEST(AvFootprintQuadTest, SurfacesChooseTheRowAndTheNormalScale) {
    const struct {
        uint32_t surface;
        bool advanced;
        uint32_t row;
        float scale;
    } cases[] = {
        {24, false, 0, 1}, {44, false, 0, 1},   {48, false, 0, 1},    {0, false, 1, 1},
        {0, true, 0, 0},   {25, true, 0, 0.1f}, {45, true, 0, 0.15f}, {49, true, 1, 4},
        {52, true, 0, 1},  {1000, true, 0, 1},
    };
    for (const auto& c : cases) {
        uint32_t row = 9;
        float scale = -1;
        AvFootprintSurfaceRow(c.surface, c.advanced, &row, &scale);
        EXPECT_EQ(row, c.row) << c.surface;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.surface;
    }
}

class AvFootprintTest : public avtest::AvMapModelTest {
  protected:
    void SetUp() override {
        AvMapModelTest::SetUp();
        FakeGround::surface = 0;
        AvFootprintInstall(&FLAT);
        AvFootprintInitArt();
        AvSetCameraRay({0, 0, 0}, {1, 0, 0});
    }
    void TearDown() override {
        AvFootprintFree();
        AvFootprintInstall(nullptr);
        AvMapModelTest::TearDown();
    }
    static void Add(const Coord3f& foot, uint32_t plane = 0, uint32_t index = 0) {
        AvFootprintAdd({foot.x, foot.y, plane, 0}, foot, FACING_EAST, 1, index);
    }
    static uint32_t Footprints(const Coord3f& at) {
        uint32_t v = 0, i = 0, f = 0;
        return AvFootprintChunkInfo(at.x, at.y, &v, &i, &f) ? f : 0;
    }
};

TEST_F(AvFootprintTest, OnlyFeetFarEnoughApartOnOpenGroundLeaveFootprints) {
    Add({70, 20, 0});
    EXPECT_EQ(Footprints({0, 0, 0}), 1u);
    Add({72.9f, 20, 0}); // 2.9 from the last, whoever laid it
    EXPECT_EQ(Footprints({0, 0, 0}), 1u);
    Add({73.5f, 20, 0}); // 3.5 from the last laid
    EXPECT_EQ(Footprints({0, 0, 0}), 2u);
    const struct {
        const char* name;
        Coord3f foot;
        uint32_t plane, surface, index;
    } refused[] = {
        {"a prop plane", {200, 20, 0}, 1, 0, 0}, {"surface 28", {300, 20, 0}, 0, 28, 0},
        {"surface 8", {400, 20, 0}, 0, 8, 0},    {"a fifth foot", {500, 20, 0}, 0, 0, 4},
        {"off the map", {2e6f, 20, 0}, 0, 0, 0}, {"not a number", {NAN, 20, 0}, 0, 0, 0},
    };
    for (const auto& c : refused) {
        FakeGround::surface = c.surface;
        Add(c.foot, c.plane, c.index);
        EXPECT_EQ(Footprints({0, 0, 0}), 2u) << c.name;
    }
}

TEST_F(AvFootprintTest, AFullChunkOverwritesItsOldestFootprints) {
    // 128 four-vertex footprints fill the chunk.
    for (int n = 0; n < 128; ++n)
        Add(FootInCell(n % 32, n / 32));
    uint32_t vertices = 0, indices = 0, footprints = 0;
    ASSERT_TRUE(AvFootprintChunkInfo(0, 0, &vertices, &indices, &footprints));
    EXPECT_EQ(vertices, 512u);
    EXPECT_EQ(footprints, 128u);
    // One more takes the oldest one's place.
    Add(FootInCell(0, 10));
    ASSERT_TRUE(AvFootprintChunkInfo(0, 0, &vertices, &indices, &footprints));
    EXPECT_EQ(vertices, 512u);
    EXPECT_EQ(footprints, 128u);
    EXPECT_EQ(indices, 128u * 6);
    // A six-vertex one (across its cell's diagonal) takes two; the two slots left over count
    // towards the next.
    Add({96 * 5 + 48, 96 * 11 + 48, 0});
    ASSERT_TRUE(AvFootprintChunkInfo(0, 0, &vertices, &indices, &footprints));
    EXPECT_EQ(vertices, 512u);
    EXPECT_EQ(footprints, 127u);
    EXPECT_EQ(indices, 126u * 6 + 12);
    Add(FootInCell(1, 12));
    ASSERT_TRUE(AvFootprintChunkInfo(0, 0, &vertices, &indices, &footprints));
    EXPECT_EQ(footprints, 127u);
    EXPECT_EQ(indices, 126u * 6 + 12);
}

// The terrain cells of the footprints the chunk's triangles draw; false when a triangle
// joins corners of different footprints or an index is out of the slots.
bool DrawnFeet(std::set<std::pair<int, int>>* feet) {
    AvFootprintMesh m;
    if (!AvFootprintChunkMesh(0, 0, &m) || m.indices.size() % 3 != 0)
        return false;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        Coord3f p[3];
        for (size_t k = 0; k < 3; ++k) {
            if (m.indices[t + k] >= m.vertices.size())
                return false;
            p[k] = m.vertices[m.indices[t + k]].position;
        }
        for (size_t k = 0; k < 3; ++k) {
            const float dx = p[k].x - p[(k + 1) % 3].x, dy = p[k].y - p[(k + 1) % 3].y;
            if (dx * dx + dy * dy > 20 * 20)
                return false;
        }
        const float cx = (p[0].x + p[1].x + p[2].x) / 3, cy = (p[0].y + p[1].y + p[2].y) / 3;
        feet->insert({int(std::floor(cx / 96)), int(std::floor(cy / 96))});
    }
    return true;
}

TEST_F(AvFootprintTest, ARecyclingChunkKeepsEveryFootprintItCounts) {
    // 127 four-vertex footprints leave 4 of the 512 slots; two six-vertex ones start the
    // recycling. From then on every footprint, even one that would fit the spare slots at the
    // end, takes the place of the oldest: the ring keeps its length and no footprint drawn is
    // written over by another.
    for (int n = 0; n < 400; ++n) {
        const int i = n % 32, j = n / 32;
        if (n == 127 || n == 128)
            Add({96.0f * float(i) + 48, 96.0f * float(j) + 48, 0});
        else
            Add(FootInCell(i, j));
        uint32_t vertices = 0, indices = 0, footprints = 0;
        ASSERT_TRUE(AvFootprintChunkInfo(0, 0, &vertices, &indices, &footprints)) << n;
        EXPECT_EQ(vertices, n < 127 ? 4u * uint32_t(n + 1) : 508u) << n;
        std::set<std::pair<int, int>> feet;
        ASSERT_TRUE(DrawnFeet(&feet)) << n;
        ASSERT_EQ(feet.size(), footprints) << n;
    }
}

TEST_F(AvFootprintTest, ChunksNearTheEyeAreDrawnAndTheLeastRecentlyDrawnMakesRoom) {
    for (uint32_t n = 0; n < AV_FOOTPRINT_CHUNKS; ++n)
        Add({AV_FOOTPRINT_CHUNK_SIZE * float(n) + 70, 20, 0});
    EXPECT_EQ(AvFootprintChunkCount(), AV_FOOTPRINT_CHUNKS);
    CArray<HANDLE> models{8};
    AvFootprintDraw(&models); // the eye is in chunk 0: chunks 0 and 1 are around it
    EXPECT_EQ(models.Count(), 2u);
    Add({-AV_FOOTPRINT_CHUNK_SIZE * 5 + 70, 20, 0});
    EXPECT_EQ(AvFootprintChunkCount(), AV_FOOTPRINT_CHUNKS);
    uint32_t v, i, f;
    EXPECT_TRUE(AvFootprintChunkInfo(0, 0, &v, &i, &f));
    EXPECT_TRUE(AvFootprintChunkInfo(AV_FOOTPRINT_CHUNK_SIZE, 0, &v, &i, &f));
    EXPECT_FALSE(AvFootprintChunkInfo(AV_FOOTPRINT_CHUNK_SIZE * 2, 0, &v, &i, &f));
    EXPECT_TRUE(AvFootprintChunkInfo(AV_FOOTPRINT_CHUNK_SIZE * 3, 0, &v, &i, &f));
    // An eye that is not a number sees nothing.
    AvSetCameraRay({NAN, 0, 0}, {1, 0, 0});
    models.SetCount(0);
    AvFootprintDraw(&models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(AvFootprintTest, TheDevicesFeaturesChooseTheMode) {
    const struct {
        uint32_t caps;
        bool advanced;
    } cases[] = {
        {0x808000, true}, {0x808000 | 0x1, true}, {0x808200, false}, {0x800000, false}, {0, false},
    };
    for (const auto& c : cases) {
        Device(c.caps);
        AvFootprintInitArt();
        EXPECT_EQ(AvFootprintIsAdvanced(), c.advanced) << c.caps;
        // Either way footprints are laid.
        Add({70 + float(c.caps % 7), 20, 0});
        EXPECT_EQ(Footprints({0, 0, 0}), 1u) << c.caps;
    }
}

// A map of 2 x 3 trail cells.
constexpr AvFootprintMapProcs SMALL_MAP = [] {
    AvFootprintMapProcs p = FLAT;
    p.rect = [](float rect[4]) {
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 2 * AV_FOOTPRINT_GRID_CELL;
        rect[3] = 3 * AV_FOOTPRINT_GRID_CELL;
        return true;
    };
    return p;
}();

TEST_F(AvFootprintTest, TheOwnTrailMarksEachCellAtItsFirstStep) {
    uint32_t size[2] = {9, 9};
    AvFootprintTrackOwn(0, 0);
    EXPECT_EQ(AvGetFootprintGrid(size), nullptr) << "a map too large for a trail";
    EXPECT_EQ(size[0], 0u);

    AvFootprintInstall(&SMALL_MAP);
    AvFootprintFree();
    constexpr float C = AV_FOOTPRINT_GRID_CELL, TOP = 3 * C;
    AvFootprintTrackOwn(0.5f * C, TOP - 0.5f * C);
    AvFootprintTrackOwn(0.9f * C, TOP - 0.9f * C); // the same cell: the first step stays
    AvFootprintTrackOwn(1.25f * C, TOP - 2.75f * C);
    for (const Coord2f off : {Coord2f{-1, TOP - 1}, Coord2f{2 * C, TOP - 1}, Coord2f{1, TOP + 1},
                              Coord2f{NAN, 1}, Coord2f{1, INFINITY}})
        AvFootprintTrackOwn(off.x, off.y);
    const uint16_t* cells = AvGetFootprintGrid(size);
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(size[0], 2u);
    ASSERT_EQ(size[1], 3u);
    // Rows from the map's lower edge: the first step is in the top row.
    const std::vector<uint16_t> expected = {0, 0x8000 | 15 << 6 | 15, 0, 0,
                                            0x8000 | 31 << 6 | 31, 0};
    EXPECT_EQ(std::vector<uint16_t>(cells, cells + 6), expected);
    AvFootprintFree(); // a new map starts a new trail
    EXPECT_EQ(AvGetFootprintGrid(size), nullptr);
}

} // namespace avfootprinttest
