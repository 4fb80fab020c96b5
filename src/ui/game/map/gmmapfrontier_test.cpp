/*
 * Exercises the frontier field in stages: influence at a point, the set of control points, traced
 * chains, the ribbon built from them, and finally the linking of chain ends. Trace follows the
 * order a caller needs, because TraceChains works on the rectangle and cell counts that
 * CalculateRasterBounds fills in. The nodes it returns belong to the field, so a chain may be read
 * only while that field lives and before FreeNodes. The last test uses no field and joins nodes on
 * the stack through the static functions.
 */
#include "ui/game/map/gmmapfrontier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace gmmapfrontiertest {

// The world map's field: falloff from 500 to 1000 map units, cells of 25.
CGmMapFrontierField MapField() {
    CGmMapFrontierField f;
    f.SetFalloff(20, 500, 1000, 0);
    f.SetCellSize(25);
    // With this falloff a lone point's influence drops to 0.18 about 91 units away and to 0.17
    // about 98 units away, so the fade band is narrow.
    f.SetThresholds(0.17f, 0.18f);
    return f;
}

std::vector<GmMapFrontierNode*> Trace(CGmMapFrontierField& f, uint32_t faction) {
    Rect2f rect;
    Coord2u dims;
    f.CalculateRasterBounds(&rect, &dims);
    std::vector<GmMapFrontierNode*> chains;
    f.TraceChains(faction, rect, dims, &chains);
    return chains;
}

// Counts forward from head, so an open chain must be entered at its head or the nodes before it
// are missed. The walk ends at null for an open chain and back at head for a cycle; a single
// unlinked node gives 1 and no cycle.
size_t Length(const GmMapFrontierNode* head, bool* cycle) {
    size_t n = 1;
    const GmMapFrontierNode* p = head->next;
    for (; p && p != head; p = p->next)
        ++n;
    *cycle = p == head;
    return n;
}

} // namespace gmmapfrontiertest
using namespace gmmapfrontiertest;

// The point belongs to faction 1 and the query is for faction 0, so its influence shows up in
// other. Up to 500 units the expected value is 1 / (1 + d / 20), for example 1 / 13.5 at 250; from
// there it falls linearly to 0 at 1000, which makes 750 half of 1 / 26.
TEST(GmMapFrontier, InfluenceFallsOffWithDistance) {
    CGmMapFrontierField f = MapField();
    ASSERT_TRUE(f.SetControlPoint(7, 1, {0, 0}));
    const struct {
        float d, e;
    } cases[] = {{250, 1 / 13.5f}, {500, 1 / 26.0f}, {750, 1 / 52.0f}, {1000, 0}, {1500, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(f.Evaluate(0, {c.d, 0}).other, c.e, 1e-6f) << c.d;
    // On the point itself there is influence but no direction.
    const GmMapFrontierSample at = f.Evaluate(0, {0, 0});
    EXPECT_NEAR(at.other, 1, 1e-6f);
    EXPECT_EQ(at.gx, 0);
    EXPECT_EQ(at.gy, 0);
}

TEST(GmMapFrontier, ControlPointsChangeOnlyWhenTheyMove) {
    CGmMapFrontierField f = MapField();
    EXPECT_TRUE(f.SetControlPoint(1, 0, {100, -200}));
    // A shift of 0.0005 counts as no move, while a change of faction at the same position, two
    // lines below, counts as a change.
    EXPECT_FALSE(f.SetControlPoint(1, 0, {100.0005f, -200}));
    EXPECT_TRUE(f.SetControlPoint(1, 0, {101, -200}));
    EXPECT_TRUE(f.SetControlPoint(1, 1, {101, -200}));
    // The refused point must not leave an entry behind, hence the count of 1 that follows.
    EXPECT_FALSE(f.SetControlPoint(2, 0, {NAN, 0}));
    EXPECT_EQ(f.ControlPoints(), 1u);
    EXPECT_TRUE(f.RemoveControlPoint(1));
    EXPECT_FALSE(f.RemoveControlPoint(1));
    Rect2f rect;
    Coord2u dims;
    f.CalculateRasterBounds(&rect, &dims);
    EXPECT_EQ(dims.x, 0u);
    EXPECT_EQ(dims.y, 0u);
    EXPECT_FALSE(f.SetFalloff(20, 1000, 500, 0));
}

TEST(GmMapFrontier, OneFactionAloneDrawsNoLine) {
    CGmMapFrontierField f = MapField();
    f.SetControlPoint(1, 0, {0, 0});
    f.SetControlPoint(2, 0, {400, 100});
    EXPECT_TRUE(Trace(f, 0).empty());
    EXPECT_TRUE(Trace(f, 1).empty());
}

TEST(GmMapFrontier, TheLineRunsHalfWayAsOneChain) {
    CGmMapFrontierField f = MapField();
    // The line falls between the raster's samples; a sample exactly on it crosses nothing.
    f.SetControlPoint(1, 0, {0, 0});
    f.SetControlPoint(2, 1, {140, 0});
    for (uint32_t faction : {0u, 1u}) {
        const std::vector<GmMapFrontierNode*> chains = Trace(f, faction);
        ASSERT_EQ(chains.size(), 1u) << faction;
        bool cycle = false;
        // Influence reaches 1000 units up and down and rows are 25 apart, so roughly 80 nodes are
        // possible and 40 is a loose floor.
        EXPECT_GT(Length(chains[0], &cycle), 40u);
        EXPECT_FALSE(cycle);
        for (const GmMapFrontierNode* n = chains[0]; n; n = n->next) {
            EXPECT_NEAR(n->x, 70, 0.5f);
            if (n->next) { // consecutive nodes are neighbouring raster rows
                EXPECT_NEAR(std::fabs(n->next->y - n->y), 25, 0.01f);
            }
        }
        std::vector<GmMapRibbonVertex> v;
        std::vector<uint16_t> idx;
        f.BuildRibbon(chains, 0.5f, &v, &idx);
        ASSERT_FALSE(idx.empty());
        // Between the points the other faction's influence is 1 / 4.5: fully opaque, and
        // the outer edge lies 32 units towards the faction's own point.
        const GmMapFrontierNode* mid = chains[0];
        // Stops at the node level with the two points, 70 units from each, where influence is 1 /
        // (1 + 70 / 20) = 1 / 4.5.
        while (mid->next && std::fabs(mid->y) > 1)
            mid = mid->next;
        EXPECT_NEAR(mid->other, 1 / 4.5f, 0.005f); // interpolated between samples
        bool found = false;
        // Vertices come in pairs, the outer edge first and the point on the line second. The outer
        // x is 70 - 32 = 38 for faction 0 and 70 + 32 = 102 for faction 1.
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
            if (std::fabs(v[k + 1].y - mid->y) > 0.01f)
                continue;
            found = true;
            EXPECT_NEAR(v[k].x, faction == 0 ? 38 : 102, 0.5f);
            EXPECT_EQ(v[k].color >> 24, 255u);
        }
        // Without this the loop could match no vertex and still pass.
        EXPECT_TRUE(found);
        for (uint16_t i : idx)
            EXPECT_LT(i, v.size());
        f.FreeNodes();
    }
}

TEST(GmMapFrontier, FarApartTheLineIsInvisible) {
    CGmMapFrontierField f = MapField();
    f.SetControlPoint(1, 0, {0, 0});
    // The line lies 495 units from both points, where influence is 1 / 25.75, about 0.039 and far
    // below the low threshold of 0.17. Chains are still traced; only the ribbon is empty.
    f.SetControlPoint(2, 1, {990, 0});
    const std::vector<GmMapFrontierNode*> chains = Trace(f, 0);
    ASSERT_FALSE(chains.empty());
    std::vector<GmMapRibbonVertex> v;
    std::vector<uint16_t> idx;
    f.BuildRibbon(chains, 0.5f, &v, &idx);
    EXPECT_TRUE(idx.empty());
}

TEST(GmMapFrontier, AnEnclosedLocationGivesOneClosedChain) {
    CGmMapFrontierField f = MapField();
    f.SetControlPoint(1, 1, {0, 0});
    // At 150 units along an axis the centre and the nearest ring point both give 1 / 8.5, and the
    // other ring points add to the latter, so the line closes nearer the centre than that.
    const Coord2f ring[] = {{300, 0}, {-300, 0}, {0, 300}, {0, -300}};
    uint32_t mission = 2;
    for (const Coord2f& p : ring)
        f.SetControlPoint(mission++, 0, p);
    const std::vector<GmMapFrontierNode*> chains = Trace(f, 0);
    ASSERT_EQ(chains.size(), 1u);
    bool cycle = false;
    const size_t n = Length(chains[0], &cycle);
    EXPECT_TRUE(cycle);
    EXPECT_GT(n, 8u);
    // Every node links back to the one before it.
    const GmMapFrontierNode* p = chains[0];
    // A cycle has no null end, so the steps are counted; the last one checks the head's prev.
    for (size_t k = 0; k < n; ++k, p = p->next)
        EXPECT_EQ(p->next->prev, p);
}

TEST(GmMapFrontier, LinkCellJoinsChainEndsInEveryOrientation) {
    // Two chains a0-a1 and b0-b1; the cell joins one end of each.
    struct Case {
        bool belowTail, leftTail;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // Joining two tails or two heads requires one chain to be reversed, while a tail and a head
    // can be linked as they stand.
    for (const Case& c : cases) {
        GmMapFrontierNode a0, a1, b0, b1;
        a1.InsertAfter(&a0);
        b1.InsertAfter(&b0);
        std::vector<GmMapFrontierNode*> hooks = {&a0, &b0};
        GmMapFrontierNode* right = nullptr;
        GmMapFrontierNode* top = nullptr;
        CGmMapFrontierField::LinkCell(nullptr, nullptr, &hooks, c.belowTail ? &a1 : &a0,
                                      c.leftTail ? &b1 : &b0, &right, &top);
        EXPECT_EQ(right, nullptr);
        EXPECT_EQ(top, nullptr);
        CGmMapFrontierField::CollectChains(&hooks);
        ASSERT_EQ(hooks.size(), 1u);
        bool cycle = true;
        // Reaching all four nodes going forward shows that the remaining hook is the head, even
        // where the join left a0 or b0 elsewhere in the chain.
        EXPECT_EQ(Length(hooks[0], &cycle), 4u);
        EXPECT_FALSE(cycle);
        std::set<GmMapFrontierNode*> seen;
        for (GmMapFrontierNode* n = hooks[0]; n; n = n->next) {
            seen.insert(n);
            if (n->next) {
                EXPECT_EQ(n->next->prev, n);
            }
        }
        EXPECT_EQ(seen.size(), 4u);
    }
}
