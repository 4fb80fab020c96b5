/*
 * Builds occluder chunks in memory, loads them and checks what a collect returns, turning the
 * corners back into ids. One test fixes the tree order on a hand-made line of centres, one
 * compares the tree search with a plain scan over random centres, and one feeds damaged chunks to
 * the loader.
 */
#include "map/occluders/occluders.h"

#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace maptest;

namespace {

struct OccluderW {
    uint32_t id;
    float x, y, z;
    uint32_t corners = 4;
};

// Squares of side 2 around the given centres.
std::string OccludersChunk(const std::vector<OccluderW>& list, uint32_t version = 1,
                           uint32_t endTag = 255) {
    Writer w;
    w.U32(0x46554342).U32(version).U8(0).U16(uint32_t(list.size()));
    for (const OccluderW& o : list) {
        w.U8(o.corners).U32(o.id);
        // Corners run round the square, so the first and third are opposite and their midpoint is
        // the centre, which CollectIds uses. With another corner count all points sit on the
        // centre, so their mean is the centre too.
        const float dx[4] = {-1, 1, 1, -1}, dy[4] = {-1, -1, 1, 1};
        for (uint32_t k = 0; k < o.corners; ++k)
            w.F32(o.x + (o.corners == 4 ? dx[k] : 0)).F32(o.y + (o.corners == 4 ? dy[k] : 0)).F32(o.z);
    }
    w.U8(endTag);
    return w.Str();
}

MapOccluders* LoadOccluders(const std::string& s) {
    return OccludersLoad(uint32_t(s.size()), s.data());
}

// Matches exactly and on x and y alone, so the centres in a test must differ in one of them; an
// unmatched centre adds no id.
std::vector<uint32_t> CollectIds(MapOccluders* set, const Coord3f& at, uint32_t* count) {
    std::vector<Coord3f> points;
    OccludersCollect(set, at, &points, count);
    EXPECT_EQ(points.size(), size_t(*count) * 4);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < points.size(); i += 4) {
        const float cx = (points[i].x + points[i + 2].x) / 2, cy = (points[i].y + points[i + 2].y) / 2;
        for (const Occluder& o : set->occluders)
            if (o.centre.x == cx && o.centre.y == cy)
                ids.push_back(o.id);
    }
    return ids;
}

// The root holds ids 0 and 1; 2 goes below 0, 3 and 4 share the node below 1, and 5 and 6 the node
// below 3.
TEST(OccludersTest, CollectsInTreeOrderWithinRange) {
    // Centres along x: 10 files beside 0, 90 beside 100, and 50 (equally near both) with 90.
    MapOccluders* set = LoadOccluders(OccludersChunk(
        {{0, 0, 0, 0}, {1, 100, 0, 0}, {2, 10, 0, 0}, {3, 90, 0, 0}, {4, 50, 0, 0},
         {5, 20000, 0, 0, 3}, {6, 20050, 0, 0}}));
    ASSERT_TRUE(set);
    ASSERT_EQ(set->occluders.size(), 7u);
    EXPECT_EQ(set->occluders[5].centre.x, 20000.0f);
    uint32_t count = 99;
    EXPECT_EQ(CollectIds(set, {0, 0, 0}, &count), (std::vector<uint32_t>{0, 2, 1, 3, 4}));
    EXPECT_EQ(count, 5u); // 5 has three corners; 6 lies 20050 away
    // Exactly 20000 away is in range; 6 is filed below 3, nearer to it than to 4.
    EXPECT_EQ(CollectIds(set, {50, 0, 0}, &count), (std::vector<uint32_t>{0, 2, 1, 3, 6, 4}));
    OccludersDestroy(set);

    // With no occluders the set is never dirty and the tree stays empty; the count, 6 from the
    // last query, must still go back to 0.
    MapOccluders* empty = LoadOccluders(OccludersChunk({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(CollectIds(empty, {0, 0, 0}, &count).empty());
    EXPECT_EQ(count, 0u);
    OccludersDestroy(empty);
    OccludersRequestRendering();
}

TEST(OccludersTest, TreeSearchFindsWhatBruteForceFinds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-100000, 100000);
    std::vector<OccluderW> list;
    for (uint32_t i = 0; i < 400; ++i)
        list.push_back({i, pos(rng), pos(rng), pos(rng) / 10});
    MapOccluders* set = LoadOccluders(OccludersChunk(list));
    ASSERT_TRUE(set);
    for (int q = 0; q < 50; ++q) {
        const Coord3f at{pos(rng), pos(rng), 0};
        // Ids equal list positions, so the scan yields them ascending and only the tree's result
        // needs sorting.
        std::vector<uint32_t> brute;
        for (const Occluder& o : set->occluders) {
            const float dx = o.centre.x - at.x, dy = o.centre.y - at.y, dz = o.centre.z - at.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= OCCLUDERS_RANGE)
                brute.push_back(o.id);
        }
        uint32_t count;
        std::vector<uint32_t> found = CollectIds(set, at, &count);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, brute) << q;
    }
    OccludersDestroy(set);
}

TEST(OccludersTest, MalformedPayloadsAreRefused) {
    const std::string good = OccludersChunk({{1, 0, 0, 0}, {2, 5, 5, 5}});
    EXPECT_FALSE(LoadOccluders(OccludersChunk({{1, 0, 0, 0}}, 2)));
    EXPECT_FALSE(LoadOccluders(OccludersChunk({{1, 0, 0, 0}}, 1, 7)));
    std::string badSignature = good;
    badSignature[0] = 'X';
    EXPECT_FALSE(LoadOccluders(badSignature));
    std::string badTag = good;
    // Byte 8 is the tag after the two four-byte header words.
    badTag[8] = 1;
    EXPECT_FALSE(LoadOccluders(badTag));
    // Each shorter prefix must fail; the longest lacks only the end tag.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(OccludersLoad(uint32_t(cut), good.data())) << cut;
    EXPECT_FALSE(OccludersLoad(0, nullptr));
}

} // namespace
