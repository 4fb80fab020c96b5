#include "gr/vertex.h"

#include "gr/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Component widths by bit, written out plainly as the reference for the size tables.
uint32_t ReferenceSize(uint32_t fvf) {
    const uint32_t widths[7] = {12, 4, 12, 4, 12, 12, 12};
    uint32_t size = 0;
    for (unsigned b = 0; b < 7; ++b)
        size += (fvf >> b & 1) ? widths[b] : 0;
    for (unsigned b = 8; b < 16; ++b)
        size += (fvf >> b & 1) ? 8 : 0;
    return size;
}

TEST(GrFvfTest, VertexSizes) {
    const struct {
        uint32_t fvf, size;
    } cases[] = {{0x1, 12}, {0x105, 32}, {0x141, 32}, {0xF37, 84}, {0, 0}, {0xFF7F, 132}};
    for (const auto& c : cases)
        EXPECT_EQ(GrFvfGetVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    for (uint32_t fvf = 0; fvf < 0x10000; ++fvf) {
        if (fvf & 0x80)
            continue;
        ASSERT_EQ(GrFvfGetVertexSize(fvf), ReferenceSize(fvf)) << std::hex << fvf;
    }
    // Bit 7 and bits 16-31 do not count.
    EXPECT_EQ(GrFvfGetVertexSize(0xFFFF0085), 24u);
}

TEST(GrFvfTest, TexCoordBitsAndCounts) {
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x701), 3u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x1), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0xFF00), 8u);
    for (unsigned n = 0; n <= 8; ++n) {
        EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(GR_FVF_TEXCOORDS(n) | 0x7F), n);
        EXPECT_EQ(GrFvfGetVertexSize(GR_FVF_TEXCOORDS(n)), 8 * n);
    }
    EXPECT_EQ(GR_FVF_TEXCOORDS(0), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(3), 0x700u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xFF00u);
}

TEST(GrFvfTest, MakeMergedFormat) {
    const struct {
        uint32_t withNormal;
        unsigned sets, groups;
        uint32_t fvf, size;
    } cases[] = {
        {1, 2, 1, 0x305, 40}, {0, 0, 4, 0x3, 16}, {0, 1, 0, 0x101, 20}, {7, 8, 2, 0xFF07, 92}};
    for (const auto& c : cases) {
        uint32_t fvf = 0, size = 0;
        GrFvfMake(c.withNormal, c.sets, c.groups, &fvf, &size);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(size, c.size);
    }
}

TEST(GrFvfTest, PackUnitVector) {
    EXPECT_EQ(GrFvfPackUnitVector({1, 0, -1}), 0x00FF8000u);
    EXPECT_EQ(GrFvfPackUnitVector({0, 0, 0}), 0x00808080u);
    EXPECT_EQ(GrFvfPackUnitVector({0.5f, -0.5f, 0}), 0x00BF4080u);
    // Every byte is floor((c x 0.4999995231628418 + 0.5) x 256) over [-1, 1], except that the
    // single-precision sum may round up onto the next byte within a rounding step of it.
    for (int i = -4096; i <= 4096; ++i) {
        const float c = float(i) / 4096.0f;
        const double exact = (double(c) * 0.4999995231628418 + 0.5) * 256;
        const uint32_t byte = GrFvfPackUnitVector({c, 0, 0}) >> 16;
        ASSERT_EQ(GrFvfPackUnitVector({c, c, c}), byte << 16 | byte << 8 | byte) << c;
        const uint32_t want = uint32_t(std::floor(exact));
        if (byte != want) {
            EXPECT_EQ(byte, want + 1) << c;
            EXPECT_LT(std::ceil(exact) - exact, 1e-4) << c;
        }
    }
}

// Vertices of format 0x305 (position, normal, two sets): 40 bytes.
struct Vertex305 {
    float pos[3], normal[3], uv0[2], uv1[2];
};
static_assert(sizeof(Vertex305) == 40);

std::vector<Vertex305> MakeVertices(unsigned count) {
    std::vector<Vertex305> v(count);
    for (unsigned i = 0; i < count; ++i) {
        const float f = float(i);
        v[i] = {{f, f + 1, f + 2}, {0, 0, 1}, {f * 0.5f, f * 0.25f}, {10 + f, 20 + f}};
    }
    return v;
}

GrMatrix TexMatrix(float m00, float m01, float m03, float m10, float m11, float m13,
                   uint32_t flags) {
    GrMatrix m;
    m.SetIdentity();
    m.m[0][0] = m00;
    m.m[0][1] = m01;
    m.m[0][3] = m03;
    m.m[1][0] = m10;
    m.m[1][1] = m11;
    m.m[1][3] = m13;
    m.flags = flags;
    return m;
}

TEST(GrFvfTest, TransformTexCoordsByKind) {
    const std::vector<Vertex305> orig = MakeVertices(6);
    // Translation only, with zero translation: the array is not touched.
    std::vector<Vertex305> v = orig;
    GrFvfTransformTexCoords(v.data(), 0, 0x305, 1, 6, TexMatrix(5, 5, 0, 5, 5, 0, 0));
    EXPECT_EQ(std::memcmp(v.data(), orig.data(), sizeof(Vertex305) * 6), 0);

    const struct {
        GrMatrix m;
        float u, v; // expected for (u, v) = (12, 22): set 1 of vertex 2
    } cases[] = {
        // Kind 0 adds the translation and ignores the 2 x 2 part.
        {TexMatrix(5, 5, 1, 5, 5, -2, 0), 13, 20},
        // Kind 2 scales by the diagonal only.
        {TexMatrix(2, 5, 1, 5, 3, -2, GR_MATRIX_SCALE), 25, 64},
        // Any other kind uses the whole 2 x 2 part, from the old u and v.
        {TexMatrix(0, -1, 1, 1, 0, -2, GR_MATRIX_ROTATION), -21, 10},
        {TexMatrix(2, 1, 0, 1, 2, 0, 7), 46, 56},
    };
    for (const auto& c : cases) {
        v = orig;
        // Vertices 2 and 3 only.
        GrFvfTransformTexCoords(v.data(), 2, 0x305, 1, 2, c.m);
        EXPECT_EQ(v[2].uv1[0], c.u);
        EXPECT_EQ(v[2].uv1[1], c.v);
        for (unsigned i = 0; i < 6; ++i) {
            // Set 0 and every other component stay.
            EXPECT_EQ(std::memcmp(&v[i], &orig[i], offsetof(Vertex305, uv1)), 0) << i;
            if (i != 2 && i != 3) {
                EXPECT_EQ(std::memcmp(&v[i], &orig[i], sizeof(Vertex305)), 0) << i;
            }
        }
    }
}

TEST(GrFvfDeathTest, TransformTexCoordsRefusesMissingSet) {
    std::vector<Vertex305> v = MakeVertices(1);
    EXPECT_DEATH(GrFvfTransformTexCoords(v.data(), 0, 0x305, 2, 1, TexMatrix(1, 0, 1, 0, 1, 1, 0)),
                 GeomTestRegex("texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)"));
}

TEST(GrFvfTest, PlaneDistances) {
    const Coord4f planes[3] = {{1, 0, 0, -1}, {0, 2, 0, 0}, {0, 0, -1, 5}};
    // Without groups every vertex uses plane 0.
    const float plain[2][3] = {{3, 4, 5}, {-1, 0, 0}};
    float out[2];
    GrFvfPlaneDistances(out, plain, GR_FVF_POSITION, 2, planes);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], -2.0f);

    // With groups the whole group word indexes the planes.
    struct Grouped {
        float pos[3];
        uint32_t group;
        float uv[2];
    } grouped[3] = {{{3, 4, 5}, 2, {0, 0}}, {{3, 4, 5}, 1, {0, 0}}, {{3, 4, 5}, 0, {0, 0}}};
    float out3[3];
    GrFvfPlaneDistances(out3, grouped, 0x103, 3, planes);
    EXPECT_EQ(out3[0], 0.0f);
    EXPECT_EQ(out3[1], 8.0f);
    EXPECT_EQ(out3[2], 2.0f);
}

TEST(GrMatrixTest, TransformVectorIgnoresTranslation) {
    GrMatrix m = TexMatrix(0, -1, 7, 1, 0, 8, GR_MATRIX_ROTATION);
    m.m[2][2] = 3;
    Coord3f v;
    m.TransformVector(&v, {1, 2, 3});
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 9.0f);
}

} // namespace
