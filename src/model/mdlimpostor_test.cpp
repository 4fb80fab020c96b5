#include "model/mdlimpostor.h"

#include "base/util/archive.h"
#include "gr/model_test_util.h"
#include "model/mdlimpostor_local.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "tests/model/impostor_writer.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mdltest;

namespace {

constexpr uint32_t CAPS_RTT = 0x100000;
constexpr uint32_t CAPS_SHADERS = 0x8000;

class ImpostorTest : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        archtest::SetFile("/mem/m/tree.mdl", ImpFile(40, 0, -80, 1000).b);
    }
    HModel Open(const Coord3f& at = {0, 0, 0}, uint32_t flags = 0) {
        return Keep(ModelCreate(u"/mem/m/tree.mdl", at, flags, nullptr));
    }
    // A model with sheets to draw into, seen from far away once.
    HModel OpenFarAndDraw() {
        Device(CAPS_RTT);
        ModelImpostorsCreate();
        HModel h = Open();
        ModelViewSet(0, -2000, 0, 0, 1, 0);
        Frame(h, 0.1f);
        return h;
    }
    static ImpTargetSet* SetOf(HModel h) {
        return ImpostorGetTargetSet(ImpostorGetRecord(ModelGet(h)->m_impostor)->target);
    }
};

} // namespace

TEST(ImpostorMathTest, ViewIndexFollowsTheOctantTable) {
    struct Case {
        float x, y;
        uint32_t view;
    };
    const Case cases[] = {
        {0, -1, 5},    {1, 0.5f, 3},  {-1, 0.5f, 0},  {1, -0.5f, 4}, {-1, -0.5f, 7}, {0.5f, 1, 2},
        {-0.5f, 1, 1}, {0.5f, -1, 5}, {-0.5f, -1, 6}, {1, 1, 2}, // a tie is y-dominant
        {-1, 0, 7},                                              // d.y = 0 counts as not above
        {0, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImpostorViewIndex({c.x, c.y}), c.view) << c.x << ", " << c.y;
}

TEST(ImpostorMathTest, ViewSizeFollowsTheBounds) {
    struct Case {
        float radius, height;
        uint32_t w, h;
    };
    const Case cases[] = {
        {40, 80, 32, 32},  {40, 100, 64, 64}, {20, 100, 32, 64},
        {200, 50, 64, 32}, {45, 90, 32, 32},  {46, 90, 64, 64},
    };
    for (const Case& c : cases) {
        const Coord2u s = ImpostorViewSize(c.radius, 0, -c.height);
        EXPECT_EQ(s.x, c.w) << c.radius << " " << c.height;
        EXPECT_EQ(s.y, c.h) << c.radius << " " << c.height;
    }
}

TEST(ImpostorMathTest, RollQuaternionsOfTheDefaultUpAreTheIdentity) {
    ModelQuat q[2];
    ImpostorRollQuats({0, 0, -1}, {0, 1}, q);
    for (const ModelQuat& r : q) {
        EXPECT_FLOAT_EQ(r.x, 0);
        EXPECT_FLOAT_EQ(r.y, 0);
        EXPECT_FLOAT_EQ(r.z, 0);
        EXPECT_FLOAT_EQ(r.w, -1);
    }
    // Up tilted toward +x with forward +y: c = 0.5, C = 0.25; s = 0; normalised by the
    // length of (C, -1).
    ImpostorRollQuats({0.5f, 0, -0.8660254f}, {0, 1}, q);
    const float len = std::sqrt(1 + 0.0625f);
    EXPECT_FLOAT_EQ(q[0].y, 0.25f / len);
    EXPECT_FLOAT_EQ(q[0].w, -1 / len);
    EXPECT_FLOAT_EQ(q[1].y, 0);
    EXPECT_FLOAT_EQ(q[1].w, -1);
}

TEST_F(ImpostorTest, ModelsOfOneFileAndClassShareATargetSet) {
    HModel a = Open({0, 0, 0});
    HModel b = Open({500, 0, 0});
    CModel* ma = ModelGet(a);
    ASSERT_TRUE(ma->m_impostor);
    EXPECT_TRUE(ma->m_flags & MODEL_FLAG_IMPOSTOR);
    EXPECT_FLOAT_EQ(ma->m_impostorDistSq, 1000.0f * 1000.0f);
    ImpTargetSet* set = SetOf(a);
    EXPECT_EQ(SetOf(b), set);
    EXPECT_EQ(set->refs, 2u);
    // The default forward (0, 1) is class 2.
    EXPECT_EQ(set->orientation, 2u);
    // The eyes lie at the impostor distance along the table, 205.4 above the origin.
    EXPECT_NEAR(set->views[0].eye.x, 1000 * 0.89239913f, 1e-3);
    EXPECT_NEAR(set->views[0].eye.y, -1000 * 0.36964381f, 1e-3);
    EXPECT_FLOAT_EQ(set->views[0].eye.z, -205.4f);
    EXPECT_EQ(set->views[0].width, 32u);
    EXPECT_EQ(set->views[0].height, 32u);

    // Turning by 10 degrees stays in the octant; by 45 it moves to another set.
    const float r10 = 10 * 3.14159265f / 180;
    ModelSetPosition(b, {500, 0, 0}, {std::sin(r10), std::cos(r10), 0});
    EXPECT_EQ(SetOf(b), set);
    const float r45 = 45 * 3.14159265f / 180;
    ModelSetPosition(b, {500, 0, 0}, {-std::sin(r45) * 1.0001f, std::cos(r45), 0});
    EXPECT_NE(SetOf(b), set);
    EXPECT_EQ(set->refs, 1u);

    // Removing the last model frees the set; a model created with flag 2 has no impostor.
    HandleClose(a);
    m_open.erase(m_open.begin());
    EXPECT_EQ(set->refs, 0u);
    HModel c = Open({0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR);
    EXPECT_EQ(ModelGet(c)->m_impostor, 0u);
    EXPECT_FALSE(ModelGet(c)->m_flags & MODEL_FLAG_IMPOSTOR);
}

TEST_F(ImpostorTest, SheetsNeedRenderToTexture) {
    Device(CAPS_SHADERS);
    ModelImpostorsCreate();
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorSheetCount(false), 0u);
    ModelImpostorsRelease();

    Device(CAPS_RTT);
    ModelImpostorsCreate();
    EXPECT_TRUE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorSheetCount(false), IMP_SHEET_COUNT);
    EXPECT_TRUE(ImpostorDummyMaterial());
    ModelImpostorsRelease();
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorSheetCount(false), 0u);
}

TEST_F(ImpostorTest, QuadFramesTheBoundsAndSitsInLayerThree) {
    HModel h = Open();
    ImpTargetSet* set = SetOf(h);
    // The frustum is symmetric about the vertical axis and its near plane lies in front.
    EXPECT_GT(set->nearDistance, 0);
    EXPECT_NEAR(set->nearRect.x0, -set->nearRect.x1, 1e-3);
    HGrModel quad = ImpostorGetModel(ModelGet(h)->m_impostor);
    ASSERT_TRUE(quad);
    CIGrModel* gr = Obj(quad);
    ASSERT_EQ(gr->m_submodel.Count(), 1u);
    EXPECT_EQ(gr->m_layer, 3u);
}

TEST_F(ImpostorTest, FarModelCrossfadesIntoItsImpostorOverOneAndAHalfSeconds) {
    Device(CAPS_RTT);
    ModelImpostorsCreate();
    HModel h = Open();
    CModel* m = ModelGet(h);
    ImpRecord* rec = ImpostorGetRecord(m->m_impostor);
    // Near: the full model only, though its view is pictured on first use.
    ModelViewSet(0, -100, -10, 0, 1, 0);
    m_layer.calls.clear();
    Frame(h, 0.1f);
    EXPECT_EQ(rec->fade, 0);
    ASSERT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_list[0], ModelGetGrModel(h));

    // Exactly at the distance counts as far: the view is rendered and the quad fades in.
    ModelViewSet(0, -1000, 0, 0, 1, 0);
    Frame(h, 0.5f);
    EXPECT_EQ(rec->fade, 50000);
    ImpTargetSet* set = SetOf(h);
    const ImpView& v = set->views[ImpostorViewIndex({0, 1})];
    EXPECT_EQ(v.status, IMP_STATUS_READY);
    ASSERT_TRUE(v.material);
    // The picture: the view's texture as target, its rect as viewport, cleared, drawn, then
    // the back buffer again.
    const std::vector<grtest::Record> targets = m_layer.OfType(DDI_CMD_RENDER_TARGET);
    ASSERT_GE(targets.size(), 2u);
    EXPECT_NE(targets[0].As<DdiCmdRenderTarget>().textureId, DDI_INVALID_ID);
    EXPECT_EQ(targets.back().As<DdiCmdRenderTarget>().textureId, DDI_INVALID_ID);
    const std::vector<grtest::Record> viewports = m_layer.OfType(DDI_CMD_VIEWPORT);
    ASSERT_GE(viewports.size(), 1u);
    const DdiCmdViewport vp = viewports[0].As<DdiCmdViewport>();
    EXPECT_FLOAT_EQ(vp.x0, v.uv[0]);
    EXPECT_FLOAT_EQ(vp.x1 - vp.x0, 32.0f / 256);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERS), 1u);
    // Both are drawn: the quad at a third of the opacity, the model at the rest.
    ASSERT_EQ(m_list.Count(), 2u);
    EXPECT_EQ(m_list[0], ImpostorGetModel(m->m_impostor));
    EXPECT_EQ(rec->alpha, 85);
    EXPECT_EQ(m->m_opacity, 170);

    // After 1.5 s in all the impostor alone is drawn.
    Frame(h, 1.0f);
    EXPECT_EQ(rec->fade, IMP_FADE_FULL);
    ASSERT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_list[0], ImpostorGetModel(m->m_impostor));
    EXPECT_EQ(rec->alpha, 255);

    // Render flag 0x2 freezes the fade; coming back near reverses it.
    ModelViewSet(0, -100, 0, 0, 1, 0);
    Frame(h, 0.5f, MODEL_RENDER_KEEP_DETAIL);
    EXPECT_EQ(rec->fade, IMP_FADE_FULL);
    // The frozen frame kept the last clock too: the whole second counts.
    Frame(h, 0.5f);
    EXPECT_EQ(rec->fade, 50000);
    // Render flag 0x1 never shows the impostor while near.
    Frame(h, 0.25f, MODEL_RENDER_NO_IMPOSTOR_NEAR);
    EXPECT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_list[0], ModelGetGrModel(h));
}

TEST_F(ImpostorTest, QuadSamplesItsRectInsetWithVFlipped) {
    HModel h = OpenFarAndDraw();
    ImpRecord* rec = ImpostorGetRecord(ModelGet(h)->m_impostor);
    const ImpView& v = SetOf(h)->views[2];
    ASSERT_TRUE(rec->quad);
    CIGrModel* gr = Obj(rec->quad);
    ASSERT_GE(gr->m_textureTransform.Count(), 1u);
    const GrMatrix& t = gr->m_textureTransform[0];
    const float u0 = v.uv[0] + 0.006f, v0 = v.uv[1] + 0.006f, u1 = v.uv[2] - 0.006f,
                v1 = v.uv[3] - 0.006f;
    EXPECT_FLOAT_EQ(t.m[0][0], u1 - u0);
    EXPECT_FLOAT_EQ(t.m[1][1], -(v1 - v0));
    EXPECT_FLOAT_EQ(t.m[0][3], u0);
    EXPECT_FLOAT_EQ(t.m[1][3], 1 - v0);
}

TEST_F(ImpostorTest, FrameCounterChangeRendersEveryReadyViewAgain) {
    HModel h = OpenFarAndDraw();
    ImpView& v = SetOf(h)->views[2];
    ASSERT_TRUE(v.material);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERS), 1u);
    GrDevicePresent(nullptr);
    ModelAdvanceTime(0.01f);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERS), 2u);
    EXPECT_TRUE(v.material);
}

TEST_F(ImpostorTest, FullSheetsEvictUnusedViewsForADemandedOne) {
    Device(CAPS_RTT);
    ModelImpostorsCreate();
    HModel h = Open();
    ImpTargetSet* set = SetOf(h);
    // Fill every sheet with views of 32 x 32: 64 a sheet.
    std::vector<ImpTargetSet> fillers(IMP_SHEET_COUNT * 8);
    ImpManager& mgr = ImpMgr();
    for (ImpTargetSet& f : fillers) {
        f.angles = MODEL_IMPOSTOR_ANGLES;
        f.refs = 1;
        for (ImpView& fv : f.views)
            fv.width = fv.height = 32;
        f.id = mgr.sets.Add(&f);
        for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
            ASSERT_TRUE(ImpAllocViewTexture(&f, k));
    }
    ImpTidySheets();
    EXPECT_EQ(ImpostorSheetCount(true), IMP_SHEET_COUNT);
    EXPECT_FALSE(ImpSheetRoomFor(set->views[2]));

    // The model is demanded far away but there is no room: the full model is drawn.
    ModelViewSet(0, -2000, 0, 0, 1, 0);
    Frame(h, 0.6f);
    EXPECT_EQ(set->views[2].status, IMP_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(set->views[2].uses, 1u);
    ASSERT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_list[0], ModelGetGrModel(h));

    // The next half-second step evicts unused views; the demanded one then gets a texture
    // and is rendered.
    Frame(h, 0.1f);
    EXPECT_EQ(set->views[2].status, IMP_STATUS_READY);
    EXPECT_TRUE(set->views[2].material);
    EXPECT_EQ(m_list[0], ImpostorGetModel(ModelGet(h)->m_impostor));

    for (ImpTargetSet& f : fillers) {
        for (unsigned k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
            if (f.views[k].texture)
                ImpReleaseViewTexture(&f, k);
        mgr.sets[f.id] = nullptr;
    }
}

TEST_F(ImpostorTest, UnusableBoundsRefuseTheImpostorWithALogLine) {
    archtest::SetFile("/mem/m/bad.mdl", ImpFile(NAN, 0, -80, 1000).b);
    HModel h = ModelCreate(u"/mem/m/bad.mdl", {0, 0, 0}, 0, nullptr);
    m_open.push_back(h);
    EXPECT_EQ(ModelGet(h)->m_impostor, 0u);
    EXPECT_FALSE(ModelGet(h)->m_flags & MODEL_FLAG_IMPOSTOR);
    EXPECT_GT(LogCapture::Count(u"no impostor"), 0);
}

TEST_F(ImpostorTest, HalfSecondStepSurvivesTheClockWrapping) {
    ImpostorFrameStep(INT32_MAX - 10000);
    EXPECT_EQ(ImpMgr().lastStep, INT32_MAX - 10000);
    ImpostorFrameStep(INT32_MAX);
    EXPECT_EQ(ImpMgr().lastStep, INT32_MAX - 10000);
    // 60001 ticks later, past the wrap.
    ImpostorFrameStep(INT32_MIN + 50000);
    EXPECT_EQ(ImpMgr().lastStep, INT32_MIN + 50000);
}

TEST_F(ImpostorTest, ImpostorDistanceKeepsItsSignAndInfinityTurnsTheImpostorOff) {
    HModel h = Open();
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_impostor);
    struct Case {
        float distance;
        float stored;
        bool active;
    };
    const Case cases[] = {
        {500, 250000, true}, {0, 1000000, true}, // 0: the file's distance
        {-20, -400, true},   {INFINITY, INFINITY, false},
        {300, 90000, true}, // a finite distance brings a real impostor back
    };
    for (const Case& c : cases) {
        m->m_flags &= ~MODEL_FLAG_CHANGED;
        ModelSetImpostorDistance(h, c.distance);
        EXPECT_EQ(m->m_impostorDistSq, c.stored) << c.distance;
        EXPECT_EQ((m->m_flags & MODEL_FLAG_IMPOSTOR) != 0, c.active) << c.distance;
        EXPECT_EQ((m->m_flags & MODEL_FLAG_CHANGED) != 0, std::isinf(c.distance)) << c.distance;
    }

    // Without an impostor the distance is kept but nothing turns one on.
    HModel plain = Open({0, 0, 0}, MODEL_CREATE_NO_IMPOSTOR);
    ModelSetImpostorDistance(plain, 500);
    EXPECT_EQ(ModelGet(plain)->m_impostorDistSq, 250000);
    EXPECT_FALSE(ModelGet(plain)->m_flags & MODEL_FLAG_IMPOSTOR);

    // A skeleton that refuses impostors ignores the call.
    Buf skeleton = ImpSkeleton(40, 0, -80, 1000);
    skeleton.Set32(8, 0); // no impostor file flag
    archtest::SetFile("/mem/m/rock.mdl",
                      Container(2, {{MODEL_CHUNK_GEOMETRY, ImpGeometry()},
                                    {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                    {MODEL_CHUNK_SKELETON, skeleton}})
                          .b);
    HModel rock = Keep(ModelCreate(u"/mem/m/rock.mdl", {0, 0, 0}, 0, nullptr));
    ModelSetImpostorDistance(rock, 500);
    EXPECT_EQ(ModelGet(rock)->m_impostorDistSq, INFINITY);
}
