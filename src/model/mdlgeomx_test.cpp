/*
 * Compact geometry chunks are built in memory, expanded, and checked at fixed byte offsets or read
 * back through MdlParseGeometry. Grid makes a flat mesh that reduction can simplify, and
 * GeometryWith wraps geosets in a header, one material and the two detail targets. One test writes
 * a geoset by hand to control each run and fraction, calling MdlDecompExpandGeoset directly. The
 * last test cuts and damages a valid chunk to show that bad input is refused or survives parsing.
 */
#include "model/mdlgeomx.h"

#include "gr/vertex.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"
#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace mdltest;

namespace {

int ExpandGeo(const Buf& b, CArray<uint8_t>* out, uint32_t* cls) {
    return MdlDecompExpandGeometry(b.data(), b.data() + b.size(), out, cls);
}

// A unit square in the z = 0 plane with n cells a side: (n + 1)² vertices and 6n² indices. Grid(6)
// has 49 vertices and 216 indices. n must not be 0, because the coordinates are divided by it.
CompactGeoset Grid(unsigned n) {
    CompactGeoset g;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x)
            g.xyz.insert(g.xyz.end(), {float(x) / n, float(y) / n, 0});
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            // Each vertex row is n + 1 long, so the vertex above a is a + n + 1. For n = 6, x = 1,
            // y = 2 this gives a = 15, b = 16, c = 22, d = 23 and the triangles 15 16 23 and 15 23
            // 22.
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1),
                           c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    return g;
}

// A compact geometry of one layered material (one stage) and these geosets.
Buf GeometryWith(const std::vector<CompactGeoset>& geosets, float target1 = 0, float target2 = 0) {
    Buf g = CompactGeometryHeader(0x8);
    g.Set8(24, 1);
    g.Set8(28, 1);
    g.Set32(40, 0);
    std::memcpy(&g.b[40], &target1, 4);
    std::memcpy(&g.b[44], &target2, 4);
    g.Add(LayeredBlock({Layered{}}, false));
    g.U32(uint32_t(geosets.size()));
    for (const auto& gs : geosets)
        g.Add(CompactGeosetRecord(gs));
    return g;
}

} // namespace

TEST(MdlGeometryExpandTest, HeaderOnlyGivesAnEmptyFullHeader) {
    Buf h = CompactGeometryHeader(0);
    CArray<uint8_t> out;
    uint32_t cls;
    ASSERT_TRUE(ExpandGeo(h, &out, &cls));
    // The 48 compact header bytes are followed by 36 more that hold the section counts, all zero
    // here.
    ASSERT_EQ(out.Count(), 84u);
    EXPECT_EQ(cls, 0x1234u);
    EXPECT_EQ(std::memcmp(out.Ptr(), h.data(), 48), 0);
    for (unsigned i = 48; i < 84; ++i)
        EXPECT_EQ(out[i], 0) << i;
    // Short chunks: under 5 bytes nothing at all; under 48 a failure.
    out.Clear();
    EXPECT_TRUE(MdlDecompExpandGeometry(h.data(), h.data() + 4, &out, &cls));
    EXPECT_EQ(out.Count(), 0u);
    // The class flags held 0x1234 from the first call, so this shows that they are cleared even
    // when nothing is written.
    EXPECT_EQ(cls, 0u);
    EXPECT_FALSE(MdlDecompExpandGeometry(h.data(), h.data() + 47, &out, &cls));
}

TEST(MdlGeometryExpandTest, SectionCountsMoveIntoTheHeader) {
    Buf g = CompactGeometryHeader(0x2 | 0x100 | 0x4);
    g.U32(2).Zero(56);        // two lights
    g.U32(1).U32(2).Zero(16); // one visibility list of two entries
    g.U32(88 + 80 + 24).U32(1).U32(1).U32(1).Zero(88 + 80 + 24);
    CArray<uint8_t> out;
    uint32_t cls;
    ASSERT_TRUE(ExpandGeo(g, &out, &cls));
    EXPECT_EQ(out[48], 2);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 72), 1u);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 52), 192u);
    EXPECT_EQ(MdlLoad32(out.Ptr() + 56), 1u);
    // The counts of lights and lists leave the stream: 56 bytes are two lights of 28, and 20 are
    // the list's own entry count (4) plus its 16 bytes. The last section keeps only its 192 data
    // bytes.
    EXPECT_EQ(out.Count(), 84u + 56 + 20 + 192);

    Buf five = CompactGeometryHeader(0x2);
    // 140 bytes are exactly five lights of 28, so the refusal comes from the count and not from
    // missing data.
    five.U32(5).Zero(140);
    EXPECT_FALSE(ExpandGeo(five, &out, &cls));
    Buf trailing = CompactGeometryHeader(0);
    // Sections must use up the chunk exactly; a single byte left over is a failure.
    trailing.U8(0);
    EXPECT_FALSE(ExpandGeo(trailing, &out, &cls));
}

TEST(MdlGeometryExpandTest, PackedUnitVectors) {
    Buf p;
    // The low 15 bits of the second value carry y and its top bit the sign of z: 49152 is 32768 +
    // 16384, so y is near 0 and z is negative.
    p.U16(65535).U16(16384).U16(32768).U16(49152);
    Coord3f v[2];
    ASSERT_TRUE(MdlDecompDecodeUnitVectors(2, p.data(), v));
    EXPECT_NEAR(v[0].x, 1, 1e-4f);
    EXPECT_NEAR(v[0].y, 0, 1e-4f);
    EXPECT_EQ(v[0].z, 0);
    EXPECT_NEAR(v[1].x, 0, 1e-4f);
    EXPECT_NEAR(v[1].y, 0, 1e-4f);
    EXPECT_NEAR(v[1].z, -1, 1e-4f);
    Buf bad;
    bad.U16(65535).U16(32767); // x = y = 1: too long for a unit vector
    EXPECT_FALSE(MdlDecompDecodeUnitVectors(1, bad.data(), v));
}

TEST(MdlGeometryExpandTest, GeosetExpandsAndTheFullFormParses) {
    CompactGeoset g;
    g.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    g.indices = {0, 1, 2};
    g.flags = 0x20 | 0x2 | 0x4;
    // Targets above 0 ask for a reduction, so the unchanged counts below can only come from the
    // geoset's flags.
    Buf chunk = GeometryWith({g}, 5.0f, 5.0f);
    CArray<uint8_t> out;
    uint32_t cls;
    ASSERT_TRUE(ExpandGeo(chunk, &out, &cls));
    MdlGeometryFile full;
    ASSERT_EQ(MdlParseGeometry(out.Ptr(), out.Count(), 1, &full), MDL_LOAD_OK);
    ASSERT_EQ(full.geosets.Count(), 1u);
    const MdlGeoset& gs = full.geosets[0];
    EXPECT_EQ(gs.flags, 1);
    EXPECT_EQ(gs.indexCount[1], 3u); // flags 0x2 and 0x4: no reduction at all
    EXPECT_EQ(gs.indexCount[2], 3u);
    EXPECT_EQ(gs.grFvf, uint32_t(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1)));
    const uint8_t* v1 = out.Ptr() + gs.vertexOffset + gs.vertexSize;
    EXPECT_EQ(MdlLoadF32(v1), 1.0f);
    EXPECT_NEAR(MdlLoadF32(v1 + 20), 1.0f, 1e-4f);            // normal z
    EXPECT_NEAR(MdlLoadF32(v1 + 24), 1000 / 65535.0f, 1e-6f); // u of vertex 1
    EXPECT_EQ(MdlLoad32(out.Ptr() + gs.groupOffset), 7u);
    EXPECT_EQ(MdlLoad32(out.Ptr() + gs.boneOffset), 3u);
    EXPECT_EQ(full.boneCount, 4u);
}

TEST(MdlGeometryExpandTest, TextureCoordinateRuns) {
    // Runs of lengths (2, 1) with bases (0, 5): fractions 0, 65535, 32768 give 0, 1, about 5.5.
    Buf g;
    g.U32(0x2 | 0x4).U32(0).U32(3).U32(3).U32(1).U32(1).U32(1).U32(0);
    g.U16(0).U16(1).U16(2);
    g.Zero(36);
    for (int i = 0; i < 3; ++i)
        g.U16(32768).U16(16384);
    // Two u runs and one v run; then the lengths 2, 1 for u and 3 for v, then the bases 0, 5 for u
    // and -2 for v.
    g.U16(2).U16(1);
    g.U16(2).U16(1).U16(3).U16(0).U16(5).U16(uint16_t(-2));
    g.U16(0).U16(0).U16(65535).U16(0).U16(32768).U16(65535);
    g.U16(3).U8(0).U8(0);
    CArray<uint8_t> out;
    const uint8_t* p = g.data();
    ASSERT_TRUE(MdlDecompExpandGeoset(&p, p + g.size(), &out, 0, 0, 0));
    // The cursor must stop right behind the geoset, since the next one would start there.
    EXPECT_EQ(p, g.data() + g.size());
    // 12 bytes of position, 12 of normal and 8 of texture coordinates: u lies at 24 and v at 28.
    const unsigned stride = 32;
    const uint8_t* verts = out.Ptr() + 36 + 6;
    EXPECT_EQ(MdlLoadF32(verts + 24), 0.0f);
    EXPECT_EQ(MdlLoadF32(verts + stride + 24), 1.0f);
    EXPECT_NEAR(MdlLoadF32(verts + 2 * stride + 24), 5.5f, 1e-4f);
    EXPECT_EQ(MdlLoadF32(verts + 28), -2.0f);
    // The v fraction 65535 is a whole unit: -2 + 65535 / 65535 = -1.
    EXPECT_EQ(MdlLoadF32(verts + 2 * stride + 28), -1.0f);
    // Pairs beyond the runs are refused.
    Buf shortRuns = g;
    shortRuns.Set16(32 + 6 + 36 + 12 + 4 + 4, 1); // v run length 3 -> 1: the runs end early
    out.Clear();
    p = shortRuns.data();
    EXPECT_FALSE(MdlDecompExpandGeoset(&p, p + shortRuns.size(), &out, 0, 0, 0));
}

TEST(MdlGeometryExpandTest, DetailLevelsComeFromReduction) {
    CompactGeoset grid = Grid(6);
    Buf chunk = GeometryWith({grid}, 0.5f, 0);
    CArray<uint8_t> out;
    uint32_t cls;
    ASSERT_TRUE(ExpandGeo(chunk, &out, &cls));
    MdlGeometryFile full;
    ASSERT_EQ(MdlParseGeometry(out.Ptr(), out.Count(), 1, &full), MDL_LOAD_OK);
    const MdlGeoset& gs = full.geosets[0];
    // Level 0 has 216 indices, so level 1 must come out below 194.
    EXPECT_LT(gs.indexCount[1], gs.indexCount[0] * 9 / 10);
    // The second target is 0, so level 2 shares the list of level 1, offset included.
    EXPECT_EQ(gs.indexCount[2], gs.indexCount[1]);
    EXPECT_NE(gs.indexOffset[1], gs.indexOffset[0]);
    EXPECT_EQ(gs.indexOffset[2], gs.indexOffset[1]);

    // A target so small that nothing collapses keeps only level 0.
    Buf tiny = GeometryWith({grid}, 1e-30f, 1e-30f);
    out.Clear();
    ASSERT_TRUE(ExpandGeo(tiny, &out, &cls));
    MdlGeometryFile same;
    ASSERT_EQ(MdlParseGeometry(out.Ptr(), out.Count(), 1, &same), MDL_LOAD_OK);
    EXPECT_EQ(same.geosets[0].indexCount[1], same.geosets[0].indexCount[0]);
    EXPECT_EQ(same.geosets[0].indexCount[2], same.geosets[0].indexCount[0]);
}

TEST(MdlGeometryExpandTest, CorruptChunksFailCleanly) {
    CompactGeoset grid = Grid(2);
    grid.seams = {0, 2};
    Buf chunk = GeometryWith({grid}, 0.5f, 2.0f);
    CArray<uint8_t> out;
    uint32_t cls;
    ASSERT_TRUE(ExpandGeo(chunk, &out, &cls));
    // Starts at 5 because a shorter chunk counts as success.
    for (size_t len = 5; len < chunk.size(); ++len) {
        // The copy is exactly len bytes long, so a read past its end leaves the allocation, where
        // a memory checker can notice it.
        std::vector<uint8_t> cut(chunk.b.begin(), chunk.b.begin() + len);
        out.Clear();
        EXPECT_FALSE(MdlDecompExpandGeometry(cut.data(), cut.data() + len, &out, &cls)) << len;
    }
    // A fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bad(chunk.b);
        // The first 48 bytes stay intact, so the damage falls on the sections and not on the
        // header.
        for (int k = 0; k < 3; ++k)
            bad[48 + rng() % (bad.size() - 48)] = uint8_t(rng());
        out.Clear();
        // Damage may leave a chunk that still expands. Its parse result is ignored: the round only
        // asks that the parser gets through the output.
        if (MdlDecompExpandGeometry(bad.data(), bad.data() + bad.size(), &out, &cls)) {
            MdlGeometryFile full;
            MdlParseGeometry(out.Ptr(), out.Count(), 1, &full);
        }
    }
}
