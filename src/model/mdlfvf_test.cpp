/*
 * Checks the format words, interleaving, comparison and geometric helpers against values worked
 * out by hand. Expected offsets are written as plain numbers, so a change in field order or size
 * shows up as a failure here. The death test covers the assertions on stride and on missing
 * texture sets.
 */
#include "model/mdlfvf.h"

#include "gr/vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(MdlFvfTest, ConvertsAndBuildsFormatWords) {
    EXPECT_EQ(MdlFvfToGrFvf(0x3FF7), 0xFF37u);
    EXPECT_EQ(MdlFvfToGrFvf(0x0015), 0x0105u);
    // Only bits from 14 up are set, and the conversion drops them.
    EXPECT_EQ(MdlFvfToGrFvf(0xFFFFC000), 0u);
    uint32_t fvf, size;
    EXPECT_EQ(MdlFvfBuild(false, false, false, false, 1, 1, &fvf, &size),
              GrFvfGetVertexSize(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1)));
    EXPECT_EQ(fvf, 0x11u);
    EXPECT_EQ(size, 20u);
    // The second group alone adds bit 0x2, turning 0x11 into 0x13.
    MdlFvfBuild(false, false, false, false, 1, 2, &fvf, &size);
    EXPECT_EQ(fvf, 0x13u);
    // A group count of 0 still gets the field because it is forced.
    MdlFvfBuild(true, true, true, true, 2, 0, &fvf, &size);
    EXPECT_EQ(fvf, 0x3037u);
    EXPECT_EQ(size, 12u + 4 + 12 + 12 + 12 + 16);
}

TEST(MdlFvfTest, InterleavesStreamsInBitOrder) {
    const uint32_t fvf =
        GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2);
    // The fields take 56 bytes: position at 0, group 12, normal 16, tangent 28, texture sets 40
    // and 48. The stride is therefore 60.
    const uint32_t stride = GrFvfGetVertexSize(fvf) + 4; // a stride larger than the fields
    const Coord3f pos[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Coord3f nrm[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const Coord3f tan[3] = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};
    const Coord2f t0[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    const Coord2f t1[3] = {{1.1f, 1.2f}, {1.3f, 1.4f}, {1.5f, 1.6f}};
    const Coord2f* sets[2] = {t0, t1};
    const uint32_t runs[3] = {2, 5, 1}; // cut at the last vertex; the third run writes nothing
    // The 0xEE fill makes an unwanted write to the padding visible.
    std::vector<uint8_t> out(stride * 3, 0xEE);
    // Null bitangents are allowed because the format word lacks that bit.
    MdlFvfInterleave(out.data(), fvf, stride, 3, pos, nrm, tan, nullptr, sets, 3, runs);
    // Reads through memcpy, since the buffer is an array of bytes and not of floats.
    auto f = [&](unsigned v, unsigned off) {
        float x;
        std::memcpy(&x, out.data() + v * stride + off, 4);
        return x;
    };
    auto u = [&](unsigned v, unsigned off) {
        uint32_t x;
        std::memcpy(&x, out.data() + v * stride + off, 4);
        return x;
    };
    EXPECT_EQ(f(1, 0), 4.0f);
    EXPECT_EQ(u(0, 12), 0u);
    EXPECT_EQ(u(1, 12), 0u);
    EXPECT_EQ(u(2, 12), 1u);
    EXPECT_EQ(f(1, 16 + 4), 1.0f);    // normal y of vertex 1
    EXPECT_EQ(f(2, 28), 7.0f);        // tangent after the normal (no diffuse)
    EXPECT_EQ(f(0, 40), 0.1f);        // texture set 0
    EXPECT_EQ(f(2, 48 + 4), 1.6f);    // texture set 1
    EXPECT_EQ(out[stride - 1], 0xEE); // the padding is untouched
}

TEST(MdlFvfTest, TexCoordsMatchWithinOne256th) {
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
    float a[5] = {0, 0, 0, 0.5f, 0.5f};
    // The positions differ on purpose, as only coordinates may count. The first coordinate differs
    // by exactly 1/256, which floats hold without rounding, so the inclusive bound is tested.
    float b[5] = {9, 9, 9, 0.5f + 0.00390625f, 0.5f};
    EXPECT_TRUE(MdlFvfTexCoordsMatch(fvf, 20, a, b));
    // One float step further is enough to fail.
    b[3] = std::nextafter(b[3], 1.0f);
    EXPECT_FALSE(MdlFvfTexCoordsMatch(fvf, 20, a, b));
}

TEST(MdlFvfTest, TriangleAreaAndDefaultDistance) {
    EXPECT_EQ(MdlTriangleArea({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0.5f);
    // Three points on one line span no area.
    EXPECT_EQ(MdlTriangleArea({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 0.0f);
    // The size is 200, giving about 1358, which is raised to the minimum; the next case gives
    // about 27150 and is cut to the maximum.
    EXPECT_EQ(MdlCalcDefaultDistance(100, 50), 3000.0f);
    EXPECT_EQ(MdlCalcDefaultDistance(2000, 100), 16000.0f);
    EXPECT_NEAR(MdlCalcDefaultDistance(500, 100), 1000 * 5.2083335f / 0.767327f, 0.01f);
}

TEST(MdlFvfDeathTest, InterleaveChecksTheStride) {
    const Coord3f pos[1] = {{1, 2, 3}};
    // The normal would cover bytes 12 to 23, past the stride of 20. The position fits, so it is
    // the normal's copy that asserts.
    const Coord3f nrm[1] = {{0, 0, 1}};
    uint8_t out[24];
    EXPECT_DEATH(MdlFvfInterleave(out, GR_FVF_POSITION | GR_FVF_NORMAL, 20, 1, pos, nrm, nullptr,
                                  nullptr, nullptr, 0, nullptr),
                 "destOffset \\+ sourceSize <= destStride");
    // The format has no texture set, so the assertion fires before either short array is read.
    float v[2] = {0, 0};
    EXPECT_DEATH(MdlFvfTexCoordsMatch(GR_FVF_POSITION, 12, v, v), "GR_FVF_TEXCOORDS");
}
