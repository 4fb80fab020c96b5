/*
 * Drives the model module through its public handles and checks what reaches the renderer:
 * materials, submodel colours, matrices, lights and the render list. A test builds geometry and
 * skeleton bytes by hand, stores them as an in-memory file, opens a model by that name and runs
 * frames, so the file must be stored before the open. Expected materials are built directly with
 * the renderer and compared as objects. The clock, the material sets, the view and several
 * switches are shared by the whole process, so the fixture resets what it can around a test, and a
 * test that flips a switch flips it back.
 */
#include "model/mdlmodel.h"

#include "base/util/archive.h"
#include "gr/model_test_util.h"
#include "gr/prim.h"
#include "model/mdlcluster.h"
#include "model/mdlcollide.h"
#include "model/mdleffects.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlpreload.h"
#include "tests/model/log_capture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// A geometry of the given layered materials (blit words stored) and one geoset per material
// index given.
Buf LayeredGeometry(const std::vector<Layered>& mtls, const std::vector<uint16_t>& geosetMtls) {
    // The header is written first and its counts patched in, then the blocks follow in the order
    // of those counts: materials, then geosets. Material indices are not checked against the
    // material list, so a caller must keep them in range.
    Buf g = GeometryHeader();
    unsigned stages = 0;
    for (const Layered& m : mtls)
        stages += unsigned(m.stages.size());
    // The counts have to match what is appended below. One material of two stages used by one
    // geoset gives 1 layered material, 2 stages and 1 geoset.
    g.Set8(GH_LAYERED, uint32_t(mtls.size()));
    g.Set8(GH_STAGES, stages);
    g.Set32(GH_BLIT, 1);
    g.Set32(GH_GEOSETS, uint32_t(geosetMtls.size()));
    // Passing true here belongs with the GH_BLIT word set to 1 above; a test that leaves that word
    // alone passes false instead.
    g.Add(LayeredBlock(mtls, true));
    for (uint16_t m : geosetMtls) {
        Geoset gs;
        gs.material = m;
        g.Add(GeosetRecord(gs));
    }
    return g;
}

// One bone carrying one action point with the key, one sequence (id 7).
Buf LinkSkeleton(uint32_t key) {
    // Records are found by their order, so the sequence of calls is the file layout: action point,
    // bone, the bone's tracks, sequence.
    Buf s = SkeletonHeader(1, 1);
    // Number of action points. It has to agree with the count that the bone's own flag word
    // carries below.
    s.Set32(52, 1);
    // The key comes first, then the offset (0, 0, 5) from the bone, which the link tests see again
    // as a height of 5.
    s.U32(key).F32(0).F32(0).F32(5).U32(1).U32(0);
    // A bone at the origin. The bits from MODEL_BONE_ACTION_SHIFT upwards hold 1, the number of
    // action points this bone carries.
    s.F32(0).F32(0).F32(0).U32(1u << MODEL_BONE_ACTION_SHIFT);
    s.Add(BoneTracks({}, {}, {}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    return s;
}

// Texture names are numbered by their place in the list, and a layer refers to them by that
// number: with {a.tex, b.tex}, a stage with texRef 1 means b.tex.
Buf ModelFile(const Buf& geometry, const Buf& skeleton,
              const std::vector<std::u16string>& textures) {
    return Container(2, {{MODEL_CHUNK_GEOMETRY, geometry},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList(textures)},
                         {MODEL_CHUNK_SKELETON, skeleton}});
}

// Owns the in-memory disk, the log capture, the opened models and one render list. Handles made
// through Open are closed by TearDown, so a test that closes such a handle itself must also clear
// m_open, or it would be closed twice.
class ModelRenderTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        // Clock, material sets and view outlive a test, so they are put back before anything is
        // opened; the tick numbers in the tests count from this reset.
        ModelClockReset();
        ModelMtlsReset();
        ModelViewReset();
        // The plain model most tests use: one geoset, one bone and the single texture a.tex.
        archtest::SetFile("/mem/m/one.mdl",
                          ModelFile(MinimalGeometry(), MinimalSkeleton(), {u"a.tex"}).b);
    }
    void TearDown() override {
        // Models let go of their geometry and material sets when their handles close, so this has
        // to come before the module is shut down and the sets are reset.
        for (HModel h : m_open)
            HandleClose(h);
        ModelShutdown();
        ModelMtlsReset();
        ModelClockReset();
        // One test installs its own texture readiness callback; removing it here keeps the next
        // test from depending on that test's flag.
        GrMaterialSetTextureInfoProc(nullptr);
        grtest::ModelTest::TearDown();
    }
    // The handle is stored even when the file is absent or broken, because such a model still has
    // a handle that must be closed.
    HModel Open(const char16_t* name, uint32_t flags = 0) {
        HModel h = ModelCreate(name, {0, 0, 0}, flags, nullptr);
        m_open.push_back(h);
        return h;
    }
    // One game frame: the shared clock moves first, then the model is prepared with the same time
    // step. A zero step leaves both standing, which the pose tests use.
    void Frame(HModel h, float seconds, uint32_t flags = 0) {
        ModelAdvanceTime(seconds);
        // Emptied on each call, so a count read afterwards belongs to the latest frame alone.
        m_list.Clear();
        ModelPrepareRender(h, seconds, &m_list, flags);
    }
    // Tests compare the object behind a handle because the renderer gives equal descriptions the
    // same material object, which lets a hand-made material stand for the expected one.
    static CIGrMaterial* Mtl(HGrMaterial m) { return IGrMaterialFromHandle(m); }

    MemDiskScope m_disk;
    LogCapture m_log;
    // Handles still to be closed by TearDown, in the order they were opened.
    std::vector<HModel> m_open;
    CArray<HGrModel> m_list{8};
};

} // namespace

// Rebuilds the layer's material by hand from the stored values and expects the same object both in
// the model's opaque set and in the renderer model's submodel.
TEST_F(ModelRenderTest, BuiltModelReachesTheRenderListWithItsMaterial) {
    HModel h = Open(u"/mem/m/one.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_iOpaqueMtls && m->m_iTranslucentMtls);
    // The layer as stored: texture 0, load op, flags 0x1 | 0x8, coordinates 0; key flags 2.
    HGrTexture base = m->m_geom->m_baseTexs[0];
    ASSERT_TRUE(base);
    const uint32_t op = 0, layerFlags = 0x9;
    const int32_t coord = 0, xf = 0;
    HGrMaterial want = Keep(GrMaterialCreate(1, &base, &op, &layerFlags, &coord, &xf, 2, 0));
    EXPECT_EQ(Mtl(m->m_iOpaqueMtls->mtls[0]), Mtl(want));
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_submodel.Count(), 1u);
    EXPECT_EQ(gr->m_submodel[0].material, Mtl(want));

    Frame(h, 0.01f);
    ASSERT_EQ(m_list.Count(), 1u);
    EXPECT_EQ(m_list[0], ModelGetGrModel(h));
    EXPECT_TRUE(ModelIsAnimated(h));
    // Not listed on request, and nothing collected without a list; time still runs.
    Frame(h, 0.01f, MODEL_RENDER_NOT_LISTED);
    EXPECT_EQ(m_list.Count(), 0u);
    const int32_t before = m->m_anim.primary.time;
    // Calling this directly moves the model's own time but not the shared clock. Time runs at
    // 100000 ticks a second, so 0.001 s adds 100 ticks, and the modulo folds the result into the
    // 1000 tick sequence.
    ModelPrepareRender(h, 0.001f, nullptr, 0);
    EXPECT_EQ(m->m_anim.primary.time, (before + 100) % 1000); // the sequence loops
}

// Covers both ways to fail, a name with no file and a file whose contents are refused. In both
// cases the model reports itself as not loaded, yet has a renderer model that is listed like any
// other.
TEST_F(ModelRenderTest, ModelThatCannotBeDrawnGetsThePlaceholderCylinder) {
    Buf bad = MinimalGeometry();
    // The geoset says it has two groups but its vertices carry no group word.
    const size_t groups = 84 + 8 + 2 + 1 + 4 + 1 + 1 + 24;
    bad.Set32(groups, 2);
    archtest::SetFile("/mem/m/bad.mdl", ModelFile(bad, MinimalSkeleton(), {u"a.tex"}).b);
    for (const char16_t* name : {u"/mem/m/none.mdl", u"/mem/m/bad.mdl"}) {
        HModel h = Open(name);
        EXPECT_FALSE(ModelIsLoaded(h));
        HGrModel gr = ModelGetGrModel(h);
        ASSERT_TRUE(gr);
        Frame(h, 0.01f);
        ASSERT_EQ(m_list.Count(), 1u);
        EXPECT_EQ(m_list[0], gr);
    }
}

// A material set is counted by its users. Two models of one file give a count of 2; giving one of
// them its own texture moves that model to a new set and leaves the other on the old one with a
// count of 1.
TEST_F(ModelRenderTest, ModelsOfOneFileShareASetUntilABlitTextureDiffers) {
    HModel a = Open(u"/mem/m/one.mdl");
    HModel b = Open(u"/mem/m/one.mdl");
    ModelMtls* shared = ModelGet(a)->m_iOpaqueMtls;
    EXPECT_EQ(ModelGet(b)->m_iOpaqueMtls, shared);
    EXPECT_EQ(shared->refCount, 2u);
    ModelSetBlitTexture(b, 0, m_tex[0]);
    EXPECT_NE(ModelGet(b)->m_iOpaqueMtls, shared);
    EXPECT_EQ(ModelGet(a)->m_iOpaqueMtls, shared);
    EXPECT_EQ(shared->refCount, 1u);
    // The new set remembers the texture it was built for, which is what tells it apart from the
    // shared one.
    EXPECT_EQ(ModelGet(b)->m_iOpaqueMtls->blitTexs[0], ModelGet(b)->m_blitTexs[0]);
}

// An unused set waits for 1000000 ticks, which is ten seconds at 100000 ticks a second. The test
// stops one tick short, then adds that last tick.
TEST_F(ModelRenderTest, UnusedSetIsRevivedWithinTenSecondsAndDestroyedAfter) {
    ModelSetRetainData(1);
    // Made without Open because it is closed two lines further on and must not be closed again by
    // TearDown.
    HModel a = ModelCreate(u"/mem/m/one.mdl", {0, 0, 0}, 0, nullptr);
    ModelMtls* set = ModelGet(a)->m_iOpaqueMtls;
    HandleClose(a);
    EXPECT_EQ(ModelMtlsUnusedCount(), 2u); // opaque and translucent
    // One tick short of the limit, so the next open finds the same set object instead of building
    // a new one.
    ModelMtlsPurge(999999);
    HModel b = Open(u"/mem/m/one.mdl");
    EXPECT_EQ(ModelGet(b)->m_iOpaqueMtls, set);
    EXPECT_EQ(ModelMtlsUnusedCount(), 0u);
    HandleClose(b);
    m_open.clear();
    // The wait starts again at the latest close: 999999 ticks have already passed before the
    // revival, and another 999999 still leave both sets alive.
    ModelMtlsPurge(999999);
    EXPECT_EQ(ModelMtlsUnusedCount(), 2u);
    // The millionth tick since the last close, at which both sets go.
    ModelMtlsPurge(1);
    EXPECT_EQ(ModelMtlsUnusedCount(), 0u);
    // A clock that goes below zero destroys every unused set and starts again.
    HModel c = ModelCreate(u"/mem/m/one.mdl", {0, 0, 0}, 0, nullptr);
    HandleClose(c);
    // The earlier calls added 1999999 ticks, so this step takes the clock far below zero and it
    // starts again. The second call does the same from the restarted clock, which therefore ends
    // at 0.
    ModelMtlsPurge(-2000000000);
    ModelMtlsPurge(-2000000000);
    EXPECT_EQ(ModelMtlsClock(), 0);
    EXPECT_EQ(ModelMtlsUnusedCount(), 0u);
    ModelSetRetainData(0);
}

// Up to four variant ids are packed one to a byte, with the largest in the lowest byte. Ids 10, 8
// and 3 give 0x0003080A, and removing 8 closes the gap to give 0x030A.
TEST_F(ModelRenderTest, VariantBytesStayInDescendingOrder) {
    HModel h = Open(u"/mem/m/one.mdl");
    const struct {
        bool add;
        uint32_t id;
        uint32_t word;
    } steps[] = {
        {true, 3, 0x03},        {true, 10, 0x030A},    {true, 8, 0x0003080A},
        {false, 8, 0x0000030A}, {true, 3, 0x0000030A}, {true, 20, 0x00030A14},
        {true, 15, 0x030A0F14}, {true, 1, 0x030A0F14}, {true, 30, 0x0A0F141E},
    };
    for (const auto& s : steps) {
        if (s.add)
            ModelAddMaterialVariant(h, s.id);
        else
            ModelRemoveMaterialVariant(h, s.id);
        EXPECT_EQ(ModelVariantWord(ModelGet(h)), s.word) << s.add << " " << s.id;
    }
    // No effects table: every layered material of a variant set is the fallback white.
    EXPECT_EQ(Mtl(ModelGet(h)->m_iOpaqueMtls->mtls[0]),
              Mtl(ModelBuiltinMaterial(MODEL_MTL_FALLBACK_WHITE)));
    // At least one, not exactly one, because the set may be built again after each change and may
    // then look for the same effect once more.
    EXPECT_GE(LogCapture::Count(u"no effect found for 0x3"), 1);
}

// Each channel moves by 51 (0x33) per part over five parts. One part takes 51 from red and blue,
// giving 0xCC; seven parts have red back at 2 * 51 = 0x66; twelve have green down to 255 - 102 =
// 0x99. From 15 parts on the colour stays red.
TEST_F(ModelRenderTest, ComplexityColourRunsFromWhiteThroughGreenAndYellowToRed) {
    const struct {
        unsigned parts;
        uint32_t colour;
    } cases[] = {{0, 0xFFFFFFFF},  {1, 0xFFCCFFCC},  {5, 0xFF00FF00},  {7, 0xFF66FF00},
                 {10, 0xFFFFFF00}, {12, 0xFFFF9900}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const auto& c : cases)
        EXPECT_EQ(ModelComplexityColor(c.parts), c.colour) << c.parts;

    HModel h = Open(u"/mem/m/one.mdl");
    // Level 3 is refused with 0 and levels 2 and 0 are accepted with 1, so the checks below see
    // the effect of level 2 alone.
    EXPECT_EQ(ModelSetMaterialLevel(h, 3), 0);
    EXPECT_EQ(ModelSetMaterialLevel(h, 2), 1);
    CModel* m = ModelGet(h);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_COLOR);
    // The colour listed above for one part, now on the model's single submodel and drawn with the
    // flat built-in material.
    EXPECT_EQ(Obj(m->m_grModel)->m_submodel[0].color, 0xFFCCFFCC);
    EXPECT_EQ(Mtl(m->m_iOpaqueMtls->mtls[0]), Mtl(ModelBuiltinMaterial(MODEL_MTL_FLAT)));
    // Back to the ordinary level, after which the opaque set must again be of type 0 and no longer
    // the flat one.
    EXPECT_EQ(ModelSetMaterialLevel(h, 0), 1);
    EXPECT_EQ(m->m_iOpaqueMtls->type, 0);
}

// Makes the same lit layer in both modes. In mode 1 the layer flags 0x22 become 0x24, bit 0x2
// giving way to 0x4 while 0x20 stays, and the material gains GR_MATERIAL_HALF_COLOR.
TEST_F(ModelRenderTest, MaterialModeDoublesLitLayers) {
    ModelLayers l;
    l.count = 1;
    l.textures[0] = m_tex[0];
    l.flags[0] = 0x22;
    const uint32_t rewritten = 0x24;
    HGrMaterial plain = Keep(ModelCreateLayerMaterial(l, true, 0, 0));
    // Null coordinate and transform arrays have to describe the same material as the default
    // values in the layers object.
    HGrMaterial want =
        Keep(GrMaterialCreate(1, &m_tex[0], l.ops, &l.flags[0], nullptr, nullptr, 0, 0));
    EXPECT_EQ(Mtl(plain), Mtl(want));
    ModelSetMaterialMode(1);
    HGrMaterial doubled = Keep(ModelCreateLayerMaterial(l, true, 0, 0));
    HGrMaterial want2 = Keep(GrMaterialCreate(1, &m_tex[0], l.ops, &rewritten, nullptr, nullptr,
                                              GR_MATERIAL_HALF_COLOR, 0));
    EXPECT_EQ(Mtl(doubled), Mtl(want2));
    // The mode holds for the whole process, so it is put back before the refusal checks and for
    // the tests that follow.
    ModelSetMaterialMode(0);
    // Layers the renderer would reject are refused with a log line, not passed on.
    l.flags[0] = 0x8; // an argument without an op argument
    EXPECT_EQ(ModelCreateLayerMaterial(l, true, 0, 0), nullptr);
    // Flags are valid again here, so the second refusal can come from the last argument, 17,
    // alone.
    l.flags[0] = 0;
    EXPECT_EQ(ModelCreateLayerMaterial(l, true, 0, 17), nullptr);
    EXPECT_EQ(LogCapture::Count(u"not one the renderer can draw"), 2);
}

// Maps a sort and a blend op to the sort used when drawn translucent. Sort 11 goes to 15, and so
// do ops 1, 2, 7 and 8 with sort 0. The pairs 0/0 and 3/3 give 11, so the incoming sort is not
// simply passed through.
TEST_F(ModelRenderTest, TranslucentSortTable) {
    const struct {
        uint32_t sort, op, want;
    } cases[] = {{11, 0, 15}, {0, 1, 15}, {0, 2, 15}, {0, 7, 15},
                 {0, 8, 15},  {0, 0, 11}, {3, 3, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(ModelTranslucentSort(c.sort, c.op), c.want) << c.sort << " " << c.op;
}

// ModelLink answers 0 when linked, 1 when the parent has no action point of that key, and -1 when
// the child is refused. The steps share one parent and child, so each depends on the state left by
// the one before.
TEST_F(ModelRenderTest, LinkingRefusesTwiceLinkedAndBrokenChildrenAndFollowsOpacity) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    HModel parent = Open(u"/mem/m/parent.mdl");
    HModel child = Open(u"/mem/m/one.mdl");
    HModel broken = Open(u"/mem/m/none.mdl");
    EXPECT_EQ(ModelLink(parent, 0x99, child, 0), 1); // no such action point
    EXPECT_EQ(ModelLink(parent, 0x55, child, 0), 0);
    EXPECT_EQ(ModelLink(parent, 0x55, child, 0), -1);
    EXPECT_EQ(LogCapture::Count(u"already linked"), 1);
    // The refused second link must not have added the child again.
    EXPECT_EQ(ModelGet(parent)->m_attach[0].children.Count(), 1u);
    EXPECT_EQ(ModelLink(parent, 0x55, broken, 1), -1);
    EXPECT_EQ(LogCapture::Count(u"invalid model file cannot be linked"), 1);

    ModelSetOpacity(parent, 100);
    EXPECT_EQ(ModelGetOpacity(child), 100);
    // The flag is cleared by hand so that setting the same opacity once more can show it is not
    // raised for a value that did not change.
    ModelGet(parent)->m_flags &= ~MODEL_FLAG_CHANGED;
    ModelSetOpacity(parent, 100);
    EXPECT_FALSE(ModelGet(parent)->m_flags & MODEL_FLAG_CHANGED);

    // The parent's list carries the child; unlinking gives the child back to its handle.
    Frame(parent, 0.01f);
    EXPECT_EQ(m_list.Count(), 2u);
    CModel* c = ModelGet(child);
    // One reference belongs to the handle and one to the link; unlinking below drops the second
    // and leaves the handle's.
    EXPECT_EQ(c->GetRefCount(), 2);
    // The action point, posed: its bone's base (0, 0, 0) plus its offset (0, 0, 5).
    CArray<Coord3f> points{2};
    ModelGetLinkPoints(parent, 0x55, &points, nullptr);
    ASSERT_EQ(points.Count(), 1u);
    EXPECT_NEAR(points[0].z, 5, 1e-5f);
    Coord3f at;
    float radius = 0;
    EXPECT_FALSE(ModelQueryRadius(parent, 2, &at, &radius));
    ModelUnlink(parent, 0x55, child);
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_FALSE(c->m_flags & MODEL_FLAG_LINKED);

    // Every way of following the parent goes with the link, so a later link starts clean.
    EXPECT_EQ(ModelLink(parent, 0x55, child, 1 | 4 | 8), 0);
    EXPECT_EQ(c->m_flags & MODEL_FLAG_LINK_BITS, MODEL_FLAG_LINK_BITS);
    ModelUnlink(parent, 0x55, child);
    EXPECT_EQ(c->m_flags & MODEL_FLAG_LINK_BITS, 0u);
    EXPECT_EQ(ModelGet(parent)->m_childCount, 0u);
}

// Follows one matrix by hand. The action point (0, 0, 5) scaled by 2 is (0, 0, 10), moved to (100,
// 200, 10); the child's scale 3 times its parent's 2 puts 6 on the diagonal.
TEST_F(ModelRenderTest, LinkedModelIsDrawnAtItsParentsActionPointWithBothScales) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    HModel parent = Open(u"/mem/m/parent.mdl");
    HModel child = Open(u"/mem/m/one.mdl");
    ASSERT_EQ(ModelLink(parent, 0x55, child, 0), 0);
    ModelSetPositionOnly(parent, {100, 200, 0});
    ModelSetScale(parent, 2);
    ModelSetScale(child, 3);
    // Two frames: the second also finds the child's pose already built.
    for (int frame = 0; frame < 2; ++frame) {
        // The parent alone is prepared. Its frame also poses the linked child, so the child is
        // never given a frame of its own here.
        Frame(parent, 0.01f);
        HGrModel gr = ModelGetGrModel(child);
        ASSERT_TRUE(gr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadCombinedTransform(gr, 0);
        // Copied by value, because the pop on the next line takes this matrix off the stack.
        // Translation sits in the last column, at m[row][3].
        const GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // The point (0, 0, 5) of the parent's bone, scaled by 2 and moved to the parent.
        EXPECT_NEAR(m.m[0][3], 100, 1e-3f) << frame;
        EXPECT_NEAR(m.m[1][3], 200, 1e-3f) << frame;
        EXPECT_NEAR(m.m[2][3], 10, 1e-3f) << frame;
        // The child's own scale on top of its parent's.
        EXPECT_NEAR(m.m[0][0], 6, 1e-3f) << frame;
        EXPECT_NEAR(m.m[2][2], 6, 1e-3f) << frame;
    }
}

// With link option 8 the parent's frame writes the child's own placement in world space. At scale
// 1 the point 5 above the bone lands at (100, 200, 5).
TEST_F(ModelRenderTest, ChildPlacedByWorldCoordinatesIsMovedToItsActionPoint) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    HModel parent = Open(u"/mem/m/parent.mdl");
    HModel child = Open(u"/mem/m/one.mdl");
    ASSERT_EQ(ModelLink(parent, 0x55, child, 8), 0);
    ModelSetPositionOnly(parent, {100, 200, 0});
    Frame(parent, 0.01f);
    const CModel* c = ModelGet(child);
    // The action point 5 up from the bone, in the world; the child turned as the bone is.
    EXPECT_NEAR(c->m_placement.position.x, 100, 1e-4f);
    EXPECT_NEAR(c->m_placement.position.y, 200, 1e-4f);
    EXPECT_NEAR(c->m_placement.position.z, 5, 1e-4f);
    // The child's forward axis is taken from the up vector the pose keeps for the action point,
    // not from the parent's facing.
    const Coord3f& up = ModelGet(parent)->m_pose.actionUps[0];
    EXPECT_NEAR(c->m_placement.forward.x, up.x, 1e-6f);
    EXPECT_NEAR(c->m_placement.forward.y, up.y, 1e-6f);
    EXPECT_NEAR(c->m_placement.forward.z, up.z, 1e-6f);
    // The absolute value accepts up pointing either way along z; the test fixes the axis and not
    // its sign.
    EXPECT_NEAR(std::fabs(c->m_placement.up.z), 1, 1e-4f);
    EXPECT_TRUE(c->m_flags & MODEL_FLAG_ORIENTED);
}

// Two bits in the skeleton's class word replace the action point by the parent itself. With 0x40
// the child takes its position and stays unrotated; with 0x80 it also takes its rotation. In
// neither case does the point's offset add height.
TEST_F(ModelRenderTest, LinkedModelOfAParentPlacedClassRidesOnTheParentNotTheBone) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    struct Case {
        uint32_t classFlags;
        bool turned; // the parent's rotation, else none
    };
    const Case cases[] = {{0x40, false}, {0x80, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.classFlags);
        Buf skel = MinimalSkeleton();
        // Class flags of the skeleton, stored at byte 28.
        skel.Set32(28, k.classFlags);
        archtest::SetFile("/mem/m/rider.mdl", ModelFile(MinimalGeometry(), skel, {u"a.tex"}).b);
        HModel parent = Open(u"/mem/m/parent.mdl");
        HModel child = Open(u"/mem/m/rider.mdl");
        ASSERT_EQ(ModelLink(parent, 0x55, child, 0), 0);
        ModelSetPosition(parent, {100, 200, 0}, {1, 0, 0});
        // The expected matrices below are unscaled, so this also shows that the parent's scale of
        // 2 does not reach such a child.
        ModelSetScale(parent, 2);
        Frame(parent, 0.01f);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadCombinedTransform(ModelGetGrModel(child), 0);
        const GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // At the parent's own position, not at its action point 10 units up.
        EXPECT_NEAR(m.m[0][3], 100, 1e-3f);
        EXPECT_NEAR(m.m[1][3], 200, 1e-3f);
        EXPECT_NEAR(m.m[2][3], 0, 1e-3f);
        // A pointer to rows of four floats; the loops read the three rotation columns and leave
        // out the fourth.
        const float(*o)[4] = ModelGet(parent)->m_orientation;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m.m[r][c], k.turned ? o[r][c] : (r == c ? 1.0f : 0.0f), 1e-5f)
                    << r << "," << c;
        // The next round stores a different skeleton under the same file name, so the models using
        // this one are closed first. They then have to leave m_open as well.
        HandleClose(child);
        HandleClose(parent);
        m_open.clear();
    }
}

// Hides the parent's single action point and looks for the child in the list. Either link option 4
// or class bit 0x4 is enough to have it drawn; the same kind of bit in the file flags at byte 8 is
// not.
TEST_F(ModelRenderTest, OnAHiddenActionPointOnlyChildrenThatAskAreDrawn) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    struct Case {
        const char* what;
        uint32_t classFlags, fileFlags, linkFlags;
        bool drawn;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, false},
        {"linked to show on hidden points", 0, 0, 4, true},
        {"class drawn on hidden points", 0x4, 0, 0, true},
        // The skeleton's own file flag bit 0 is no say in this.
        {"file flag bit 0", 0, 0x1, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Buf skel = MinimalSkeleton();
        skel.Set32(8, k.fileFlags);
        skel.Set32(28, k.classFlags);
        archtest::SetFile("/mem/m/item.mdl", ModelFile(MinimalGeometry(), skel, {u"a.tex"}).b);
        HModel parent = Open(u"/mem/m/parent.mdl");
        HModel child = Open(u"/mem/m/item.mdl");
        ASSERT_EQ(ModelLink(parent, 0x55, child, k.linkFlags), 0);
        CModel* p = ModelGet(parent);
        // One entry per action point, with 1 meaning hidden. The array is emptied first so that
        // entry 0 is the one set here.
        p->m_pointHidden.SetCount(0);
        p->m_pointHidden.Add(1);
        Frame(parent, 0.01f);
        bool listed = false;
        // Searches by renderer model, since the parent shares the list and the count alone would
        // not tell which of them was added.
        for (HGrModel g : m_list)
            listed = listed || g == ModelGetGrModel(child);
        EXPECT_EQ(listed, k.drawn);
        HandleClose(child);
        HandleClose(parent);
        m_open.clear();
    }
}

TEST_F(ModelRenderTest, LinkedModelsFollowEverySequenceTheirParentStarts) {
    // Sequences 7 and 9 on every model; the parents have one action point.
    auto skeleton = [](bool point, uint32_t key) {
        Buf s = SkeletonHeader(1, 2);
        if (point) {
            s.Set32(52, 1);
            s.U32(key).F32(0).F32(0).F32(5).U32(1).U32(0);
        }
        s.F32(0).F32(0).F32(0).U32(point ? 1u << MODEL_BONE_ACTION_SHIFT : 0);
        s.Add(BoneTracks({}, {}, {}));
        s.Add(SequenceRecord(0, 7, 0, 1000)).Add(SequenceRecord(0, 9, 0, 1000));
        return s;
    };
    archtest::SetFile("/mem/m/p.mdl",
                      ModelFile(MinimalGeometry(), skeleton(true, 0x55), {u"a.tex"}).b);
    archtest::SetFile("/mem/m/q.mdl",
                      ModelFile(MinimalGeometry(), skeleton(true, 36543), {u"a.tex"}).b);
    archtest::SetFile("/mem/m/c.mdl",
                      ModelFile(MinimalGeometry(), skeleton(false, 0), {u"a.tex"}).b);
    HModel p = Open(u"/mem/m/p.mdl"), q = Open(u"/mem/m/q.mdl");
    // One linked child and the sequence state it should end in. Its position in the table is also
    // its position in the handles vector.
    struct Child {
        HModel parent;
        uint32_t key, linkFlags;
        uint32_t id, flags; // what it plays after its parent starts 9 with flag 0x1
    };
    // A plain link copies the parent's sequence and flags, and link flag 1 adds SEQ_KEEP. Flag
    // 0x10 leaves the child on 7, the sequence it already had. On the point keyed 36543, SEQ_KEEP
    // is added although the link flags are 0.
    Child children[] = {
        {p, 0x55, 0, 9, SEQ_START_AT_END},
        {p, 0x55, 1, 9, SEQ_START_AT_END | SEQ_KEEP},     // transient
        {p, 0x55, 0x10, 7, SEQ_NO_CROSSFADE},             // keeps its own sequence
        {q, 36543, 0, 9, SEQ_START_AT_END | SEQ_KEEP},
    };
    std::vector<HModel> handles;
    for (const Child& c : children) {
        handles.push_back(Open(u"/mem/m/c.mdl"));
        ASSERT_EQ(ModelLink(c.parent, c.key, handles.back(), c.linkFlags), 0);
    }
    ModelPlaySequence(p, 9, SEQ_START_AT_END);
    // Starts by position instead of by id: index 1 is the second sequence record, id 9. Both ways
    // of starting must reach the children.
    ModelPlaySequenceIndex(q, 1, SEQ_START_AT_END);
    for (size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(i);
        const ModelSeqState& st = ModelGet(handles[i])->m_anim.primary;
        ASSERT_TRUE(st.seq);
        EXPECT_EQ(st.seq->id, children[i].id);
        EXPECT_EQ(st.flags, children[i].flags);
    }
    // A timed blend passes its sequence on as a plain start.
    ModelBlendSequence(p, 0, 0, 0.5f, 0, 0, 1);
    EXPECT_EQ(ModelGet(handles[0])->m_anim.primary.seq->id, 7u);
    EXPECT_EQ(ModelGet(handles[0])->m_anim.primary.flags, 0u);
}

// A loop would make the walk over children endless, so a link is refused when the child is the
// parent itself or stands anywhere above it. The three cases need a search of zero, one and two
// steps up the chain.
TEST_F(ModelRenderTest, LinkingIntoALoopIsRefusedAndChangesNothing) {
    archtest::SetFile("/mem/m/parent.mdl",
                      ModelFile(MinimalGeometry(), LinkSkeleton(0x55), {u"a.tex"}).b);
    HModel a = Open(u"/mem/m/parent.mdl");
    HModel b = Open(u"/mem/m/parent.mdl");
    HModel c = Open(u"/mem/m/parent.mdl");
    // A chain a -> b -> c; any link that would bring a model below itself is refused.
    ASSERT_EQ(ModelLink(a, 0x55, b, 0), 0);
    ASSERT_EQ(ModelLink(b, 0x55, c, 0), 0);
    const struct {
        const char* what;
        HModel parent, child;
    } loops[] = {{"itself", a, a}, {"its parent", b, a}, {"its grandparent", c, a}};
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.what);
        // State taken before the attempt, so a refusal that had already raised a link flag or
        // added a reference would show.
        const uint32_t flags = ModelGet(loop.child)->m_flags;
        const int refs = ModelGet(loop.child)->GetRefCount();
        EXPECT_EQ(ModelLink(loop.parent, 0x55, loop.child, 0), -1);
        EXPECT_EQ(ModelGet(loop.child)->m_flags, flags);
        EXPECT_EQ(ModelGet(loop.child)->GetRefCount(), refs);
    }
    EXPECT_EQ(LogCapture::Count(u"linked to it"), 3);
    EXPECT_EQ(ModelGet(a)->m_attach[0].children.Count(), 1u);
    EXPECT_EQ(ModelGet(b)->m_attach[0].children.Count(), 1u);
    ASSERT_EQ(ModelGet(c)->m_attach[0].children.Count(), 0u);
    EXPECT_EQ(ModelGet(c)->m_childCount, 0u);

    // The frame walks the chain once.
    Frame(a, 0.01f);
    // One entry each for a, b and c; a refused link that had been stored after all would add more.
    EXPECT_EQ(m_list.Count(), 3u);
    ModelUnlink(b, 0x55, c);
    ModelUnlink(a, 0x55, b);
    // Unlinked, the old parent may hang below its old child.
    EXPECT_EQ(ModelLink(c, 0x55, a, 0), 0);
    ModelUnlink(c, 0x55, a);
}

// Puts the camera on the x axis at a growing distance from a model at the origin. With a size of
// 72 the steps come at 500 and 1250, about 6.9 and 17.4 times the size, and the limit itself
// already belongs to the coarser level.
TEST_F(ModelRenderTest, DetailLevelFollowsDistanceOverSize) {
    HModel h = Open(u"/mem/m/one.mdl");
    CModel* m = ModelGet(h);
    // Bounds of size 72 (radius 36).
    m->m_skel->m_bounds[0] = {36, 0, -1};
    const struct {
        float distance;
        uint32_t level;
    } cases[] = {{499, 1}, {500, 2}, {1249, 2}, {1250, 4}};
    for (const auto& c : cases) {
        ModelViewSet(c.distance, 0, 0, 1, 0, 0);
        Frame(h, 0.01f);
        EXPECT_EQ(m->m_flags2 & MODEL_FLAG2_LOD_MASK, c.level) << c.distance;
    }
    // The camera still stands at 1250, where level 4 was just chosen, so a result of 1 can come
    // from this switch alone.
    ModelSetForceFullLod(1);
    Frame(h, 0.01f);
    EXPECT_EQ(m->m_flags2 & MODEL_FLAG2_LOD_MASK, 1u);
    ModelSetForceFullLod(0);
}

namespace {
// Answer given by the callback below for whichever texture it is asked about; the test sets it
// before the frame that should see it.
bool s_texturesReady = true;
void ReadyByFlag(CIGrIdObject*, bool* isCube, bool* isReady) {
    *isCube = false;
    *isReady = s_texturesReady;
}
} // namespace

// Opacity rises in step with time over 0.4 s. After 0.1 s it is 255 / 4 = 63.75, cut to 63, and
// another 0.3 s completes the fade. A model whose textures were ready from the start shows no
// fade.
TEST_F(ModelRenderTest, LateTexturesFadeInOverFourTenthsOfASecond) {
    GrMaterialSetTextureInfoProc(ReadyByFlag);
    s_texturesReady = true;
    HModel ready = Open(u"/mem/m/one.mdl");
    ModelAdvanceTime(1.0f); // a nonzero clock marks the fade's start
    Frame(ready, 0.01f);
    EXPECT_EQ(ModelGetOpacity(ready), 255);
    EXPECT_EQ(m_list.Count(), 1u);

    // Another texture: readiness is kept per texture set once seen.
    s_texturesReady = false;
    archtest::SetFile("/mem/m/late.mdl",
                      ModelFile(MinimalGeometry(), MinimalSkeleton(), {u"late.tex"}).b);
    HModel late = Open(u"/mem/m/late.mdl");
    Frame(late, 0.01f);
    EXPECT_EQ(m_list.Count(), 0u); // not drawn before its textures are there
    s_texturesReady = true;
    Frame(late, 0.1f); // textures arrive: the fade starts at 0
    EXPECT_EQ(ModelGetOpacity(late), 0);
    // The textures are there, but at opacity 0 the model is still left out of the list.
    EXPECT_EQ(m_list.Count(), 0u);
    Frame(late, 0.1f);
    EXPECT_EQ(ModelGetOpacity(late), 63); // a quarter of the way
    Frame(late, 0.3f);
    EXPECT_EQ(ModelGetOpacity(late), 255);
}

// Blit textures are held at two levels: a default on the geometry, shared by its models, and a
// handle of its own on each model. The model opened with flag 0x1 has to come first, because an
// ordinary one would already have filled the default.
TEST_F(ModelRenderTest, BlitSlotsTakeTheirDefaultFromTheFirstUserUnlessTheModelSaysNot) {
    Layered twoStages;
    twoStages.stages = {Stage{.blit = 1}, Stage{.blend = 6, .texRef = 1, .blit = 1}};
    archtest::SetFile(
        "/mem/m/blit.mdl",
        ModelFile(LayeredGeometry({twoStages}, {0}), MinimalSkeleton(), {u"a.tex", u"b.tex"}).b);
    HModel bare = Open(u"/mem/m/blit.mdl", 0x1);
    ModelGeometry* g = ModelGet(bare)->m_geom;
    EXPECT_EQ(g->m_blitBaseTexs[0], nullptr);
    EXPECT_EQ(ModelGet(bare)->m_blitTexs[0], nullptr);
    // The empty slot falls back to the texture of each layer's own name.
    ASSERT_EQ(g->m_baseTexs.Count(), 2u);
    EXPECT_TRUE(g->m_baseTexs[0] && g->m_baseTexs[1]);

    // The first model without the flag fills the geometry's default slot, which the pointer taken
    // earlier from the bare model can now see, as all three share one geometry.
    HModel a = Open(u"/mem/m/blit.mdl");
    HModel b = Open(u"/mem/m/blit.mdl");
    HGrTexture slotDefault = g->m_blitBaseTexs[0];
    ASSERT_TRUE(slotDefault);
    EXPECT_TRUE(ModelGet(a)->m_blitTexs[0] && ModelGet(b)->m_blitTexs[0]);
    // Handles of their own, so each model can have its texture replaced or closed without touching
    // the other.
    EXPECT_NE(ModelGet(a)->m_blitTexs[0], ModelGet(b)->m_blitTexs[0]);
    HGrTexture current = nullptr, paired = nullptr;
    ModelGetTexture(a, 0, &current, &paired);
    EXPECT_TRUE(current);
    EXPECT_EQ(paired, nullptr);
    // ModelGetTexture hands out a reference that the caller has to close.
    HandleCloseSafe(current);
    // Both layers of the material show the one slot texture.
    const uint32_t ops[2] = {0, 13}, flags[2] = {0x9, 0x9};
    const int32_t coords[2] = {0, 0}, xf[2] = {0, 0};
    const HGrTexture tex[2] = {ModelGet(a)->m_blitTexs[0], ModelGet(a)->m_blitTexs[0]};
    HGrMaterial want = Keep(GrMaterialCreate(2, tex, ops, flags, coords, xf, 2, 0));
    EXPECT_EQ(Mtl(ModelGet(a)->m_iOpaqueMtls->mtls[0]), Mtl(want));
}

TEST_F(ModelRenderTest, ClusterModelsShareTexturesByNameAndFolder) {
    Layered cover;
    cover.flags = 0x1; // culling off
    cover.stages = {Stage{.texFlags = 0, .blend = 4}};
    Layered culled = cover;
    culled.flags = 0;
    const Buf one = ModelFile(LayeredGeometry({cover}, {0}), MinimalSkeleton(), {u"grass.tex"});
    archtest::SetFile("/mem/z/a.mdl", one.b);
    archtest::SetFile("/mem/z/b.mdl", one.b);
    archtest::SetFile("/mem/y/c.mdl", one.b);
    archtest::SetFile(
        "/mem/z/two.mdl",
        ModelFile(LayeredGeometry({cover}, {0, 0}), MinimalSkeleton(), {u"grass.tex"}).b);
    archtest::SetFile(
        "/mem/z/culled.mdl",
        ModelFile(LayeredGeometry({culled}, {0}), MinimalSkeleton(), {u"GRASS.tex"}).b);
    const char16_t* names[] = {u"/mem/z/a.mdl",   u"/mem/z/b.mdl",      u"/mem/y/c.mdl",
                               u"/mem/z/two.mdl", u"/mem/z/culled.mdl", u"/mem/z/none.mdl"};
    constexpr unsigned n = 6;
    HGrGeoset geosets[n];
    // The starting count of 99 is not a possible result, so the check below proves it was written.
    uint32_t indices[n], flags[n] = {}, count = 99;
    HGrTexture textures[n];
    for (unsigned i = 0; i < n; ++i) {
        // A marker that is neither null nor a real handle. It separates an entry that was left
        // alone from one that was set to null.
        geosets[i] = reinterpret_cast<HGrGeoset>(uintptr_t(1)); // must be written or left
        textures[i] = reinterpret_cast<HGrTexture>(uintptr_t(1));
    }
    ModelCreateCluster(n, names, geosets, indices, textures, flags, &count);
    EXPECT_EQ(count, 2u);
    const uint32_t wantIndex[n] = {0, 0, 1, 0, 0, 0};
    for (unsigned i = 0; i < n; ++i)
        EXPECT_EQ(indices[i], wantIndex[i]) << i;
    for (unsigned i : {0u, 1u, 2u, 4u})
        EXPECT_TRUE(geosets[i] && geosets[i] != reinterpret_cast<HGrGeoset>(uintptr_t(1))) << i;
    // Two geosets: refused and left as it was; no file: null.
    EXPECT_EQ(geosets[3], reinterpret_cast<HGrGeoset>(uintptr_t(1)));
    EXPECT_EQ(geosets[5], nullptr);
    EXPECT_EQ(LogCapture::Count(u"GetClusterInfo failed on '/mem/z/two.mdl' (undefined)"), 1);
    EXPECT_EQ(LogCapture::Count(u"doesn't use GR_MATERIAL_DISABLE_CULLING"), 1);
    EXPECT_TRUE(textures[0] && textures[1]);
    // The texture array is packed by texture index and not by input, so beyond the two in use the
    // remaining entries are set to null.
    for (unsigned i = 2; i < n; ++i)
        EXPECT_EQ(textures[i], nullptr);
    // The geosets and textures returned belong to the caller. Entry 3 still holds the marker and
    // entry 5 is null, so neither is closed.
    for (unsigned i : {0u, 1u, 2u, 4u})
        HandleClose(geosets[i]);
    HandleClose(textures[0]);
    HandleClose(textures[1]);
    // No model data may stay loaded: the cluster has taken the geosets and textures it needs and
    // released the files behind them.
    EXPECT_EQ(ModelDataCount(), 0u);
}

// The store of preloaded files is trimmed by the clock, not by the request. Asking for a 33rd
// gives 33 entries, and the next time step removes the one asked for longest ago.
TEST_F(ModelRenderTest, PreloadKeepsTheThirtyTwoMostRecentlyAskedFor) {
    HArchive archive =
        ArchiveOpen(u"/mem/preload.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    const Buf full = ModelFile(MinimalGeometry(), MinimalSkeleton(), {u"a.tex"});
    auto nameOf = [](uint32_t id) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(id, path);
        // The length is given, so the string does not depend on a terminator in the path buffer.
        return std::u16string(path, FILE_ID_PATH_CHARS);
    };
    // Ids 0x1000 to 0x1020, one more file than the store keeps.
    for (uint32_t id = 0x1000; id < 0x1000 + 33; ++id) {
        HFile f = FileOpenById(nullptr, id, MODEL_STREAM_FULL, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, full.data(), uint32_t(full.size()));
        HandleClose(f);
    }
    // Not an archive name, no full form yet, or a geometry already in use: nothing to do.
    EXPECT_TRUE(ModelPreload(u"/mem/m/one.mdl"));
    EXPECT_TRUE(ModelPreload(nameOf(0x2000).c_str()));
    // An open model keeps this geometry in use, so the request below has nothing to read and adds
    // no entry.
    HModel inUse = Open(nameOf(0x1000 + 32).c_str());
    EXPECT_TRUE(ModelPreload(nameOf(0x1000 + 32).c_str()));
    EXPECT_EQ(ModelPreloadCount(), 0u);
    HandleClose(inUse);
    m_open.clear();
    ModelFlushUnused();

    for (uint32_t i = 0; i < 33; ++i) {
        ModelPreload(nameOf(0x1000 + i).c_str());
        // After this the order from oldest to newest is 0x1001 to 0x101F, then 0x1000, with 0x1020
        // still to come. Without the repeated request, 0x1000 would be the one removed.
        if (i == 31)
            ModelPreload(nameOf(0x1000).c_str()); // asked again: the newest
    }
    // 34 requests but 33 entries, so the repeated one moved its entry and did not add another.
    EXPECT_EQ(ModelPreloadCount(), 33u);
    ModelAdvanceTime(0.01f);
    ASSERT_EQ(ModelPreloadCount(), 32u);
    // The oldest was 0x1001: while its halves wait in the cache it needs no entry; once they
    // are gone it is read again, while 0x1000 is still kept.
    EXPECT_TRUE(ModelPreload(nameOf(0x1001).c_str()));
    EXPECT_EQ(ModelPreloadCount(), 32u);
    // Drops the cached data no model uses. Files still held by the preload store remain available,
    // which is why 0x1000 needs no reading while 0x1001 does.
    ModelFlushUnused();
    EXPECT_TRUE(ModelPreload(nameOf(0x1000).c_str()));
    EXPECT_EQ(ModelPreloadCount(), 32u);
    ModelPreload(nameOf(0x1001).c_str());
    EXPECT_EQ(ModelPreloadCount(), 33u);
    ModelPreloadClear();
    EXPECT_EQ(ModelPreloadCount(), 0u);
    // The default archive is a process-wide setting, so it is cleared before the handle it refers
    // to is closed.
    FileSetDefaultArchive(nullptr);
    HandleClose(archive);
}

// Colours are written only when something marked them as changed. The tint (0.5, 0.25, 1) becomes
// 0x7F, 0x3F and 0xFF, with 127.5 and 63.75 cut down and not rounded.
TEST_F(ModelRenderTest, TintIsSetOnlyInTheFrameAfterAnOpacityChange) {
    HModel h = Open(u"/mem/m/one.mdl");
    const float tint[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    ModelSetMaterialParam(h, 3, tint);
    Frame(h, 0.01f); // the parameter marks the colours for one refresh
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    EXPECT_EQ(gr->m_submodel[0].color, 0xFF7F3FFFu);
    const uint32_t marker = 0x12345678;
    // Puts a foreign colour into the submodel, so the next frame shows whether it writes colours
    // when nothing has changed.
    GrModelSetSubmodelColor(ModelGetGrModel(h), 0, &marker);
    Frame(h, 0.01f);
    EXPECT_EQ(gr->m_submodel[0].color, marker); // left alone without a change
    ModelSetOpacity(h, 128);
    Frame(h, 0.01f);
    // The tint is applied again with the new opacity 128 as alpha 0x80, which also shows that the
    // parameter was kept.
    EXPECT_EQ(gr->m_submodel[0].color, 0x807F3FFFu);
}

// The clock is taken modulo the key span of 200000 ticks and then placed between the keys at
// 100000 and 300000. At 150000 that is a quarter of the way, so bytes 200, 100, 40 give 50, 25,
// 10, with the first stored byte in the lowest byte of the colour.
TEST_F(ModelRenderTest, ColourTrackOnTheModelClockRepeatsOverItsKeySpan) {
    constexpr uint32_t key = 0xC0105;
    Buf s = MinimalSkeleton();
    s.Set16(80, 1);
    s.U32(key).U32(2).U32(100000).U32(300000);
    s.U8(0).U8(0).U8(0).U8(255).U8(200).U8(100).U8(40).U8(255);
    Layered tracked;
    tracked.animKey = key;
    archtest::SetFile("/mem/m/track.mdl",
                      ModelFile(LayeredGeometry({tracked}, {0}), s, {u"a.tex"}).b);
    HModel h = Open(u"/mem/m/track.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    Frame(h, 1.5f); // 0.5 s past the first key of a 2 s span
    EXPECT_EQ(gr->m_submodel[0].color, 0xFF0A1932u);
    // The clock is now 350000, and 350000 modulo 200000 is 150000 again, hence the same colour.
    Frame(h, 2.0f);
    EXPECT_EQ(gr->m_submodel[0].color, 0xFF0A1932u);
    // At 400000 the remainder is 0, which lies before the first key at 100000, so that key's
    // colour holds unblended.
    Frame(h, 0.5f); // 0 into the span: the first key
    EXPECT_EQ(gr->m_submodel[0].color, 0xFF000000u);
}

// Read as signed numbers the keys are 4294967295 ticks apart, twice what a signed 32-bit count can
// hold. Half of 200, 100 and 40 is 0x64, 0x32 and 0x14, which a wrapped span would miss.
TEST_F(ModelRenderTest, ColourTrackSpanningEveryTickCountIsTakenAsTheLongestSpan) {
    // Keys at the lowest and highest tick counts: their span does not fit a tick count.
    constexpr uint32_t key = 0xC0106;
    Buf s = MinimalSkeleton();
    s.Set16(80, 1);
    s.U32(key).U32(2).U32(0x80000000u).U32(0x7FFFFFFFu);
    s.U8(0).U8(0).U8(0).U8(255).U8(200).U8(100).U8(40).U8(255);
    Layered tracked;
    tracked.animKey = key;
    archtest::SetFile("/mem/m/wide.mdl",
                      ModelFile(LayeredGeometry({tracked}, {0}), s, {u"a.tex"}).b);
    HModel h = Open(u"/mem/m/wide.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    Frame(h, 1.5f);
    // Clock 150000 lies just past the middle of the keys.
    EXPECT_EQ(Obj(ModelGetGrModel(h))->m_submodel[0].color, 0xFF143264u);
}

namespace {
// A square of two-sided triangles over x, y in [-10, 10] at height z.
Buf CollisionSquare(float z) {
    Buf c;
    // The last two triangles repeat the first two with the opposite winding, so a ray meets a
    // front face from above as well as from below.
    const uint16_t idx[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    c.U32(12).U32(4);
    for (uint16_t i : idx)
        c.U16(i);
    const float xy[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (const auto& p : xy)
        c.F32(p[0]).F32(p[1]).F32(z);
    return c;
}
} // namespace

// Stores layer 1 at height 50 and layer 2 at height 5. From z = -100 upwards they are 150 and 105
// away, so a result of 150 proves that layer order decides and not distance.
TEST_F(ModelRenderTest, CollisionLayersAnswerRaysInOrderAndHeights) {
    Buf g = MinimalGeometry();
    g.Set32(GH_COLLISIONS, 2);
    g.Add(CollisionSquare(50)).Add(CollisionSquare(5));
    archtest::SetFile("/mem/m/solid.mdl", ModelFile(g, MinimalSkeleton(), {u"a.tex"}).b);
    HModel h = Open(u"/mem/m/solid.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    float dist = 1000;
    uint32_t layer = 9;
    // Layer 1 is tried first and hit, although layer 2 is nearer.
    EXPECT_TRUE(ModelIntersectRay(h, {0, 0, -100}, {0, 0, 1}, 0, &dist, &layer));
    EXPECT_EQ(layer, 1u);
    EXPECT_NEAR(dist, 150, 1e-3f);
    // Both squares are further than 10 away, so the ray misses and the layer is written as 0.
    dist = 10;
    EXPECT_FALSE(ModelIntersectRay(h, {0, 0, -100}, {0, 0, 1}, 0, &dist, &layer));
    EXPECT_EQ(layer, 0u);
    float height = 0;
    // Looks down from z = 100 in the layer asked for, here the second. The point (1, 1) is inside
    // the square; (50, 50) below lies outside its 10 unit reach.
    EXPECT_TRUE(ModelQueryHeight(h, {1, 1, 100}, 2, 0, &height));
    EXPECT_NEAR(height, 5, 1e-2f);
    EXPECT_FALSE(ModelQueryHeight(h, {1, 1, 100}, 3, 0, &height));
    EXPECT_FALSE(ModelQueryHeight(h, {50, 50, 100}, 1, 0, &height));
}

// A stage names its animation by key, and loading turns the key into a position. The keys are
// stored as 0xA, 0xB and named in the reverse order, so the expected 1 and 0 cannot come from
// simply numbering the stages.
TEST_F(ModelRenderTest, AnimatedStageSamplesThroughItsOwnTextureAnimation) {
    // Two texture animations, keyed 0xA and 0xB; the stages name 0xB, then 0xA.
    Buf s = SkeletonHeader(1, 1);
    // Number of texture animations, stored at byte 72.
    s.Set32(72, 2);
    s.F32(0).F32(0).F32(0).U32(0);
    s.Add(BoneTracks({}, {}, {}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    s.F32(0).F32(0).F32(0).U32(0).U32(0xA);
    s.F32(0).F32(0).F32(0).U32(0).U32(0xB);
    // Two key counts for each animation, all zero, so neither has tracks. They follow after both
    // records and not after each.
    s.U16(0).U16(0).U16(0).U16(0);
    Layered mtl;
    mtl.stages.resize(2);
    mtl.stages[0].texFlags = 0x40; // the stored transform bit
    mtl.stages[0].transformKey = 0xB;
    mtl.stages[1].texFlags = 0x40;
    mtl.stages[1].transformKey = 0xA;
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 2);
    g.Set32(GH_GEOSETS, 1);
    g.Add(LayeredBlock({mtl}, false)).Add(GeosetRecord(Geoset{}));
    archtest::SetFile("/mem/m/anim.mdl", ModelFile(g, s, {u"a.tex"}).b);
    HModel h = Open(u"/mem/m/anim.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    const ModelGeometry* geom = ModelGet(h)->m_geom;
    ASSERT_EQ(geom->m_stageXforms.Count(), 2u);
    EXPECT_EQ(geom->m_stageXforms[0], 1);
    EXPECT_EQ(geom->m_stageXforms[1], 0);
}

// Bit 0x8000 of the geometry's file flags reserves a slot for the identity and 0x10000 one for the
// screen projection. With both set the identity keeps slot 0 and the projection moves to slot 1.
TEST_F(ModelRenderTest, ReservedTextureSlotsHoldTheIdentityAndTheScreenProjection) {
    struct Case {
        uint32_t fileFlags;
        int identitySlot, projectionSlot; // -1: not reserved
    };
    const Case cases[] = {{0x8000, 0, -1}, {0x10000, -1, 0}, {0x18000, 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fileFlags);
        Buf g = MinimalGeometry();
        g.Set32(36, k.fileFlags);
        archtest::SetFile("/mem/m/reserved.mdl", ModelFile(g, MinimalSkeleton(), {u"a.tex"}).b);
        HModel h = Open(u"/mem/m/reserved.mdl");
        ASSERT_TRUE(ModelIsLoaded(h));
        // A reference into the renderer model, so the handle stays open until the checks below are
        // finished.
        const CArray<GrMatrix>& xf = Obj(ModelGetGrModel(h))->m_textureTransform;
        if (k.identitySlot >= 0) {
            ASSERT_GT(xf.Count(), unsigned(k.identitySlot));
            const GrMatrix& i = xf[unsigned(k.identitySlot)];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(i.m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
        }
        if (k.projectionSlot >= 0) {
            ASSERT_GT(xf.Count(), unsigned(k.projectionSlot));
            const GrMatrix& p = xf[unsigned(k.projectionSlot)];
            // Maps screen positions from -1..1 to texture coordinates 0..1 with y turned over: x =
            // -1 gives 0 and x = 1 gives 1, while y = 1 gives 0.
            EXPECT_FLOAT_EQ(p.m[0][0], 0.5f);
            EXPECT_FLOAT_EQ(p.m[1][1], -0.5f);
            EXPECT_FLOAT_EQ(p.m[2][2], 1.0f);
            EXPECT_FLOAT_EQ(p.m[0][3], 0.5f);
            EXPECT_FLOAT_EQ(p.m[1][3], 0.5f);
        }
        HandleClose(h);
        m_open.clear();
    }
}

// Checks three results of one pose walk. The point light stored at (1, 2, 3) moves with its bone
// to (5, 2, 3), and the directional light is only turned.
TEST_F(ModelRenderTest, PoseMovesTheBonesLightsAndTheTextureTransforms) {
    // Bone 0 stands at (4, 0, 0) and carries the point light; bone 1, its child, is turned a
    // quarter about z and carries the directional light. One texture animation.
    const float s45 = std::sqrt(0.5f);
    Buf s = SkeletonHeader(2, 1);
    s.Set32(72, 1);
    s.F32(0).F32(0).F32(0).U32(MODEL_BONE_LIGHT);
    s.F32(0).F32(0).F32(0).U32(MODEL_BONE_LIGHT);
    // Both keys of each track hold the same value, so the pose does not depend on how far into the
    // sequence the frame lands.
    s.Add(BoneTracks({{0, 4, 0, 0}, {1000, 4, 0, 0}}, {}, {}));
    s.Add(BoneTracks({}, {{0, 0, 0, s45, s45}, {1000, 0, 0, s45, s45}}, {}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    s.F32(0.1f).F32(0.2f).F32(0).U32(0).U32(0);
    s.U16(2).U16(0).U32(0).U32(1000).F32(0.25f).F32(0).F32(0).F32(0.25f).F32(0).F32(0);
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set32(GH_GEOSETS, 1);
    g.Set8(GH_LIGHTS, 2);
    // The last three floats are the position for the point light and the direction for the
    // directional one on the next line.
    g.U8(0).U8(255).U8(255).U8(255).F32(1).F32(0).F32(0).F32(1).F32(2).F32(3);
    g.U8(1).U8(255).U8(255).U8(255).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);
    g.Add(LayeredBlock({Layered{}}, false)).Add(GeosetRecord(Geoset{}));
    archtest::SetFile("/mem/m/lit.mdl", ModelFile(g, s, {u"a.tex"}).b);
    HModel h = Open(u"/mem/m/lit.mdl");
    ASSERT_TRUE(ModelIsLoaded(h));
    CModel* m = ModelGet(h);
    ASSERT_EQ(m->m_lights.Count(), 2u);
    Frame(h, 0.01f);

    const Coord3f point = IGrLightFromHandle(m->m_lights[0])->m_position;
    EXPECT_NEAR(point.x, 5, 1e-4f);
    EXPECT_NEAR(point.y, 2, 1e-4f);
    EXPECT_NEAR(point.z, 3, 1e-4f);
    // The stored direction (1, 0, 0) turned a quarter about z by bone 1.
    const Coord3f dir = IGrLightFromHandle(m->m_lights[1])->m_position;
    EXPECT_NEAR(dir.x, 0, 1e-4f);
    // Fixes the axis the direction ends on but leaves its sign open.
    EXPECT_NEAR(std::fabs(dir.y), 1, 1e-4f);
    EXPECT_NEAR(dir.z, 0, 1e-4f);

    // The renderer model samples with the animation's matrix: translated by base + offset,
    // then by (-0.5, -0.5).
    CIGrModel* gr = Obj(ModelGetGrModel(h));
    ASSERT_EQ(gr->m_textureTransform.Count(), 1u);
    EXPECT_NEAR(gr->m_textureTransform[0].m[0][0], 1, 1e-6f);
    // 0.1 + 0.25 - 0.5 = -0.15 in x; in y there is no animated offset, which leaves 0.2 - 0.5 =
    // -0.3.
    EXPECT_NEAR(gr->m_textureTransform[0].m[0][3], 0.1f + 0.25f - 0.5f, 1e-6f);
    EXPECT_NEAR(gr->m_textureTransform[0].m[1][3], 0.2f - 0.5f, 1e-6f);
}

// A model whose time stands keeps the pose it has; moving it or making its rigs again (new
// looks or equipment) walks the pose again, and the renderer model takes the new slots.
TEST_F(ModelRenderTest, StillPoseIsKeptUntilTheModelMovesOrIsRiggedAgain) {
    HModel h = Open(u"/mem/m/one.mdl");
    CModel* m = ModelGet(h);
    ASSERT_TRUE(m->m_rigged);
    Frame(h, 0.01f);
    ASSERT_EQ(m->m_pose.worldSlots.Count(), 1u);
    constexpr float MARK = 1234.0f; // the walk would overwrite it
    m->m_pose.worldSlots[0].m[0][3] = MARK;
    // A step of zero keeps the model's time still, so the mark must survive in the pose and still
    // be copied to the renderer model.
    Frame(h, 0);
    EXPECT_EQ(m->m_pose.worldSlots[0].m[0][3], MARK) << "a pose that did not change";
    EXPECT_EQ(IGrModelGetCombinedForSlot(Obj(ModelGetGrModel(h)), 0)->m[0][3], MARK)
        << "the kept pose still reaches the renderer model";

    ModelSetPositionOnly(h, {5, 0, 0});
    Frame(h, 0);
    EXPECT_EQ(m->m_pose.worldSlots[0].m[0][3], 5.0f) << "moved";
    EXPECT_EQ(IGrModelGetCombinedForSlot(Obj(ModelGetGrModel(h)), 0)->m[0][3], 5.0f);

    m->m_pose.worldSlots[0].m[0][3] = MARK;
    // Position and time are unchanged here, so the fresh value of 5 can come only from the rebuild
    // having made the kept pose invalid.
    ModelBuildRigs(m);
    Frame(h, 0);
    EXPECT_EQ(m->m_pose.worldSlots[0].m[0][3], 5.0f) << "rigged again";

    m->m_pose.worldSlots[0].m[0][3] = MARK;
    Frame(h, 0.01f);
    EXPECT_EQ(m->m_pose.worldSlots[0].m[0][3], 5.0f) << "time moved";
}

// Slot 0 of the renderer model holds the pose's first bone where the pose has one and the
// placement where it has none, set afresh each frame: a mark left in it is gone, and a move
// shows at once.
TEST_F(ModelRenderTest, SlotZeroTakesThePoseOrElseThePlacementEachFrame) {
    Buf unslotted = SkeletonHeader(1, 1);
    // A bone without a slot is still part of the skeleton but leaves the pose with no matrices,
    // which sends slot 0 to the placement.
    unslotted.F32(0).F32(0).F32(0).U32(MODEL_BONE_NO_SLOT);
    unslotted.Add(BoneTracks({}, {}, {}));
    unslotted.Add(SequenceRecord(0, 7, 0, 1000));
    archtest::SetFile("/mem/m/unslotted.mdl",
                      ModelFile(MinimalGeometry(), unslotted, {u"a.tex"}).b);
    struct Case {
        const char16_t* file;
        unsigned poseSlots;
    } cases[] = {{u"/mem/m/one.mdl", 1}, {u"/mem/m/unslotted.mdl", 0}};
    constexpr float MARK = 1234.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.poseSlots);
        HModel h = Open(c.file);
        CModel* m = ModelGet(h);
        ASSERT_TRUE(m->m_rigged);
        ModelSetScale(h, 2);
        // The repeated 5 is a frame in which the placement does not change: the mark left by the
        // round before must be gone even then. The 7 shows a move.
        for (float x : {5.0f, 5.0f, 7.0f}) {
            SCOPED_TRACE(x);
            ModelSetPositionOnly(h, {x, 3, 0});
            Frame(h, 0.01f);
            ASSERT_EQ(m->m_pose.worldSlots.Count(), c.poseSlots);
            CIGrModel* gr = Obj(ModelGetGrModel(h));
            const GrMatrix& slot = *IGrModelGetCombinedForSlot(gr, 0);
            EXPECT_NE(slot.m[0][3], MARK);
            if (c.poseSlots) {
                // Compares the whole matrix byte for byte, because this slot is meant to be a copy
                // of the pose and not a second calculation.
                EXPECT_EQ(std::memcmp(&slot, &m->m_pose.worldSlots[0], sizeof(GrMatrix)), 0);
            } else {
                EXPECT_FLOAT_EQ(slot.m[0][3], x);
                EXPECT_FLOAT_EQ(slot.m[1][3], 3);
                EXPECT_FLOAT_EQ(slot.m[0][0], 2);
                EXPECT_FLOAT_EQ(slot.m[2][2], 2);
            }
            // Leaves a mark in slot 0 for the next round to look for. The world matrix is pushed
            // and popped so that the shared transform stack ends as it began.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, {MARK, 0, 0});
            GrModelSetWorldTransform(ModelGetGrModel(h), 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
}

// The ranges a caller prefetches name the records the next frame of the model reads, taken
// afresh on each call: after the rigs are made again they name the new ones.
TEST_F(ModelRenderTest, HotRangesNameTheRecordsAFrameReads) {
    HModel h = Open(u"/mem/m/one.mdl");
    CModel* m = ModelGet(h);
    Frame(h, 0.01f);
    // True when one single range holds the whole record; a record split over two ranges does not
    // count.
    auto covers = [](const std::vector<ModelHotRange>& ranges, const void* at, size_t bytes) {
        for (const ModelHotRange& r : ranges)
            if (static_cast<const char*>(at) >= static_cast<const char*>(r.at) &&
                static_cast<const char*>(at) + bytes <= static_cast<const char*>(r.at) + r.bytes)
                return true;
        return false;
    };
    // Shrinks the array to the number returned, so the checks read only entries that were filled
    // in.
    auto take = [&](unsigned capacity) {
        std::vector<ModelHotRange> ranges(capacity);
        ranges.resize(ModelGetHotRanges(h, ranges.data(), capacity));
        return ranges;
    };
    std::vector<ModelHotRange> ranges = take(16);
    const CIGrModel* gr = Obj(ModelGetGrModel(h));
    const struct {
        const char* name;
        const void* at;
        size_t bytes;
    } wanted[] = {
        {"handle record", h, sizeof(HandleRec)},
        {"model", m, sizeof(CModel)},
        {"bones", m->m_rigs[0].bones.Ptr(), m->m_rigs[0].bones.Bytes()},
        {"pose", m->m_pose.worldSlots.Ptr(), m->m_pose.worldSlots.Bytes()},
        {"renderer model", gr, sizeof(CIGrModel)},
        {"renderer slots", gr->m_combinedTransform.Ptr(), gr->m_combinedTransform.Bytes()},
    };
    for (const auto& w : wanted)
        EXPECT_TRUE(covers(ranges, w.at, w.bytes)) << w.name;

    // Makes new rigs and so new bone arrays, which means the ranges taken before may name storage
    // that is gone. They are taken again before being compared.
    ModelBuildRigs(m);
    ranges = take(16);
    EXPECT_TRUE(covers(ranges, m->m_rigs.get(), sizeof(ModelRig)));
    EXPECT_TRUE(covers(ranges, m->m_rigs[0].bones.Ptr(), m->m_rigs[0].bones.Bytes()));

    // There is more to name than two entries hold, so the function must stop at the capacity
    // given. A null handle names nothing.
    EXPECT_EQ(take(2).size(), 2u);
    EXPECT_EQ(ModelGetHotRanges(nullptr, ranges.data(), 16), 0u);

    // The key tracks are named while they are short; long ones, of which a frame reads a few
    // keys, are not prefetched whole.
    const struct {
        uint32_t keys;
        bool named;
    } tracks[] = {{2, true}, {200, false}};
    for (const auto& t : tracks) {
        Buf sk = SkeletonHeader(1, 1);
        // One bone record of 16 zero bytes: its position at the origin and an empty flag word.
        sk.Zero(16);
        std::vector<Key4> rot;
        for (uint32_t k = 0; k < t.keys; ++k)
            rot.push_back({k * 10, 0, 0, 0, 1});
        sk.Add(BoneTracks({}, rot, {}));
        sk.Add(SequenceRecord(0, 7, 0, 1000));
        const std::string name = "/mem/m/keys" + std::to_string(t.keys) + ".mdl";
        archtest::SetFile(name.c_str(), ModelFile(MinimalGeometry(), sk, {u"a.tex"}).b);
        const std::u16string wide(name.begin(), name.end());
        HModel k = Open(wide.c_str());
        const ModelBone& bone = ModelGet(k)->m_rigs[0].bones[0];
        ASSERT_EQ(bone.rotCount, t.keys);
        Frame(k, 0.01f);
        std::vector<ModelHotRange> got(16);
        got.resize(ModelGetHotRanges(k, got.data(), 16));
        // A key takes 20 bytes, a time and four floats. Two keys are 40 bytes and are named; 200
        // keys are 4000 bytes and are not, although that is below the 4096 allowed for a range, so
        // tracks have a lower limit of their own.
        EXPECT_EQ(covers(got, bone.rot, size_t(t.keys) * 20), t.named) << t.keys;
        for (const ModelHotRange& r : got)
            EXPECT_LE(r.bytes, 4096u);
    }
}
