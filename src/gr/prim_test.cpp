/*
 * Builds each primitive, reads its vertices and indices back out of the geoset and compares them
 * with values worked out by hand. A Mesh is fetched by geoset id, which comes either from a geoset
 * handle or from the one submodel of a model, so both kinds of builder share the same checks. The
 * later tests decode colour blocks back to texels, compare texture levels byte for byte with the
 * block builder's output and read the draw flags that a solid colour gives its material.
 */
#include "gr/prim.h"

#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "gr/model_test_util.h"
#include "gr/texture_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Owns copies of the geoset's arrays, so a test can go on comparing them without relying on the
// pointers the geoset handed out.
struct Mesh {
    std::vector<GrPrimVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t fvf = 0;
};

class PrimTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
    }
    // The vertices arrive untyped. The cast holds only for the 32-byte layout of format 0x105, so
    // the format is handed back in fvf for a test to compare.
    static Mesh ById(uint32_t id) {
        Mesh m;
        uint32_t vertexCount = 0, indexCount = 0, active = 0;
        const void* vertices = nullptr;
        const uint16_t* indices = nullptr;
        IGrGeosetGetVertices(id, &vertexCount, &vertices, &m.fvf);
        IGrGeosetGetIndices(id, &indexCount, &indices, &active);
        const auto* v = static_cast<const GrPrimVertex*>(vertices);
        m.vertices.assign(v, v + vertexCount);
        m.indices.assign(indices, indices + indexCount);
        return m;
    }
    Mesh OfGeoset(HGrGeoset geoset) {
        Keep(geoset);
        return ById(IGrGeosetGetId(IGrGeosetFromHandle(geoset)));
    }
    // Uses EXPECT rather than ASSERT because a fatal gtest assertion returns without a value and
    // cannot stand in a function that returns a Mesh.
    Mesh OfModel(HGrModel model) {
        EXPECT_TRUE(model);
        m_models.push_back(model);
        EXPECT_EQ(Obj(model)->m_submodel.Count(), 1u);
        return ById(Obj(model)->m_submodel[0].geosetId);
    }
    HGrMaterial Solid(uint32_t color) { return Keep(GrMaterialCreateSolidColor(&color)); }
};

// Flattens both vertices so that a failure names the component: 0 to 2 are the position, 3 to 5
// the normal, 6 and 7 are u and v. The tolerance absorbs the rounding of computed rim points.
void ExpectVertex(const GrPrimVertex& v, const GrPrimVertex& e, const char* what, unsigned i) {
    const float got[8] = {v.px, v.py, v.pz, v.nx, v.ny, v.nz, v.u, v.v};
    const float want[8] = {e.px, e.py, e.pz, e.nx, e.ny, e.nz, e.u, e.v};
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " vertex " << i << " component " << k;
}

TEST_F(PrimTest, BoxHasItsVerticesAndTriangles) {
    const Mesh m = OfGeoset(GrBuildBox({-1, 2, 3}, {5, 6, 7}));
    EXPECT_EQ(m.fvf, 0x105u);
    ASSERT_EQ(m.vertices.size(), 26u);
    // The 26 vertices are two end faces of five, a centre and four corners, and four sides of
    // four: 2 * 5 + 4 * 4. The end faces are fans of four triangles about vertices 0 and 5, the
    // sides two triangles each, which gives 16 triangles and 48 indices.
    const std::vector<uint16_t> indices = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,
                                           5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                                           10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17,
                                           18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    EXPECT_EQ(m.indices, indices);
    // Vertex 0 is the middle of the low z face: x = (-1 + 5) / 2 = 2 and y = (2 + 6) / 2 = 4. On
    // the corners u grows by a quarter per side, from 0.25 at (5, 2) to 1 at (-1, 2), while v is
    // 0.25 at the low z and 0.75 at the high one.
    const struct {
        unsigned index;
        GrPrimVertex v;
    } cases[] = {
        {0, {2, 4, 3, 0, 0, -1, 0, 0}},          {3, {5, 6, 3, 0, 0, -1, 0.5f, 0.25f}},
        {5, {2, 4, 7, 0, 0, 1, 0, 1}},           {9, {-1, 6, 7, 0, 0, 1, 0.75f, 0.75f}},
        {13, {5, 2, 7, 0, -1, 0, 0.25f, 0.75f}}, {15, {5, 6, 3, 1, 0, 0, 0.5f, 0.25f}},
        {19, {-1, 6, 3, 0, 1, 0, 0.75f, 0.25f}}, {25, {-1, 2, 7, -1, 0, 0, 1, 0.75f}},
    };
    for (const auto& c : cases)
        ExpectVertex(m.vertices[c.index], c.v, "box", c.index);
    // Every triangle winds the same way about its outward normal.
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        // The cross product of two edges must point the same way as the stored normal of the first
        // corner. On the low z face the normal is (0, 0, -1), so the z of the cross product has to
        // be negative. A triangle of no area would give 0 and fail as well.
        const GrPrimVertex &a = m.vertices[m.indices[t]], &b = m.vertices[m.indices[t + 1]],
                           &c = m.vertices[m.indices[t + 2]];
        const float ux = b.px - a.px, uy = b.py - a.py, uz = b.pz - a.pz;
        const float vx = c.px - a.px, vy = c.py - a.py, vz = c.pz - a.pz;
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        EXPECT_GT(nx * a.nx + ny * a.ny + nz * a.nz, 0) << "triangle " << t / 3;
    }
}

TEST_F(PrimTest, BoxWithAnInvertedOrUnorderedAxisIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first three maxima lie below the minimum on one axis each. The last is unordered:
    // comparisons such as nan < 0 are false, so a check written only as "max below min" would let
    // it through.
    const Coord3f maxima[] = {{-2, 1, 1}, {1, -2, 1}, {1, 1, -2}, {nan, 1, 1}};
    for (const Coord3f& max : maxima)
        EXPECT_FALSE(GrBuildBox({0, 0, 0}, max)) << max.x << " " << max.y << " " << max.z;
    // A flat box is still a box.
    EXPECT_TRUE(Keep(GrBuildBox({0, 0, 0}, {1, 1, 0})));
}

TEST_F(PrimTest, DiscRimAndTextureVariants) {
    const HGrMaterial material = Solid(0xFFFFFFFF);
    for (uint32_t variant : {1u, 0u}) {
        const Mesh m = OfModel(GrBuildDisc({1, 2, 3}, 2, 4, variant, material));
        // Four rings give a centre and four rim points a quarter turn apart, starting at +x and
        // going through +y. The rim is not closed by a repeated vertex: the last triangle, 0, 1,
        // 4, goes back to the first rim point.
        ASSERT_EQ(m.vertices.size(), 5u);
        EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4}));
        const bool unit = variant == 1;
        const GrPrimVertex expected[5] = {
            {1, 2, 3, 0, 0, -1, unit ? 0.5f : 0, unit ? 0.5f : 0},
            {3, 2, 3, 0, 0, -1, 1, unit ? 0.5f : 0},
            {1, 4, 3, 0, 0, -1, unit ? 0.5f : 0, unit ? 0.0f : 1.0f},
            {-1, 2, 3, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 0.5f : 0},
            {1, 0, 3, 0, 0, -1, unit ? 0.5f : 0, unit ? 1.0f : -1.0f},
        };
        for (unsigned i = 0; i < 5; ++i)
            ExpectVertex(m.vertices[i], expected[i], unit ? "disc 1" : "disc 0", i);
    }
}

TEST_F(PrimTest, CylinderCapsSidesAndClosedSeam) {
    const float z[2] = {-1, 1};
    const Mesh m = OfGeoset(GrBuildCylinder({10, 20}, 1, z, 4));
    // Each cap has a centre and rings + 1 rim points, and the side has rings + 1 pairs, so 2 * 6 +
    // 2 * 5 = 22 vertices here. The rim point at the seam is repeated because u reaches 1 there.
    // The indices are 12 for the top, 12 for the bottom from offset 12, and 24 for the side from
    // offset 24.
    ASSERT_EQ(m.vertices.size(), 4u * 4 + 6);
    ASSERT_EQ(m.indices.size(), 12u * 4);
    // atan2(1, 1) / pi = 0.25.
    const float top = 0.75f, bottom = 0.25f;
    // v falls from 1 at the top centre through 0.75 and 0.25 on the two rims to 0 at the bottom
    // centre. Side vertices come in pairs, top then bottom: 14 and 15 are both at (10, 21).
    const struct {
        unsigned index;
        GrPrimVertex v;
    } cases[] = {
        {0, {10, 20, 1, 0, 0, 1, 0.5f, 1}},         {2, {10, 21, 1, 0, 0, 1, 0.25f, top}},
        {5, {11, 20, 1, 0, 0, 1, 1, top}},          {6, {10, 20, -1, 0, 0, -1, 0.5f, 0}},
        {8, {10, 21, -1, 0, 0, -1, 0.25f, bottom}}, {14, {10, 21, 1, 0, 1, 0, 0.25f, top}},
        {15, {10, 21, -1, 0, 1, 0, 0.25f, bottom}}, {21, {11, 20, -1, 1, 0, 0, 1, bottom}},
    };
    for (const auto& c : cases)
        ExpectVertex(m.vertices[c.index], c.v, "cylinder", c.index);
    // The last rim point is the first exactly, not one accumulated turn away from it.
    EXPECT_EQ(m.vertices[5].px, m.vertices[1].px);
    EXPECT_EQ(m.vertices[5].py, m.vertices[1].py);
    const uint16_t head[] = {0, 1, 2, 0, 2, 3};
    // The last two corners are swapped against the top cap, since this one faces -z and must wind
    // the other way.
    const uint16_t bottomHead[] = {6, 8, 7};
    const uint16_t sideHead[] = {12, 13, 14, 14, 13, 15};
    EXPECT_TRUE(std::equal(head, head + 6, m.indices.begin()));
    EXPECT_TRUE(std::equal(bottomHead, bottomHead + 3, m.indices.begin() + 12));
    EXPECT_TRUE(std::equal(sideHead, sideHead + 6, m.indices.begin() + 24));
    for (uint16_t i : m.indices)
        EXPECT_LT(i, m.vertices.size());
}

TEST_F(PrimTest, QuadCornersForBothTextureVariants) {
    // 7 stands for a value other than 1 and must give the same -1..1 coordinates as the disc's
    // variant 0.
    for (uint32_t variant : {1u, 7u}) {
        const Mesh m = OfGeoset(GrBuildQuad({1, 2, 3, 4}, 5, variant));
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        const bool unit = variant == 1;
        const GrPrimVertex expected[4] = {
            {1, 2, 5, 0, 0, -1, unit ? 0.0f : -1, unit ? 1.0f : -1},
            {1, 4, 5, 0, 0, -1, unit ? 0.0f : -1, unit ? 0.0f : 1},
            {3, 2, 5, 0, 0, -1, 1, unit ? 1.0f : -1},
            {3, 4, 5, 0, 0, -1, 1, unit ? 0.0f : 1},
        };
        for (unsigned i = 0; i < 4; ++i)
            ExpectVertex(m.vertices[i], expected[i], "quad", i);
    }
}

TEST_F(PrimTest, RingCountsBeyondSixteenBitIndicesAndMissingMaterialsAreRefused) {
    const HGrMaterial material = Solid(0xFF00FF00);
    const float z[2] = {0, 1};
    // A disc of n rings uses indices 0 to n, so 65535 rings just reach the largest 16-bit index
    // and 65536 is the first count too many.
    for (uint32_t rings : {0u, 2u, 65536u, 0xFFFFFFFFu})
        EXPECT_FALSE(GrBuildDisc({0, 0, 0}, 1, rings, 1, material)) << rings;
    // A cylinder has 4 * rings + 6 vertices: 16382 rings give 65534, 16383 give 65538. With
    // 0x40000000 the product wraps to 0 in 32 bits, so the count itself has to be checked before
    // it is multiplied.
    for (uint32_t rings : {2u, 16383u, 0x40000000u}) {
        EXPECT_FALSE(GrBuildCylinder({0, 0}, 1, z, rings)) << rings;
        EXPECT_FALSE(GrBuildCylinderModel({0, 0}, 1, z, rings, material)) << rings;
    }
    // The largest cylinder still indexes every vertex.
    const Mesh big = OfGeoset(GrBuildCylinder({0, 0}, 1, z, GR_PRIM_MAX_CYLINDER_RINGS));
    EXPECT_EQ(big.vertices.size(), 4u * GR_PRIM_MAX_CYLINDER_RINGS + 6);
    EXPECT_EQ(big.indices.back(), uint16_t(big.vertices.size() - 1));
    EXPECT_FALSE(GrBuildDisc({0, 0, 0}, 1, 8, 1, nullptr));
    EXPECT_FALSE(GrBuildCylinderModel({0, 0}, 1, z, 8, nullptr));
    EXPECT_FALSE(GrBuildQuadModel({0, 0, 1, 1}, 0, 1, nullptr));
    // The model keeps the geoset it was built from.
    const Mesh quad = OfModel(GrBuildQuadModel({0, 0, 1, 1}, 0, 1, material));
    EXPECT_EQ(quad.vertices.size(), 4u);
}

TEST_F(PrimTest, ColorBlocksDecodeToTheColour) {
    // Alpha selects the format: 0 and 0xFF fit DXT1, values between need DXT5. The colour channels
    // are all 0 or 0xFF where they are compared, which 5:6:5 endpoints hold exactly, so no
    // tolerance is needed.
    const struct {
        uint32_t color;
        uint32_t format;
        uint32_t decoded; // every texel, under the mask
        uint32_t mask;
    } cases[] = {
        // Fully transparent: only the alpha is defined.
        {0x00123456, GR_FORMAT_DXT1, 0x00000000, 0xFF000000},
        {0xFFFF0000, GR_FORMAT_DXT1, 0xFFFF0000, 0xFFFFFFFF},
        {0xFF00FF00, GR_FORMAT_DXT1, 0xFF00FF00, 0xFFFFFFFF},
        {0x80FFFFFF, GR_FORMAT_DXT5, 0x80FFFFFF, 0xFFFFFFFF},
        {0x010000FF, GR_FORMAT_DXT5, 0x010000FF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        uint8_t block[16] = {};
        uint32_t format = 0;
        GrBuildColorBlock(&c.color, &format, block);
        EXPECT_EQ(format, c.format) << std::hex << c.color;
        uint32_t texels[16];
        if (format == GR_FORMAT_DXT1)
            ImgDxtDecodeBlock(texels, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
        else
            ImgDxtDecodeBlock(texels, block, DXT_ALPHA_ENC_INTERP, DXT_ALPHA_MODE_STRAIGHT);
        for (uint32_t t : texels)
            EXPECT_EQ(t & c.mask, c.decoded) << std::hex << c.color;
    }
    // Transparent: both endpoints 0xFFFF and every index 3.
    const uint32_t clear = 0;
    uint8_t block[16] = {};
    uint32_t format = 0;
    GrBuildColorBlock(&clear, &format, block);
    // The eight bytes are two 16-bit endpoints and sixteen 2-bit indices. When the first endpoint
    // is not above the second, DXT1 reads index 3 as transparent.
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], 0xFF);
}

TEST_F(PrimTest, SolidTexturesAndMaterials) {
    const uint32_t opaque = 0xFF0000FF, half = 0x800000FF;
    uint8_t expected[16];
    uint32_t expectedFormat;
    GrBuildColorBlock(&half, &expectedFormat, expected);
    HGrTexture texture = Keep(GrTextureCreateSolidColorEx(&half, GR_TEXTURE_HIGH_PRIORITY));
    CIGrTexture* object = nullptr;
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, &object);
    // The levels are 4, 2 and 1 texels wide, yet each still takes a whole 4x4 block, so the same
    // 16 bytes are expected in all three.
    for (uint32_t level = 0; level < 3; ++level) {
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims{};
        data->GetLevel(level, &bits, &format, &dims);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT5));
        EXPECT_EQ(dims.x, 4u >> level);
        ASSERT_TRUE(bits);
        EXPECT_EQ(std::memcmp(bits, expected, 16), 0) << "level " << level;
    }
    EXPECT_TRUE(Keep(GrTextureCubeCreateSolidColor(&opaque, 0)));

    GrMaterialDrawInfo info{}, blended{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(Solid(opaque)), &info);
    EXPECT_EQ(info.materialFlags, 0u);
    EXPECT_FALSE(info.shaderFlags & GR_SHADER_TRANSLUCENT);
    // The half alpha alone must make this material translucent; the flag passed in only has to
    // come back unchanged.
    HGrMaterial translucent =
        Keep(GrMaterialCreateSolidColorEx(&half, GR_MATERIAL_DISABLE_CULLING, 0));
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(translucent), &blended);
    EXPECT_EQ(blended.materialFlags, uint32_t(GR_MATERIAL_DISABLE_CULLING));
    EXPECT_TRUE(blended.shaderFlags & GR_SHADER_TRANSLUCENT);
}

} // namespace
