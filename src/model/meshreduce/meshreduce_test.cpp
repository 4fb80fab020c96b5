#include "model/meshreduce/meshreduce.h"

#include "base/rtl/math.h"
#include "gr/vertex.h"
#include "model/meshreduce/meshreduceadj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

struct Grid {
    std::vector<Coord3f> verts;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> border;
    unsigned n;
};

// An n x n grid of quads in the plane z = 0.
Grid MakeGrid(unsigned n) {
    Grid g;
    g.n = n;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x) {
            g.verts.push_back({float(x), float(y), 0});
            if (x == 0 || y == 0 || x == n || y == n)
                g.border.push_back(uint16_t(y * (n + 1) + x));
        }
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1),
                           c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    return g;
}

float SignedAreaZ(const std::vector<Coord3f>& v, const CArray<uint16_t>& idx) {
    float sum = 0;
    for (unsigned i = 0; i + 2 < idx.Count(); i += 3) {
        const Coord3f &a = v[idx[i]], &b = v[idx[i + 1]], &c = v[idx[i + 2]];
        sum += 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    }
    return sum;
}

} // namespace

TEST(MeshReduceTest, FlatGridWithLockedBorderLosesItsInterior) {
    Grid g = MakeGrid(4);
    MeshAdjacency adj;
    MeshBuildAdjacency(12, unsigned(g.verts.size()), g.verts.data(), unsigned(g.indices.size()),
                       g.indices.data(), 0.1f, &adj);
    CArray<uint16_t> out;
    MeshReduceToError(GR_FVF_POSITION, unsigned(g.verts.size()), g.verts.data(),
                      unsigned(g.indices.size()), g.indices.data(), unsigned(g.border.size()),
                      g.border.data(), adj, 0.01f, 100, 100, &out);
    ASSERT_GT(out.Count(), 0u);
    EXPECT_LT(out.Count(), g.indices.size());
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint16_t b : g.border)
        EXPECT_TRUE(used.count(b)) << b;
    for (uint16_t v : used)
        EXPECT_TRUE(std::find(g.border.begin(), g.border.end(), v) != g.border.end()) << v;
    // No face turned over: the covered area is unchanged.
    EXPECT_NEAR(SignedAreaZ(g.verts, out), 16.0f, 1e-4f);
}

TEST(MeshReduceTest, TargetEqualToTheTriangleCountCollapsesNothing) {
    Grid g = MakeGrid(3);
    MeshAdjacency adj;
    MeshBuildAdjacency(12, unsigned(g.verts.size()), g.verts.data(), unsigned(g.indices.size()),
                       g.indices.data(), 0.1f, &adj);
    CArray<uint16_t> out;
    MeshReduceToCount(GR_FVF_POSITION, unsigned(g.verts.size()), g.verts.data(),
                      unsigned(g.indices.size()), g.indices.data(), 0, nullptr, adj,
                      unsigned(g.indices.size() / 3), 100, 100, &out);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), g.indices);

    // A count target makes at most (18 - 8) / 2 = 5 collapses, each taking two triangles
    // inside the grid (fewer on its edge).
    out.Clear();
    MeshReduceToCount(GR_FVF_POSITION, unsigned(g.verts.size()), g.verts.data(),
                      unsigned(g.indices.size()), g.indices.data(), unsigned(g.border.size()),
                      g.border.data(), adj, 8, 100, 100, &out);
    EXPECT_LT(out.Count(), g.indices.size());
    EXPECT_GE(out.Count() / 3, 18u - 2 * 5);
    EXPECT_NEAR(SignedAreaZ(g.verts, out), 9.0f, 1e-4f);
}

TEST(MeshReduceTest, DuplicateTrianglesAreBothWritten) {
    const Coord3f v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint16_t idx[6] = {0, 1, 2, 0, 1, 2};
    MeshAdjacency adj;
    MeshBuildAdjacency(12, 3, v, 6, idx, 0.1f, &adj);
    const uint16_t locked[3] = {0, 1, 2};
    CArray<uint16_t> out;
    MeshReduceToError(GR_FVF_POSITION, 3, v, 6, idx, 3, locked, adj, 1e30f, 100, 100, &out);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()),
              (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
}

TEST(MeshReduceTest, SeamCopiesCollapseTogether) {
    // A flat 2 x 2 grid with texture coordinates, split along x = 1 into two charts: the middle
    // column's vertices exist twice. Only the border of the whole grid is locked.
    struct V {
        Coord3f p;
        Coord2f t;
    };
    std::vector<V> verts;
    auto id = [&](unsigned x, unsigned y, unsigned chart) {
        return uint16_t(chart * 9 + y * 3 + x);
    };
    for (unsigned chart = 0; chart < 2; ++chart)
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 3; ++x)
                verts.push_back({{float(x), float(y), 0}, {float(x) / 2 + chart, float(y) / 2}});
    std::vector<uint16_t> idx;
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x) {
            const unsigned chart = x; // left column of quads chart 0, right column chart 1
            const uint16_t a = id(x, y, chart), b = id(x + 1, y, chart), c = id(x, y + 1, chart),
                           d = id(x + 1, y + 1, chart);
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    std::vector<uint16_t> locked;
    for (unsigned chart = 0; chart < 2; ++chart)
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 3; ++x)
                if (x == 0 || y == 0 || x == 2 || y == 2)
                    locked.push_back(id(x, y, chart));
    MeshAdjacency adj;
    MeshBuildAdjacency(sizeof(V), unsigned(verts.size()), verts.data(), unsigned(idx.size()),
                       idx.data(), 0.1f, &adj);
    CArray<uint16_t> out;
    MeshReduceToError(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), unsigned(verts.size()), verts.data(),
                      unsigned(idx.size()), idx.data(), unsigned(locked.size()), locked.data(), adj,
                      1e30f, 100, 100, &out);
    // The centre (1, 1) exists in both charts; neither copy survives alone.
    std::set<uint16_t> used(out.begin(), out.end());
    EXPECT_EQ(used.count(id(1, 1, 0)), used.count(id(1, 1, 1)));
    std::vector<Coord3f> pos;
    for (const V& v : verts)
        pos.push_back(v.p);
    EXPECT_NEAR(SignedAreaZ(pos, out), 4.0f, 1e-4f);
}

// A raised centre over a ring of five locked vertices: moving the centre onto ring vertex 2
// costs about 0.262 but turns a face over; onto ring vertex 5 it costs about 0.821 and turns
// none. At four times its cost (about 1.047) the flipping move is no longer the cheapest.
TEST(MeshReduceTest, AFlippingCollapseCostsFourTimesAsMuch) {
    const Coord3f v[6] = {{0, 0, 0.5f}, {1, 1, 0.5f},   {0, 0.5f, 0},
                          {-2, 2.5f, 0}, {-1, 1, -0.5f}, {-1, -1.5f, 0}};
    const uint16_t idx[15] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 1};
    const uint16_t ring[5] = {1, 2, 3, 4, 5};
    MeshAdjacency adj;
    MeshBuildAdjacency(12, 6, v, 15, idx, 0.01f, &adj);
    const std::vector<uint16_t> none(idx, idx + 15);
    const std::vector<uint16_t> ontoFive = {5, 1, 2, 5, 2, 3, 5, 3, 4};
    const struct {
        float maxError;
        std::vector<uint16_t> want;
    } cases[] = {
        {0.8f, none},     // the flipping move would pass without its penalty
        {0.9f, ontoFive}, // the dearer move that turns nothing over is taken
    };
    for (const auto& c : cases) {
        CArray<uint16_t> out;
        MeshReduceToError(GR_FVF_POSITION, 6, v, 15, idx, 5, ring, adj, c.maxError, 0, 0, &out);
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), c.want) << c.maxError;
    }
    CArray<uint16_t> out;
    MeshReduceToCount(GR_FVF_POSITION, 6, v, 15, idx, 5, ring, adj, 3, 0, 0, &out);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), ontoFive);
}
