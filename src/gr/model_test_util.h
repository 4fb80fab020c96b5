// Test support for models and submission: materials, geosets and models made and closed per
// test, and a view from the origin along +x with a far distance of 100, so that geometry at
// x = 10..90 near the axis is visible.
#pragma once

#include "gr/devframe.h"
#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/gr_test_util.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texop.h"
#include "gr/vertex.h"
#include "gr/xform.h"

#include <numbers>
#include <vector>

namespace grtest {

// Handed to the geoset as raw vertex data, so the order and size of the fields must match
// GR_FVF_POSITION | GR_FVF_GROUP: three floats, then the group number.
struct PosGroup {
    float x, y, z;
    uint32_t group;
};

// Owns what its helpers create. Tests build through Material, Triangle, Groups and Model, and
// TearDown closes the results, so a test must not close those handles itself except through
// CloseModel.
class ModelTest : public GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrMaterialInstall();
        IGrGeosetInstall();
        IGrTransformInstall();
        IGrLightInstall();
        IGrDynamicInstall();
        IGrModelInstall();
        // The count of logged bad matrices is kept outside the models, so without this reset one
        // test's reports would use up the next one's allowance.
        IGrModelResetBadTransformCount();
        for (HANDLE& t : m_tex)
            t = CreateTestTexture();
        // Each stack gets its own identity level, which tests may change freely; TearDown pops
        // exactly one level from each.
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
        // The angle of pi / 2 is the full horizontal field, so at x = 10 the view reaches from y =
        // -10 to y = 10.
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 100, 1,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{1, 0, 0}, Coord3f{0, 0, 1});
    }
    void TearDown() override {
        // Users are closed before what they use: models first, then materials and geometry, then
        // textures.
        for (HANDLE h : m_models)
            HandleClose(h);
        for (HANDLE h : m_handles)
            HandleClose(h);
        for (HANDLE t : m_tex)
            HandleClose(t);
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind)
            GrTransformPop(kind, 1);
        GrTest::TearDown();
        IGrTransformShutdown();
    }
    // A null handle fails the test but does not stop it, so the caller still gets the value back.
    HANDLE Keep(HANDLE h) {
        EXPECT_TRUE(h);
        m_handles.push_back(h);
        return h;
    }
    // Opaque with GR_TEXOP_LOAD (sort orders 1-3, 12-14), translucent with GR_TEXOP_ADD.
    HGrMaterial Material(unsigned texture, uint32_t sort, bool translucent = false,
                         uint32_t flags = 0, uint32_t texFlags = 0) {
        const uint32_t op = translucent ? GR_TEXOP_ADD : GR_TEXOP_LOAD;
        return Keep(
            GrMaterialCreate(1, &m_tex[texture], &op, &texFlags, nullptr, nullptr, flags, sort));
    }
    // A triangle around a point facing -x, in one group on world slot 0.
    HGrGeoset Triangle(const Coord3f& at, float size = 1) {
        // Around (10, 0, 0) with size 1 the corners are (10, 1, -1), (10, -1, -1) and (10, 0, 1),
        // so a ray along the axis passes through the inside.
        const float v[9] = {at.x,        at.y + size, at.z - size, at.x,       at.y - size,
                            at.z - size, at.x,        at.y,        at.z + size};
        const uint16_t i[3] = {0, 1, 2};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, i, 0));
    }
    // One vertex per group at the given points; groups use the given world slots.
    HGrGeoset Groups(const std::vector<PosGroup>& vertices, std::vector<uint32_t> counts,
                     std::vector<uint32_t> slots) {
        // The slots are divided among the groups in order: counts {2, 1} with slots {0, 1, 2} give
        // group 0 slots 0 and 1, and group 1 slot 2. No indices are passed.
        return Keep(GrGeosetCreateGroups(uint32_t(vertices.size()), GR_FVF_POSITION | GR_FVF_GROUP,
                                         vertices.data(), 0, nullptr, uint32_t(counts.size()),
                                         counts.data(), uint32_t(slots.size()), slots.data(), 0));
    }
    HGrModel Model(const std::vector<HANDLE>& geometry, const std::vector<HGrMaterial>& materials,
                   const uint32_t* visibility = nullptr, const uint32_t* colors = nullptr) {
        // The count comes from the geometry alone, so materials must have at least as many
        // entries.
        HGrModel model = GrModelCreate(uint32_t(geometry.size()), geometry.data(), materials.data(),
                                       visibility, colors);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    // A model under the current view.
    HGrModel Placed(const std::vector<HANDLE>& geometry,
                    const std::vector<HGrMaterial>& materials) {
        HGrModel model = Model(geometry, materials);
        GrModelSetTransformRef(model);
        return model;
    }
    void CloseModel(HGrModel model) {
        // Taken off the list first, or TearDown would close the handle a second time.
        for (size_t i = 0; i < m_models.size(); ++i)
            if (m_models[i] == model)
                m_models.erase(m_models.begin() + long(i));
        HandleClose(model);
    }
    static CIGrModel* Obj(HGrModel model) { return IGrModelFromHandle(model); }
    static std::vector<uint32_t> Program(HGrModel model) {
        // Returns a copy, which stays valid when the model rebuilds its program.
        const CArray<uint32_t>& p = Obj(model)->m_combineInstructions;
        return std::vector<uint32_t>(p.begin(), p.end());
    }

    HANDLE m_tex[4];
    std::vector<HANDLE> m_handles;
    std::vector<HGrModel> m_models;
};

} // namespace grtest
