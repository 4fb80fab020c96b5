/*
 * Checks the terrain's fixed tables, the box tree and the task queues against hand-worked answers
 * and structural rules. Boxes are numbered level by level, from box 0, the whole 32-unit chunk, to
 * the 1024 boxes of level 5. The table tests read what TerrainInit prepared, while the box tree
 * test splits a tree and walks its leaf chain in a shared element buffer. The task test runs on a
 * manager of its own, without the fixture.
 */
#include "map/terrain/trn_local.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

struct Pos {
    int x, y;
    bool operator<(const Pos& o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Pos& o) const { return x == o.x && y == o.y; }
};

Pos Vertex(const TrnTables& t, uint32_t v) {
    return Pos{t.vertexX[v], t.vertexY[v]};
}

class TrnTablesTest : public ::testing::Test {
  protected:
    void SetUp() override { TerrainInit(); }
    // Bound when the fixture is constructed, before SetUp runs TerrainInit, so the tests need
    // TrnGetTables to name the same storage before and after it.
    const TrnTables& t = TrnGetTables();
};

TEST_F(TrnTablesTest, BoxesKnownAnswers) {
    struct Case {
        uint32_t box;
        uint32_t side, x, y;
        uint16_t left, right, top, bottom;
        uint32_t mask, morton;
    };
    // Neighbours wrap round the chunk: box 1 lies on the left border, so its left neighbour is box
    // 2 at x = 16. Bit d of the mask marks a border on side d, left + top = 1 + 4 = 5 for box 1. A
    // quarter of the chunk spans 1024 Morton steps and a sixteenth 256.
    const Case cases[] = {
        {0, 32, 0, 0, 0, 0, 0, 0, 15, 0},      {1, 16, 0, 0, 2, 2, 3, 3, 5, 0},
        {2, 16, 16, 0, 1, 1, 4, 4, 6, 1024},   {3, 16, 0, 16, 4, 4, 1, 1, 9, 2048},
        {4, 16, 16, 16, 3, 3, 2, 2, 10, 3072}, {5, 8, 0, 0, 10, 6, 15, 7, 5, 0},
        {6, 8, 8, 0, 5, 9, 16, 8, 4, 256},
    };
    for (const Case& c : cases) {
        const TrnBoxInfo& b = t.box[c.box];
        SCOPED_TRACE(c.box);
        EXPECT_EQ(b.side, c.side);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.neighbour[TRN_LEFT], c.left);
        EXPECT_EQ(b.neighbour[TRN_RIGHT], c.right);
        EXPECT_EQ(b.neighbour[TRN_TOP], c.top);
        EXPECT_EQ(b.neighbour[TRN_BOTTOM], c.bottom);
        EXPECT_EQ(b.borderMask, c.mask);
        EXPECT_EQ(b.morton, c.morton);
    }
    // Every neighbour is of the same size and, inside the chunk, really adjacent.
    for (uint32_t i = 1; i < TRN_BOXES; ++i) {
        const TrnBoxInfo& b = t.box[i];
        for (uint32_t d = 0; d < 4; ++d) {
            const TrnBoxInfo& n = t.box[b.neighbour[d]];
            ASSERT_EQ(n.side, b.side) << i;
            if (b.borderMask & (1 << d))
                continue;
            const int dx = d == TRN_LEFT ? -b.side : d == TRN_RIGHT ? b.side : 0;
            const int dy = d == TRN_TOP ? -b.side : d == TRN_BOTTOM ? b.side : 0;
            ASSERT_EQ(n.x, b.x + dx) << i;
            ASSERT_EQ(n.y, b.y + dy) << i;
        }
    }
}

TEST_F(TrnTablesTest, LevelPathsVisitEveryBoxThroughSharedEdges) {
    EXPECT_EQ(t.box[0].entry, 0);
    const uint8_t entries[4] = {2, 2, 1, 1};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.box[1 + i].entry, entries[i]);
    // Level 2 from the origin box, in box units.
    const int level2[16][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 2},
                               {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 2}, {0, 1}};
    uint32_t b = 5;
    for (const auto& p : level2) {
        EXPECT_EQ(t.box[b].x / 8, p[0]);
        EXPECT_EQ(t.box[b].y / 8, p[1]);
        b = t.box[b].successor;
    }
    // The sixteenth step leads back from (0, 1) to (0, 0), so the path is a closed loop.
    EXPECT_EQ(b, 5u);
    for (uint32_t level = 1; level <= 5; ++level) {
        // The levels above hold 1 + 4 + 16 + ... = (4^level - 1) / 3 boxes, which gives first = 1,
        // 5, 21, 85 and 341.
        const uint32_t first = ((1u << (2 * level)) - 1) / 3, count = 1u << (2 * level);
        std::set<uint32_t> seen;
        uint32_t at = first;
        for (uint32_t n = 0; n < count; ++n) {
            seen.insert(at);
            const TrnBoxInfo& a = t.box[at];
            const TrnBoxInfo& s = t.box[a.successor];
            // Boxes of one level sit on a grid of their own side, so a summed distance of exactly
            // one side means a shared edge; a diagonal step would give two sides.
            const int dist = std::abs(int(a.x) - int(s.x)) + std::abs(int(a.y) - int(s.y));
            ASSERT_EQ(dist, a.side) << "level " << level << " box " << at;
            at = a.successor;
        }
        EXPECT_EQ(at, first) << "level " << level;
        EXPECT_EQ(seen.size(), count);
    }
    EXPECT_EQ(t.box[21].x, 0);
    EXPECT_EQ(t.box[21].y, 0);
}

TEST_F(TrnTablesTest, TrianglesKnownAnswers) {
    const std::pair<uint32_t, std::pair<uint16_t, uint16_t>> boxTriangles[] = {
        {0, {0, 1}}, {1, {7, 8}}, {2, {9, 10}}, {3, {6, 13}}, {4, {12, 11}}};
    for (const auto& [box, tris] : boxTriangles) {
        EXPECT_EQ(t.box[box].triangle[0], tris.first) << box;
        EXPECT_EQ(t.box[box].triangle[1], tris.second) << box;
    }
    struct Case {
        uint32_t tri;
        Pos v[3];
        uint32_t orientation;
    };
    // Vertex 0 is the right-angled corner, and vertices 1 and 2 end the hypotenuse. Halving puts
    // the new corner at the hypotenuse's midpoint: that of triangle 2 runs from (0, 32) to (0, 0),
    // so 6 and 7 both start at (0, 16).
    const Case cases[] = {
        {0, {{0, 0}, {32, 0}, {0, 32}}, 0},   {1, {{32, 32}, {0, 32}, {32, 0}}, 1},
        {2, {{16, 16}, {0, 32}, {0, 0}}, 4},  {5, {{16, 16}, {32, 32}, {0, 32}}, 7},
        {6, {{0, 16}, {16, 16}, {0, 32}}, 0}, {7, {{0, 16}, {0, 0}, {16, 16}}, 2},
    };
    for (const Case& c : cases)
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(Vertex(t, t.triangle[c.tri].vertex[v]), c.v[v]) << c.tri << " " << v;
            EXPECT_EQ(t.triangle[c.tri].orientation, c.orientation) << c.tri;
        }
    // 0 and 1 meet at the diagonal; the others lie on a border and pair with the opposite one, as
    // 2 on the left with 4 on the right.
    const uint16_t rootNeighbours[6] = {1, 0, 4, 5, 2, 3};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(t.triangle[i].neighbour, rootNeighbours[i]);
    EXPECT_EQ(Vertex(t, 4), (Pos{16, 16}));
}

// Across the hypotenuse of every triangle lies one of the same depth with the same hypotenuse:
// inside the chunk at the same place, on the border at the mirrored place of the neighbour.
TEST_F(TrnTablesTest, HypotenuseNeighboursShareTheHypotenuse) {
    for (uint32_t i = 0; i < TRN_TRIANGLES; ++i) {
        const TrnTriangleInfo& a = t.triangle[i];
        const TrnTriangleInfo& b = t.triangle[a.neighbour];
        ASSERT_EQ(a.depth, b.depth) << i;
        ASSERT_EQ(b.neighbour, i) << i;
        Pos ha[2] = {Vertex(t, a.vertex[1]), Vertex(t, a.vertex[2])};
        Pos hb[2] = {Vertex(t, b.vertex[1]), Vertex(t, b.vertex[2])};
        const uint32_t side = TrnTriangleBorderSide(i);
        if (side != TRN_DIRECTIONS) {
            // Shift the neighbour's hypotenuse into this chunk's frame.
            const int dx = side == TRN_LEFT ? -32 : side == TRN_RIGHT ? 32 : 0;
            const int dy = side == TRN_TOP ? -32 : side == TRN_BOTTOM ? 32 : 0;
            // Triangle 2 has its hypotenuse at x = 0 and neighbour 4 at x = 32, so dx = -32 brings
            // them together.
            for (Pos& p : hb) {
                p.x += dx;
                p.y += dy;
            }
        }
        // Compared as sets because the two run along the edge in opposite directions: triangle 0
        // from (32, 0) to (0, 32), triangle 1 from (0, 32) to (32, 0).
        const std::set<Pos> sa(ha, ha + 2), sb(hb, hb + 2);
        ASSERT_EQ(sa, sb) << "triangle " << i;
    }
    // The 1089 grid points are numbered once each.
    std::set<Pos> points;
    for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
        points.insert(Vertex(t, v));
        // vertexAt undoes the numbering by grid place, in rows of 33 points, so (32, 32) is entry
        // 32 * 33 + 32 = 1088.
        ASSERT_EQ(t.vertexAt[t.vertexY[v] * 33 + t.vertexX[v]], v);
    }
    EXPECT_EQ(points.size(), TRN_VERTICES);
    EXPECT_FLOAT_EQ(t.lightmap[0], 1.0f / 2048);
    EXPECT_FLOAT_EQ(t.lightmap[32], 2047.0f / 2048);
}

TEST_F(TrnTablesTest, BoxTreeSplitsAndLeafChains) {
    TrnChainBuffer chain;
    TrnChainInit(&chain);
    TrnBoxTree tree{};
    TrnBoxTreeReset(&tree, &chain);
    EXPECT_TRUE(TrnBoxTreeHas(&tree, 0));
    EXPECT_FALSE(TrnBoxTreeIsSplit(&tree, 0));
    TrnBoxTreeSplit(&tree, 0);
    EXPECT_EQ(tree.count, 4u);
    EXPECT_EQ(tree.signature, 4u);
    EXPECT_TRUE(TrnBoxTreeIsSplit(&tree, 0));
    EXPECT_EQ(TrnBoxTreeFindLeaf(&tree, 5), 1u);
    EXPECT_EQ(TrnBoxTreeFindLeaf(&tree, 341), 1u);

    // Leaf lists of 4, 7 and 22 boxes need 0, 1 and 2 chain elements.
    const struct {
        // Applied in order after box 0 is split. Each split turns one leaf into four, giving 4, 4
        // + 3 = 7 and 4 + 6 * 3 = 22 leaves; 5 and 6 are children of 1, so 1 has to come first.
        std::vector<uint32_t> splits;
        uint32_t leaves, elements;
    } cases[] = {{{}, 4, 0}, {{1}, 7, 1}, {{1, 2, 3, 4, 5, 6}, 22, 2}};
    for (const auto& c : cases) {
        TrnBoxTreeReset(&tree, &chain);
        TrnBoxTreeSplit(&tree, 0);
        for (uint32_t b : c.splits)
            TrnBoxTreeSplit(&tree, b);
        TrnBoxTreeBuildLeafList(&tree, &chain);
        EXPECT_EQ(tree.leafCount, c.leaves);
        uint32_t elements = 0;
        for (uint16_t e = tree.chain; e; e = chain.elements[e].next)
            ++elements;
        EXPECT_EQ(elements, c.elements);
        CArray<uint16_t> leaves;
        TrnBoxTreeGetLeaves(&tree, &chain, &leaves);
        ASSERT_EQ(leaves.Count(), c.leaves);
        // Consecutive leaves touch.
        const TrnTables& tb = TrnGetTables();
        for (uint32_t i = 1; i < leaves.Count(); ++i) {
            const TrnBoxInfo& a = tb.box[leaves[i - 1]];
            const TrnBoxInfo& b = tb.box[leaves[i]];
            // Both tests count equality, so boxes that meet only at a corner also pass.
            const bool xTouch = a.x + a.side >= b.x && b.x + b.side >= a.x;
            const bool yTouch = a.y + a.side >= b.y && b.y + b.side >= a.y;
            EXPECT_TRUE(xTouch && yTouch) << leaves[i - 1] << " " << leaves[i];
        }
        TrnBoxTreeReset(&tree, &chain); // gives the elements back
    }
    TrnBoxTreeSetFull(&tree);
    EXPECT_EQ(tree.count, 1024u);
    TrnBoxTreeBuildLeafList(&tree, &chain);
    EXPECT_EQ(tree.leafCount, 1024u);
    // The elements go back before the buffer's count and free list are overwritten below.
    TrnBoxTreeReset(&tree, &chain);

    // With the element buffer nearly full a long list stays unstored and is still read whole.
    chain.elements.SetCount(65500);
    // Element indices are 16 bits wide, so 65500 elements leave room for at most 36 more, too few
    // for 1024 leaves, and an empty free list offers none to reuse.
    chain.freeHead = 0;
    TrnBoxTreeSetFull(&tree);
    TrnBoxTreeBuildLeafList(&tree, &chain);
    EXPECT_EQ(tree.chain, 0u);
    EXPECT_EQ(chain.elements.Count(), 65500u);
    CArray<uint16_t> leaves;
    TrnBoxTreeGetLeaves(&tree, &chain, &leaves);
    ASSERT_EQ(leaves.Count(), 1024u);
    std::set<uint16_t> distinct(leaves.begin(), leaves.end());
    EXPECT_EQ(distinct.size(), 1024u);
    EXPECT_EQ(*distinct.begin(), 341u);
}

// The queues serve one generation type by type before any later generation.
TEST(TrnTasksTest, GenerationOrder) {
    TrnTaskManager m;
    const Coord2u a{1, 2}, b{3, 4};
    // TEXTURE carries the older generation here. BUILD goes before TEXTURE only within one
    // generation, so 7 is served before 8.
    TrnTasksQueue(&m, TASK_TEXTURE, 7, a);
    TrnTasksQueue(&m, TASK_BUILD, 8, a);
    EXPECT_EQ(TrnTasksSelectIfIdle(&m), 7u);
    EXPECT_EQ(m.active, uint32_t(TASK_TEXTURE));
    // Removing the last task of generation 7 moves on to 8 without a further TrnTasksSelectIfIdle.
    TrnTasksRemoveHead(&m, TASK_TEXTURE);
    EXPECT_EQ(m.active, uint32_t(TASK_BUILD));
    EXPECT_EQ(m.generation, 8u);
    TrnTasksRemoveHead(&m, TASK_BUILD);
    EXPECT_EQ(m.active, uint32_t(TASK_NONE));
    EXPECT_EQ(m.generation, 0u);
    EXPECT_EQ(m.total, 0u);

    TrnTasksQueue(&m, TASK_BUILD, 3, a);
    TrnTasksQueue(&m, TASK_TEXTURE, 3, a);
    TrnTasksQueue(&m, TASK_PREDECIMATE, 4, b);
    EXPECT_EQ(TrnTasksSelectIfIdle(&m), 3u);
    EXPECT_EQ(m.active, uint32_t(TASK_BUILD));
    // Removing another queue's tasks leaves the active type and generation alone.
    TrnTasksRemoveChunk(&m, TASK_PREDECIMATE, b);
    EXPECT_EQ(m.active, uint32_t(TASK_BUILD));
    EXPECT_EQ(m.generation, 3u);
    TrnTasksRemoveHead(&m, TASK_BUILD);
    EXPECT_EQ(m.active, uint32_t(TASK_TEXTURE)); // no new selection within a generation
    // Here the emptied queue is the active one and nothing else waits, so the manager goes idle.
    TrnTasksRemoveChunk(&m, TASK_TEXTURE, a);
    EXPECT_EQ(m.active, uint32_t(TASK_NONE));
    EXPECT_EQ(m.total, 0u);
}

} // namespace
