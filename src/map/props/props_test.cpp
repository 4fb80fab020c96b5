/*
 * Builds small Props chunks in memory, imports them with PropsImport and checks the resulting
 * MapProps. PropsChunk writes the records in order from a PropsOptions whose defaults give a chunk
 * that imports, so a test changes one field to get one kind of refusal. A successful import is
 * handed back through PropsDestroy before the pointer is reused. The second test uses the same
 * writer with enormous radii to find both sides of the partition's entry budget.
 */
#include "map/props/props.h"

#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

using namespace maptest;

namespace {

const float RECT[4] = {0, 0, 6144, 6144};
// Names are separated by zeros and the literal's own terminator supplies the empty name that ends
// the list, so valid indices are 0 to 2.
const char16_t DEPS[] = u"tree.mdl\0rock.mdl\0bark.tex\0";

struct PropsOptions {
    uint16_t nameIndex = 1;
    uint16_t keyProp = 1;
    bool withTextures = true;
    uint8_t textureZero = 0;
    uint8_t version = 17;
    uint32_t pathPoints = 1;
    uint16_t count = 2; // props after the second copy the first
    float radius = 30.0f;
};

// Prop 0 carries the radius and no footprint; prop 1 has radius 0, flag 0x04 and two footprint
// points, (1, 2) and (3, 4). The test's expected values come from these literals.
std::string PropsChunk(const PropsOptions& o) {
    Writer w;
    w.U32(0x39583392).U8(o.version);
    size_t at = w.Begin(0);
    w.U16(o.count);
    for (int k = 0; k < o.count; ++k) {
        // Only k == 1 gives the second form, so with a count of 40 there are 39 copies of the
        // first prop and one small prop.
        const int i = k == 1;
        w.U16(i ? o.nameIndex : 0).F32(100.0f * i).F32(200).F32(-50);
        for (float f : {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f})
            w.F32(f);
        w.F32(1.5f).F32(i ? 0.0f : o.radius).U8(i ? 0x04 : 0x00).U8(i ? 2 : 0);
        if (i)
            w.F32(1).F32(2).F32(3).F32(4);
    }
    w.End(at);
    at = w.Begin(1);
    w.U32(o.pathPoints);
    // A path point takes 24 bytes; their content is filler, since the tests only count them.
    for (uint32_t i = 0; i < 24 * o.pathPoints; ++i)
        w.U8(i);
    w.End(at);
    at = w.Begin(2);
    w.U32(2).U16(0).U16(1);
    w.End(at);
    at = w.Begin(3);
    w.U32(1).F32(5).F32(6);
    w.End(at);
    at = w.Begin(4);
    w.U16(1).U16(77).U16(o.keyProp);
    w.End(at);
    if (o.withTextures) {
        at = w.Begin(6);
        // A zero byte, one pair, then prop 0 with name index 2, which is why prop 0 ends up with
        // bark.tex.
        w.U8(o.textureZero).U16(1).U16(0).U16(2);
        w.End(at);
    }
    w.End(w.Begin(255));
    return w.Str();
}

} // namespace

TEST(PropsTest, ImportKeysAndFootprints) {
    const std::string data = PropsChunk({});
    MapProps* p = PropsImport(RECT, uint32_t(data.size()), data.data(), DEPS, true);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->props.size(), 2u);
    EXPECT_EQ(p->modelData[p->props[1].modelData].fileName, u"rock.mdl");
    EXPECT_EQ(p->props[0].radius, 30.0f);
    EXPECT_EQ(p->props[1].radius, 200.0f); // no radius, no model yet
    EXPECT_EQ(p->props[1].footprintCount, 2u);
    EXPECT_EQ(p->vertexArray[1].y, 4.0f);
    EXPECT_EQ(PropsFindByKey(p, 77), 1);
    EXPECT_EQ(PropsFindByKey(p, 78), -1);
    EXPECT_EQ(p->props[1].flags, 0x04u); // keeps its impostor
    EXPECT_EQ(p->props[0].textureName, u"bark.tex");
    EXPECT_EQ(p->pathProps.Count(), 2u);
    EXPECT_EQ(p->portalPoints[0].y, 6.0f);
    PropsDestroy(p);

    // Without path data kept, and without the optional texture record.
    PropsOptions plain;
    plain.withTextures = false;
    const std::string noTex = PropsChunk(plain);
    p = PropsImport(RECT, uint32_t(noTex.size()), noTex.data(), DEPS, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pathProps.Count(), 0u);
    PropsDestroy(p);

    // Path data kept, though the path point record is empty.
    PropsOptions noPoints;
    noPoints.pathPoints = 0;
    const std::string empty = PropsChunk(noPoints);
    p = PropsImport(RECT, uint32_t(empty.size()), empty.data(), DEPS, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pathPoints.Count(), 0u);
    EXPECT_EQ(p->pathProps.Count(), 2u);
    PropsDestroy(p);

    struct Case {
        const char* what;
        PropsOptions o;
    };
    PropsOptions badName, badKey, badZero, badVersion;
    badName.nameIndex = 9;
    badKey.keyProp = 5;
    badZero.textureZero = 1;
    badVersion.version = 16;
    const Case cases[] = {{"name index", badName},
                          {"key of a missing prop", badKey},
                          {"texture record byte", badZero},
                          {"version", badVersion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = PropsChunk(c.o);
        EXPECT_FALSE(PropsImport(RECT, uint32_t(bad.size()), bad.data(), DEPS, true));
    }
    // Cuts run from 0 bytes to one short of the whole, so even losing only the tail of the closing
    // record must be refused.
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(PropsImport(RECT, uint32_t(cut), data.data(), DEPS, true)) << cut;
}

// Each prop is filed in every cell its radius covers: radii spanning a huge map must not ask
// for billions of entries.
TEST(PropsTest, RadiiCoveringTooManyCellsAreRefused) {
    const float huge[4] = {0, 0, 255 * 4096.0f, 255 * 4096.0f};
    PropsOptions o;
    o.radius = 1e9f;
    o.count = 40;
    std::string data = PropsChunk(o);
    MapProps* p = PropsImport(huge, uint32_t(data.size()), data.data(), DEPS, true);
    ASSERT_TRUE(p); // 39 props over the whole grid stay within the budget
    // The 39 wide props each fill cols x rows cells, and the prop without a radius adds the final
    // single entry.
    EXPECT_EQ(p->partition.entries, 39u * p->partition.cols * p->partition.rows + 1u);
    PropsDestroy(p);
    o.count = 200;
    data = PropsChunk(o);
    EXPECT_FALSE(PropsImport(huge, uint32_t(data.size()), data.data(), DEPS, true));
}
