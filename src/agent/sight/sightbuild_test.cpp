#include "agent/sight/sightbuild.h"

#include "map/mapdata.h"
#include "agent/path/pathfront.h"
#include "map/props/props.h"
#include "agent/sight/sight.h"
#include "map/zones/zones.h"
#include "tests/map/props_writer.h"
#include "tests/map/sight_models.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace maptest;

namespace {

std::vector<SightSourcePlacement>* s_zoneOut = nullptr;
bool FakeZones(MapZones*, std::vector<SightSourcePlacement>* out) {
    if (!s_zoneOut)
        return false;
    *out = *s_zoneOut;
    return true;
}

const SightBuildServices s_fake = {
    .openCollision = SightFakeOpen,
    .readPlanes = SightFakePlanes,
    .closeCollision = SightFakeClose,
    .orientation = SightFakeOrientation,
    .zonePlacements = FakeZones,
};

class SightBuildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SightFakes() = {};
        s_zoneOut = nullptr;
        SightSetBuildServices(&s_fake);
    }
    void TearDown() override { SightSetBuildServices(nullptr); }
};

struct Record {
    std::vector<uint8_t> bytes;
};

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The three records of a built payload (after an 8-byte header when `header`).
void SplitRecords(const CArray<uint8_t>& out, size_t at, std::vector<uint8_t> rec[3]) {
    const std::vector<uint8_t> all(out.Ptr(), out.Ptr() + out.Count());
    for (uint32_t tag = 0; tag < 3; ++tag) {
        ASSERT_LT(at + 5, all.size());
        ASSERT_EQ(all[at], tag);
        const uint32_t n = U32At(all, at + 1);
        rec[tag].assign(all.begin() + long(at + 5), all.begin() + long(at + 5 + n));
        at += 5 + n;
    }
}

// Where each placement (named by its key) is filed: the paths of the nodes that hold it, "" the
// root, then one digit per child taken.
std::map<uint32_t, std::vector<std::string>> FiledAt(const CArray<uint8_t>& out) {
    std::vector<uint8_t> rec[3];
    SplitRecords(out, 0, rec);
    std::map<uint32_t, std::vector<std::string>> filed;
    std::vector<std::pair<uint32_t, std::string>> stack{{0, ""}};
    while (!stack.empty()) {
        const auto [node, path] = stack.back();
        stack.pop_back();
        const uint32_t count = U32At(rec[0], node + 12);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = U32At(rec[0], node + 16 + 4 * i);
            filed[U32At(rec[1], 56 * index + 52)].push_back(path);
        }
        for (int c = 0; c < 2; ++c)
            if (const uint32_t child = U32At(rec[0], node + 4 * uint32_t(c)))
                stack.push_back({child, path + char('0' + c)});
    }
    for (auto& [key, paths] : filed)
        std::sort(paths.begin(), paths.end());
    return filed;
}

// The 20-unit box model scaled to cover the square [x0, x1] x [y0, y1] on the ground.
SightSourcePlacement Area(float x0, float y0, float x1, float y1, uint32_t key) {
    return {u"box.mdl", {(x0 + x1) / 2, (y0 + y1) / 2, 0}, {1, 0, 0}, {0, 0, -1}, (x1 - x0) / 20,
            key};
}

const float BUILD_RECT[4] = {0, 0, 1024, 1024};

TEST_F(SightBuildTest, PlacementsAreFiledByTheirBounds) {
    SightFakes().files[u"box.mdl"] = {SightBox(10, 10, 10)};
    std::vector<SightSourcePlacement> in;
    for (uint32_t i = 0; i < 5; ++i)
        in.push_back(Area(100, 100 + 40 * float(i), 120, 120 + 40 * float(i), i));
    CArray<uint8_t> five(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, in, &five));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(FiledAt(five)[i], std::vector<std::string>{""}) << i;

    // The sixth splits the root at x = 512 and the first five go down to child 0; the sixth
    // starts on the split, so it goes to child 1 only.
    in.push_back(Area(512, 700, 532, 720, 5));
    CArray<uint8_t> six(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, in, &six));
    const std::map<uint32_t, std::vector<std::string>> afterSix = {
        {0, {"0"}}, {1, {"0"}}, {2, {"0"}}, {3, {"0"}}, {4, {"0"}}, {5, {"1"}}};
    EXPECT_EQ(FiledAt(six), afterSix);

    in.push_back(Area(492, 700, 512, 720, 6)); // ends on the split: child 0, which it splits
    in.push_back(Area(502, 300, 522, 320, 7)); // across the split: both children
    in.push_back(Area(50, 50, 750, 750, 8));   // more than a quarter of the map: the root
    CArray<uint8_t> out(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, in, &out));
    // Child 0 splits y at 512 (the first five lie below it), and the seventh, the sixth in
    // that leaf, splits it again at x = 256.
    const std::map<uint32_t, std::vector<std::string>> expected = {
        {0, {"000"}}, {1, {"000"}}, {2, {"000"}},      {3, {"000"}}, {4, {"000"}},
        {5, {"1"}},   {6, {"01"}},  {7, {"001", "1"}}, {8, {""}}};
    EXPECT_EQ(FiledAt(out), expected);
}

// Coincident thin walls across the whole map cross every split of the other axis: each would
// be filed in thousands of leaves, so the build stops at its budget and fails.
TEST_F(SightBuildTest, PlacementsFiledInTooManyLeavesFailTheBuild) {
    SightFakes().files[u"wall.mdl"] = {SightBox(0, 10, 10)};
    std::vector<SightSourcePlacement> in;
    for (uint32_t i = 0; i < 400; ++i)
        in.push_back({u"wall.mdl", {100, 512, 0}, {1, 0, 0}, {0, 0, -1}, 51.2f, i});
    CArray<uint8_t> out(64);
    EXPECT_FALSE(SightBuild(BUILD_RECT, in, &out));
    // A few of them are filed where they cross, and build.
    in.resize(5);
    CArray<uint8_t> few(64);
    EXPECT_TRUE(SightBuild(BUILD_RECT, in, &few));
}

TEST_F(SightBuildTest, WithoutSolidsTheTreeIsOneEmptyRoot) {
    SightFakes().files[u"empty.mdl"] = {};
    const std::vector<SightSourcePlacement> in = {
        {u"empty.mdl", {10, 10, 0}, {1, 0, 0}, {0, 0, -1}, 1, 1},
        {u"missing.mdl", {20, 10, 0}, {1, 0, 0}, {0, 0, -1}, 1, 2}};
    CArray<uint8_t> out(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, in, &out));
    const uint8_t expected[] = {0,    16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0x44, 0,  0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0};
    ASSERT_EQ(out.Count(), sizeof(expected));
    EXPECT_EQ(std::memcmp(out.Ptr(), expected, sizeof(expected)), 0);
}

TEST_F(SightBuildTest, BadModelsContributeNothing) {
    // A solid without corners (one open half-space), too many planes, inconsistent counts.
    SightFakes().files[u"open.mdl"] = {{8, {{{1, 0, 0, -5}}}}};
    SightSolidW many;
    for (uint32_t i = 0; i <= SIGHT_MAX_SOLID_PLANES; ++i)
        many.planes.push_back({{std::cos(float(i)), std::sin(float(i)), 0, -10}});
    many.planes.push_back({{0, 0, 1, -1}});
    many.planes.push_back({{0, 0, -1, -1}});
    SightFakes().files[u"many.mdl"] = {many};
    std::vector<SightSourcePlacement> in = {
        {u"open.mdl", {10, 10, 0}, {1, 0, 0}, {0, 0, -1}, 1, 1},
        {u"many.mdl", {20, 10, 0}, {1, 0, 0}, {0, 0, -1}, 1, 2}};
    CArray<uint8_t> out(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, in, &out));
    EXPECT_EQ(out.Count(), 31u); // one empty root, no placements, no models

    SightFakes().files[u"box.mdl"] = {SightBox(10, 10, 10)};
    SightFakes().badCounts = true;
    CArray<uint8_t> bad(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, {Area(0, 0, 20, 20, 1)}, &bad));
    EXPECT_EQ(bad.Count(), 31u);
}

struct BoxPlaced {
    Coord3f c;
    float hx, hy, hz, angle;
};

bool InsideBuiltBox(const BoxPlaced& b, const Coord3f& p, float grow) {
    const double c = std::cos(double(b.angle)), s = std::sin(double(b.angle));
    const double dx = p.x - b.c.x, dy = p.y - b.c.y;
    const double x = c * dx + s * dy, y = -s * dx + c * dy, z = p.z - b.c.z;
    return std::fabs(x) <= b.hx + grow && std::fabs(y) <= b.hy + grow &&
           std::fabs(z) <= b.hz + grow;
}

// Boxes of a few shared models (named in mixed case), turned and scaled, filed by the build
// over a deep tree, answer as a march along the segment finds: a segment hits when a box shrunk
// by one unit is met, and misses when a box grown by one unit is not.
TEST_F(SightBuildTest, BuiltDataAnswersAsARayMarch) {
    const float halves[4][3] = {{10, 20, 30}, {40, 8, 15}, {5, 5, 60}, {25, 25, 25}};
    const char16_t* names[4][2] = {
        {u"a.mdl", u"A.MDL"}, {u"b.mdl", u"B.mdl"}, {u"c.mdl", u"c.MDL"}, {u"d.mdl", u"D.Mdl"}};
    for (int m = 0; m < 4; ++m)
        SightFakes().files[SightFakeLower(names[m][0])] = {
            SightBox(halves[m][0], halves[m][1], halves[m][2])};
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> pos(30, 2970), turn(-3.14159f, 3.14159f),
        scale(0.5f, 3.0f), height(-40, 40);
    std::vector<SightSourcePlacement> in;
    std::vector<BoxPlaced> boxes;
    for (uint32_t i = 0; i < 120; ++i) {
        const int m = int(i % 4);
        const float a = turn(rng), s = scale(rng);
        const Coord3f c{pos(rng), pos(rng), height(rng)};
        in.push_back({names[m][i / 4 % 2], c, {std::cos(a), std::sin(a), 0}, {0, 0, -1}, s, i});
        boxes.push_back({c, halves[m][0] * s, halves[m][1] * s, halves[m][2] * s, a});
    }
    const float rect[4] = {0, 0, 3000, 3000};
    CArray<uint8_t> out(1024);
    ASSERT_TRUE(SightBuild(rect, in, &out));
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(SightFakes().opened[SightFakeLower(names[m][0])], 1) << m;
    // Wrap the records as a whole expanded chunk and load it.
    CArray<uint8_t> chunk(out.Count() + 16);
    MsWriteU32(&chunk, SIGHT_SIGNATURE);
    MsWriteU32(&chunk, SIGHT_VERSION);
    chunk.AddArray(out.Ptr(), out.Count());
    const uint8_t end[] = {255, 0, 0, 0, 0};
    chunk.AddArray(end, 5);
    MapSight* sight = SightLoad(rect, rect, chunk.Count(), chunk.Ptr());
    ASSERT_TRUE(sight);

    const int steps = 4000;
    int hits = 0, misses = 0;
    for (int q = 0; q < 160; ++q) {
        Coord3f a, b;
        bool startFree;
        do {
            a = {pos(rng), pos(rng), height(rng)};
            b = {a.x + (pos(rng) - 1500) / 3, a.y + (pos(rng) - 1500) / 3, height(rng)};
            startFree = true;
            for (const BoxPlaced& box : boxes)
                startFree = startFree && !InsideBuiltBox(box, a, 1);
        } while (!startFree);
        float shrunk = 1.0f, grown = 1.0f;
        for (int k = 0; k <= steps && grown == 1.0f; ++k) {
            const float t = float(k) / steps;
            const Coord3f p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
            for (const BoxPlaced& box : boxes)
                if (InsideBuiltBox(box, p, 1))
                    grown = t;
        }
        for (int k = 0; k <= steps && shrunk == 1.0f; ++k) {
            const float t = float(k) / steps;
            const Coord3f p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
            for (const BoxPlaced& box : boxes)
                if (InsideBuiltBox(box, p, -1))
                    shrunk = t;
        }
        float d;
        const bool hit = SightQueryLine(sight, a, b, 0, &d, 0);
        if (shrunk < 1.0f) {
            EXPECT_TRUE(hit) << q;
        }
        if (grown == 1.0f) {
            EXPECT_FALSE(hit) << q;
        }
        if (hit) {
            EXPECT_GE(d, grown - 1.0f / steps) << q;
            EXPECT_LE(d, shrunk + 1.0f / steps) << q;
        }
        hits += shrunk < 1.0f;
        misses += grown == 1.0f;
    }
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
    SightDestroy(sight);
}

TEST_F(SightBuildTest, ExpansionTakesPropsAndZones) {
    SightFakes().files[u"box.mdl"] = {SightBox(10, 10, 10)};
    const float rect[4] = {0, 0, 1024, 1024};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back({u"box.mdl"});
    Prop prop{};
    prop.position = {100, 100, 0};
    prop.forward = {1, 0, 0};
    prop.up = {0, 0, -1};
    prop.scale = 1;
    prop.key = 42;
    props->props.push_back(prop);
    prop.position = {300, 100, 0};
    prop.flags = 0x80; // does not block sight
    props->props.push_back(prop);
    MapParams params{0, 0, 1024, 1024, 0, {}};
    const uint8_t stripped[] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255};
    CArray<uint8_t> out(256);
    ASSERT_TRUE(SightBloat(params, sizeof(stripped), stripped, props, nullptr, nullptr, &out));
    MapSight* sight = SightLoad(rect, rect, out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    ASSERT_EQ(sight->data->placements.size(), 1u);
    EXPECT_EQ(sight->data->placements[0].key, 42u);
    float d;
    EXPECT_TRUE(SightQueryLine(sight, {0, 100, 0}, {200, 100, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.45f, 1e-5f);
    EXPECT_FALSE(SightQueryLine(sight, {200, 100, 0}, {400, 100, 0}, 0, &d, 0));
    SightDestroy(sight);

    // Zones with zones give their placements, turned to face +y and without keys.
    MapZones* zones = ZonesCreate(rect, 0);
    zones->zones.emplace_back();
    std::vector<SightSourcePlacement> zonePlaced = {
        {u"BOX.MDL", {300, 100, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}, 2, 9}};
    CArray<uint8_t> withZones(256);
    EXPECT_FALSE(SightBloat(params, sizeof(stripped), stripped, props, zones, nullptr, &withZones));
    s_zoneOut = &zonePlaced;
    withZones.Clear();
    SightFakes().opened.clear();
    ASSERT_TRUE(SightBloat(params, sizeof(stripped), stripped, props, zones, nullptr, &withZones));
    sight = SightLoad(rect, rect, withZones.Count(), withZones.Ptr());
    ASSERT_TRUE(sight);
    ASSERT_EQ(sight->data->placements.size(), 2u);
    EXPECT_EQ(SightFakes().opened[u"box.mdl"], 1);
    // Scale 2 makes it 40 units wide along x; unturned, it reaches from 280 to 320.
    EXPECT_TRUE(SightQueryLine(sight, {200, 100, 0}, {400, 100, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.4f, 1e-5f);
    EXPECT_TRUE(SightQueryLine(sight, {300, 0, 0}, {300, 200, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.4f, 1e-5f);
    SightSetPlacementEnabled(sight, 9, 1); // zone placements carry no key
    EXPECT_EQ(sight->data->keys.size(), 1u);
    SightDestroy(sight);
    zones->zones.clear();
    ZonesDestroy(zones);

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        bool withProps;
    };
    const Bad bad[] = {
        {"signature", {0x55, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255}, true},
        {"version", {0x54, 0x48, 0x47, 0x53, 1, 0, 0, 0, 255}, true},
        {"no end", {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0}, true},
        {"short", {0x54, 0x48, 0x47}, true},
        {"no props", {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255}, false},
    };
    for (const Bad& b : bad) {
        CArray<uint8_t> o(64);
        EXPECT_FALSE(SightBloat(params, uint32_t(b.bytes.size()), b.bytes.data(),
                                b.withProps ? props : nullptr, nullptr, nullptr, &o))
            << b.what;
    }
    PropsDestroy(props);
}

// A whole stored map through the map driver: its Sight chunk is built from the props and zones
// that the same expansion built before it, and the expanded map carries the result.
PropOutlineResult SightNoOutline(const std::u16string&, std::vector<PropOutlineVertex>*, float*) {
    return PROP_OUTLINE_NONE;
}
const PropBloatServices SIGHT_NO_OUTLINE = {.readOutline = SightNoOutline};

TEST_F(SightBuildTest, StoredMapExpandsItsSightFromItsPropsAndZones) {
    SightFakes().files[u"box.mdl"] = {SightBox(10, 10, 10)};
    PathRegisterMapChunks();
    PropsSetBloatServices(&SIGHT_NO_OUTLINE);
    std::vector<SightSourcePlacement> zonePlaced = {
        {u"box.mdl", {2000, 1000, 0}, {1, 0, 0}, {0, 0, -1}, 1, 0}};
    s_zoneOut = &zonePlaced;

    StripPropsW props;
    StripPropW prop;
    prop.x = 1000;
    prop.y = 1000;
    props.props.push_back(prop);
    props.keys = {{42, 0}};
    std::vector<ZZone> zones(1);
    zones[0] = {1, 5, 30000, 10, {{100, 100}, {100, 3000}, {3000, 3000}, {3000, 100}}};
    const uint32_t id[4] = {5, 6, 7, 8};
    const std::string storedSight("\x54\x48\x47\x53\x02\x00\x00\x00\xFF", 9);
    const std::vector<rifftest::Chunk> chunks = {
        {Tag(0, 0, 1), Header()},
        {Tag(12, 0, 1), Params(0, 0, 3072, 3072, 0x03000000, id)},
        {Tag(4, 0, 1), props.Str()},
        {Tag(4, 1, 1), Deps({u"box.mdl"})},
        {Tag(3, 0, 1), ZonesStored({{1, 1, 1}}, zones)},
        {Tag(3, 1, 1), Deps({u"tree.mdl"})},
        {Tag(17, 0, 1), storedSight},
    };
    const Bytes image = rifftest::Image(3, chunks);
    CArray<uint8_t> out;
    CMsProgress progress;
    const bool expanded = MapDataBloat(u"map.dat", uint32_t(image.size()), image.data(),
                                       MAP_TYPE_CLIENT, MAP_STAGE_BLOATED, &progress, &out);
    PropsSetBloatServices(nullptr);
    PathUnregisterMapChunks();
    ASSERT_TRUE(expanded);

    const std::string chunk = rifftest::ChunkOf(out.Ptr(), out.Count(), Tag(17, 0, 2));
    const float rect[4] = {0, 0, 3072, 3072};
    MapSight* sight = SightLoad(rect, rect, uint32_t(chunk.size()), chunk.data());
    ASSERT_TRUE(sight);
    ASSERT_EQ(sight->data->placements.size(), 2u);
    // The prop (scale code 128: 1.0039) and the zone's box, each 20 units wide, on one line.
    float d = 0;
    EXPECT_TRUE(SightQueryLine(sight, {900, 1000, 0}, {1100, 1000, 0}, 0, &d, 0));
    EXPECT_NEAR(d, (100 - 10 * 1.0039f) / 200, 1e-4f);
    EXPECT_TRUE(SightQueryLine(sight, {1900, 1000, 0}, {2100, 1000, 0}, 0, &d, 0));
    EXPECT_NEAR(d, 0.45f, 1e-5f);
    EXPECT_FALSE(SightQueryLine(sight, {1200, 1000, 0}, {1800, 1000, 0}, 0, &d, 0));
    // Only the prop carries its key.
    ASSERT_EQ(sight->data->keys.size(), 1u);
    EXPECT_EQ(sight->data->keys.count(42), 1u);
    SightDestroy(sight);
}

TEST_F(SightBuildTest, NullServicesBuildNothing) {
    SightSetBuildServices(nullptr);
    CArray<uint8_t> out(64);
    ASSERT_TRUE(SightBuild(BUILD_RECT, {Area(0, 0, 20, 20, 1)}, &out));
    EXPECT_EQ(out.Count(), 31u);
}

} // namespace
