#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

using trntest::FakeRenderer;

// A terrain of cx x cy chunks whose top-left corner is the world origin's (0, cy * 3072).
MapTerrain* MakeTerrain(uint32_t cx, uint32_t cy, bool hills) {
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072.0f * cx, 3072.0f * cy}, 0);
    EXPECT_NE(t, nullptr);
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 0; x <= t->dims.x; ++x)
            t->heights[y * (t->dims.x + 1) + x] = hills ? maptest::HillHeight(x, y) : -100.0f;
    TerrainComputeChunkBounds(t);
    return t;
}

// The world position of a chunk's centre, 500 units above flat ground.
void ChunkCentre(const MapTerrain* t, float cx, float cy, float out[3]) {
    out[0] = t->rect.x0 + 3072.0f * cx + 1536.0f;
    out[1] = t->rect.y1 - 3072.0f * cy - 1536.0f;
    out[2] = -600.0f;
}

TrnChunk* Chunk(MapTerrain* t, uint32_t x, uint32_t y) {
    return TrnGridGet(&t->runtime->grid, Coord2u{x, y});
}

struct Settle {
    uint32_t frames = 0;
    bool withinBudget = true;
};
Settle RunUntilIdle(MapTerrain* t, uint32_t allowance) {
    Settle s;
    while (TerrainQueuedTasks(t) && s.frames < 10000) {
        TerrainUpdate(t, allowance);
        const TrnUpdateState& u = t->runtime->update;
        s.withinBudget = s.withinBudget && u.lastSpent <= u.lastAllowance;
        ++s.frames;
    }
    return s;
}

// The chunks the drawing makes render models for, in the order it draws them.
std::vector<std::pair<uint32_t, uint32_t>> Modelled(MapTerrain* t, const uint32_t* rows) {
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, rows, &chunks);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TerrainChunkDrawn& c : chunks)
        if (c.hasModel)
            out.emplace_back(c.coord.x, c.coord.y);
    return out;
}

using GridPoint = std::pair<int32_t, int32_t>;

// Every drawn triangle of the window in sample coordinates; true when no vertex of any
// triangle lies inside an edge of another (no T-junction, so no crack), within a chunk or
// across chunk sides.
struct Mesh {
    std::vector<std::array<GridPoint, 3>> triangles;
    std::set<GridPoint> vertices;
};
Mesh CollectMesh(MapTerrain* t) {
    Mesh mesh;
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    for (const TerrainChunkDrawn& c : chunks) {
        if (!c.hasModel)
            continue;
        const auto tri = trntest::Triangles(t, c.coord);
        for (size_t i = 0; i + 2 < tri.size(); i += 3) {
            std::array<GridPoint, 3> g;
            for (int k = 0; k < 3; ++k) {
                g[k] = GridPoint{int32_t(std::lround((tri[i + k][0] - t->rect.x0) / 96.0f)),
                                 int32_t(std::lround((t->rect.y1 - tri[i + k][1]) / 96.0f))};
                mesh.vertices.insert(g[k]);
            }
            mesh.triangles.push_back(g);
        }
    }
    return mesh;
}
int CountTJunctions(const Mesh& mesh) {
    int bad = 0;
    for (const auto& tri : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const GridPoint a = tri[k], b = tri[(k + 1) % 3];
            const int dx = b.first - a.first, dy = b.second - a.second;
            const int steps = std::max(std::abs(dx), std::abs(dy));
            const int sx = steps ? dx / steps : 0, sy = steps ? dy / steps : 0;
            for (int s = 1; s < steps; ++s)
                bad += mesh.vertices.count(GridPoint{a.first + s * sx, a.second + s * sy}) > 0;
        }
    return bad;
}
// The sample points on the line x = column (or y = row) that a chunk's triangles use.
std::set<int32_t> EdgePoints(const MapTerrain* t, const TrnChunk* c, bool vertical, int32_t line) {
    std::set<int32_t> out;
    const auto tri = trntest::Triangles(t, c->coord);
    for (const auto& p : tri) {
        const int32_t x = int32_t(std::lround((p[0] - t->rect.x0) / 96.0f));
        const int32_t y = int32_t(std::lround((t->rect.y1 - p[1]) / 96.0f));
        if (vertical && x == line)
            out.insert(y);
        if (!vertical && y == line)
            out.insert(x);
    }
    return out;
}

class TrnUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        TerrainSetRadiusFactor(1);
        TerrainSetDetailFactor(nullptr, 1.0f);
    }
    void TearDown() override { TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2); }
    FakeRenderer gr;
};

TEST_F(TrnUpdateTest, FirstReportBuildsTheWindowAndInstallsItTogether) {
    MapTerrain* t = MakeTerrain(8, 8, true);
    float camera[3];
    ChunkCentre(t, 3, 3, camera);
    TerrainUpdateCamera(t, camera, 0);
    const TrnUpdateState& u = t->runtime->update;
    EXPECT_EQ(u.window.x0, 0u);
    EXPECT_EQ(u.window.x1, 8u);
    EXPECT_EQ(TerrainQueuedTasks(t), 64u * 3 + 1);
    uint32_t frames = 0;
    while (TerrainQueuedTasks(t)) {
        TerrainUpdate(t, 1); // 1000 units a frame
        ++frames;
        if (TerrainQueuedTasks(t)) {
            ASSERT_EQ(Modelled(t, nullptr).size(), 0u)
                << "installed before the generation finished";
        }
        ASSERT_LE(t->runtime->update.lastSpent, 1000);
    }
    EXPECT_GT(frames, 64u);
    EXPECT_EQ(Modelled(t, nullptr).size(), 64u);
    // Each model is new to the drawing, which places it on the terrain's layer.
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    std::set<uint64_t> modelStamps;
    for (const TerrainChunkDrawn& c : chunks)
        EXPECT_TRUE(c.modelStamp && modelStamps.insert(c.modelStamp).second);
    // The camera's chunk is drawn from the fixed high-detail quads.
    TerrainChunkGeometry geometry;
    ASSERT_TRUE(TerrainGetChunkGeometry(t, Coord2u{3, 3}, &geometry));
    EXPECT_EQ(geometry.fvf, TERRAIN_FVF_HIGH);
    EXPECT_EQ(CountTJunctions(CollectMesh(t)), 0);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0) << "renderer handles left open";
}

// Known answer: next to a chunk at full detail, a coarse neighbour takes all 33 samples of the
// shared side, and no side of any chunk has a vertex that its neighbour lacks.
TEST_F(TrnUpdateTest, NeighboursAtDifferentLevelsShareEdgeVertices) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    MapTerrain* t = MakeTerrain(4, 4, false);
    TerrainSetBudget(t, 2);
    float camera[3] = {500.0f, t->rect.y1 - 500.0f, -600.0f};
    TerrainUpdateCamera(t, camera, 1);
    EXPECT_EQ(TerrainQueuedTasks(t), 0u);
    const TrnChunk* full = Chunk(t, 0, 0);
    const TrnChunk* coarse = Chunk(t, 1, 0);
    EXPECT_TRUE(full->Test(CHUNK_FLAG_FULL_DETAIL));
    EXPECT_FALSE(coarse->Test(CHUNK_FLAG_FULL_DETAIL));
    std::set<int32_t> all;
    for (int32_t i = 0; i <= 32; ++i)
        all.insert(i);
    EXPECT_EQ(EdgePoints(t, full, true, 32), all);
    EXPECT_EQ(EdgePoints(t, coarse, true, 32), all);
    // The far side of the coarse chunk keeps its two corners only.
    EXPECT_EQ(EdgePoints(t, coarse, true, 64), (std::set<int32_t>{0, 32}));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            if (x + 1 < 4) {
                EXPECT_EQ(EdgePoints(t, Chunk(t, x, y), true, 32 * (x + 1)),
                          EdgePoints(t, Chunk(t, x + 1, y), true, 32 * (x + 1)))
                    << x << "," << y;
            }
            if (y + 1 < 4) {
                EXPECT_EQ(EdgePoints(t, Chunk(t, x, y), false, 32 * (y + 1)),
                          EdgePoints(t, Chunk(t, x, y + 1), false, 32 * (y + 1)))
                    << x << "," << y;
            }
        }
    EXPECT_EQ(CountTJunctions(CollectMesh(t)), 0);
    TerrainDestroy(t);
}

// The camera crosses a hilly 8 x 8 map; every frame stays inside its allowance, the window
// follows, and after each move the drawn mesh has no crack.
TEST_F(TrnUpdateTest, MovingCameraStaysCrackFreeWithinBudget) {
    for (uint32_t quality : {0u, 2u}) {
        SCOPED_TRACE(quality);
        TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, quality);
        MapTerrain* t = MakeTerrain(8, 8, true);
        TerrainSetViewDistance(t, 6144); // radius 3: the window moves with the camera
        TerrainSetBudget(t, 0);
        for (uint32_t step = 0; step <= 14; ++step) {
            float camera[3];
            ChunkCentre(t, 0.5f * float(step), 0.25f * float(step), camera);
            TerrainUpdateCamera(t, camera, 1);
            const Settle s = RunUntilIdle(t, 0);
            EXPECT_TRUE(s.withinBudget);
            EXPECT_LT(s.frames, 20u);
            const Rect2u w = t->runtime->update.window;
            EXPECT_EQ(Modelled(t, nullptr).size(), (w.x1 - w.x0) * (w.y1 - w.y0)) << step;
            EXPECT_EQ(CountTJunctions(CollectMesh(t)), 0) << "step " << step;
        }
        TerrainDestroy(t);
        EXPECT_EQ(gr.Live(), 0);
    }
}

// Every chunk with a render model keeps the ground it draws, of its detail, after the first
// build and after the camera's moves have rebuilt and retriangulated chunks in place.
TEST_F(TrnUpdateTest, EveryModelledChunkKeepsItsGround) {
    for (uint32_t quality : {0u, 2u}) {
        SCOPED_TRACE(quality);
        TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, quality);
        MapTerrain* t = MakeTerrain(6, 6, true);
        TerrainSetViewDistance(t, 6144);
        TerrainSetBudget(t, 0);
        for (uint32_t step = 0; step <= 6; ++step) {
            float camera[3];
            ChunkCentre(t, 0.75f * float(step), 0.5f * float(step), camera);
            TerrainUpdateCamera(t, camera, 1);
            RunUntilIdle(t, 0);
            CArray<TerrainChunkDrawn> chunks;
            TerrainCollectChunks(t, nullptr, &chunks);
            uint32_t high = 0;
            for (const TerrainChunkDrawn& c : chunks) {
                ASSERT_TRUE(c.hasModel);
                const auto kept = trntest::Triangles(t, c.coord);
                EXPECT_FALSE(kept.empty()) << step << ": " << c.coord.x << "," << c.coord.y;
                TerrainChunkGeometry g;
                ASSERT_TRUE(TerrainGetChunkGeometry(t, c.coord, &g));
                const bool isHigh = Chunk(t, c.coord.x, c.coord.y)->Test(CHUNK_FLAG_MODEL_HIGH);
                EXPECT_EQ(g.fvf, isHigh ? TERRAIN_FVF_HIGH : TERRAIN_FVF_LOW);
                EXPECT_EQ(g.vertexCount, isHigh ? 4096u : 33u * 33);
                EXPECT_EQ(g.stride, isHigh ? 56u : 32u);
                for (uint32_t i = 0; i < g.indexCount; ++i)
                    ASSERT_LT(g.indices[i], g.verticesUsed);
                high += g.fvf == TERRAIN_FVF_HIGH;
            }
            EXPECT_EQ(high > 0, quality > 0) << step;
        }
        TerrainChunkGeometry none;
        EXPECT_FALSE(TerrainGetChunkGeometry(t, Coord2u{99, 0}, &none));
        EXPECT_EQ(none.vertices, nullptr);
        TerrainDestroy(t);
        EXPECT_EQ(gr.Live(), 0);
    }
}

TEST_F(TrnUpdateTest, StepBudgetFollowsCameraJumps) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TrnUpdateState& u = t->runtime->update;
    const struct {
        float dx;
        uint32_t budget;
    } cases[] = {{1536.0f, 3}, {1536.01f, 5000}, {100.0f, 3}};
    for (const auto& c : cases) {
        float a[3] = {-1e5f, 1e5f, 0}, b[3] = {-1e5f + c.dx, 1e5f, 0};
        TerrainUpdateCamera(t, a, 0);
        u.flags &= ~TRN_UPDATE_HOLD;
        TerrainUpdateCamera(t, b, 0);
        EXPECT_EQ(u.stepBudget, c.budget) << c.dx;
        u.flags &= ~TRN_UPDATE_HOLD;
    }
    // Outside the terrain: no near chunk, an empty window, no models.
    EXPECT_FALSE(u.flags & TRN_UPDATE_NEAR);
    EXPECT_EQ(u.window.x1 - u.window.x0, 0u);
    EXPECT_EQ(Modelled(t, nullptr).size(), 0u);
    // A frame without an update keeps a raised budget for the next one.
    u.stepBudget = 5000;
    u.flags |= TRN_UPDATE_HOLD;
    float c[3] = {-1e5f, 1e5f, 0};
    TerrainUpdateCamera(t, c, 1);
    EXPECT_EQ(u.stepBudget, 5000u); // held; an update with nothing to do does not spend it
    TerrainDestroy(t);
}

TEST_F(TrnUpdateTest, WindowRadius) {
    MapTerrain* t = MakeTerrain(32, 32, false);
    const struct {
        float view;
        uint32_t factor, width;
    } cases[] = {{25000, 1, 17}, {25000, 2, 25}, {6000, 1, 7}, {12288, 1, 9}};
    for (const auto& c : cases) {
        TerrainSetViewDistance(t, c.view);
        TerrainSetRadiusFactor(c.factor);
        TerrainSetBudget(t, 2);
        float far[3] = {-1e6f, 1e6f, 0}, camera[3];
        TerrainUpdateCamera(t, far, 1); // release everything
        ChunkCentre(t, 16, 16, camera);
        TerrainUpdateCamera(t, camera, 1);
        const Rect2u w = t->runtime->update.window;
        EXPECT_EQ(w.x1 - w.x0, c.width) << c.view << " x" << c.factor;
        EXPECT_EQ(TerrainQueuedTasks(t), 0u); // budget 2 finishes everything in one update
    }
    TerrainSetRadiusFactor(0);
    TerrainDestroy(t);
}

TEST_F(TrnUpdateTest, ReleaseBetweenPhasesLeavesNothingBehind) {
    MapTerrain* t = MakeTerrain(8, 8, false);
    TerrainSetViewDistance(t, 6144);
    float camera[3];
    ChunkCentre(t, 0, 0, camera);
    TerrainUpdateCamera(t, camera, 0);
    TerrainUpdate(t, 1); // phase 0 of the first chunk fits, its geoset does not
    TrnChunk* first = Chunk(t, 0, 0);
    ASSERT_TRUE(first && first->Test(CHUNK_FLAG_AWAITING_GEOSET));
    ChunkCentre(t, 7, 7, camera);
    TerrainUpdateCamera(t, camera, 0);
    EXPECT_EQ(Chunk(t, 0, 0), nullptr);
    const TrnTaskManager& m = t->runtime->tasks;
    for (uint32_t type = 0; type < TASKS; ++type)
        for (uint32_t i = m.queue[type].head;
             type != TASK_DECIMATE && i < m.queue[type].tasks.Count(); ++i)
            EXPECT_GE(m.queue[type].tasks[i].coord.x + m.queue[type].tasks[i].coord.y, 4u)
                << "task left for a gone chunk";
    for (const Coord2u& c : t->runtime->update.install)
        EXPECT_GE(c.x, 4u);
    RunUntilIdle(t, 0);
    EXPECT_EQ(Modelled(t, nullptr).size(), 16u);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

TEST_F(TrnUpdateTest, SuspendedUpdatesFreezeWork) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TerrainSetUpdates(t, false);
    float camera[3];
    ChunkCentre(t, 1, 1, camera);
    TerrainUpdateCamera(t, camera, 1);
    const uint32_t queued = TerrainQueuedTasks(t);
    EXPECT_GT(queued, 0u);
    TerrainUpdate(t, 5000);
    EXPECT_EQ(TerrainQueuedTasks(t), queued);
    // A query may still ask for one chunk; the suspension holds afterwards.
    TerrainEnsureChunk(t, 1, 1, 3);
    EXPECT_FALSE(Chunk(t, 1, 1)->Test(CHUNK_FLAG_UNTRIANGULATED));
    EXPECT_TRUE(t->runtime->update.flags & TRN_UPDATE_SUSPENDED);
    TerrainSetUpdates(t, true);
    TerrainSetBudget(t, 2);
    TerrainUpdate(t, 0);
    EXPECT_EQ(TerrainQueuedTasks(t), 0u);
    TerrainDestroy(t);
}

TEST_F(TrnUpdateTest, ClassificationTable) {
    MapTerrain* t = MakeTerrain(8, 8, false);
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{2, 2});
    TrnUpdateState& u = t->runtime->update;
    const struct {
        uint32_t quality;
        float distance; // from the chunk's right edge
        uint32_t flagsBefore;
        int32_t levelBefore;
        uint32_t result;
        int32_t level;
        uint32_t flagsAfter; // of HIGH | FULL | PENDING
    } cases[] = {
        {2, -10, 0, -1, 1, 0,
         CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING},
        {2, -10, CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL, 0, 0, 0,
         CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL},
        {2, 3000, CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL, 0, 0, 0,
         CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL},
        {2, 3100, CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL, 0, 1, 1, 0},
        {2, 3100, 0, 0, 2, 1, 0},
        {2, 20000, 0, 3, 0, 3, 0},
        {0, -10, 0, 1, 2, 0, CHUNK_FLAG_FULL_DETAIL},
        {0, 1600, CHUNK_FLAG_FULL_DETAIL, 0, 2, 1, 0},
        {1, 1500, 0, 0, 0, 0, CHUNK_FLAG_FULL_DETAIL},
    };
    const uint32_t mask =
        CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_DETAIL_PENDING;
    for (const auto& k : cases) {
        t->runtime->texQuality = k.quality;
        c->flags = (c->flags & ~mask) | k.flagsBefore;
        c->wantLevel = k.levelBefore;
        u.camera[0] = c->x0 + 3072.0f + k.distance;
        u.camera[1] = c->top - 1000.0f;
        EXPECT_EQ(TerrainClassifyChunk(t, c), k.result) << k.quality << " " << k.distance;
        EXPECT_EQ(c->wantLevel, k.level) << k.quality << " " << k.distance;
        EXPECT_EQ(c->flags & mask, k.flagsAfter) << k.quality << " " << k.distance;
    }
    TerrainDestroy(t);
}

// Split selection against known answers: a rough chunk under the camera splits every box down
// to size 2, a rough root alone splits once when far away, and a camera that is very far away or
// corner heights that are not numbers split nothing (and must not hang the search).
TEST_F(TrnUpdateTest, SplitSelectionByDistanceAndRoughness) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{1, 1});
    const struct {
        const char* name;
        float cornerHeight;
        float cameraZ;
        uint8_t rootError, otherErrors;
        uint32_t count, signature, edgeMask;
    } cases[] = {
        {"near and rough", -100.0f, -100.0f, 10, 10, 1024, 0, 15},
        {"near and flat", -100.0f, -100.0f, 0, 0, 1, 0, 0},
        {"far with a rough root", -100.0f, -1.0e6f, 41, 0, 4, 4, 15},
        {"very far", -100.0f, -1.0e8f, 10, 10, 1, 0, 0},
        {"corners not numbers", NAN, -100.0f, 10, 10, 1, 0, 0},
    };
    for (const auto& k : cases) {
        for (float& h : c->corner)
            h = k.cornerHeight;
        std::memset(c->error, k.otherErrors, TRN_SPLIT_BOXES);
        c->error[0] = k.rootError;
        float camera[3];
        ChunkCentre(t, 1, 1, camera);
        camera[2] = k.cameraZ;
        const TrnSplitResult r = TerrainComputeSplits(c, camera);
        EXPECT_EQ(c->Current().count, k.count) << k.name;
        if (k.count != 1024) {
            EXPECT_EQ(c->Current().signature, k.signature) << k.name;
        }
        EXPECT_EQ(r.edgeMask, k.edgeMask) << k.name;
        EXPECT_EQ(r.changed, k.count != 1) << k.name;
    }
    TerrainDestroy(t);
}

// The distance metric takes the base library's table square root: at this height the exact
// root gives a wanted box size of 2 and the table root one of 4. With the boxes of side 2 rougher
// than their parents, size 2 splits every box down to side 2 and size 4 coarsens to no split.
TEST_F(TrnUpdateTest, SplitSelectionUsesTheTableSquareRoot) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{1, 1});
    TerrainSetDetailFactor(nullptr, 1.0f);
    for (float& h : c->corner)
        h = -100.0f;
    std::memset(c->error, 0, TRN_SPLIT_BOXES);
    std::memset(c->error + 85, 10, TRN_SPLIT_BOXES - 85); // the boxes of side 2
    float camera[3];
    ChunkCentre(t, 1, 1, camera);
    camera[2] = -12409.75f;
    TerrainComputeSplits(c, camera);
    EXPECT_EQ(c->Current().count, 1u);
    TerrainDestroy(t);
}

TEST_F(TrnUpdateTest, InstallWaitsForMatchingParts) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TerrainSetBudget(t, 2);
    float camera[3];
    ChunkCentre(t, 3, 3, camera);
    TerrainUpdateCamera(t, camera, 1);
    TrnChunk* c = Chunk(t, 0, 0); // low detail, installed
    ASSERT_TRUE(c->hasModel);
    const uint64_t oldModel = c->modelStamp;
    const TrnChunkMaterialPlan* oldPlan = c->plan[TRN_PLAN_CURRENT];
    ASSERT_TRUE(oldModel && oldPlan);
    EXPECT_FALSE(c->Test(CHUNK_FLAG_MODEL_HIGH));
    c->flags |= CHUNK_FLAG_HIGH_DETAIL;
    TrnGeometry& pending = c->geometry[TRN_GEOMETRY_PENDING];
    pending.fvf = TERRAIN_FVF_HIGH;
    pending.vertexCount = 1;
    pending.vertices.assign(sizeof(TrnHighVertex), 0);
    TrnChunkSetPendingGeometry(c);
    const uint64_t stamp = c->ridgeStamp, vertexStamp = c->vertexStamp;
    c->flags |= CHUNK_FLAG_AWAITING_INSTALL;
    TerrainInstallChunk(t, c);
    EXPECT_EQ(c->modelStamp, oldModel) << "a high geoset alone waits for its material";
    EXPECT_EQ(c->vertexStamp, vertexStamp) << "nor is it put in the low model";
    EXPECT_NE(c->ridgeStamp, stamp) << "the debug ridges follow the new geoset";
    EXPECT_EQ(c->geometry[TRN_GEOMETRY_PENDING].vertexCount, 1u);
    EXPECT_EQ(c->geometry[TRN_GEOMETRY_CURRENT].fvf, TERRAIN_FVF_LOW);
    TrnChunkMaterialPlan* plan = new TrnChunkMaterialPlan;
    TrnChunkSetMaterial(c, plan);
    t->runtime->displayMode = 1;
    TerrainInstallChunk(t, c);
    EXPECT_NE(c->modelStamp, oldModel);
    EXPECT_EQ(c->plan[TRN_PLAN_CURRENT], plan);
    EXPECT_TRUE(c->Test(CHUNK_FLAG_MODEL_HIGH));
    EXPECT_FALSE(c->geometry[TRN_GEOMETRY_PENDING].vertexCount || c->plan[TRN_PLAN_PENDING]);
    EXPECT_EQ(c->geometry[TRN_GEOMETRY_CURRENT].fvf, TERRAIN_FVF_HIGH);
    // The new model takes the chunk's place in the whole-map texture.
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    EXPECT_TRUE(chunks[0].hasModel);
    EXPECT_EQ(chunks[0].modelStamp, c->modelStamp);
    EXPECT_EQ(chunks[0].materialStamp, c->materialStamp) << "the drawing makes the new plan's";
    EXPECT_TRUE(chunks[0].textured);
    EXPECT_FLOAT_EQ(chunks[0].translate[0], -1.0f / 256.0f);
    EXPECT_FLOAT_EQ(chunks[0].scale[1], 0.25f);
    EXPECT_FALSE(chunks[1].textured) << "installed before the whole-map display";
    EXPECT_EQ(Modelled(t, nullptr).size(), 16u);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

// Stamps go on past 32 bits: a model made there is never taken for "no model", nor for one
// the drawing already holds, and no part's stamp comes back to an earlier value.
TEST_F(TrnUpdateTest, StampsPastThirtyTwoBitsStayApart) {
    MapTerrain* t = MakeTerrain(4, 4, true);
    TerrainSetBudget(t, 2);
    TrnChunkGrid& grid = t->runtime->grid;
    grid.ridgeStamps = grid.modelStamps = grid.partStamps = 0xFFFFFFFFu;
    float camera[3];
    ChunkCentre(t, 3, 3, camera);
    TerrainUpdateCamera(t, camera, 1);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    std::set<uint64_t> models, grounds;
    for (const TerrainChunkDrawn& c : chunks) {
        SCOPED_TRACE(testing::Message() << c.coord.x << "," << c.coord.y);
        ASSERT_TRUE(c.hasModel);
        EXPECT_NE(TerrainChunkModelStamp(t, c.coord), 0u);
        EXPECT_TRUE(models.insert(c.modelStamp).second);
        EXPECT_TRUE(grounds.insert(c.stamp).second);
        EXPECT_GT(c.vertexStamp, 0xFFFFFFFFu);
        EXPECT_GT(c.materialStamp, 0xFFFFFFFFu);
    }
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

// The drawing's view of the chunks: their models in collection order with where they are and
// a stamp per ground; the debug ridges of each chunk, two along its top and left edges and
// two more along its middle next to the outer ring, lying on the ground and raised below it.
TEST_F(TrnUpdateTest, ChunksAndDebugRidgesForTheDrawing) {
    MapTerrain* t = MakeTerrain(4, 4, true);
    TerrainSetBudget(t, 2);
    float camera[3];
    ChunkCentre(t, 3, 3, camera);
    TerrainUpdateCamera(t, camera, 1);
    CArray<TerrainChunkDrawn> chunks;
    TerrainCollectChunks(t, nullptr, &chunks);
    ASSERT_EQ(chunks.Count(), 16u);
    ASSERT_EQ(Modelled(t, nullptr).size(), 16u);
    std::set<uint64_t> stamps;
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const TerrainChunkDrawn& c = chunks[i];
        const TrnChunk* chunk = Chunk(t, c.coord.x, c.coord.y);
        EXPECT_TRUE(c.hasModel);
        EXPECT_EQ(c.modelStamp, chunk->modelStamp);
        EXPECT_EQ(TerrainChunkModelStamp(t, c.coord), c.modelStamp);
        EXPECT_EQ(c.materialStamp, chunk->materialStamp);
        uint32_t count = 0;
        TerrainMaterialChoice choices[TERRAIN_MATERIAL_CHOICES];
        EXPECT_TRUE(TerrainGetChunkMaterial(t, c.coord, 0, &count, choices));
        EXPECT_EQ(count, 1u) << "the stored material on a device without programs";
        EXPECT_TRUE(stamps.insert(c.stamp).second) << "each chunk's ground has its own stamp";
    }
    struct Case {
        Coord2u at;
        uint32_t ridges;
    };
    static TerrainDebugRidge ridges[4];
    for (const Case& k : {Case{{0, 0}, 2}, Case{{1, 0}, 2}, Case{{0, 1}, 2}, Case{{1, 1}, 4},
                          Case{{2, 1}, 4}, Case{{2, 2}, 4}, Case{{3, 3}, 2}, Case{{1, 3}, 2}}) {
        ASSERT_EQ(TerrainGetDebugRidges(t, k.at, ridges), k.ridges) << k.at.x << "," << k.at.y;
        const TrnChunk* c = Chunk(t, k.at.x, k.at.y);
        const uint32_t sx = 32 * k.at.x, sy = 32 * k.at.y;
        // Along the top edge: segment 5 runs from sample 5 to 6 of the chunk's first row.
        const Coord3f& p = ridges[0].vertices[6 * 5 + 1];
        EXPECT_FLOAT_EQ(p.x, c->x0 + 6 * XY_DIST);
        EXPECT_FLOAT_EQ(p.y, c->top);
        EXPECT_FLOAT_EQ(p.z, t->Height(sx + 6, sy));
        const Coord3f& raised = ridges[0].vertices[6 * 5 + 4];
        EXPECT_FLOAT_EQ(raised.y, c->top + 12);
        EXPECT_FLOAT_EQ(raised.z, t->Height(sx + 6, sy) - 50);
        // Along the left edge: the column's samples, offset across x.
        EXPECT_FLOAT_EQ(ridges[1].vertices[6 * 7 + 1].y, c->top - 8 * XY_DIST);
        EXPECT_FLOAT_EQ(ridges[1].vertices[6 * 7 + 3].x, c->x0 - 12);
        EXPECT_FLOAT_EQ(ridges[1].vertices[6 * 7].z, t->Height(sx, sy + 7));
        EXPECT_EQ(ridges[0].colour, 0x6000FF00u);
        EXPECT_EQ(ridges[1].colour, 0x6000FF00u);
        if (k.ridges == 4) {
            EXPECT_FLOAT_EQ(ridges[2].vertices[0].y, c->top - 16 * XY_DIST);
            EXPECT_FLOAT_EQ(ridges[3].vertices[0].x, c->x0 + 16 * XY_DIST);
            EXPECT_EQ(ridges[2].colour, 0x600F0FFFu);
            EXPECT_EQ(ridges[3].colour, 0x600F0FFFu);
        }
        // Every index names a vertex of its ridge.
        for (uint16_t i : ridges[0].indices)
            EXPECT_LT(i, TERRAIN_RIDGE_SEGMENTS * 6);
    }
    // Outside the grid nothing.
    EXPECT_EQ(TerrainGetDebugRidges(t, Coord2u{4, 0}, ridges), 0u);
    EXPECT_EQ(TerrainGetDebugRidges(t, Coord2u{0xFFFFFFFF, 0}, ridges), 0u);
    TerrainDestroy(t);
}

TEST_F(TrnUpdateTest, VisibilityRowsPickChunks) {
    MapTerrain* t = MakeTerrain(4, 4, false);
    TerrainSetBudget(t, 2);
    float camera[3];
    ChunkCentre(t, 1, 1, camera);
    TerrainUpdateCamera(t, camera, 1);
    uint32_t rows[25] = {};
    rows[12] = 1u << 12 | 1u << 13; // the camera chunk and the one to its right
    using At = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Modelled(t, rows), (std::vector<At>{At{1, 1}, At{2, 1}}));
    TerrainDestroy(t);
}

TEST(TrnGeometryTest, BoxErrorsPeaksAndNormals) {
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
    for (float& h : t->heights)
        h = -100.0f;
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{0, 0});
    TerrainComputeBoxErrors(t, c);
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
        ASSERT_EQ(c->error[b], 0) << b;
    float n[3];
    TerrainVertexNormal(t, 5, 5, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], -2.0f);
    // Box 85 covers samples 0..2; raise its centre by 96 (smaller z is higher).
    t->heights[1 * 33 + 1] = -196.0f;
    TerrainComputeBoxErrors(t, c);
    EXPECT_EQ(c->error[85], 43);
    // Square root and reciprocal are the table forms: 4 x 98 / 9 = 43.56 comes out 43.
    t->heights[1 * 33 + 1] = -198.0f;
    TerrainComputeBoxErrors(t, c);
    EXPECT_EQ(c->error[85], 43);
    t->heights[1 * 33 + 1] = -196.0f;
    TerrainComputePeaks(t, c);
    const TrnTables& tables = TrnGetTables();
    EXPECT_EQ(c->peak[0], tables.vertexAt[1 * 33 + 1]);
    EXPECT_EQ(c->peak[85], tables.vertexAt[1 * 33 + 1]);
    EXPECT_EQ(c->heightMin, -196.0f);
    EXPECT_EQ(c->heightMax, -100.0f);
    TerrainVertexNormal(t, 0, 1, n); // left of the raised sample: only the right one counts
    EXPECT_EQ(n[0], (-196.0f - -100.0f) / 96.0f);
    // Non-finite heights from a file give the largest error, not a bad conversion.
    t->heights[40] = NAN;
    TerrainComputeBoxErrors(t, c);
    EXPECT_EQ(c->error[0], 255);
    TerrainDestroy(t);
}

TEST(TrnAccessTest, PrefsCursorsAndCopies) {
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_TEX_QUALITY), 2u);
    TerrainSetPref(0, 9); // ignored
    TerrainSetPref(3, 9);
    EXPECT_EQ(TerrainGetPref(TERRAIN_PREF_REFLECTIONS), 1u);
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 6144}, 0);
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            t->heights[y * 65 + x] = float(y * 100 + x);
    TerrainCursor cur;
    TerrainIterHeights(&cur, t, Rect2u{63, 63, 65, 65});
    std::vector<float> seen;
    for (; !cur.Done(); cur.Next())
        seen.push_back(cur.Height());
    EXPECT_EQ(seen, (std::vector<float>{6363, 6364, 6463, 6464}));
    TerrainDims dims;
    CArray<float> heights;
    TerrainCopyHeights(t, &dims, &heights);
    EXPECT_EQ(heights.Count(), 4096u);
    EXPECT_EQ(heights[64], 100.0f); // row 1 starts after 64, not 65
    TerrainComputeChunkBounds(t);
    const TerrainBox box = TerrainGetChunkBox(t, 1, 1);
    EXPECT_EQ(box.x0, 3072.0f);
    EXPECT_EQ(box.y1, 3072.0f);
    EXPECT_EQ(box.zMin, 3232.0f);
    EXPECT_EQ(box.zMax, 6464.0f);
    // A tile id past the tile table reads as the first kind.
    t->tileIds[0] = 7;
    EXPECT_EQ(TerrainGetSurfaceKind(t, 0, 0), 0u);
    uint32_t count;
    EXPECT_NE(TerrainGetTileTable(t, &count), nullptr);
    EXPECT_EQ(count, 1u);
    // A changed texture quality queues the window again and flushes it.
    TerrainSetBudget(t, 2);
    float camera[3] = {1536, 4608, -500};
    TerrainUpdateCamera(t, camera, 1);
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    TerrainApplyPrefs(t);
    EXPECT_EQ(TerrainGetTextureQuality(t), 0u);
    EXPECT_EQ(TerrainQueuedTasks(t), 0u);
    EXPECT_FALSE(TerrainGetOrCreateChunk(t, Coord2u{0, 0})->Test(CHUNK_FLAG_HIGH_DETAIL));
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2);
    TerrainDestroy(t);
}

TEST(TrnAccessTest, ShadowDataRoundTripsAndHostileRecordsFail) {
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 3072}, 0);
    std::vector<uint8_t> bitmap(TERRAIN_SHADOW_BYTES, 0xAA);
    EXPECT_TRUE(TerrainDecodeChunkShadow(t, 1, 0, bitmap.data()));
    EXPECT_EQ(bitmap, std::vector<uint8_t>(TERRAIN_SHADOW_BYTES, 0)); // created all clear
    t->cellMasks[128] = 9;
    CArray<uint8_t> out;
    TerrainWriteShadowData(t, &out);
    const uint32_t encoded = t->shadows[0].bytes;
    ASSERT_EQ(out.Count(), 2 * (4 + encoded + 128));
    EXPECT_EQ(out[0], uint8_t(encoded));
    EXPECT_EQ(out[4 + encoded + 128 + 4 + encoded], 9);
    t->shadows[1] = TerrainShadowRecord{0xFFFFFFF0u, 40};
    EXPECT_FALSE(TerrainDecodeChunkShadow(t, 1, 0, bitmap.data()));
    EXPECT_FALSE(TerrainDecodeChunkShadow(t, 2, 0, bitmap.data()));
    TerrainDestroy(t);
}

} // namespace
