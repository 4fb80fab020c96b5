/*
 * Checks the cuts that PathBspInsert reports in three ways: against hand-worked answers, against a
 * brute-force scan over random segments, and along a row of abutting collinear segments. Input is
 * built with Seg and goes into an index that starts empty and is destroyed at the end. Insertion
 * order matters throughout, because a segment is cut against what went in before it and, once
 * inserted, can cut those that follow.
 */
#include "agent/path/pathbsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Derives dx and dy from the end points but keeps the ends in the order given, so callers must
// pass the end with the greater y first, or on equal y the one with the greater x.
PathBuildSegment Seg(double ax, double ay, double bx, double by) {
    PathBuildSegment s{ax, ay, bx, by, bx - ax, by - ay, 0, -1, 0};
    return s;
}

// An expected cut. The flags hold the new-vertex bit alone, since the covered bit is masked off
// before the comparison.
struct Split {
    double t;
    uint32_t flags;
};

struct BspCase {
    const char* name;
    std::vector<PathBuildSegment> earlier;
    PathBuildSegment segment;
    PathBspResult result;
    std::vector<Split> splits;
    double copy[4];
};

// In the partial overlap case the segment runs from y 5 to y -5 and the earlier one ends at y 0.
// The first half is trimmed, so the splits start at t = (5 - 0) / 10 = 0.5 with flag 0 for the
// existing end, and the copy starts at (0, 0).
TEST(PathBspTest, SplitParametersKnownAnswers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BspCase cases[] = {
        {"first segment",
         {},
         Seg(0, 10, 0, -10),
         PATH_BSP_INSERTED,
         {{0, 1}, {1, 1}},
         {0, 10, 0, -10}},
        {"proper crossing",
         {Seg(0, 10, 0, -10)},
         Seg(10, 0, -10, 0),
         PATH_BSP_INSERTED,
         {{0, 1}, {0.5, 1}, {1, 1}},
         {10, 0, -10, 0}},
        {"starts on an earlier end",
         {Seg(0, 10, 0, 0)},
         Seg(0, 0, 10, -10),
         PATH_BSP_INSERTED,
         {{0, 0}, {1, 1}},
         {0, 0, 10, -10}},
        {"passes an earlier end",
         {Seg(5, 10, 0, 0)},
         Seg(4, 0, -4, 0),
         PATH_BSP_INSERTED,
         {{0, 1}, {0.5, 0}, {1, 1}},
         {4, 0, -4, 0}},
        {"ends inside an earlier segment",
         {Seg(0, 10, 0, -10)},
         Seg(5, 0, 0, 0),
         PATH_BSP_INSERTED,
         {{0, 1}, {1, 1}},
         {5, 0, 0, 0}},
        {"partial collinear overlap",
         {Seg(0, 10, 0, 0)},
         Seg(0, 5, 0, -5),
         PATH_BSP_INSERTED,
         {{0.5, 0}, {1, 1}},
         {0, 0, 0, -5}},
        {"overlap at the far end",
         {Seg(0, 0, 0, -10)},
         Seg(0, 5, 0, -5),
         PATH_BSP_INSERTED,
         {{0, 1}, {0.5, 0}},
         {0, 5, 0, 0}},
        {"covered inside", {Seg(0, 10, 0, -10)}, Seg(0, 5, 0, -5), PATH_BSP_COVERED, {}, {}},
        {"covered by two",
         {Seg(0, 10, 0, 0), Seg(0, 0, 0, -10)},
         Seg(0, 5, 0, -5),
         PATH_BSP_COVERED,
         {},
         {}},
        {"same segment twice", {Seg(3, 4, 1, 2)}, Seg(3, 4, 1, 2), PATH_BSP_COVERED, {}, {}},
        {"zero length", {}, Seg(1, 1, 1, 1), PATH_BSP_INVALID, {}, {}},
        {"not a number", {}, Seg(nan, 1, 0, 0), PATH_BSP_INVALID, {}, {}},
        {"huge", {}, Seg(1e12, 1, 0, 0), PATH_BSP_INVALID, {}, {}},
    };
    for (const BspCase& c : cases) {
        SCOPED_TRACE(c.name);
        PathBsp* index = PathBspCreate(0);
        PathBuildSegment copy{};
        // Reused by the inserts of a case. Covered cases expect no splits although the earlier
        // inserts filled the array, so an insert has to replace the old content.
        CArray<PathSplitParam> splits;
        for (const PathBuildSegment& e : c.earlier)
            ASSERT_EQ(PathBspInsert(index, e, &copy, &splits), PATH_BSP_INSERTED);
        ASSERT_EQ(PathBspInsert(index, c.segment, &copy, &splits), c.result);
        ASSERT_EQ(splits.Count(), c.splits.size());
        for (unsigned i = 0; i < splits.Count(); ++i) {
            EXPECT_DOUBLE_EQ(splits[i].t, c.splits[i].t) << i;
            EXPECT_EQ(splits[i].flags & PATH_SPLIT_NEW_VERTEX, c.splits[i].flags) << i;
        }
        if (c.result == PATH_BSP_INSERTED) {
            EXPECT_DOUBLE_EQ(copy.x0, c.copy[0]);
            EXPECT_DOUBLE_EQ(copy.y0, c.copy[1]);
            EXPECT_DOUBLE_EQ(copy.x1, c.copy[2]);
            EXPECT_DOUBLE_EQ(copy.y1, c.copy[3]);
        }
        PathBspDestroy(index);
    }
}

// Random segments: the interior split parameters are exactly the proper crossings with the
// segments inserted before, found by a scan over all of them.
TEST(PathBspTest, CrossingsMatchBruteForceScan) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
    PathBsp* index = PathBspCreate(0);
    std::vector<PathBuildSegment> earlier;
    CArray<PathSplitParam> splits;
    for (int n = 0; n < 300; ++n) {
        double ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
        if (ay < by || (ay == by && ax < bx)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const PathBuildSegment s = Seg(ax, ay, bx, by);
        std::vector<double> expected;
        for (const PathBuildSegment& e : earlier) {
            // Solves s0 + t * ds = e0 + u * de with cross products. For s from (10, 0) to (-10, 0)
            // and e from (0, 10) to (0, -10), d is 400 and both t and u are 200 / 400 = 0.5.
            // Parallel segments give d = 0, hence an infinity or NaN, which fails the range test
            // and counts as no crossing.
            const double d = s.dx * e.dy - s.dy * e.dx;
            const double t = ((e.x0 - s.x0) * e.dy - (e.y0 - s.y0) * e.dx) / d;
            const double u = ((e.x0 - s.x0) * s.dy - (e.y0 - s.y0) * s.dx) / d;
            if (t > 0 && t < 1 && u > 0 && u < 1)
                expected.push_back(t);
        }
        // The scan finds crossings in insertion order, while the index reports them by t.
        std::sort(expected.begin(), expected.end());
        PathBuildSegment copy{};
        ASSERT_EQ(PathBspInsert(index, s, &copy, &splits), PATH_BSP_INSERTED);
        ASSERT_EQ(splits.Count(), expected.size() + 2) << n;
        EXPECT_EQ(splits[0].t, 0.0);
        EXPECT_EQ(splits[splits.Count() - 1].t, 1.0);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(splits[unsigned(i + 1)].t, expected[i]);
            EXPECT_EQ(splits[unsigned(i + 1)].flags, PATH_SPLIT_NEW_VERTEX);
        }
        earlier.push_back(s);
    }
    PathBspDestroy(index);
}

TEST(PathBspTest, ManySegmentsAlongOneLineStayCheap) {
    // Sixty abutting segments of one line: each is stored once, not once per region on either
    // side of every earlier one (which doubles with each segment and never finishes).
    PathBsp* index = PathBspCreate(0);
    CArray<PathSplitParam> splits;
    PathBuildSegment copy{};
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(PathBspInsert(index, Seg(10.0 * i + 10, 0, 10.0 * i, 0), &copy, &splits),
                  PATH_BSP_INSERTED)
            << i;
    // A crossing is still found on the segment it meets, and the whole line is covered.
    ASSERT_EQ(PathBspInsert(index, Seg(55, 10, 55, -10), &copy, &splits), PATH_BSP_INSERTED);
    // x = 55 falls inside the piece from 60 to 50, so the cuts are the two ends and one crossing
    // halfway down.
    ASSERT_EQ(splits.Count(), 3u);
    EXPECT_EQ(splits[1].t, 0.5);
    EXPECT_EQ(splits[1].flags, PATH_SPLIT_NEW_VERTEX);
    ASSERT_EQ(PathBspInsert(index, Seg(355, 10, 355, -10), &copy, &splits), PATH_BSP_INSERTED);
    EXPECT_EQ(splits.Count(), 3u);
    EXPECT_EQ(PathBspInsert(index, Seg(600, 0, 0, 0), &copy, &splits), PATH_BSP_COVERED);
    PathBspDestroy(index);
}

} // namespace
