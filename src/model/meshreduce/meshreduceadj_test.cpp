/*
 * Runs MeshBuildAdjacency on meshes of one or two triangles and compares its return value and
 * output arrays with results worked out by hand. The cases cover neighbour lookup, welding at and
 * just past the limit, repeated edges, extreme coordinates and the argument checks.
 */
#include "model/meshreduce/meshreduceadj.h"

#include "base/rtl/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<int32_t> ToVec(const CArray<int32_t>& a) {
    return std::vector<int32_t>(a.begin(), a.end());
}

} // namespace

TEST(MeshAdjacencyTest, LoneTriangleHasNoNeighbours) {
    const Coord3f v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint16_t idx[3] = {0, 1, 2};
    MeshAdjacency adj;
    EXPECT_EQ(MeshBuildAdjacency(12, 3, v, 3, idx, 0.1f, &adj), 0);
    EXPECT_EQ(ToVec(adj.faceAdjacency), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(ToVec(adj.weldedAdjacency), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(adj.sharedLists.Count(), 0u);
}

TEST(MeshAdjacencyTest, SeamVerticesWeldIntoOneSharedPosition) {
    // Two triangles over the diagonal 1-2; vertex 3 copies vertex 2 (a texture seam) and the
    // second triangle uses the copy.
    struct V {
        Coord3f p;
        // Makes the stride larger than a position. Welding does not look at it, so copies that
        // differ only here still merge.
        Coord2f t;
    };
    const V v[5] = {{{0, 0, 0}, {0, 0}},
                    {{1, 0, 0}, {1, 0}},
                    {{0, 1, 0}, {0, 1}},
                    {{0, 1, 0}, {5, 5}},
                    {{1, 1, 0}, {1, 1}}};
    const uint16_t idx[6] = {0, 1, 2, 1, 4, 3};
    MeshAdjacency adj;
    EXPECT_EQ(MeshBuildAdjacency(sizeof(V), 5, v, 6, idx, 0.1f, &adj), 0);
    // Edge 1->2 of triangle 0 meets 3->1 of triangle 1 only through the weld.
    EXPECT_EQ(ToVec(adj.faceAdjacency), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1}));
    // Slot 1 is edge 1->2 of triangle 0 and slot 5 is edge 3->1 of triangle 1. With 3 welded to 2
    // they are reverses, so each names the other's triangle.
    EXPECT_EQ(ToVec(adj.weldedAdjacency), (std::vector<int32_t>{-1, 1, -1, -1, -1, 0}));
    EXPECT_EQ(std::vector<uint16_t>(adj.sharedLists.begin(), adj.sharedLists.end()),
              (std::vector<uint16_t>{2, 3, 2}));
    // Without the seam the raw adjacency finds the neighbour too.
    const uint16_t joined[6] = {0, 1, 2, 1, 4, 2};
    EXPECT_EQ(MeshBuildAdjacency(sizeof(V), 5, v, 6, joined, 0.1f, &adj), 0);
    EXPECT_EQ(ToVec(adj.faceAdjacency), (std::vector<int32_t>{-1, 1, -1, -1, -1, 0}));
}

TEST(MeshAdjacencyTest, WeldDistanceIsInclusive) {
    const float d = 0.5f; // exact in binary, so the squared distance is exact too
    const Coord3f at[4] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, d}};
    const uint16_t idx[6] = {0, 1, 2, 3, 1, 2};
    MeshAdjacency adj;
    MeshBuildAdjacency(12, 4, at, 6, idx, d, &adj);
    // Vertex 3 lies 0.5 from vertex 0, and 0.25 <= 0.25 welds them. At 0.5000001 the square passes
    // 0.25 and they stay apart.
    EXPECT_EQ(std::vector<uint16_t>(adj.sharedLists.begin(), adj.sharedLists.end()),
              (std::vector<uint16_t>{2, 3, 0}));
    const Coord3f beyond[4] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0.5000001f}};
    // Reusing adj also checks that a build drops the shared list of the one before.
    MeshBuildAdjacency(12, 4, beyond, 6, idx, d, &adj);
    EXPECT_EQ(adj.sharedLists.Count(), 0u);
}

TEST(MeshAdjacencyTest, RepeatedDirectedEdgeIsReported) {
    const Coord3f v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t idx[6] = {0, 1, 2, 0, 1, 3}; // both hold 0->1
    MeshAdjacency adj;
    EXPECT_EQ(MeshBuildAdjacency(12, 4, v, 6, idx, 0.1f, &adj), 1);
    // A repeated edge is only reported: the arrays are still filled, one entry per index.
    EXPECT_EQ(adj.weldedAdjacency.Count(), 6u);
    // Hostile coordinates (huge, NaN) weld nowhere and do not break the cell arithmetic.
    const Coord3f odd[3] = {{3e38f, 3e38f, 3e38f}, {NAN, 0, 0}, {-3e38f, -3e38f, 0}};
    // The infinite sums land in the clamped end cells and the NaN in cell 0, so no two of these
    // vertices are even compared.
    EXPECT_EQ(MeshBuildAdjacency(12, 3, odd, 3, idx, 0.1f, &adj), 0);
}

TEST(MeshAdjacencyDeathTest, Preconditions) {
    const Coord3f v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // The fourth index keeps a count of 4 inside the array, so that call breaks the
    // multiple-of-three rule alone.
    const uint16_t idx[4] = {0, 1, 2, 0};
    MeshAdjacency adj;
    EXPECT_DEATH(MeshBuildAdjacency(8, 3, v, 3, idx, 0.1f, &adj), "vertexSize >= sizeof");
    EXPECT_DEATH(MeshBuildAdjacency(12, 3, v, 4, idx, 0.1f, &adj), "indexCount % 3 == 0");
    EXPECT_DEATH(MeshBuildAdjacency(12, 3, v, 3, idx, 0.1f, nullptr), "result");
}
