/*
 * Expands stored Props chunks with PropsBloat, using a fake outline service, and imports the
 * result with PropsImport to check what a map would really receive. SampleProps builds one chunk
 * whose props each exercise a different path: plain, turned, portal, outline skipped and no
 * collision data. The fixture installs the fake before each test and takes it out afterwards,
 * since the services are global. The refusal test spoils copies of the same sample one way at a
 * time.
 */
#include "map/props/props.h"
#include "map/chunk/mschunk.h"

#include "tests/map/props_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace maptest;

namespace {

const float BLOAT_RECT[4] = {0, 0, 6144, 6144};
// Indices 1 and 4 differ only in case and must share one read. Index 3 is a name the fake does not
// know, so it stands for a missing file.
const char16_t BLOAT_DEPS[] = u"box.mdl\0GATE.mdl\0none.mdl\0lost.mdl\0gate.MDL\0";

// Counts reads under the exact spelling asked for, so a second read of the gate under its other
// spelling would show as an extra entry.
std::map<std::u16string, int> s_reads;

// The vertex fields are path map, flags, pair, other path map, then x, y, z. Numbers are local to
// the model, so both gates use pair 1 and path map 1 and rely on the expansion to tell them apart.
PropOutlineResult FakeOutline(const std::u16string& name, std::vector<PropOutlineVertex>* v,
                              float* radius) {
    ++s_reads[name];
    if (name == u"box.mdl") {
        // A square whose bottom edge has a point 0.5 off the line, and a seed point on the top.
        *v = {{0, 0, 0, 0, 0, 0, 0},     {0, 0, 0, 0, 50, 0.5f, 0}, {0, 0, 0, 0, 100, 0, 0},
              {0, 0, 0, 0, 100, 100, 0}, {0, 1, 0, 0, 50, 100.5f, 0}, {0, 2, 0, 0, 0, 100, 0}};
        *radius = 30;
        return PROP_OUTLINE_READ;
    }
    if (name == u"GATE.mdl" || name == u"gate.MDL") {
        // A ground edge that is a portal to the model's path map 1, and that path map's edge.
        *v = {{0, 8, 1, 1, 0, 0, 0}, {0, 2, 0, 0, 10, 0, 0}, {1, 0x10, 1, 0, 0, 0, -20}, {1, 2, 0, 0, 10, 0, -20}};
        *radius = 10;
        return PROP_OUTLINE_READ;
    }
    if (name == u"none.mdl")
        return PROP_OUTLINE_NONE;
    return PROP_OUTLINE_MISSING_FILE;
}

const PropBloatServices FAKE_BLOAT = {.readOutline = FakeOutline};

// Mirrors the 24-byte stored path point so the imported bytes can be copied over it; its layout
// must follow the written one.
struct PointOut {
    float x, y, z;
    uint32_t pathMap, flags;
    uint16_t pair, other;
};

// The order matters, because the tests use the indices: 0 and 1 are boxes, 2 and 3 gates, 4 the
// box without an outline, 5 the model without collision data. Key 77 belongs to prop 2.
StripPropsW SampleProps() {
    StripPropsW s;
    StripPropW box;
    box.x = 1000;
    box.y = 2000;
    box.z = -5;
    s.props.push_back(box);
    box.angles[2] = 64; // a quarter turn
    s.props.push_back(box);
    StripPropW gate;
    gate.name = 1;
    gate.x = 500;
    gate.y = 500;
    s.props.push_back(gate);
    gate.name = 4;
    gate.x = 600;
    s.props.push_back(gate);
    StripPropW solid;
    solid.x = 300;
    solid.y = 300;
    // Flag 0x01 leaves out the model's outline, so this prop brings only its two footprint points,
    // (310, 300) and (300, 310).
    solid.flags = 0x01;
    solid.scaleCode = 0;
    solid.footprint = {{10, 0}, {0, 10}};
    s.props.push_back(solid);
    StripPropW none;
    none.name = 2;
    s.props.push_back(none);
    s.keys = {{77, 2}};
    return s;
}

class PropsBloatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_reads.clear();
        PropsSetBloatServices(&FAKE_BLOAT);
    }
    // Null restores the default service, so the fake does not stay installed for other tests in
    // the same program.
    void TearDown() override { PropsSetBloatServices(nullptr); }
    bool Bloat(const std::string& in, CArray<uint8_t>* out) {
        return PropsBloat(uint32_t(in.size()), in.data(), BLOAT_DEPS, nullptr, out);
    }
};

TEST_F(PropsBloatTest, ExpandsRecordsAndOutlines) {
    CArray<uint8_t> out;
    const std::string in = SampleProps().Str();
    CMsProgress progress;
    ASSERT_TRUE(PropsBloat(uint32_t(in.size()), in.data(), BLOAT_DEPS, &progress, &out));
    EXPECT_FLOAT_EQ(progress.Current(), 1.0f);
    EXPECT_EQ(out[4], 17u); // written as version 17
    // One read per model file, whatever the case of its name.
    EXPECT_EQ(s_reads, (std::map<std::u16string, int>{{u"box.mdl", 1}, {u"GATE.mdl", 1}, {u"none.mdl", 1}}));

    MapProps* p = PropsImport(BLOAT_RECT, out.Count(), out.Ptr(), BLOAT_DEPS, true);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->props.size(), 6u);
    EXPECT_EQ(p->props[0].scale, 1.00390625f);
    EXPECT_EQ(p->props[4].scale, 0.0078125f);
    EXPECT_FLOAT_EQ(p->props[0].forward.y, 1.0f);
    EXPECT_FLOAT_EQ(p->props[0].up.z, -1.0f);
    EXPECT_FLOAT_EQ(p->props[1].forward.x, 1.0f);
    // The cosine of a quarter turn is not exactly 0 in floats, hence the tolerance.
    EXPECT_NEAR(p->props[1].forward.y, 0.0f, 1e-6f);
    EXPECT_EQ(p->props[0].radius, 1.00390625f * 30);
    // Scale code 0 gives 0.0078125, and the model's radius of 30 is still applied although flag
    // 0x01 skips its outline.
    EXPECT_EQ(p->props[4].radius, 0.0078125f * 30); // no outline, still a radius
    EXPECT_EQ(p->props[5].radius, 200.0f);            // no collision data: radius 0 written
    EXPECT_EQ(p->vertexArray[p->props[4].footprintFirst + 1].y, 310.0f);
    EXPECT_EQ(PropsFindByKey(p, 77), 2);
    EXPECT_TRUE(p->props[2].textureName.empty());

    // Five points for each box, two for each gate and two for the footprint make 16 ground points;
    // the gates' own path maps add four.
    ASSERT_EQ(p->pathPoints.Count(), 20u);
    std::vector<PointOut> points(20);
    std::memcpy(static_cast<void*>(points.data()), p->pathPoints.Ptr(), 20 * 24);
    // Scale 1.00390625 shows through the rounding: 100.5 becomes 100.89 and rounds to 101, giving
    // y 2101. Heights are not rounded, so -20 becomes -20.078125. Gate flags 8 and 0x10 gain the
    // portal bit 4, making 12 and 0x14.
    const PointOut expected[20] = {
        // The box: the off-line point is dropped, the seed point kept; rounded to whole units.
        {1000, 2000, -5, 0, 0, 0, 0}, {1100, 2000, -5, 0, 0, 0, 0}, {1100, 2100, -5, 0, 0, 0, 0},
        {1050, 2101, -5, 0, 1, 0, 0}, {1000, 2100, -5, 0, 2, 0, 0},
        // Turned a quarter: forward along x.
        {1000, 2000, -5, 0, 0, 0, 0}, {1000, 1900, -5, 0, 0, 0, 0}, {1100, 1900, -5, 0, 0, 0, 0},
        {1101, 1950, -5, 0, 1, 0, 0}, {1100, 2000, -5, 0, 2, 0, 0},
        // The gates' ground portals, numbered one after the other.
        {500, 500, 0, 0, 12, 1, 1}, {510, 500, 0, 0, 2, 0, 0},
        {600, 500, 0, 0, 12, 2, 2}, {610, 500, 0, 0, 2, 0, 0},
        // The footprint of the prop that has no outline.
        {310, 300, 0, 0, 0, 0, 0}, {300, 310, 0, 0, 2, 0, 0},
        // The gates' own path maps after the ground points.
        {500, 500, -20.078125f, 1, 0x14, 1, 0}, {510, 500, -20.078125f, 1, 2, 0, 0},
        {600, 500, -20.078125f, 2, 0x14, 2, 0}, {610, 500, -20.078125f, 2, 2, 0, 0},
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].x, expected[i].x);
        EXPECT_EQ(points[i].y, expected[i].y);
        EXPECT_EQ(points[i].z, expected[i].z);
        EXPECT_EQ(points[i].pathMap, expected[i].pathMap);
        EXPECT_EQ(points[i].flags, expected[i].flags);
        EXPECT_EQ(points[i].pair, expected[i].pair);
        EXPECT_EQ(points[i].other, expected[i].other);
    }
    // Slot 0 is filler; path maps 1 and 2 name the gates, props 2 and 3.
    ASSERT_EQ(p->pathProps.Count(), 3u);
    EXPECT_EQ(p->pathProps[1], 2u);
    EXPECT_EQ(p->pathProps[2], 3u);
    // Two points per portal edge, one edge per gate: 500 to 510, then 600 to 610.
    ASSERT_EQ(p->portalPoints.Count(), 4u);
    EXPECT_EQ(p->portalPoints[1].x, 510.0f);
    EXPECT_EQ(p->portalPoints[2].x, 600.0f);
    PropsDestroy(p);

    // The optional texture record is carried over.
    StripPropsW textured = SampleProps();
    textured.textures = true;
    // Prop 2 is paired with name index 1. The pair is copied unchanged and given its meaning by
    // the import.
    textured.texturePairs = {{2, 1}};
    CArray<uint8_t> out2;
    ASSERT_TRUE(Bloat(textured.Str(), &out2));
    p = PropsImport(BLOAT_RECT, out2.Count(), out2.Ptr(), BLOAT_DEPS, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->props[2].textureName, u"GATE.mdl");
    PropsDestroy(p);
}

// Each case spoils a fresh sample in one respect, so a refusal can only come from that change.
TEST_F(PropsBloatTest, RefusesWhatCannotExpand) {
    struct Case {
        const char* what;
        void (*spoil)(StripPropsW*);
    };
    // Name 5 is one past the list, while 3 is a valid index whose file is missing. An x of 3e6
    // exceeds the limit of 2097151, which is tested on outline points and not on the prop's own
    // position.
    const Case cases[] = {
        {"version", [](StripPropsW* s) { s->version = 16; }},
        {"name index", [](StripPropsW* s) { s->props[1].name = 5; }},
        {"missing model file", [](StripPropsW* s) { s->props[1].name = 3; }},
        {"outline beyond whole-unit range", [](StripPropsW* s) { s->props[0].x = 3e6f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StripPropsW s = SampleProps();
        c.spoil(&s);
        CArray<uint8_t> out;
        EXPECT_FALSE(Bloat(s.Str(), &out));
    }
    StripPropsW textured = SampleProps();
    textured.textures = true;
    std::string badZero = textured.Str();
    // With no pairs the chunk ends in tag 6, the zero byte, a two-byte count and tag 255, so the
    // zero byte is fourth from the end.
    badZero[badZero.size() - 4] = 1; // the byte after tag 6 must be 0
    CArray<uint8_t> out;
    EXPECT_FALSE(Bloat(badZero, &out));
    const std::string good = SampleProps().Str();
    // The sample has no texture record, and the longest cut loses just the closing tag 255, which
    // must be enough to refuse it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CArray<uint8_t> partial;
        EXPECT_FALSE(PropsBloat(uint32_t(cut), good.data(), BLOAT_DEPS, nullptr, &partial)) << cut;
    }
    // Without a model system the outlines cannot be read.
    PropsSetBloatServices(nullptr);
    CArray<uint8_t> none;
    // The same bytes expand under the fake, so this refusal comes from the default service
    // reporting the first model's file as missing.
    EXPECT_FALSE(Bloat(good, &none));
}

} // namespace
