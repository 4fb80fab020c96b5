/*
 * Drives dynamic sets through the owner's lock and unlock calls, then checks what the back end
 * gets, both by direct calls and through the services table. A small subclass of the base class
 * covers grouped transforms, bounds and model transforms, which a plain set does not exercise. The
 * death tests match the text of the assertions, so rewording an assertion breaks them.
 */
#include "gr/dynset.h"

#include "gr/gr_test_util.h"
#include "gr/vertex.h"
#include "gr/xform.h"

#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE; // 16 bytes

// Must match FVF byte for byte, since locked memory is cast to it: three floats and a 32-bit color
// make 12 + 4 = 16 bytes.
struct Vertex {
    float x, y, z;
    uint32_t color;
};

class DynsetTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrDynamicInstall();
    }
    void TearDown() override {
        // Sets are closed before the base fixture shuts down, so a test need not close what Make
        // returned.
        for (HGrDynaset set : m_sets)
            HandleClose(set);
        GrTest::TearDown();
    }
    HGrDynaset Make(uint32_t slot = 0) {
        HGrDynaset set = GrDynasetCreate(FVF, slot);
        m_sets.push_back(set);
        return set;
    }
    // Reaches behind the handle for fields such as m_bound and m_id that the handle calls do not
    // return.
    static CIGrDynamic* Object(HGrDynaset set) {
        return static_cast<CIGrDynamic*>(HandleGetObject(set, GR_KEY_GEOMETRY));
    }
    std::vector<HGrDynaset> m_sets;
};

TEST_F(DynsetTest, TheBackEndReadsWhatTheOwnerWrote) {
    HGrDynaset set = Make(3);
    CIGrDynamic* object = Object(set);
    EXPECT_EQ(object->m_type, uint32_t(DDI_ID_DYNAMIC));
    EXPECT_EQ(object->m_transformCount, 4u);
    EXPECT_EQ(object->m_groupCount, 1u);
    EXPECT_EQ(object->GetDebugId(), 0u);

    auto* v = static_cast<Vertex*>(GrDynasetLockVertices(set, 10));
    for (uint32_t i = 0; i < 10; ++i)
        v[i] = Vertex{float(i), 0, 0, 0xFF000000 | i};
    GrDynasetUnlockVertices(set, Coord3f{0, 0, 0}, Coord3f{2, 2, 2});
    // The center is midway between the corners, (0 + 2) / 2 = 1, and the radius is half the
    // diagonal, the square root of 1 + 1 + 1.
    EXPECT_FLOAT_EQ(object->m_bound.m_center.x, 1);
    // The base library's table square root.
    EXPECT_NEAR(object->m_bound.m_sphereRadius, std::sqrt(3.0f), 0.01);
    // A shorter lock keeps the earlier vertices where they were.
    auto* again = static_cast<Vertex*>(GrDynasetLockVertices(set, 4));
    // Four vertices need 64 bytes and the array already has 160, so it is not resized and vertex 3
    // is still there.
    EXPECT_EQ(again[3].color, 0xFF000003u);
    // One coordinate past the limit empties the whole bound, replacing the center of 1 set above.
    GrDynasetUnlockVertices(set, Coord3f{-2000000, 0, 0}, Coord3f{1, 1, 1});
    EXPECT_EQ(object->m_bound.m_sphereRadius, 0);
    EXPECT_EQ(object->m_bound.m_center.x, 0);

    const uint16_t tri[3] = {0, 2, 1};
    uint16_t* idx = GrDynasetLockIndices(set, 3);
    std::memcpy(idx, tri, sizeof tri);
    GrDynasetUnlockIndices(set);

    // Through the services table, as the back end calls it.
    const GrServiceProc* services = GrServicesGet();
    const uint32_t id = object->m_id;
    EXPECT_EQ(
        reinterpret_cast<uint32_t (*)(uint32_t)>(services[GR_SERVICE_DYNAMIC_GET_VERTEX_FVF])(id),
        FVF);
    EXPECT_EQ(
        reinterpret_cast<uint32_t (*)(uint32_t)>(services[GR_SERVICE_DYNAMIC_GET_VERTEX_COUNT])(id),
        4u);
    EXPECT_EQ(
        reinterpret_cast<uint32_t (*)(uint32_t)>(services[GR_SERVICE_DYNAMIC_GET_INDEX_COUNT])(id),
        3u);
    // Both buffers have one element more than is copied. The last ones, still 0 and 9 afterwards,
    // show that nothing is written past the counts.
    Vertex out[5] = {};
    uint16_t outIdx[4] = {9, 9, 9, 9};
    // Starts as true so that the false checked below can only come from the call.
    bool transformed = true;
    IGrDynamicOutputVertices(4, out, FVF, 3, outIdx, id, DDI_INVALID_ID, nullptr, &transformed,
                             nullptr);
    EXPECT_FALSE(transformed);
    EXPECT_EQ(out[3].color, 0xFF000003u);
    EXPECT_EQ(out[4].color, 0u);
    EXPECT_EQ(outIdx[2], 1);
    EXPECT_EQ(outIdx[3], 9);
    // This and the next two calls each get one argument wrong, so each assertion is reached on its
    // own.
    EXPECT_DEATH(IGrDynamicOutputVertices(4, out, GR_FVF_POSITION, 3, outIdx, id, DDI_INVALID_ID,
                                          nullptr, &transformed, nullptr),
                 "vertexFvf == m_vertexFvf");
    EXPECT_DEATH(IGrDynamicOutputVertices(5, out, FVF, 3, outIdx, id, DDI_INVALID_ID, nullptr,
                                          &transformed, nullptr),
                 "vertexCount == m_vertexCount");
    EXPECT_DEATH(IGrDynamicOutputVertices(4, out, FVF, 2, outIdx, id, DDI_INVALID_ID, nullptr,
                                          &transformed, nullptr),
                 "indexCount == m_index.Count\\(\\)");

    GrDynasetSetIndices(set, 0, nullptr);
    EXPECT_EQ(object->GetIndexCount(), 0u);
    GrDynasetSetIndices(set, 2, tri);
    EXPECT_EQ(object->GetIndexCount(), 2u);
}

TEST_F(DynsetTest, LocksPairAndHandlesAreChecked) {
    HGrDynaset set = Make();
    GrDynasetLockVertices(set, 1);
    // A death test runs its statement in a child process, so the lock taken above is still held
    // here and the unlock below succeeds.
    EXPECT_DEATH(GrDynasetLockVertices(set, 1), "!m_verticesLocked");
    GrDynasetUnlockVertices(set, Coord3f{0, 0, 0}, Coord3f{0, 0, 0});
    EXPECT_DEATH(GrDynasetUnlockVertices(set, Coord3f{0, 0, 0}, Coord3f{0, 0, 0}),
                 "m_verticesLocked");
    // Vertex and index locks have separate flags; the vertex lock and unlock above leave this one
    // clear.
    EXPECT_DEATH(GrDynasetUnlockIndices(set), "m_indicesLocked");
    GrDynasetLockIndices(set, 3);
    EXPECT_DEATH(GrDynasetLockIndices(set, 3), "!m_indicesLocked");
    GrDynasetUnlockIndices(set);
    // A geometry handle of another id type.
    class Other : public CIGrIdObject {
      public:
        Other() : CIGrIdObject(DDI_ID_GEOSET) {}
    };
    // Uses the same key as a dynamic set, so the lookup gets past the key and fails on the id
    // type.
    HANDLE other = HandleCreate(new Other, "HGrGeoset", GR_KEY_GEOMETRY, nullptr, nullptr);
    EXPECT_DEATH(GrDynasetLockVertices(other, 1), "ptr->m_type == type");
    HandleClose(other);
    EXPECT_DEATH(IGrDynamicGetVertexCount(0), "ptr");
    // The context is switched only in the child process, so the rest of the run keeps its own.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            GrDynasetCreate(FVF, 0);
        },
        "PropIsInteractive\\(\\)");
}

// Ignores the buffers and records the model transforms it was given, so it can be called with zero
// counts and null pointers.
class Grouped : public CIGrDynamic {
  public:
    using CIGrDynamic::CIGrDynamic;
    uint32_t GetVertexFvf() override { return 0; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix* modelTransforms, bool* transformed, void*) override {
        m_seen = modelTransforms;
        *transformed = true;
    }
    uint32_t GetVertexCount() override { return 0; }
    const GrMatrix* m_seen = nullptr;
};

TEST_F(DynsetTest, GroupedGeometryAndTransformData) {
    const uint32_t counts[3] = {1, 2, 1};
    const uint32_t slots[4] = {4, 0, 7, 2};
    auto* grouped = new Grouped(3, counts, 4, slots);
    // No handle owns this object, so the test holds a reference of its own and releases it at the
    // end.
    grouped->AddRef();
    // The highest slot is 7, in the middle of the list, which gives 7 + 1 = 8.
    EXPECT_EQ(grouped->m_transformCount, 8u);
    EXPECT_EQ(grouped->m_groupTransforms.Count(), 4u);
    GrBound bounds[3];
    grouped->IGrDynamicSetBounds(Coord3f{0, 0, 0}, Coord3f{2, 0, 0});
    grouped->IGrDynamicGetGroupBounds(bounds);
    EXPECT_FLOAT_EQ(bounds[2].m_center.x, 1);
    // Corners out of range, infinite or not a number leave an empty bound.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fourth pair needs the finite test: its min is +infinity and its max -infinity, so
    // neither crosses its limit. The NaN pairs need it too, while the first three fail the range
    // comparisons.
    const std::pair<Coord3f, Coord3f> outside[] = {
        {{-2e6f, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {2, 0, 3e6f}}, {{inf, 0, 0}, {inf, 0, 0}},
        {{inf, inf, inf}, {-inf, -inf, -inf}}, {{nan, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {2, nan, 0}},
    };
    for (const auto& [lo, hi] : outside) {
        // A good bound goes in first, with its center at 1, so the zeros below prove that it was
        // cleared and not merely never set.
        grouped->IGrDynamicSetBounds(Coord3f{0, 0, 0}, Coord3f{2, 0, 0});
        grouped->IGrDynamicSetBounds(lo, hi);
        EXPECT_EQ(grouped->m_bound.m_sphereRadius, 0) << lo.x << " " << hi.y;
        EXPECT_EQ(grouped->m_bound.m_center.x, 0) << lo.x << " " << hi.y;
    }

    // Zero groups and null arrays fall back to one group with one transform on slot 0.
    auto* plain = new Grouped(0, nullptr, 0, nullptr);
    plain->AddRef();
    EXPECT_EQ(plain->m_groupCount, 1u);
    EXPECT_EQ(plain->m_transformCount, 1u);
    const uint32_t zero[1] = {0};
    EXPECT_DEATH(Grouped(1, zero, 0, nullptr), "m_groupTransformCount\\[group\\]");

    // The transform data's matrices come from whoever installed the procedure.
    static GrMatrix s_matrices[2];
    // The lambda needs no capture because s_matrices is static, which lets it convert to a plain
    // function pointer.
    GrDynamicSetTransformDataProc([](CIGrIdObject*) -> const GrMatrix* { return s_matrices; });
    Create();
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // The snapshot serves as the transform data: its id is the one looked up under
    // DDI_ID_TRANSFORM.
    CIGrFrustum* snap = IGrTransformGetSnapshot();
    bool transformed = false;
    IGrDynamicOutputVertices(0, nullptr, 0, 0, nullptr, grouped->m_id, snap->m_id, nullptr,
                             &transformed, nullptr);
    EXPECT_EQ(grouped->m_seen, s_matrices);
    EXPECT_TRUE(transformed);
    // The procedure is a static that outlives this test, so it is reset to keep these matrices
    // from reaching later ones.
    GrDynamicSetTransformDataProc(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW);
    IGrTransformShutdown();
    grouped->Release();
    plain->Release();
}

} // namespace
