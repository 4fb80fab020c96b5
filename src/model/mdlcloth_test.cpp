/*
 * Tests cloth expansion by building compact records with the shared writer, expanding them and
 * decoding the full bytes again into plain arrays. The decoder keeps its own copy of the full
 * layout, so a change to the written format must be made there too. Small hand-made meshes check
 * exact numbers, while the grid is checked through properties that hold however the reduction
 * orders its vertices.
 */
#include "model/mdlcloth.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "model/mdlread.h"
#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// The handler gets no context argument, so the captured lines go to a file-level list that a test
// must clear before use.
std::vector<std::u16string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    s_log.push_back(text);
}

// The fields of one expanded cloth record with no texture sets.
struct Full {
    uint8_t flags;
    uint32_t v, p, lock, soft, r, u, w, z, k;
    std::vector<uint32_t> words;
    std::vector<Coord3f> verts;
    std::vector<uint16_t> indices, pairsR, pairsU, trans, baryIdx;
    std::vector<float> weights, lenR, lenU, bary;
};

// Reads the header at fixed offsets, then the arrays in the order they were written. The final end
// check catches a count that disagrees with the data.
Full Decode(const CArray<uint8_t>& out) {
    Full f;
    const uint8_t* h = out.Ptr();
    const uint32_t a = MdlLoad32(h), b = MdlLoad32(h + 4);
    f.flags = h[12];
    EXPECT_EQ(h[19], 0);
    f.v = MdlLoad16(h + 20);
    f.p = MdlLoad32(h + 22);
    f.lock = MdlLoad32(h + 26);
    const uint32_t q = MdlLoad32(h + 30);
    f.soft = MdlLoad16(h + 34);
    f.r = MdlLoad16(h + 36);
    f.u = MdlLoad16(h + 38);
    f.w = MdlLoad16(h + 40);
    f.z = MdlLoad32(h + 42);
    // The number of embedded vertices is not stored. It is what lies past the transition mesh, or
    // zero when flag 0x2 says there is no such mesh.
    f.k = (f.flags & 2) ? 0 : f.v - f.w;
    const uint32_t m = (f.flags & 0x40) ? f.v : f.lock;
    MdlReader r(out.Ptr() + 46, out.Ptr() + out.Count());
    // Both leading word arrays are passed over together; these tests do not look at them.
    r.Skip(a + b, 4);
    uint32_t x;
    for (uint32_t i = 0; i < m; ++i)
        r.U32(&x), f.words.push_back(x);
    for (uint32_t i = 0; i < f.v; ++i) {
        Coord3f c;
        r.F32(&c.x), r.F32(&c.y), r.F32(&c.z);
        f.verts.push_back(c);
    }
    auto u16s = [&](std::vector<uint16_t>* dst, uint32_t n) {
        uint16_t s;
        for (uint32_t i = 0; i < n; ++i)
            r.U16(&s), dst->push_back(s);
    };
    auto f32s = [&](std::vector<float>* dst, uint32_t n) {
        float s;
        for (uint32_t i = 0; i < n; ++i)
            r.F32(&s), dst->push_back(s);
    };
    u16s(&f.indices, f.p);
    r.Skip(q, 36);
    f32s(&f.weights, f.soft);
    u16s(&f.pairsR, 2 * f.r);
    f32s(&f.lenR, f.r);
    u16s(&f.pairsU, 2 * f.u);
    f32s(&f.lenU, f.u);
    u16s(&f.trans, f.z);
    f32s(&f.bary, 3 * f.k);
    u16s(&f.baryIdx, 3 * f.k);
    EXPECT_TRUE(r.AtEnd());
    return f;
}

int Expand(const Buf& b, CArray<uint8_t>* out, uint32_t count = 1) {
    return MdlDecompExpandCloths(b.data(), uint32_t(b.size()), count, out);
}

} // namespace

// With 3 of 3 vertices locked, flag 0x2 is set by the expansion, and all three edges join locked
// vertices, so no constraint remains.
TEST(MdlClothTest, FullyLockedClothHasNoTransitionMeshOrConstraints) {
    Cloth c;
    c.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    c.indices = {0, 1, 2};
    c.locked = 3;
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(CompactCloth(c), &out));
    const Full f = Decode(out);
    EXPECT_EQ(f.flags & 2, 2);
    EXPECT_EQ(f.r, 0u);
    EXPECT_EQ(f.u, 0u);
    EXPECT_EQ(f.z, 0u);
    EXPECT_EQ(f.words, (std::vector<uint32_t>{0x100, 0x101, 0x102}));
    // Bytes 13 and 17 are the ends of the five-byte header block that must be copied unchanged.
    EXPECT_EQ(out[13], 0xA1);
    EXPECT_EQ(out[17], 0xB1);
}

// A 3-4-5 triangle, so each constraint has a different, exactly representable length.
TEST(MdlClothTest, OneFreeTriangleGetsThreeConstraints) {
    Cloth c;
    c.xyz = {0, 0, 0, 3, 0, 0, 0, 4, 0};
    c.indices = {0, 1, 2};
    c.locked = 1;
    c.weights = {{2, 255}, {1, 51}};
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(CompactCloth(c), &out));
    const Full f = Decode(out);
    EXPECT_EQ(f.flags & 2, 0);
    ASSERT_EQ(f.r, 3u);
    // Each pair has its smaller index first, so the closing edge 2-0 appears as 0, 2 with length
    // 4.
    EXPECT_EQ(f.pairsR, (std::vector<uint16_t>{0, 1, 1, 2, 0, 2}));
    EXPECT_EQ(f.lenR, (std::vector<float>{3, 5, 4}));
    EXPECT_EQ(f.u, 3u);
    EXPECT_EQ(f.w, 3u);
    // The records come out of order on purpose. Slots count from the first free vertex: vertex 1
    // gets 51 / 255 = 0.2 in slot 0, and vertex 2 gets 1 in slot 1.
    EXPECT_EQ(f.weights, (std::vector<float>{0.2f, 1.0f}));
}

TEST(MdlClothTest, BendFlagAddsTheEdgeAcrossSharedEdges) {
    Cloth c;
    c.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    c.indices = {0, 1, 2, 2, 1, 3};
    c.locked = 2;
    c.bend = 1;
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(CompactCloth(c), &out));
    const Full f = Decode(out);
    // Edges 0-1 (both locked, skipped), 1-2, 0-2, 1-3, 2-3, and the bend 0-3.
    EXPECT_EQ(f.r, 5u);
    bool bendFound = false;
    for (uint32_t i = 0; i < f.r; ++i) {
        const uint16_t a = f.pairsR[2 * i], b = f.pairsR[2 * i + 1];
        EXPECT_FALSE(a < 2 && b < 2);
        // Free vertices may be renumbered, so the bend is recognised by position. Both diagonals
        // of the square have coordinates summing to 1 and length sqrt(2); only the bend touches
        // vertex 0, which is locked and keeps its index.
        if (f.verts[a].x + f.verts[b].x == 1 && f.verts[a].y + f.verts[b].y == 1 &&
            std::fabs(f.lenR[i] - std::sqrt(2.0f)) < 1e-6f && (a == 0 || b == 0))
            bendFound = true;
    }
    EXPECT_TRUE(bendFound);
}

// The grid has 25 vertices and 32 triangles, enough for the reduction to drop some vertices.
TEST(MdlClothTest, GridClothEmbedsDroppedVerticesInTheTransitionMesh) {
    // A flat 4 x 4 grid hanging from its top row.
    Cloth c;
    const unsigned n = 4;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x)
            c.xyz.insert(c.xyz.end(), {float(x), float(y), 0});
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1),
                           cc = uint16_t(a + n + 1), d = uint16_t(cc + 1);
            // Two triangles per cell, split along a-d: the first cell has corners 0, 1, 5 and 6
            // and gives 0, 1, 6 and 0, 6, 5.
            c.indices.insert(c.indices.end(), {a, b, d, a, d, cc});
        }
    c.locked = uint16_t(n + 1);
    // Asks for a word on every vertex, not just the locked ones, so the test can follow each
    // vertex through the renumbering.
    c.flags = 0x40;
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(CompactCloth(c), &out));
    const Full f = Decode(out);
    ASSERT_EQ(f.flags & 2, 0);
    EXPECT_LT(f.w, f.v);
    EXPECT_LT(f.z, f.p);
    // The locked row kept its place, and every word followed its vertex.
    for (uint32_t i = 0; i < f.v; ++i) {
        // The position gives back the original index: a vertex at (3, 2) was 2 * 5 + 3 = 13 and
        // must still carry the word 0x10D.
        const uint32_t old = uint32_t(f.verts[i].y) * (n + 1) + uint32_t(f.verts[i].x);
        EXPECT_EQ(f.words[i], 0x100 + old);
        if (i < c.locked) {
            EXPECT_EQ(old, i);
        }
    }
    for (uint32_t i = 0; i < f.k; ++i) {
        // Embedding i belongs to vertex w + i. Blending its three corners must give back that
        // vertex's position; z is left out because the grid is flat.
        const float* b = &f.bary[3 * i];
        EXPECT_NEAR(b[0] + b[1] + b[2], 1.0f, 1e-5f);
        Coord3f p{0, 0, 0};
        for (int j = 0; j < 3; ++j) {
            const Coord3f& q = f.verts[f.baryIdx[3 * i + j]];
            p.x += b[j] * q.x;
            p.y += b[j] * q.y;
        }
        EXPECT_NEAR(p.x, f.verts[f.w + i].x, 1e-4f);
        EXPECT_NEAR(p.y, f.verts[f.w + i].y, 1e-4f);
    }
}

// Two separate triangles with only vertex 0 locked: the second is never reached, and its first
// edge, 3-4, is the one logged.
TEST(MdlClothTest, ValidationFindsAComponentWithoutALockedVertex) {
    s_log.clear();
    LogAddHandler(CaptureLog);
    const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(MdlClothValidate(6, 6, idx, 1));
    ASSERT_FALSE(s_log.empty());
    EXPECT_EQ(s_log.back(), u"Cloth edge (3, 4) is not connected to a locked vertex.");
    // Only the first three indices are passed, so the loose triangle is not part of this mesh.
    EXPECT_TRUE(MdlClothValidate(6, 3, idx, 1));
    EXPECT_FALSE(MdlClothValidate(6, 4, idx, 1)); // not whole triangles
    EXPECT_FALSE(MdlClothValidate(6, 3, idx, 0));
    // Vertex 0 is locked but in no triangle.
    const uint16_t noLock[3] = {1, 2, 3};
    EXPECT_FALSE(MdlClothValidate(6, 3, noLock, 1));
    // Removed so that later tests do not write into the captured list.
    LogRemoveHandler(CaptureLog);
}

TEST(MdlClothTest, MalformedRecordsAreRefused) {
    Cloth c;
    c.xyz = {0, 0, 0, 3, 0, 0, 0, 4, 0, 9, 9, 9};
    c.indices = {0, 1, 2};
    c.locked = 1;
    Buf unused = CompactCloth(c); // vertex 3 is free but in no triangle
    CArray<uint8_t> out;
    EXPECT_FALSE(Expand(unused, &out));
    // Drops the unused fourth vertex, so the next refusal can come only from the weight.
    c.xyz.resize(9);
    c.weights = {{0, 9}}; // a weight on a locked vertex
    EXPECT_FALSE(Expand(CompactCloth(c), &out));
    c.weights.clear();
    // Vertices 0 and 1 coincide, and vertex 1 is free, so their edge is not exempt from the length
    // test.
    c.xyz = {0, 0, 0, 0, 0, 0, 0, 4, 0}; // a zero-length constraint
    EXPECT_FALSE(Expand(CompactCloth(c), &out));
    c.xyz = {0, 0, 0, 3, 0, 0, 0, 4, 0};
    c.indices = {0, 1, 3};
    EXPECT_FALSE(Expand(CompactCloth(c), &out));
    c.indices = {0, 1, 2};
    Buf good = CompactCloth(c);
    EXPECT_TRUE(Expand(good, &out));
    // One record cannot satisfy a count of two.
    EXPECT_FALSE(Expand(good, &out, 2));
    // Every shorter prefix must fail, wherever in the record the cut falls.
    for (size_t len = 0; len < good.size(); ++len) {
        std::vector<uint8_t> cut(good.b.begin(), good.b.begin() + len);
        EXPECT_FALSE(MdlDecompExpandCloths(cut.data(), uint32_t(len), 1, &out)) << len;
    }
}
