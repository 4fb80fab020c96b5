/*
 * Builds sight chunks with the test writer, loads them through SightLoad and checks what the line
 * query answers. One box with known faces pins down exact distances, radii, masks and enabled
 * values. Random turned boxes compare the tree walk with a plain march along the segment that
 * shares no code with it. The last test damages a chunk that loads, in one place at a time, and
 * expects a refusal.
 */
#include "agent/sight/sight.h"

#include "tests/map/sight_writer.h"

#include <gtest/gtest.h>

#include <random>

using namespace maptest;

namespace {

const float SIGHT_RECT[4] = {0, 0, 6144, 6144};

MapSight* Load(const SightChunkW& c) {
    const std::string bytes = c.Str();
    return SightLoad(SIGHT_RECT, SIGHT_RECT, uint32_t(bytes.size()), bytes.data());
}

// One box model of 20 x 20 x 20 units centred at (50, 0, 0), kept in the root.
SightChunkW OneBox(uint32_t flags = 8, uint32_t key = 0xFFFFFFFF) {
    SightChunkW c;
    c.models = {{SightBox(10, 10, 10, flags)}};
    c.placements = {{0, SightMatrix(50, 0, 0), key}};
    c.nodes = {{-1, -1, 3072, {0}}};
    return c;
}

TEST(SightTest, SegmentsAgainstOneSolid) {
    MapSight* s = Load(OneBox());
    ASSERT_TRUE(s);
    struct Case {
        const char* what;
        Coord3f from, to;
        float radius;
        bool blocked;
        float distance;
    };
    // On a segment of length 100 the near face at x = 40 gives 0.4, and a radius of 5 moves it to
    // 35. At z = -11 the line is one unit outside the box; a radius of 2 stretches the box to 12
    // units, so the line meets it at x = 38. A segment that ends at the centre is 50 long and is
    // blocked at 40 / 50 = 0.8.
    const Case cases[] = {
        {"through", {0, 0, 0}, {100, 0, 0}, 0, true, 0.4f},
        {"grown by the radius", {0, 0, 0}, {100, 0, 0}, 5, true, 0.35f},
        {"backwards", {100, 0, 0}, {0, 0, 0}, 0, true, 0.4f},
        {"passes above", {0, 0, -11}, {100, 0, -11}, 0, false, 1.0f},
        {"radius reaches above", {0, 0, -11}, {100, 0, -11}, 2, true, 0.38f},
        {"stops short", {0, 0, 0}, {39, 0, 0}, 0, false, 1.0f},
        {"starts inside", {50, 0, 0}, {100, 0, 0}, 0, false, 1.0f},
        {"starts inside with a radius", {50, 0, 0}, {100, 0, 0}, 1, true, 0.0f},
        {"ends inside", {0, 0, 0}, {50, 0, 0}, 0, true, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float d = -1;
        EXPECT_EQ(SightQueryLine(s, c.from, c.to, 0, &d, c.radius), c.blocked);
        EXPECT_NEAR(d, c.distance, 1e-5f);
    }
    SightDestroy(s);
}

TEST(SightTest, EnabledValuesAndMasksChooseTheSolids) {
    // Key 7 switches a solid that blocks only while enabled with 1.
    MapSight* s = Load(OneBox(8 | SIGHT_SOLID_ENABLED_1, 7));
    ASSERT_TRUE(s);
    const Coord3f a{0, 0, 0}, b{100, 0, 0};
    float d;
    const std::pair<uint32_t, bool> steps[] = {{0, false}, {1, true}, {2, false}, {1, true}, {0, false}};
    bool first = true;
    for (const auto& [value, blocked] : steps) {
        // The first step sets nothing, so it checks the value that a freshly loaded placement has.
        if (!first)
            SightSetPlacementEnabled(s, 7, value);
        first = false;
        EXPECT_EQ(SightQueryLine(s, a, b, 8, &d, 0), blocked) << value;
    }
    SightSetPlacementEnabled(s, 8, 1); // no such key: nothing changes
    EXPECT_FALSE(SightQueryLine(s, a, b, 8, &d, 0));
    SightDestroy(s);

    struct MaskCase {
        uint32_t solidFlags, mask;
        bool blocked;
    };
    // A mask of 0 acts as 8, so it finds the solid of class 8 and not that of class 4. One shared
    // class is enough, as 0xC against 4 shows.
    const MaskCase masks[] = {{8, 4, false}, {8, 0, true}, {4, 0, false}, {4, 4, true}, {0xC, 4, true}, {8, 0xC, true}};
    for (const MaskCase& m : masks) {
        MapSight* t = Load(OneBox(m.solidFlags));
        ASSERT_TRUE(t);
        EXPECT_EQ(SightQueryLine(t, a, b, m.mask, &d, 0), m.blocked) << m.solidFlags << " " << m.mask;
        SightDestroy(t);
    }
}

TEST(SightTest, EmptyDataNeverBlocks) {
    MapSight* created = SightCreate(SIGHT_RECT, SIGHT_RECT);
    SightChunkW empty;
    MapSight* loaded = Load(empty);
    ASSERT_TRUE(loaded);
    for (MapSight* s : {created, loaded}) {
        float d = -1;
        // The radius and the long segment would be most likely to find something, yet without
        // nodes the distance is still written as 1.
        EXPECT_FALSE(SightQueryLine(s, {0, 0, 0}, {6000, 6000, 0}, 0, &d, 5));
        EXPECT_EQ(d, 1.0f);
        SightDestroy(s);
    }
    SightDestroy(nullptr);
}

struct BoxW {
    float cx, cy, cz, hx, hy, hz, angle;
};

// Turns the point back by the box's angle and compares it with the half extents. At a quarter
// turn, a point 10 units along y from the centre lands at x = 10, y = 0 in the box's own axes.
bool InsideBox(const BoxW& b, const Coord3f& p) {
    const float c = std::cos(b.angle), s = std::sin(b.angle);
    const float dx = p.x - b.cx, dy = p.y - b.cy;
    const float x = c * dx + s * dy, y = -s * dx + c * dy, z = p.z - b.cz;
    return std::fabs(x) <= b.hx && std::fabs(y) <= b.hy && std::fabs(z) <= b.hz;
}

// Random turned boxes filed in a two-level tree, some of them in both halves: the query's
// distance is the first point a fine march along the segment finds inside a box that does not
// hold its start.
TEST(SightTest, LineOfSightMatchesRayMarching) {
    // The seed is fixed, but the standard leaves the algorithm of the distributions open, so
    // another standard library may place other boxes.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(200, 5900), half(20, 150), turn(0, 3.14159f),
        height(-200, 0);
    std::vector<BoxW> boxes;
    SightChunkW c;
    // The root splits x at 3072 into node 1 below and node 2 above.
    c.nodes = {{1, 2, 3072, {}}, {-1, -1, 3072, {}}, {-1, -1, 3072, {}}};
    for (uint32_t i = 0; i < 40; ++i) {
        const BoxW b{pos(rng), pos(rng), height(rng), half(rng), half(rng), half(rng), turn(rng)};
        boxes.push_back(b);
        c.models.push_back({SightBox(b.hx, b.hy, b.hz)});
        c.placements.push_back({i, SightMatrix(b.cx, b.cy, b.cz, b.angle), 0xFFFFFFFF});
        // The exact extent is hx |cos| + hy |sin|, which is never more than this sum. Filing a box
        // in a half it does not touch costs one more test, while leaving it out of a half it
        // touches would lose hits.
        const float reach = b.hx + b.hy; // beyond the turned box's x extent
        const bool low = b.cx - reach < 3072, high = b.cx + reach >= 3072;
        // Boxes 0, 9, 18, 27 and 36 stay in the root, where they are tested whichever way the
        // segment runs.
        if (i % 9 == 0)
            c.nodes[0].placements.push_back(i);
        else {
            if (low)
                c.nodes[1].placements.push_back(i);
            if (high)
                c.nodes[2].placements.push_back(i);
        }
    }
    MapSight* s = Load(c);
    ASSERT_TRUE(s);
    const int steps = 5000;
    int blocked = 0;
    for (int q = 0; q < 250; ++q) {
        const Coord3f a{pos(rng), pos(rng), height(rng)}, b{pos(rng), pos(rng), height(rng)};
        float expected = 1.0f;
        // A box first entered at the very last step gives 1.0, the same as no hit, which agrees
        // with the query not counting a contact at the far end.
        for (int k = 0; k <= steps && expected == 1.0f; ++k) {
            const float t = float(k) / steps;
            const Coord3f p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
            for (const BoxW& box : boxes)
                if (!InsideBox(box, a) && InsideBox(box, p)) {
                    expected = t;
                    break;
                }
        }
        float d;
        const bool hit = SightQueryLine(s, a, b, 0, &d, 0);
        // The march notices an entry up to one step late, 1 / 5000 of the segment; twice that
        // leaves room for rounding.
        EXPECT_NEAR(d, expected, 2.0f / steps) << q;
        EXPECT_EQ(hit, expected < 1.0f) << q;
        blocked += hit;
    }
    // Makes sure that both outcomes are well represented among the 250 queries, so the comparison
    // cannot pass on nothing but free or blocked lines.
    EXPECT_GT(blocked, 30);
    EXPECT_LT(blocked, 240);
    SightDestroy(s);
}

TEST(SightTest, MalformedPayloadsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(SightChunkW*);
    };
    // In "child points back" node 1 names itself as a child. In "child reached twice" both
    // children of the root are node 1, whose offset does grow, so it is the check for repeated
    // nodes that refuses it.
    const Case cases[] = {
        {"signature", [](SightChunkW* c) { c->signature = 0x53474855; }},
        {"version", [](SightChunkW* c) { c->version = 1; }},
        {"placement length", [](SightChunkW* c) { c->placementPad = 55; }},
        {"placement index", [](SightChunkW* c) { c->nodes[0].placements = {1}; }},
        {"child points back", [](SightChunkW* c) {
             c->nodes = {{1, -1, 3072, {0}}, {-1, 1, 3072, {}}};
         }},
        {"child reached twice", [](SightChunkW* c) {
             c->nodes = {{1, 1, 3072, {0}}, {-1, -1, 3072, {}}};
         }},
        {"model offset", [](SightChunkW* c) { c->placements[0].model = 4000; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SightChunkW c = OneBox();
        k.spoil(&c);
        const std::string bytes = c.Str();
        EXPECT_FALSE(SightLoad(SIGHT_RECT, SIGHT_RECT, uint32_t(bytes.size()), bytes.data()));
    }
    // Patched words: a child offset past the node buffer (the first word of the first record's
    // data), and a plane count past the model buffer (the solid's second word; the model buffer
    // is the last record before the 5-byte end record).
    const std::string box = OneBox().Str();
    // The chunk's head is 8 bytes and a record's head 5. The model buffer is 112 bytes: a count,
    // one solid offset, the solid's head of 8 and six planes of 16. The solid starts at 8, so its
    // plane count is at 12.
    const size_t patches[] = {8 + 5, box.size() - 5 - 112 + 12};
    for (size_t at : patches) {
        std::string bytes = box;
        // Changes the low byte of the word to 112. The node buffer holds 16 + 4 = 20 bytes, so
        // that child lies outside it, and 112 planes would need 1792 bytes.
        bytes[at] = char(0x70);
        EXPECT_FALSE(SightLoad(SIGHT_RECT, SIGHT_RECT, uint32_t(bytes.size()), bytes.data())) << at;
    }

    const std::string good = OneBox().Str();
    // Tries each shorter length, down to nothing at all and up to a chunk that lacks just the last
    // byte of its end record.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(SightLoad(SIGHT_RECT, SIGHT_RECT, uint32_t(cut), good.data())) << cut;
    EXPECT_FALSE(SightLoad(SIGHT_RECT, SIGHT_RECT, 4, nullptr));
}

} // namespace
