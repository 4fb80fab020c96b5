/*
 * Tests the path-engine wrapper against a fake navigation library that lives in the test process.
 * The fixture registers PeFakeEntry under the module's name and ordinal, PeLoad gets the static
 * fake engine through it, and the fake mesh answers from scripts that the test puts in s_peLog.
 * The same log records what the wrapper passed in, so a test can check both the answer and the
 * calls behind it. The fake's objects count themselves in and out of a live counter, which
 * TearDown compares with zero. A script must be set before the query that uses it, and a loaded
 * wrapper destroyed before its test ends.
 */
#include "agent/pathengine/pathengine.h"

#include "platform/extlib/navlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

// A fake library: a mesh that covers x >= 0 with height x / 2, scripted collisions and paths,
// and a log of the calls that matter.
struct PeFakeLog {
    // In call order; an entry that carries "+options" means a non-null options list was passed.
    std::vector<std::string> calls;
    std::vector<int32_t> shape;
    // The raw arguments of Locate, with the requested z held in the cell field.
    std::vector<NavPosition> located;
    // For each FirstCollision call, the position it starts from and the x, y it aims at.
    std::vector<std::pair<NavPosition, std::pair<int32_t, int32_t>>> moves;
    std::deque<std::vector<int32_t>> collisions; // edges to report, empty: a free move
    std::vector<NavPosition> path, smoothed;
    bool givePath = true, giveSmoothed = false, rejectMesh = false;
    int live = 0; // objects made and not yet destroyed
};
PeFakeLog s_peLog;

class PeFakeShape final : public INavShape {
  public:
    // The object deletes itself, so the pointer is dead after this call and a second Destroy would
    // be a double delete. The other fakes keep the same rule.
    void Destroy() override {
        --s_peLog.live;
        delete this;
    }
};

class PeFakeCollision final : public INavCollision {
  public:
    explicit PeFakeCollision(std::vector<int32_t> e) : m_edge(std::move(e)) {}
    void Destroy() override {
        --s_peLog.live;
        delete this;
    }
    // Gives x and y of one end, then x and y of the other. A scripted edge that is not empty must
    // therefore hold at least four numbers.
    void BlockingEdge(int32_t edge[4]) override {
        for (int i = 0; i < 4; ++i)
            edge[i] = m_edge[size_t(i)];
    }

  private:
    std::vector<int32_t> m_edge;
};

class PeFakePath final : public INavPath {
  public:
    explicit PeFakePath(std::vector<NavPosition> p) : m_points(std::move(p)) {}
    void Destroy() override {
        --s_peLog.live;
        delete this;
    }
    uint32_t Size() override { return uint32_t(m_points.size()); }
    // The pointer leads into the path object itself, so the points have to be copied out before
    // the path is destroyed.
    const NavPosition* Positions() override { return m_points.data(); }

  private:
    std::vector<NavPosition> m_points;
};

class PeFakeMesh final : public INavMesh {
  public:
    void Destroy() override {
        --s_peLog.live;
        delete this;
    }
    void PrepareCollision(INavShape*, const char* const* options) override {
        s_peLog.calls.push_back(options ? "collision+options" : "collision");
    }
    void PreparePaths(INavShape*, const char* const* options) override {
        s_peLog.calls.push_back(options ? "paths+options" : "paths");
    }
    NavPosition Locate(int32_t x, int32_t y, int32_t z) override {
        s_peLog.located.push_back({x, y, z});
        // Cell -1 marks a position off the mesh; x = 0 still counts as on it.
        return {x, y, x >= 0 ? 7 : -1};
    }
    // The cell is not looked at: x = -3 gives -1.5 here although it is off the mesh. The altitude
    // of 0 expected there must come from the wrapper checking the cell.
    float Height(const NavPosition& p) override { return float(p.x) / 2; }
    INavCollision* FirstCollision(INavShape*, void*, const NavPosition& from, int32_t x, int32_t y,
                                  int32_t*) override {
        s_peLog.moves.push_back({from, {x, y}});
        // An exhausted script and an empty entry both mean a free move. The empty entry is taken
        // off the queue, so a script can place a free move between two blocked ones.
        if (s_peLog.collisions.empty() || s_peLog.collisions.front().empty()) {
            if (!s_peLog.collisions.empty())
                s_peLog.collisions.pop_front();
            return nullptr;
        }
        ++s_peLog.live;
        // The constructor takes its own copy of the edge, so the entry can be popped right after.
        auto* c = new PeFakeCollision(s_peLog.collisions.front());
        s_peLog.collisions.pop_front();
        return c;
    }
    INavPath* ShortestPath(INavShape*, void*, const NavPosition&, const NavPosition&) override {
        if (!s_peLog.givePath)
            return nullptr;
        ++s_peLog.live;
        return new PeFakePath(s_peLog.path);
    }
    INavPath* SmoothPath(INavShape*, INavPath*, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                         float e, float f) override {
        // The three leading integers are written without separators and std::to_string gives
        // floats six decimals, so (0, 0, 0, 20, 0.3, 0.4) reads "smooth 000 20 0.300000 0.400000".
        s_peLog.calls.push_back("smooth " + std::to_string(a) + std::to_string(b) +
                                std::to_string(c) + " " + std::to_string(d) + " " +
                                std::to_string(e) + " " + std::to_string(f));
        if (!s_peLog.giveSmoothed)
            return nullptr;
        ++s_peLog.live;
        return new PeFakePath(s_peLog.smoothed);
    }
};

class PeFakeEngine final : public INavEngine {
  public:
    INavShape* NewShape(uint32_t count, const int32_t* coords) override {
        // The coordinates come as x, y pairs, so there are twice as many numbers as corners.
        s_peLog.shape.assign(coords, coords + 2 * count);
        ++s_peLog.live;
        // The engine keeps the shape and destroys it in Release. If the wrapper destroyed it too,
        // Release would delete it a second time.
        m_shapes.push_back(new PeFakeShape);
        return m_shapes.back();
    }
    INavMesh* LoadMesh(const char* format, const void* data, uint32_t bytes,
                       const char* const* options) override {
        // The data has no terminator, so the string is built from the byte count and shows how
        // many bytes were handed over.
        s_peLog.calls.push_back(std::string("load ") + format + " " +
                                std::string(static_cast<const char*>(data), bytes) +
                                (options ? " +options" : ""));
        if (s_peLog.rejectMesh)
            return nullptr;
        ++s_peLog.live;
        // One mesh is remembered. A second load before DeleteAllMeshes would lose the first one
        // and leave the live count above zero.
        m_mesh = new PeFakeMesh;
        return m_mesh;
    }
    void DeleteAllMeshes() override {
        s_peLog.calls.push_back("delete all");
        // The test allows for a call without a mesh, as after an empty chunk or a rejected load.
        if (m_mesh)
            m_mesh->Destroy();
        m_mesh = nullptr;
    }
    // The engine and its shapes go with the module.
    void Release() {
        for (INavShape* shape : m_shapes)
            shape->Destroy();
        // The engine is static and serves the next test too, so the list is emptied to keep the
        // shapes from being destroyed twice.
        m_shapes.clear();
    }

  private:
    INavMesh* m_mesh = nullptr;
    std::vector<INavShape*> m_shapes;
};

PeFakeEngine s_peEngine;
// SetUp does not clear this, so it tells something about a test only after that test has loaded
// the library.
INavErrorHandler* s_peHandler = nullptr;

INavEngine* PeFakeEntry(INavErrorHandler* handler) {
    s_peHandler = handler;
    return &s_peEngine;
}

class PathEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resets the scripts and the live count together. The static engine is not reset here; it
        // relies on the previous test having destroyed its mesh and on TearDown having released
        // its shapes.
        s_peLog = {};
        ExtLibResetForTest();
    }
    void TearDown() override {
        // Must come before the live count is compared, because the shapes stay counted until the
        // engine lets them go.
        s_peEngine.Release();
        ExtLibResetForTest();
        // Above zero when a mesh, path or collision that the fake handed out was not destroyed.
        EXPECT_EQ(s_peLog.live, 0);
        EXPECT_EQ(ExtLibLoadCount(), 0u);
    }
    static void InstallLibrary() {
        // The cast to void* drops the signature, so the compiler cannot notice if PeFakeEntry
        // stops matching the type the wrapper calls it through.
        ExtLibRegisterFakeForTest(PE_MODULE_NAME, PE_ENTRY_ORDINAL,
                                  reinterpret_cast<void*>(&PeFakeEntry));
    }
    MapPathEngine* LoadMesh() {
        InstallLibrary();
        MapPathEngine* pe = PeLoad(4, "mesh");
        EXPECT_TRUE(PeIsLoaded(pe));
        return pe;
    }
};

TEST_F(PathEngineTest, WithoutTheLibraryMapsKeepTheirOwnPathData) {
    // No module, then a module without the entry's export: both leave a wrapper without a mesh,
    // and every query answers nothing.
    for (int round = 0; round < 2; ++round) {
        // Registers the entry under ordinal 2 while the wrapper asks for PE_ENTRY_ORDINAL, which
        // is 1.
        if (round == 1)
            ExtLibRegisterFakeForTest(PE_MODULE_NAME, 2, reinterpret_cast<void*>(&PeFakeEntry));
        for (uint32_t bytes : {0u, 4u}) {
            MapPathEngine* pe = PeLoad(bytes, "mesh");
            ASSERT_TRUE(pe) << round << " " << bytes;
            EXPECT_FALSE(PeIsLoaded(pe));
            EXPECT_FALSE(pe->module);
            // In the second round a module is registered, so a count of zero shows that it is not
            // kept after its entry was missing.
            EXPECT_EQ(ExtLibLoadCount(), 0u);
            float altitude = -1;
            PeQueryAltitude(pe, {10, 10, 0, 0}, &altitude);
            EXPECT_EQ(altitude, 0);
            AgentPoint out[4];
            // Starts at a value no query here can give, so a zero proves that the query wrote it.
            uint32_t count = 9;
            PeQueryPath(pe, {10, 10, 0, 0}, {20, 20, 0, 0}, true, 0, 4, &count, out);
            EXPECT_EQ(count, 0u);
            const float dir[2] = {10, 0};
            count = 9;
            PeQueryPathDir(pe, {10, 10, 0, 0}, dir, false, 4, &count, out);
            EXPECT_EQ(count, 0u);
            PeDestroy(pe);
        }
    }
    EXPECT_TRUE(s_peLog.calls.empty());
    PeDestroy(nullptr);
}

TEST_F(PathEngineTest, MeshesLoadWithTheShapeOrFailTheChunk) {
    MapPathEngine* pe = LoadMesh();
    // Six corners as x, y pairs, a hexagon that reaches 10 units from its centre along both axes.
    const std::vector<int32_t> shape = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};
    EXPECT_EQ(s_peLog.shape, shape);
    // Four bytes reach the library in the format "tok", and no options are passed in any of the
    // three calls. The order matters: collision is prepared before paths.
    EXPECT_EQ(s_peLog.calls, (std::vector<std::string>{"load tok mesh", "collision", "paths"}));
    EXPECT_EQ(ExtLibLoadCount(), 1u);
    // The library's errors are only logged.
    ASSERT_TRUE(s_peHandler);
    EXPECT_EQ(s_peHandler->Handle("type", "description", nullptr), 0);
    PeDestroy(pe);
    EXPECT_EQ(s_peLog.calls.back(), "delete all");

    // An empty chunk: the library but no mesh.
    pe = PeLoad(0, nullptr);
    ASSERT_TRUE(pe);
    EXPECT_FALSE(PeIsLoaded(pe));
    EXPECT_TRUE(pe->engine);
    PeDestroy(pe);

    s_peLog.rejectMesh = true;
    EXPECT_FALSE(PeLoad(4, "junk"));
    // The null must be refused before it reaches the library, since the fake would build a string
    // from it.
    EXPECT_FALSE(PeLoad(4, nullptr));
}

TEST_F(PathEngineTest, AltitudeIsTheNegatedMeshHeight) {
    MapPathEngine* pe = LoadMesh();
    struct Case {
        AgentPoint p;
        float altitude;
        int32_t x, y;
    };
    // Coordinates are rounded to the nearest integer, not cut: 7.6 is looked up as 8. At x = 100
    // the fake's height is 100 / 2 = 50, hence the altitude -50.
    const Case cases[] = {{{100.4f, 7.6f, 0, 0}, -50, 100, 8},
                          {{-0.5f, 3, 0, 0}, 0, 0, 3}, // rounds onto the mesh's edge: height 0
                          {{-3, 3, 0, 0}, 0, -3, 3}};  // off the mesh
    for (const Case& c : cases) {
        s_peLog.located.clear();
        float altitude = 99;
        PeQueryAltitude(pe, c.p, &altitude);
        EXPECT_EQ(altitude, c.altitude) << c.p.x;
        ASSERT_EQ(s_peLog.located.size(), 1u);
        EXPECT_EQ(s_peLog.located[0].x, c.x);
        EXPECT_EQ(s_peLog.located[0].y, c.y);
        EXPECT_EQ(s_peLog.located[0].cell, 50000); // the z asked for
    }
    PeDestroy(pe);
}

TEST_F(PathEngineTest, PathsAreCutToTheMaximumAndSmoothedWhenAsked) {
    MapPathEngine* pe = LoadMesh();
    // Point i is (2i + 1, 2i + 2), which the loop below uses to check that the first three points
    // are kept in order.
    s_peLog.path = {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}, {7, 8, 0}, {9, 10, 0}};
    s_peLog.smoothed = {{1, 2, 0}, {9, 10, 0}};
    AgentPoint out[8];
    uint32_t count = 0;
    PeQueryPath(pe, {1, 2, 0, 0}, {9, 10, 0, 0}, false, 0, 3, &count, out);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, float(2 * i + 1));
        EXPECT_EQ(out[i].y, float(2 * i + 2));
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].extra, 0u);
    }
    // Smoothing refused: the shortest path stands; given: it replaces it.
    PeQueryPath(pe, {1, 2, 0, 0}, {9, 10, 0, 0}, true, 0, 8, &count, out);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(s_peLog.calls.back(), "smooth 000 20 0.300000 0.400000");
    s_peLog.giveSmoothed = true;
    PeQueryPath(pe, {1, 2, 0, 0}, {9, 10, 0, 0}, true, 0, 8, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[1].x, 9);
    // No path, an end off the mesh, a point that is not a number.
    s_peLog.givePath = false;
    PeQueryPath(pe, {1, 2, 0, 0}, {9, 10, 0, 0}, false, 0, 8, &count, out);
    EXPECT_EQ(count, 0u);
    // Paths are given again, so the two zero counts that follow can come only from the bad end
    // points.
    s_peLog.givePath = true;
    PeQueryPath(pe, {1, 2, 0, 0}, {-9, 10, 0, 0}, false, 0, 8, &count, out);
    EXPECT_EQ(count, 0u);
    PeQueryPath(pe, {NAN, 2, 0, 0}, {9, 10, 0, 0}, false, 0, 8, &count, out);
    EXPECT_EQ(count, 0u);
    PeDestroy(pe);
}

TEST_F(PathEngineTest, DirectionalWalksSlideAlongWhatTheyMeet) {
    MapPathEngine* pe = LoadMesh();
    struct Case {
        const char* what;
        AgentPoint start;
        float dir[2];
        bool stop;
        std::vector<std::vector<int32_t>> collisions;
        std::vector<std::pair<float, float>> points;
        std::vector<std::pair<int32_t, int32_t>> targets; // of each move
    };
    // In "free" the start and the direction are rounded apart: (0, 0) plus (100, 50) gives (100,
    // 50), while rounding their sum would give (101, 49). In "degenerate edge" both ends of the
    // edge coincide, so there is no line to meet or slide along: the contact is the start, and no
    // second move follows although sliding is allowed.
    const Case cases[] = {
        {"free", {0.4f, -0.4f, 0, 0}, {100.3f, 49.6f}, false, {}, {{100, 50}}, {{100, 50}}},
        // Meets x = 50 at (50, 50), slides up along it by the projected (0, 100), meets y = 120.
        {"blocked twice",
         {0, 0, 0, 0},
         {100, 100},
         false,
         {{50, -100, 50, 100}, {0, 120, 100, 120}},
         {{50, 50}, {50, 120}},
         {{100, 100}, {50, 150}}},
        // The contact (50.75, 50.75) truncates to (50, 50), on the far side of the slanted
        // edge: one unit back along x.
        {"nudged and stopped",
         {0, 0, 0, 0},
         {100, 100},
         true,
         {{51, 100, 50, -100}},
         {{51, 50}},
         {{100, 100}}},
        // Blocked, then free after the slide: the contact, then the slide's end.
        {"blocked then free",
         {0, 0, 0, 0},
         {100, 100},
         false,
         {{50, -100, 50, 100}, {}},
         {{50, 50}, {50, 150}},
         {{100, 100}, {50, 150}}},
        // Moving along the edge's own line: no crossing, the contact is the start.
        {"parallel", {0, 0, 0, 0}, {100, 0}, true, {{-10, 0, 200, 0}}, {{0, 0}}, {{100, 0}}},
        {"off the mesh", {-5, 0, 0, 0}, {100, 0}, false, {}, {}, {}},
        {"degenerate edge", {0, 0, 0, 0}, {100, 0}, false, {{50, 5, 50, 5}}, {{0, 0}}, {{100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_peLog.moves.clear();
        // One entry is used up by each move, so a walk that made more moves than scripted would
        // find them free and show up in the comparison of targets.
        s_peLog.collisions.assign(c.collisions.begin(), c.collisions.end());
        AgentPoint out[4];
        uint32_t count = 9;
        PeQueryPathDir(pe, c.start, c.dir, c.stop, 4, &count, out);
        ASSERT_EQ(count, c.points.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x, c.points[i].first) << i;
            EXPECT_EQ(out[i].y, c.points[i].second) << i;
            EXPECT_EQ(out[i].plane, 0u);
        }
        ASSERT_EQ(s_peLog.moves.size(), c.targets.size());
        for (size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(s_peLog.moves[i].second, c.targets[i]) << i;
    }
    // The maximum count holds even when the walk finds more.
    s_peLog.collisions = {{50, -100, 50, 100}, {0, 120, 100, 120}};
    // Room for one point only: the same script gives two points in "blocked twice", and the second
    // would be written past the end.
    AgentPoint one[1];
    uint32_t count = 0;
    const float dir[2] = {100, 100};
    PeQueryPathDir(pe, {0, 0, 0, 0}, dir, false, 1, &count, one);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(one[0].x, 50);
    PeDestroy(pe);
}

} // namespace
