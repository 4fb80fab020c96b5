/*
 * Checks zone geometry and chunk reading against results obtained separately, either from a
 * containment helper or by arithmetic on a simple square. The polygon tests add zones with a
 * coverage offset of -1, so the bitmap is computed from the vertices, and then query points,
 * cells, discs and segments. The chunk test writes a stored chunk, expands it, loads the expanded
 * bytes and inspects the resulting object. It then cuts or alters both forms and expects them to
 * be refused.
 */
#include "map/zones/zones.h"

#include "base/rtl/random.h"
#include "map/map_test_util.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maptest;

namespace {

const float RECT[4] = {-6144, -6144, 6144, 6144};

// A clockwise star-shaped polygon (x right, y up) around (cx, cy).
std::vector<Coord2f> Star(CRandom* random, float cx, float cy, uint32_t n) {
    std::vector<Coord2f> poly;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = -6.2831853f * float(i) / float(n);
        // The radius stays positive, from 300 to 1200 for draws between 0 and 1, and the angle
        // only ever steps one way, so the outline is jagged but never crosses itself.
        const float r = 300 + random->GetFloat() * 900;
        poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return poly;
}

} // namespace

TEST(ZonePolygonTest, PointTestsMatchACrossingCount) {
    CRandom random;
    random.SetSeed(11);
    MapZones* z = ZonesCreate(RECT, 0);
    for (int k = 0; k < 8; ++k) {
        // The vertex counts run from 3 (k = 0) to 38 (k = 5, 35 + 3), under the limit of 100.
        const auto poly = Star(&random, 100.0f * k, -50.0f * k, 3 + uint32_t(k * 7) % 40);
        // Definition 1 is never created: adding a zone does not depend on it, so the geometry can
        // be tested alone.
        ASSERT_TRUE(ZonesAddZone(z, 1, 0, 0, uint32_t(poly.size()), poly.data(), -1, nullptr));
        const Zone& zone = z->zones.back();
        for (int i = 0; i < 400; ++i) {
            // Points spread up to 1300 units either side of the centre, just past the largest
            // radius, so both answers occur.
            const Coord2f p{100.0f * k + (random.GetFloat() - 0.5f) * 2600,
                            -50.0f * k + (random.GetFloat() - 0.5f) * 2600};
            EXPECT_EQ(ZonePointInside(z, zone, p), PolygonContains(poly, p))
                << k << ": " << p.x << "," << p.y;
        }
    }
    const Coord2f two[2] = {{0, 0}, {1, 1}};
    EXPECT_FALSE(ZonesAddZone(z, 1, 0, 0, 2, two, -1, nullptr));
    ZonesDestroy(z);
}

TEST(ZonePolygonTest, CoverageOutOfRangeIsRefused) {
    const float wide[4] = {-3e38f, -3e38f, 3e38f, 3e38f};
    struct Case {
        const char* what;
        const float* rect;
        std::vector<Coord2f> poly;
    };
    // The last square is about 520833 squares a side, some 2.7e11 in total, which at two bits each
    // is far more than a 32-bit offset can address.
    const Case cases[] = {
        {"not a number", RECT, {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
        {"huge polygon", wide, {{-1e30f, -1e30f}, {-1e30f, 1e30f}, {1e30f, 1e30f}}},
        {"too many squares", wide, {{0, 0}, {0, 1e8f}, {1e8f, 1e8f}, {1e8f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapZones* z = ZonesCreate(c.rect, 0);
        LogCapture log;
        EXPECT_FALSE(ZonesAddZone(z, 1, 0, 0, uint32_t(c.poly.size()), c.poly.data(), -1, nullptr));
        // A refusal logs exactly one line and must leave no zone, vertices or coverage bytes
        // behind.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(z->zones.empty());
        EXPECT_EQ(z->vertices.Count(), 0u);
        EXPECT_EQ(z->coverage.Count(), 0u);
        ZonesDestroy(z);
    }
    // A zone outside the map, or without area, is kept with an empty bitmap.
    MapZones* z = ZonesCreate(RECT, 0);
    const Coord2f outside[3] = {{9000, 9000}, {9000, 9500}, {9500, 9500}};
    // Unlike the refused triangle of NaNs, this one has one finite x and one finite y, both 0, so
    // its finite extent is a single point.
    const Coord2f flat[3] = {{NAN, NAN}, {NAN, 0}, {0, NAN}};
    for (const Coord2f* poly : {outside, flat}) {
        ASSERT_TRUE(ZonesAddZone(z, 1, 0, 0, 3, poly, -1, nullptr));
        EXPECT_EQ(z->coverage.Count(), 0u);
        // Cell 47 spans 9024 to 9216, on the outside triangle but beyond the map edge at 6144.
        EXPECT_EQ(ZoneCellCoverage(z, z->zones.back(), 1, 47, 47), 0u);
    }
    ZonesDestroy(z);
}

TEST(ZonePolygonTest, CoverageAndDiscs) {
    // A square zone from (100, 100) to (1000, 1000), clockwise.
    const Coord2f square[4] = {{100, 100}, {100, 1000}, {1000, 1000}, {1000, 100}};
    MapZones* z = ZonesCreate(RECT, 0);
    ASSERT_TRUE(ZonesAddZone(z, 1, 0, 0, 4, square, -1, nullptr));
    const Zone& zone = z->zones[0];
    EXPECT_EQ(zone.bounds[0], 0);
    // 1000 / 192 is 5.2, so six squares are needed; the width is then rounded up to a multiple of
    // four, giving 8, while the height stays 6.
    EXPECT_EQ(zone.bounds[2], 8);
    EXPECT_EQ(zone.bounds[3], 6);
    // 8 x 6 squares at two bits each are 96 bits, or 12 bytes.
    EXPECT_EQ(z->coverage.Count(), 12u);
    // Squares wholly inside are 3, squares the border crosses 1.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const float X0 = 192.0f * x, Y0 = 192.0f * y, X1 = X0 + 192, Y1 = Y0 + 192;
            const bool inside = X0 > 100 && Y0 > 100 && X1 < 1000 && Y1 < 1000;
            const bool outside = X1 <= 100 || Y1 <= 100 || X0 >= 1000 || Y0 >= 1000;
            const uint8_t expected = inside ? 3 : outside ? 0 : 1;
            EXPECT_EQ(ZoneCellCoverage(z, zone, 1, x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(ZoneCellCoverage(z, zone, 2, 1, 1), 3u); // squares 2-3, all inside
    EXPECT_EQ(ZoneCellCoverage(z, zone, 2, 0, 0), 1u); // squares 0-1, crossed
    // Level-0 coordinates are halved toward zero: (-1, 3) gives square (0, 1), a border square.
    // Rounding down would give column -1, outside the bounds, and read 0.
    EXPECT_EQ(ZoneCellCoverage(z, zone, 0, -1, 3), ZoneCellCoverage(z, zone, 1, 0, 1));
    EXPECT_EQ(ZoneCellCoverage(z, zone, 1, 20, 20), 0u);

    EXPECT_TRUE(ZoneDiscInside(z, zone, {500, 500}, 100));
    // The centre is inside, but only 50 units from the left edge, so a radius of 100 sticks out.
    EXPECT_FALSE(ZoneDiscInside(z, zone, {150, 500}, 100));
    EXPECT_FALSE(ZoneDiscInside(z, zone, {1500, 500}, 10));
    bool some, all;
    // The second vector is an offset, not an end point: this segment runs from x = 50 to 550 and
    // crosses the edge at 100.
    ZoneSegmentTest(z, zone, {50, 500}, {500, 0}, &some, &all);
    EXPECT_TRUE(some);
    EXPECT_FALSE(all);
    ZoneSegmentTest(z, zone, {200, 500}, {500, 0}, &some, &all);
    EXPECT_TRUE(some && all);
    ZonesDestroy(z);
}

TEST(ZonesChunkTest, ExpandThenLoad) {
    const std::vector<ZDef> defs = {{7, 1, 2}, {8, 0, 0}};
    std::vector<ZZone> zones(3);
    zones[0] = {7, 5, 0, 0, {{100, 100}, {100, 1000}, {1000, 1000}, {1000, 100}}};
    zones[1] = {7, 6, 65535, 0, {{-500, -500}, {-500, 0}, {0, -500}}};
    zones[2] = {8, 1, 32768, 0, {}};
    // One vertex over the limit, on a zone whose definition has no models; the load must drop it
    // and keep the other two.
    for (int i = 0; i < 101; ++i)
        zones[2].vertices.push_back({std::cos(-0.06f * i) * 900, std::sin(-0.06f * i) * 900});
    const std::string stored = ZonesStored(defs, zones, {1, 0, 1});
    CArray<uint8_t> out;
    ASSERT_TRUE(ZonesExpand(RECT, 0, uint32_t(stored.size()), stored.data(), &out));
    const char16_t deps[] = u"a.mdl\0b.mdl\0";
    // Capture starts after the expansion, so the lines checked below come from the load alone.
    LogCapture log;
    MapZones* z = ZonesCreateFromData(RECT, 0, out.Count(), out.Ptr(), deps);
    ASSERT_TRUE(z);
    // No ground-cover renderer is installed here; its one-time warning depends on test order.
    std::vector<std::u16string> lines = log.Lines();
    std::erase(lines,
               std::u16string(u"missing service: Zones: no ground-cover services installed"));
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"Zones: Zone id #8 has zero models",
                                                  u"Zone vertex count exceeded 100"}));
    ASSERT_EQ(z->zones.size(), 2u);
    EXPECT_EQ(z->zones[0].waterLevel, -25000.0f);
    // The stored 16-bit level maps to -25000 + code * 50000 / 65536.
    EXPECT_EQ(z->zones[1].waterLevel, 24999.0f); // 24999.237 rounded
    EXPECT_EQ(ZonesGetDef(z, 7)->refCount, 2u);
    EXPECT_EQ(ZonesGetDef(z, 7)->models[1], u"b.mdl");
    // The same name twice in the ground-cover list adds one record.
    ASSERT_EQ(z->cover.size(), 2u);
    EXPECT_EQ(z->cover[0].name, u"b.mdl");
    EXPECT_EQ(z->cover[1].cluster, 2u);
    EXPECT_EQ(ZoneCellCoverage(z, z->zones[0], 1, 2, 2), 3u);
    ZonesDestroy(z);

    // Hostile expanded chunks: every cut, a coverage pointer past the bitmaps, a name index past
    // the names, too few names.
    for (uint32_t cut = 0; cut < out.Count(); ++cut)
        EXPECT_FALSE(ZonesCreateFromData(RECT, 0, cut, out.Ptr(), deps)) << cut;
    std::vector<ZZone> one = {zones[0]};
    one[0].water = 10.4f;
    // 4 x 2 squares at two bits fill exactly the two coverage bytes supplied. The cases below each
    // spoil one thing and restore it before the next.
    one[0].bounds[2] = 4, one[0].bounds[3] = 2;
    const std::string good = ZonesExpanded(defs, one, {0xFF, 0xFF});
    z = ZonesCreateFromData(RECT, 0, uint32_t(good.size()), good.data(), deps);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->zones[0].waterLevel, 10.0f);
    ZonesDestroy(z);
    // Bytes 1 and 2 would be read, but the bitmap ends after byte 1.
    one[0].coverageOffset = 1;
    const std::string past = ZonesExpanded(defs, one, {0xFF, 0xFF});
    EXPECT_FALSE(ZonesCreateFromData(RECT, 0, uint32_t(past.size()), past.data(), deps));
    one[0].coverageOffset = 0;
    // A row must be a multiple of four squares wide, even where the bits would fit.
    one[0].bounds[2] = 3;
    const std::string oddWidth = ZonesExpanded(defs, one, {0xFF, 0xFF});
    EXPECT_FALSE(ZonesCreateFromData(RECT, 0, uint32_t(oddWidth.size()), oddWidth.data(), deps));
    one[0].bounds[2] = 4;
    // Two names make 0 and 1 the only valid indices.
    const std::string badName = ZonesExpanded(defs, one, {0xFF, 0xFF}, {2});
    EXPECT_FALSE(ZonesCreateFromData(RECT, 0, uint32_t(badName.size()), badName.data(), deps));
    EXPECT_FALSE(ZonesCreateFromData(RECT, 0, uint32_t(good.size()), good.data(), u"a.mdl\0"));
    for (size_t cut = 0; cut < stored.size(); ++cut) {
        CArray<uint8_t> part;
        EXPECT_FALSE(ZonesExpand(RECT, 0, uint32_t(cut), stored.data(), &part)) << cut;
    }
}
