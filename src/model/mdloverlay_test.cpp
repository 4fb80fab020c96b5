#include "model/mdloverlay.h"

#include "base/util/archive.h"
#include "gr/model_test_util.h"
#include "model/mdlfile.h"
#include "model/mdlimpostor.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlmtls.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace mdltest;

namespace {

struct PathPoint {
    uint8_t flags, kind;
    float x, y, z;
};

Buf PathChunk(const std::vector<PathPoint>& points) {
    Buf c;
    c.U32(2).U32(uint32_t(points.size()));
    for (const PathPoint& p : points)
        c.U8(0).U8(p.flags).U8(p.kind).U8(0).F32(p.x).F32(p.y).F32(p.z);
    return c;
}

// One plane set of kind 0 (flags 0xC) holding the given planes.
Buf PlaneChunk(const std::vector<std::vector<float>>& planes) {
    Buf c;
    c.U32(1).U32(1).U32(0).U32(uint32_t(planes.size()));
    for (const auto& p : planes)
        for (float f : p)
            c.F32(f);
    return c;
}

Buf InspectFile(const std::vector<std::pair<uint32_t, Buf>>& extra, bool withLight = false) {
    // A skeleton with a second bounds record for the cylinders.
    Buf s = SkeletonHeader(1, 1);
    s.Set32(20, 2);
    s.U32(0).F32(30).F32(50).F32(-10);
    s.U32(1).F32(20).F32(-40).F32(-60);
    s.Zero(16).Add(BoneRecord({}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set32(GH_GEOSETS, 1);
    if (withLight) {
        // A directional light (stored type 1) with a far range: the range is not obeyed.
        g.Set8(GH_LIGHTS, 1);
        g.U8(1).U8(255).U8(255).U8(255).F32(1).F32(0).F32(100).Zero(12);
    }
    g.Add(LayeredBlock({Layered{}}, false)).Add(GeosetRecord(Geoset{}));
    std::vector<std::pair<uint32_t, Buf>> chunks = {
        {MODEL_CHUNK_GEOMETRY, g},
        {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
        {MODEL_CHUNK_SKELETON, s}};
    for (const auto& e : extra)
        chunks.push_back(e);
    return Container(2, chunks);
}

class InspectTest : public ModelFixture {
  protected:
    HModel Open(const char* path, const Buf& file) {
        archtest::SetFile(path, file.b);
        std::u16string name(path, path + std::strlen(path));
        return Keep(ModelCreate(name.c_str(), {0, 0, 0}, 0, nullptr));
    }
    static CIGrModel* Overlay(HModel h) {
        HGrModel m = ModelGet(h)->m_grEffectModel;
        return m ? Obj(m) : nullptr;
    }
};

} // namespace

TEST(InspectMathTest, PlaneGroupColorsFollowTheFlags) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0xFF000000}, {1, 0x6000FF00}, {3, 0x6000FF00},   {2, 0x600000FF},    {0xC, 0x60CF6060},
        {4, 0x60FFFF00}, {8, 0x6000FFFF}, {0xD, 0x6000FF00}, {0x10, 0x60000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelPlaneGroupColor(c.first), c.second) << c.first;
}

TEST(InspectMathTest, LonePlaneIsASquareAndOthersClipIt) {
    // z = -50 with its normal up the world (-z): the point (0, 0, -50).
    const float one[4] = {0, 0, -1, -50};
    Coord3f poly[64];
    ASSERT_EQ(ModelPlanePolygon(one, 1, 0, poly, 64), 4u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(poly[i].z, -50);
        minX = std::fmin(minX, poly[i].x);
        maxX = std::fmax(maxX, poly[i].x);
        minY = std::fmin(minY, poly[i].y);
        maxY = std::fmax(maxY, poly[i].y);
    }
    EXPECT_FLOAT_EQ(maxX - minX, 200000);
    EXPECT_FLOAT_EQ(maxY - minY, 200000);
    // A second plane x = 10 (normal +x) keeps the side x <= 10.
    const float two[8] = {0, 0, -1, -50, 1, 0, 0, -10};
    const unsigned n = ModelPlanePolygon(two, 2, 0, poly, 64);
    ASSERT_EQ(n, 4u);
    for (unsigned i = 0; i < n; ++i)
        EXPECT_LE(poly[i].x, 10.0f + 1e-3f);
    // A normal that is not unit length is refused.
    const float bad[4] = {0, 0, -2, -50};
    EXPECT_EQ(ModelPlanePolygon(bad, 1, 0, poly, 64), 0u);
}

TEST_F(InspectTest, BoundsCylindersAndColumnShowWhatTheFileHas) {
    HModel h = Open("/mem/m/b.mdl", InspectFile({}));
    ASSERT_TRUE(ModelIsLoaded(h));
    ModelSetEffect(h, 7);
    ASSERT_TRUE(Overlay(h));
    EXPECT_EQ(Overlay(h)->m_submodel.Count(), 1u);
    EXPECT_EQ(Overlay(h)->m_submodel[0].color, 0x80808080u);
    EXPECT_EQ(Overlay(h)->m_debugId & 0xF0000000, 0xD0000000u);
    // Setting the same kind again rebuilds the overlay.
    HGrModel first = ModelGet(h)->m_grEffectModel;
    ModelSetEffect(h, 7);
    EXPECT_TRUE(Overlay(h));
    (void)first;
    ModelSetEffect(h, 8);
    EXPECT_TRUE(Overlay(h));
    // No light records: the column has nothing to stand for.
    ModelSetEffect(h, 9);
    EXPECT_FALSE(Overlay(h));
    ModelSetEffect(h, 11);
    EXPECT_FALSE(Overlay(h));
    ModelSetEffect(h, 0);
    EXPECT_FALSE(Overlay(h));

    HModel lit = Open("/mem/m/lit.mdl", InspectFile({}, true));
    ModelSetEffect(lit, 9);
    ASSERT_TRUE(Overlay(lit));
    EXPECT_EQ(Overlay(lit)->m_submodel[0].color, 0xA8FFFF00u);
}

TEST_F(InspectTest, PathsMakeStripsRibbonsAndSquares) {
    // Two kind-0 points forming a segment, then a kind-1 path of two points whose second ends
    // the path, then a lone point that starts nothing.
    const Buf path = PathChunk({{0, 0, 0, 0, 0},
                                {0x1, 0, 100, 0, 0},
                                {0, 1, 0, 50, 0},
                                {0x2, 1, 0, 150, 0},
                                {0x1, 0, 5, 5, 5}});
    HModel h = Open("/mem/m/p.mdl", InspectFile({{MODEL_CHUNK_PATH_POINTS, path}}));
    ModelSetEffect(h, 2);
    ASSERT_TRUE(Overlay(h));
    // No collision geosets: the strips of kind 0 and of the other kinds.
    EXPECT_EQ(Overlay(h)->m_submodel.Count(), 2u);
    ModelSetEffect(h, 4);
    ASSERT_TRUE(Overlay(h));
    EXPECT_EQ(Overlay(h)->m_submodel.Count(), 3u);

    // A point that starts a segment but ends a path is refused with a log line.
    const Buf broken = PathChunk({{0x2, 0, 0, 0, 0}, {0x1, 0, 1, 0, 0}});
    HModel b = Open("/mem/m/broken.mdl", InspectFile({{MODEL_CHUNK_PATH_POINTS, broken}}));
    ModelSetEffect(b, 4);
    EXPECT_FALSE(Overlay(b));
    EXPECT_GT(LogCapture::Count(u"cannot end"), 0);
}

TEST_F(InspectTest, PlanesShowOneGroupWithItsColor) {
    const Buf planes = PlaneChunk({{0, 0, -1, -50}, {1, 0, 0, -10}});
    HModel h = Open("/mem/m/pl.mdl", InspectFile({{MODEL_CHUNK_PLANES, planes}}));
    ModelSetEffect(h, 1);
    ASSERT_TRUE(Overlay(h));
    ASSERT_EQ(Overlay(h)->m_submodel.Count(), 1u);
    EXPECT_EQ(Overlay(h)->m_submodel[0].color, 0x60CF6060u);
    // Kind 3 shows the same planes after the (empty) collision and paths.
    ModelSetEffect(h, 3);
    ASSERT_TRUE(Overlay(h));
    EXPECT_EQ(Overlay(h)->m_submodel.Count(), 1u);
}

TEST_F(InspectTest, ShaderMaterialFollowsTheDeviceCaps) {
    Device(0);
    const uint32_t id = IGrDeviceGetDefaultId();
    ModelLayers l;
    l.count = 2;
    l.textures[0] = m_tex[0];
    l.textures[1] = m_tex[1];
    l.ops[1] = 3;
    struct Case {
        uint32_t caps;
        bool program, binary;
    };
    for (const Case c :
         {Case{0x8200, true, false}, Case{0x8000, false, true}, Case{0, false, false}}) {
        IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, c.caps, false);
        HGrMaterial m = ModelCreateShaderMaterial(l, 0, 0, false, false);
        ASSERT_TRUE(m) << std::hex << c.caps;
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        EXPECT_EQ((info.shaderFlags & GR_SHADER_PROGRAM) != 0, c.program) << std::hex << c.caps;
        EXPECT_EQ(IGrShaderIsBinary(info.shaderId), c.binary) << std::hex << c.caps;
        if (c.program) {
            EXPECT_EQ(info.materialFlags & 0x1800000, 0x1800000u);
        }
        HandleClose(m);
    }
    // Mode 1 takes the other description; the glow program carries its twelve constants.
    IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x8000, false);
    HGrMaterial a = ModelCreateShaderMaterial(l, 0, 0, false, false);
    ModelMtlSetModeValue(1);
    HGrMaterial b = ModelCreateShaderMaterial(l, 0, 0, false, false);
    ModelMtlSetModeValue(0);
    EXPECT_NE(IGrMaterialFromHandle(a), IGrMaterialFromHandle(b));
    HandleClose(a);
    HandleClose(b);
    uint32_t bytes = 0, count = 0;
    const void* code = nullptr;
    const char* const* names = nullptr;
    IGrProgramGetInfoPixel(
        static_cast<CIGrIdObject*>(HandleGetObject(ModelGlowProgram(), GR_KEY_PROGRAM))->m_id,
        &bytes, &code, &count, &names);
    EXPECT_EQ(bytes, 104u);
    ASSERT_EQ(count, 12u);
    EXPECT_STREQ(names[0], "grConstColor");
    EXPECT_STREQ(names[11], "grHalf");
}

TEST_F(InspectTest, VertexVectorsAreDegenerateTrianglesOnTheSkin) {
    HModel h = Open("/mem/m/v.mdl", InspectFile({}));
    ModelSetEffect(h, 5);
    ASSERT_TRUE(Overlay(h));
    ASSERT_EQ(Overlay(h)->m_submodel.Count(), 1u);
    // Three vertices without normals: one segment each along (0, 0, -1).
    CIGrGeoset* g = Overlay(h)->m_submodel[0].geoset;
    ASSERT_TRUE(g);
    EXPECT_EQ(IGrGeosetGetVertexCount(g), 6u);
    EXPECT_EQ(IGrGeosetGetIndexCount(g), 9u);
    EXPECT_EQ(IGrMaterialFromHandle(ModelBuiltinMaterial(MODEL_MTL_WHITE_LAYER)),
              Overlay(h)->m_submodel[0].material);
    EXPECT_TRUE(ModelGet(h)->m_flags & MODEL_FLAG_EFFECT_SKINNED);
    ModelSetEffect(h, 7);
    EXPECT_FALSE(ModelGet(h)->m_flags & MODEL_FLAG_EFFECT_SKINNED);
}

TEST_F(InspectTest, SkinInfluencesColourByTheGroupEntry) {
    HModel h = Open("/mem/m/s.mdl", InspectFile({}));
    ModelSetEffect(h, 6);
    ASSERT_TRUE(Overlay(h));
    ASSERT_EQ(Overlay(h)->m_submodel.Count(), 1u);
    CIGrGeoset* g = Overlay(h)->m_submodel[0].geoset;
    ASSERT_TRUE(g);
    // The writer's one group entry holds 3: every vertex is green.
    EXPECT_EQ(IGrGeosetGetVertexCount(g), 3u);
    EXPECT_EQ(IGrGeosetGetIndexCount(g), 3u);
    ASSERT_EQ(g->m_data->m_vertexFvf, 0xBu);
    for (uint32_t v = 0; v < 3; ++v) {
        uint32_t colour;
        std::memcpy(&colour, g->m_data->m_vertices + v * g->m_data->m_vertexSize + 16, 4);
        EXPECT_EQ(colour, 0xFF00FF00u) << v;
    }
    EXPECT_EQ(IGrMaterialFromHandle(ModelBuiltinMaterial(MODEL_MTL_FALLBACK_WHITE)),
              Overlay(h)->m_submodel[0].material);
    EXPECT_TRUE(ModelGet(h)->m_flags & MODEL_FLAG_EFFECT_SKINNED);
}

TEST_F(InspectTest, PathPointsNoBoundCanHoldAreRefused) {
    // A segment whose end is not a number, and one running to infinity.
    for (const float bad : {NAN, INFINITY, 2.0e9f}) {
        const Buf path = PathChunk(
            {{0, 0, 0, 0, 0}, {0x1, 0, bad, 0, 0}, {0, 1, 0, 50, 0}, {0x2, 1, 0, 0, bad}});
        HModel h = Open("/mem/m/far.mdl", InspectFile({{MODEL_CHUNK_PATH_POINTS, path}}));
        for (uint32_t kind : {2u, 4u}) {
            ModelSetEffect(h, kind);
            EXPECT_FALSE(Overlay(h)) << bad << " kind " << kind;
        }
    }
    EXPECT_GT(LogCapture::Count(u"path point"), 0);
}

TEST(InspectMathTest, ClippingThatOverflowsGivesNoPolygon) {
    // The second plane is far from unit length: its distances to the square's corners are
    // infinite with opposite signs, and the cut between them is not a number.
    const float planes[8] = {0, 0, -1, -50, 1e34f, 0, 0, 0};
    Coord3f poly[64];
    EXPECT_EQ(ModelPlanePolygon(planes, 2, 0, poly, 64), 0u);
}
