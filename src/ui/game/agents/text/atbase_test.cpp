/*
 * Checks the layout steps of the agent texts on plain numbers, with no frames or agents: pushing
 * overlapping rects apart, finding a sorted insert position, centring a rect in the view,
 * projecting a point and choosing an anchor height. Most tests walk a table of cases and stream
 * the case's label or values into the failure message. Resolve feeds the overlap pass, which works
 * on arrays of pointers, from plain vectors.
 */
#include "ui/game/agents/text/atbase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace atbasetest {

struct Placed {
    std::vector<Rect2f> rects;
    std::vector<float> ys; // the positions, moved along with the rects
};

// Takes the rects by value, so a case's input stays unchanged and can be compared with the result.
Placed Resolve(std::vector<Rect2f> rects) {
    Placed p{rects, {}};
    for (const Rect2f& r : p.rects)
        p.ys.push_back(r.y0);
    std::vector<Rect2f*> rp;
    std::vector<float*> yp;
    // The pointers are gathered in a second loop, once both vectors have their final size; a
    // push_back after taking an address could move the elements.
    for (size_t i = 0; i < p.rects.size(); ++i) {
        rp.push_back(&p.rects[i]);
        yp.push_back(&p.ys[i]);
    }
    AtAvoidResolve(rp.data(), yp.data(), unsigned(rp.size()));
    return p;
}

} // namespace atbasetest
} // namespace

using namespace atbasetest;

// In the last case the third rect starts at 5..12, moves above the first to 10..17, now hits the
// second and ends at 20..27. One test against each earlier rect's first overlap would leave it at
// 10.
TEST(AtAvoid, PushesLaterTextsBeyondEveryEarlierOverlap) {
    struct Case {
        const char* what;
        std::vector<Rect2f> in;
        std::vector<float> y0; // expected lower edges after the pass
    } cases[] = {
        {"identical rects: the later moves by the first's height",
         {{0, 0, 40, 15}, {0, 0, 40, 15}},
         {0, 15}},
        {"a chain: B moves off A, then C moves beyond B's new place",
         {{0, 0, 40, 15}, {10, 5, 50, 20}, {20, 18, 60, 30}},
         {0, 15, 30}},
        {"edges that only touch are no overlap",
         {{0, 0, 40, 15}, {40, 0, 80, 15}, {0, 15, 40, 30}},
         {0, 0, 15}},
        {"side by side texts are never moved sideways",
         {{0, 0, 40, 15}, {100, 0, 140, 15}},
         {0, 0}},
        {"a later push is checked again against all earlier texts",
         {{0, 0, 40, 10}, {0, 10, 40, 20}, {0, 5, 40, 12}},
         {0, 10, 20}},
    };
    for (const Case& c : cases) {
        const Placed p = Resolve(c.in);
        for (size_t i = 0; i < c.in.size(); ++i) {
            EXPECT_FLOAT_EQ(p.rects[i].y0, c.y0[i]) << c.what << " #" << i;
            // Height, sides and position move together.
            EXPECT_FLOAT_EQ(p.rects[i].y1 - p.rects[i].y0, c.in[i].y1 - c.in[i].y0) << c.what;
            EXPECT_FLOAT_EQ(p.rects[i].x0, c.in[i].x0) << c.what;
            EXPECT_FLOAT_EQ(p.ys[i], p.rects[i].y0) << c.what;
        }
        // Checks all pairs, since the expected edges alone would not show that a push landed a
        // text on another one.
        for (size_t a = 0; a < p.rects.size(); ++a)
            for (size_t b = a + 1; b < p.rects.size(); ++b)
                EXPECT_FALSE(AtRectsOverlap(p.rects[a], p.rects[b])) << c.what;
    }
}

// The result is an insert position: 4 for a value beyond all four centres means append. The null
// array goes with a count of 0.
TEST(AtAvoid, SortingKeepsRegistryOrderForEqualCentres) {
    const float centres[] = {1, 5, 5, 9};
    EXPECT_EQ(AtSortedIndex(centres, 4, 5), 3u); // after the equal ones
    EXPECT_EQ(AtSortedIndex(centres, 4, 0), 0u);
    EXPECT_EQ(AtSortedIndex(centres, 4, 10), 4u);
    EXPECT_EQ(AtSortedIndex(nullptr, 0, 3), 0u);
}

// The rect is 40 by 20 in a view 800 wide. Centred on 795 it would span 775..815, so it slides
// left to 759..799 and keeps its width.
TEST(AtPlace, RectIsCentredAndKeptInsideTheView) {
    struct Case {
        Coord2f centre;
        float x0, x1;
    } cases[] = {
        {{100, 50}, 80, 120}, // inside: centred
        {{795, 50}, 759, 799}, // beyond the right edge: right edge one inside
        {{5, 50}, 1, 41},      // beyond the left edge: left edge at 1
    };
    for (const auto& c : cases) {
        const Rect2f r = AtCentreRect(c.centre, Coord2f{40, 20}, 800);
        EXPECT_FLOAT_EQ(r.x0, c.x0) << c.centre.x;
        EXPECT_FLOAT_EQ(r.x1, c.x1) << c.centre.x;
        EXPECT_FLOAT_EQ(r.y0, c.centre.y - 10);
        EXPECT_FLOAT_EQ(r.y1, c.centre.y + 10);
    }
}

// A point shows when its depth is positive and neither x nor y exceeds that depth in size: 2.5 at
// depth 2 is out, 2 at depth 2 is in.
TEST(AtPlace, ProjectionHidesPointsBehindOrBesideTheCamera) {
    struct Case {
        Coord3f p;
        bool shown;
    } cases[] = {
        {{0.5f, -0.5f, 1}, true},
        {{2, 2, 2}, true},         // exactly on the corner
        {{0.1f, 0.1f, -1}, false}, // behind the camera
        {{0, 0, 0}, false},        // no depth
        {{3, 0, 2}, false},        // beside the screen
        {{0, -2.5f, 2}, false},
        {{NAN, 0, 1}, false},
    };
    for (const auto& c : cases) {
        // Starts from values that no shown case yields, so an output left unwritten fails the
        // comparison below.
        Coord2f n = {-9, -9};
        EXPECT_EQ(AtProjectedOnScreen(c.p, &n), c.shown) << c.p.x << "," << c.p.y << "," << c.p.z;
        if (c.shown) {
            EXPECT_FLOAT_EQ(n.x, c.p.x / c.p.z);
            EXPECT_FLOAT_EQ(n.y, c.p.y / c.p.z);
        }
    }
}

TEST(AtPlace, AnchorHeightByFlags) {
    // The world z axis grows downward: smaller is higher.
    EXPECT_FLOAT_EQ(AtAnchorZ(100, 80, AT_FLAG_OVER_HEAD), 100 - 92);
    EXPECT_FLOAT_EQ(AtAnchorZ(100, 80, AT_FLAG_THREE_QUARTERS), 100 - 72);
    EXPECT_FLOAT_EQ(AtAnchorZ(100, 80, 0), 102);
    // With both flags set the result is that of AT_FLAG_OVER_HEAD alone, 100 - 92.
    EXPECT_FLOAT_EQ(AtAnchorZ(100, 80, AT_FLAG_OVER_HEAD | AT_FLAG_THREE_QUARTERS), 8);
}
