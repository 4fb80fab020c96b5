#include "gr/geoset.h"

#include "gr/gr_test_util.h"
#include "gr/vertex.h"
#include "gr/xform.h"

#include "base/rtl/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct PosGroup {
    float x, y, z;
    uint32_t group;
};
constexpr uint32_t FVF_GROUP = GR_FVF_POSITION | GR_FVF_GROUP;

struct PosUv {
    float x, y, z, u, v;
};
constexpr uint32_t FVF_UV = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

class GeosetTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrGeosetInstall();
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        GrTransformPop(GR_TRANSFORM_WORLD);
        for (HGrGeoset g : m_geosets)
            HandleClose(g);
        GrTest::TearDown();
    }
    HGrGeoset Keep(HGrGeoset g) {
        m_geosets.push_back(g);
        return g;
    }
    std::vector<HGrGeoset> m_geosets;
};

TEST_F(GeosetTest, GroupsTransformsAndBounds) {
    HGrGeoset empty = Keep(GrGeosetCreate(0, GR_FVF_POSITION, nullptr, 0, nullptr, 0));
    CIGrGeoset* e = IGrGeosetFromHandle(empty);
    EXPECT_EQ(e->m_type, uint32_t(DDI_ID_GEOSET));
    EXPECT_EQ(IGrGeosetGetGroupCount(e), 1u);
    EXPECT_EQ(e->m_data->m_groupVertexCount[0], 0u);
    EXPECT_EQ(IGrGeosetGetTransformCount(e), 1u);

    const PosGroup v[5] = {{0, 0, 0, 0}, {2, 2, 2, 0}, {10, 0, 0, 2}, {12, 0, 0, 2}, {11, 4, 0, 2}};
    const uint32_t slots[3] = {5, 1, 3};
    HGrGeoset g = Keep(GrGeosetCreateGroups(5, FVF_GROUP, v, 0, nullptr, 3, nullptr, 3, slots, 0));
    CIGrGeoset* geo = IGrGeosetFromHandle(g);
    const auto& counts = geo->m_data->m_groupVertexCount;
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(IGrGeosetGetTransformCount(geo), 6u);
    GrBound bounds[3];
    IGrGeosetGetGroupBounds(geo, bounds);
    EXPECT_FLOAT_EQ(bounds[0].m_center.x, 1);
    EXPECT_FLOAT_EQ(bounds[2].m_center.x, 11);
    EXPECT_FLOAT_EQ(bounds[2].m_center.y, 2);

    // More slot numbers than groups are all kept.
    const uint32_t two[2] = {5, 1};
    HGrGeoset t =
        Keep(GrGeosetCreateGroups(0, GR_FVF_POSITION, nullptr, 0, nullptr, 1, nullptr, 2, two, 0));
    const CArray<uint32_t>* tc;
    const CArray<uint32_t>* ts;
    IGrGeosetGetGroupTransforms(IGrGeosetFromHandle(t), &tc, &ts);
    EXPECT_EQ(ts->Count(), 2u);
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetFromHandle(t)), 6u);

    EXPECT_DEATH(
        GrGeosetCreateGroups(0, GR_FVF_POSITION, nullptr, 0, nullptr, 3, nullptr, 0, nullptr, 0),
        "\\(groupCount <= 1\\) \\|\\| \\(vertexFvf & GR_FVF_GROUP\\)");
    EXPECT_DEATH(GrGeosetCreate(0, GR_FVF_NORMAL, nullptr, 0, nullptr, 0),
                 "vertexFvf & GR_FVF_POSITION");
    EXPECT_DEATH(GrGeosetCreateGroups(5, FVF_GROUP, v, 0, nullptr, 2, nullptr, 0, nullptr, 0),
                 "group < groupCount");
    const uint32_t zero[3] = {1, 0, 1};
    EXPECT_DEATH(GrGeosetCreateGroups(5, FVF_GROUP, v, 0, nullptr, 3, zero, 0, nullptr, 0),
                 "geo->groupTransformCount\\[group\\]");
}

TEST_F(GeosetTest, OwnedBlocksDuplicatesAndIndexReplacement) {
    PosGroup v[30];
    for (uint32_t i = 0; i < 30; ++i)
        v[i] = PosGroup{float(i), 0, 0, i / 10};
    auto* owned = static_cast<uint16_t*>(MemAlloc(6 * sizeof(uint16_t), 0, MEM_HERE));
    const uint16_t six[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(owned, six, sizeof six);
    HGrGeoset g = Keep(GrGeosetCreateGroups(30, FVF_GROUP, v, 6, owned, 3, nullptr, 0, nullptr,
                                            GR_GEOSET_OWN_INDICES));
    CIGrGeoset* geo = IGrGeosetFromHandle(g);
    EXPECT_EQ(geo->m_data->m_indices, owned);
    // The heap rounds a small block up (to 24 bytes on glibc): ask for more than any rounding.
    auto* small = static_cast<uint16_t*>(MemAlloc(2, 0, MEM_HERE));
    ASSERT_LT(MemSize(small), 30 * sizeof(uint16_t));
    EXPECT_DEATH(GrGeosetCreate(30, FVF_GROUP, v, 30, small, GR_GEOSET_OWN_INDICES),
                 "m_alloc >= m_count");
    MemFree(small);

    const uint16_t three[3] = {2, 1, 0};
    HGrGeoset dup = Keep(GrGeosetDuplicate(g, 3, three, 0));
    CIGrGeoset* d = IGrGeosetFromHandle(dup);
    EXPECT_NE(d->m_id, geo->m_id);
    EXPECT_NE(d->m_data->m_vertices, geo->m_data->m_vertices);
    EXPECT_EQ(0, std::memcmp(d->m_data->m_vertices, geo->m_data->m_vertices, sizeof v));
    EXPECT_EQ(IGrGeosetGetIndexCount(d), 3u);
    EXPECT_EQ(IGrGeosetGetIndexCount(geo), 6u);
    EXPECT_EQ(IGrGeosetGetGroupCount(d), 3u);
    EXPECT_DEATH(GrGeosetDuplicate(nullptr, 0, nullptr, 0), "sourcePtr");

    // The active vertices decide how many groups are drawn; a device holding the old buffers
    // is told to drop them.
    HGrDevice device = Create();
    GrIdMarkCreated(grtest::IdOf(device, GR_KEY_DEVICE), DDI_ID_GEOSET, geo->m_id);
    const struct {
        uint32_t active;
        uint32_t groups;
    } cases[] = {{15, 2}, {10, 2}, {5, 1}, {20, 3}, {30, 3}};
    for (const auto& c : cases) {
        GrGeosetSetIndices(g, 3, three, c.active, 0);
        EXPECT_EQ(IGrGeosetGetGroupCount(geo), c.groups) << c.active;
        EXPECT_EQ(IGrGeosetGetVertexCount(geo), c.active);
    }
    EXPECT_FALSE(
        GrIdIsMarkedCreated(grtest::IdOf(device, GR_KEY_DEVICE), DDI_ID_GEOSET, geo->m_id));

    // The back end's view.
    uint32_t count, active, fvf;
    const uint16_t* indices;
    const void* vertices;
    IGrGeosetGetIndices(geo->m_id, &count, &indices, &active);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(active, 30u);
    IGrGeosetGetVertices(geo->m_id, &count, &vertices, &fvf);
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(fvf, FVF_GROUP);
    EXPECT_DEATH(IGrGeosetGetVertices(0, &count, &vertices, &fvf), "ptr");
}

TEST_F(GeosetTest, AppendAndTextureCoordinates) {
    const PosUv quad[4] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    const uint16_t idx[4] = {0, 1, 2, 3};
    CIGrGeoset* a = IGrGeosetCreate(4, FVF_UV, quad, 4, idx, 0);
    CIGrGeoset* b = IGrGeosetCreate(4, FVF_UV, quad, 4, idx, 0);
    PosUv merged[8] = {};
    uint16_t mergedIdx[8] = {};
    uint32_t vo = 0, io = 0;
    GrMatrix shift;
    shift.SetIdentity();
    shift.m[0][3] = 10;
    GrMatrix tex;
    tex.SetIdentity();
    tex.m[1][3] = 0.5f;
    IGrGeosetAppend(a, merged, FVF_UV, mergedIdx, &vo, &io, nullptr, nullptr);
    IGrGeosetAppend(b, merged, FVF_UV, mergedIdx, &vo, &io, &shift, &tex);
    EXPECT_EQ(vo, 8u);
    EXPECT_EQ(io, 8u);
    for (uint16_t i = 0; i < 8; ++i)
        EXPECT_EQ(mergedIdx[i], i);
    EXPECT_FLOAT_EQ(merged[5].x, 11);
    EXPECT_FLOAT_EQ(merged[5].v, 0.5f);
    EXPECT_FLOAT_EQ(merged[1].x, 1);
    uint32_t far = 0xFFFF;
    EXPECT_DEATH(IGrGeosetAppend(a, merged, FVF_UV, mergedIdx, &far, &io, nullptr, nullptr),
                 "vertexOffset \\+ vertexCount <= 0x10000");

    // A geoset without texture coordinates gets the constant; one that has the set keeps it.
    const float plain[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    CIGrGeoset* c = IGrGeosetCreate(4, GR_FVF_POSITION, plain, 0, nullptr, 0);
    PosUv filled[4] = {};
    IGrGeosetFillTexCoord(c, filled, FVF_UV, sizeof(PosUv), Coord2f{0.25f, 0.75f}, 0);
    for (const PosUv& p : filled) {
        EXPECT_EQ(p.u, 0.25f);
        EXPECT_EQ(p.v, 0.75f);
    }
    PosUv kept[4];
    std::memcpy(kept, merged, sizeof kept);
    IGrGeosetClearTexCoord(a, kept, FVF_UV, sizeof(PosUv), 0);
    EXPECT_EQ(0, std::memcmp(kept, merged, sizeof kept));
    EXPECT_DEATH(IGrGeosetFillTexCoord(c, filled, FVF_UV, sizeof(PosUv), Coord2f{0, 0}, 1),
                 "texCoord < texCount");
    a->Release();
    b->Release();
    c->Release();
}

// ---- Queries ----

// A triangle at z = 5 around the z axis, facing an origin at (0, 0, 0) looking along +z.
HGrGeoset Triangle(bool reversed, float z = 5) {
    const float v[3][3] = {{-1, -1, z}, {1, -1, z}, {0, 1, z}};
    const uint16_t facing[3] = {0, 1, 2};
    const uint16_t away[3] = {0, 2, 1};
    return GrGeosetCreate(3, GR_FVF_POSITION, v, 3, reversed ? away : facing, 0);
}

TEST_F(GeosetTest, ThinRayAndItsRejections) {
    const Coord3f origin = {0, 0, 0};
    const Coord3f dir = {0, 0, 1};
    // Which winding faces the origin is fixed by the facing test; find it once.
    HGrGeoset t0 = Keep(Triangle(false));
    HGrGeoset t1 = Keep(Triangle(true));
    float d0 = 10, d1 = 10;
    const bool hit0 = GrGeosetIntersectRay(t0, origin, dir, 0, &d0);
    const bool hit1 = GrGeosetIntersectRay(t1, origin, dir, 0, &d1);
    EXPECT_NE(hit0, hit1); // exactly one winding faces the origin
    HGrGeoset facing = hit0 ? t0 : t1;
    EXPECT_FLOAT_EQ(hit0 ? d0 : d1, 5);
    EXPECT_FLOAT_EQ(hit0 ? d1 : d0, 10);
    float shortQuery = 4;
    EXPECT_FALSE(GrGeosetIntersectRay(facing, origin, dir, 0, &shortQuery));
    EXPECT_EQ(shortQuery, 4);
    // Moved by the world matrix, out of the ray's way.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{5, 0, 0});
    float moved = 10;
    EXPECT_FALSE(GrGeosetIntersectRay(facing, origin, dir, 0, &moved));
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // From behind: everything lies behind the origin.
    float behind = 10;
    EXPECT_FALSE(GrGeosetIntersectRay(facing, Coord3f{0, 0, 6}, dir, 0, &behind));
    // A sideways ray (direction +x) through a vertical triangle, with per-group matrices.
    GrMatrix identity;
    identity.SetIdentity();
    float height = 10;
    EXPECT_TRUE(GrGeosetQueryHeight(facing, Coord3f{0, 0, 0}, dir, 0, &height));
    EXPECT_FLOAT_EQ(height, 5);
    float viaGroups = 10;
    EXPECT_TRUE(
        IGrGeosetIntersectRay(IGrGeosetFromHandle(facing), &identity, origin, dir, 0, &viaGroups));
    EXPECT_FLOAT_EQ(viaGroups, 5);
}

TEST_F(GeosetTest, ConesAndCylindersWidenTheRay) {
    const Coord3f dir = {0, 0, 1};
    HGrGeoset t0 = Keep(Triangle(false));
    HGrGeoset t1 = Keep(Triangle(true));
    float probe = 10;
    HGrGeoset facing = GrGeosetIntersectRay(t0, Coord3f{0, 0, 0}, dir, 0, &probe) ? t0 : t1;

    // The thin ray misses beside the triangle; a cone of slope 1 takes it in whole.
    const Coord3f beside = {3, 0, 0};
    float thin = 10;
    EXPECT_FALSE(GrGeosetIntersectRay(facing, beside, dir, 0, &thin));
    float cone = 10;
    EXPECT_TRUE(GrGeosetIntersectRay(facing, Coord3f{0, 0, 0}, dir, 1, &cone));
    EXPECT_FLOAT_EQ(cone, 5);
    // A narrow cone beside the triangle reaches its nearest edge further on.
    float wide = 20;
    EXPECT_TRUE(GrGeosetIntersectRay(facing, Coord3f{2, -1, 0}, dir, 0.5f, &wide));
    EXPECT_FLOAT_EQ(wide, 5);
    // A cylinder of radius 1.5 beside it reaches the corner at x = 1.
    float cylinder = 10;
    EXPECT_TRUE(GrGeosetQueryHeight(facing, Coord3f{2.4f, -1, 0}, dir, 1.5f, &cylinder));
    EXPECT_FLOAT_EQ(cylinder, 5);
    float narrow = 10;
    EXPECT_FALSE(GrGeosetQueryHeight(facing, Coord3f{2.6f, -1, 0}, dir, 1.5f, &narrow));
}

TEST_F(GeosetTest, SlopedTriangleUnderACylinder) {
    // A ramp rising along x, queried straight down: the cylinder touches the high side first.
    const float v[4][3] = {{-5, -5, 0}, {5, -5, 5}, {5, 5, 5}, {-5, 5, 0}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t rev[6] = {0, 2, 1, 0, 3, 2};
    HGrGeoset a = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0));
    HGrGeoset b = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 6, rev, 0));
    const Coord3f origin = {0, 0, 20};
    const Coord3f down = {0, 0, -1};
    float da = 100, db = 100;
    const bool ha = GrGeosetQueryHeight(a, origin, down, 0, &da);
    const bool hb = GrGeosetQueryHeight(b, origin, down, 0, &db);
    ASSERT_NE(ha, hb);
    HGrGeoset ramp = ha ? a : b;
    EXPECT_NEAR(ha ? da : db, 17.5f, 1e-4); // the surface at x = 0 is z = 2.5
    float thick = 100;
    EXPECT_TRUE(GrGeosetQueryHeight(ramp, origin, down, 1, &thick));
    EXPECT_NEAR(thick, 17, 0.01); // at x = 1 the surface is z = 3 (table square roots)

    // Gathering under the middle of the quad finds both triangles: 6 corners.
    CArray<Coord3f> gathered;
    GrGeosetGatherTriangles(ramp, Coord3f{0, 0, 20}, down, 0, &gathered);
    EXPECT_EQ(gathered.Count(), 6u);
    gathered.Clear();
    GrGeosetGatherTriangles(ramp, Coord3f{4, -4, 20}, down, 0, &gathered);
    EXPECT_EQ(gathered.Count(), 3u);
    EXPECT_EQ(gathered[0].x, -5);
    gathered.Clear();
    GrGeosetGatherTriangles(ramp, Coord3f{40, 0, 20}, down, 1, &gathered);
    EXPECT_EQ(gathered.Count(), 0u);
}

TEST_F(GeosetTest, OutcodesRejectAVertexOnTheAxis) {
    // The vertex at x = 0 counts as right of the axis with the others: no triangle is tested.
    const float v[3][3] = {{0, -1, 5}, {2, -1, 5}, {1, 1, 5}};
    const uint16_t a[3] = {0, 1, 2};
    const uint16_t b[3] = {0, 2, 1};
    HGrGeoset ga = Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, a, 0));
    HGrGeoset gb = Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, b, 0));
    float da = 10, db = 10;
    EXPECT_FALSE(GrGeosetIntersectRay(ga, Coord3f{0, 0, 0}, Coord3f{0, 0, 1}, 0, &da));
    EXPECT_FALSE(GrGeosetIntersectRay(gb, Coord3f{0, 0, 0}, Coord3f{0, 0, 1}, 0, &db));
    // A degenerate triangle on the axis is no contact rather than a failure.
    const float line[3][3] = {{-1, -1, 5}, {0, 0, 5}, {1, 1, 5}};
    HGrGeoset flat = Keep(GrGeosetCreate(3, GR_FVF_POSITION, line, 3, a, 0));
    float dl = 10;
    GrGeosetIntersectRay(flat, Coord3f{0, 0, 0}, Coord3f{0, 0, 1}, 0, &dl);
    EXPECT_EQ(dl, 10);
}

} // namespace
