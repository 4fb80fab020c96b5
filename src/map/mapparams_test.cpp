/*
 * Checks the loaders of the map's chunk payloads: parameters, mission starts, name lists,
 * collision outlines and locations. Helpers build each payload as a byte string, the loader gets
 * its pointer and length, and the test compares the decoded fields. The truncation loops pass a
 * shorter length with the full buffer, so a loader that ignored its length would find good bytes
 * behind the cut, return success and fail the test.
 */
#include "map/mapparams.h"

#include "map/collision/collision.h"
#include "map/locations/locations.h"
#include "map/map_test_util.h"
#include "map/mapdeps.h"

#include <gtest/gtest.h>

using namespace maptest;

// Zero falls on a 3072 boundary and an odd cell goes to the positive side: 9216 is three cells,
// one below zero and two above, giving -3072 to 6144, while 3072 is one cell, giving 0 to 3072.
TEST(MapParamsTest, InitCentresTheRectangle) {
    struct Case {
        float w, h;
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {6144, 6144, -3072, -3072, 3072, 3072},
        {9216, 3072, -3072, 0, 6144, 3072},
        {9216, 9216, -3072, -3072, 6144, 6144},
    };
    for (const Case& c : cases) {
        MapParams params{};
        MapParamsInit(&params, MapDims{c.w, c.h});
        EXPECT_EQ(params.x0, c.x0);
        EXPECT_EQ(params.y0, c.y0);
        EXPECT_EQ(params.x1, c.x1);
        EXPECT_EQ(params.y1, c.y1);
        // Version 3 sits in the top byte and MAP_FLAG_VERSION3 (0x20) goes with it.
        EXPECT_EQ(params.flags, 0x03000020u);
    }
}

TEST(MapParamsTest, LoadVersionsAndIdentity) {
    const uint32_t id[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        uint32_t flags;
        uint32_t expected;
    };
    // The top byte is the version: 0 is raised to 1, 2 stays as it is, and 3 and 4 gain the 0x20
    // flag, so 0x04000040 becomes 0x04000060 with its other bits kept.
    const Case cases[] = {{0x00000001, 0x01000001},
                          {0x03000000, 0x03000020},
                          {0x02000000, 0x02000000},
                          {0x04000040, 0x04000060}};
    for (const Case& c : cases) {
        const std::string data = Params(1, 2, 3, 4, c.flags, id);
        MapParams params{};
        ASSERT_TRUE(MapParamsLoad(&params, u"maps/a", uint32_t(data.size()), data.data()));
        EXPECT_EQ(params.flags, c.expected);
        EXPECT_EQ(params.y1, 4.0f);
    }
    // The identity depends on the name as well as on the stored words, but not on the name's case.
    const std::string data = Params(1, 2, 3, 4, 0, id);
    MapParams a{}, b{}, c{};
    MapParamsLoad(&a, u"maps/a", uint32_t(data.size()), data.data());
    MapParamsLoad(&b, u"MAPS/A", uint32_t(data.size()), data.data());
    MapParamsLoad(&c, u"maps/b", uint32_t(data.size()), data.data());
    EXPECT_EQ(0, memcmp(a.identity, b.identity, 16));
    EXPECT_NE(0, memcmp(a.identity, c.identity, 16));
    // The key is the same for every word.
    EXPECT_EQ(a.identity[0] ^ 0x11, a.identity[3] ^ 0x44);

    for (size_t cut = 0; cut < data.size(); ++cut) {
        MapParams params{};
        EXPECT_FALSE(MapParamsLoad(&params, u"m", uint32_t(cut), data.data()));
    }
}

TEST(MapParamsTest, MissionListsAndCuts) {
    // The angle is a signed byte in which 127 stands for pi and -127 for minus pi.
    const std::string full =
        Mission({{10, -20, 127, 7}, {0, 0, -127, 0}}, {{1, 1, 0, 1}}, {{2.5f, 3.5f}});
    MapMission mission;
    ASSERT_TRUE(MapMissionLoad(&mission, uint32_t(full.size()), full.data()));
    ASSERT_EQ(mission.start[0].Count(), 2u);
    EXPECT_EQ(mission.start[0][0].x, 10.0f);
    EXPECT_EQ(mission.start[0][0].y, -20.0f);
    EXPECT_EQ(mission.start[0][0].angle, 3.1415927f);
    EXPECT_EQ(mission.start[0][1].angle, -3.1415927f);
    EXPECT_EQ(mission.start[0][0].value, 7u);
    EXPECT_EQ(mission.start[1].Count(), 1u);
    ASSERT_EQ(mission.start[2].Count(), 1u);
    EXPECT_EQ(mission.start[2][0].y, 3.5f);
    EXPECT_EQ(mission.eye[2], -3.0f);

    // Cut inside the type 1 list: type 0 stays, types 1 and 2 are empty, the load succeeds.
    const size_t type1At = 5 + 24 + 2 + 2 * 13;
    // type1At is 57: 5 header bytes, 24 of camera, a 2-byte count and two 13-byte points. Five
    // bytes more hold the next count and only 3 bytes of its point.
    MapMission cut;
    ASSERT_TRUE(MapMissionLoad(&cut, uint32_t(type1At + 5), full.data()));
    EXPECT_EQ(cut.start[0].Count(), 2u);
    EXPECT_EQ(cut.start[1].Count(), 0u);
    EXPECT_EQ(cut.start[2].Count(), 0u);
    MapMission noCamera;
    // The camera is required, unlike the lists: 23 of its 24 bytes make the load fail.
    EXPECT_FALSE(MapMissionLoad(&noCamera, 5 + 23, full.data()));
}

TEST(MapDepsTest, NamesAreCheckedAndKept) {
    CArray<char16_t> names;
    names.Add(u'x');
    // Names are appended to what the array already holds, so the 'x' must outlive an empty list.
    const std::string empty = Deps({});
    EXPECT_TRUE(MapPath(uint32_t(empty.size()), empty.data(), &names));
    EXPECT_EQ(names.Count(), 1u);

    const std::string two = Deps({u"ab", u"c"});
    EXPECT_TRUE(MapPath(uint32_t(two.size()), two.data(), &names));
    // Each name keeps its terminator: 1 unit for x, 3 for ab and 2 for c make 6.
    EXPECT_EQ(std::u16string(names.Ptr(), names.Count()), std::u16string(u"xab\0c\0", 6));

    // A name of 260 characters spoils the list and leaves the names as they were.
    LogCapture log;
    // The valid name in front of the long one must not be left behind either, so the count stays
    // 6.
    const std::string tooLong = Deps({u"ok", std::u16string(260, u'n')});
    EXPECT_FALSE(MapPath(uint32_t(tooLong.size()), tooLong.data(), &names));
    EXPECT_EQ(names.Count(), 6u);
    const std::string longest = Deps({std::u16string(259, u'n')});
    EXPECT_TRUE(MapPath(uint32_t(longest.size()), longest.data(), &names));
    // The literal is split because \x01a would be read as one hex escape.
    const std::string old = "\x24\x11\x98\x76\x01"
                            "a\0";
    EXPECT_TRUE(MapPath(uint32_t(old.size()), old.data(), &names));
    const std::string version2 = "\x30\x98\x93\x29\x02";
    EXPECT_FALSE(MapPath(5, version2.data(), &names));
    EXPECT_FALSE(MapPath(4, version2.data(), &names));
    const auto lines = log.Lines();
    // One line each for the long name, the version and the size; the accepted lists log nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], u"MapPath: Invalid version (found 2, expected 1)");
    EXPECT_EQ(lines[2], u"MapPath: Invalid size");

    CArray<uint8_t> out;
    // The writer gets no length, so the literal's own NUL after the last terminator has to mark
    // the end of the list.
    MapPathWrite(u"ab\0c\0", &out);
    EXPECT_EQ(std::string(out.begin(), out.end()), two);
}

TEST(MapCollisionTest, OutlinesBecomeSegments) {
    const std::string data =
        Collision({{{0, 0, 0}, {10, 0, 1}, {10, 10, 0}}, {{20, 20, 2}, {30, 20, 0}}});
    MapCollision* collision = CollisionLoad(uint32_t(data.size()), data.data(), true);
    ASSERT_TRUE(collision);
    CArray<PathSegmentPoint> segments;
    CArray<PathPoint2> points;
    CollisionCollectSegments(collision, &segments, &points);
    ASSERT_EQ(segments.Count(), 5u);
    // Each vertex gives one segment, 3 + 2 = 5. Vertex flag 1 gives 0xC and flag 2 gives 0x14,
    // with ids counting up from 0x8000; the segment after a flagged one gets 0x2 and no id.
    const uint32_t flags[] = {0, 0xC, 0x2, 0x14, 0x2};
    const uint16_t ids[] = {0, 0x8000, 0, 0x8001, 0};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(segments[i].flags, flags[i]) << i;
        EXPECT_EQ(segments[i].id, ids[i]) << i;
    }
    // Flagged vertices and the vertices that follow them.
    ASSERT_EQ(points.Count(), 4u);
    const float xs[] = {10, 10, 20, 30};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(points[i].x, xs[i]);
    CollisionDestroy(collision);

    // Declared 5 vertices, holding 3 and 3: refused; every cut is refused too.
    const std::string lying =
        Collision({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, 5);
    EXPECT_FALSE(CollisionLoad(uint32_t(lying.size()), lying.data(), true));
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(CollisionLoad(uint32_t(cut), data.data(), true)) << cut;
    // A loaded map keeps no outlines.
    MapCollision* empty = CollisionLoad(uint32_t(data.size()), data.data(), false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->objects.Count(), 0u);
    CollisionDestroy(empty);
}

TEST(MapLocationsTest, ExpansionNeedsItsEndRecord) {
    const std::string data = LocationsStripped({{1, 2, 0, 0}}, {{3, 4, 128, 1}});
    CArray<uint8_t> out;
    ASSERT_TRUE(LocationsBloat(uint32_t(data.size()), data.data(), &out));
    MapLocations* locations = LocationsLoad(out.Count(), out.Ptr());
    ASSERT_TRUE(locations);
    ASSERT_EQ(locations->list[1].Count(), 1u);
    // Here 128 gives pi, whereas the mission's start points reach it at 127.
    EXPECT_EQ(locations->list[1][0].angle, 3.1415927f);
    LocationsDestroy(locations);
    for (uint32_t cut = 0; cut < out.Count(); ++cut)
        EXPECT_FALSE(LocationsLoad(cut, out.Ptr())) << cut;
    const std::string noEnd = LocationsStripped({{1, 2, 0, 0}}, {}, false);
    CArray<uint8_t> out2;
    EXPECT_FALSE(LocationsBloat(uint32_t(noEnd.size()), noEnd.data(), &out2));
    for (size_t cut = 0; cut < data.size(); ++cut) {
        CArray<uint8_t> part;
        EXPECT_FALSE(LocationsBloat(uint32_t(cut), data.data(), &part)) << cut;
    }
}
