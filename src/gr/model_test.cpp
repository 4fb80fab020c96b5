/*
 * Builds small models from known triangles, vertex groups and dynamic geometry, then checks both
 * the public calls and the internal state they leave in CIGrModel. Most tests follow one path:
 * world matrices are stored by slot, IGrModelCombinerUpdate runs the model's combine program over
 * them, and the group matrices, spheres and bounds are read back. m_combinedDirty links these
 * steps, being 1 while an update is owed and 0 after a successful one. Log messages collect in the
 * shared s_log, so tests that expect bad input to be reported count matching lines there.
 */
#include "gr/model.h"

#include "gr/model_test_util.h"

#include "gr/cloud.h"
#include "gr/cloud_local.h"

#include "base/rtl/crtrand.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using grtest::PosGroup;

using grtest::Capture;
using grtest::s_log;

// Adds log capture to the shared fixture, whose handle lists and transform stacks the tests below
// use directly.
class ModelTest : public grtest::ModelTest {
  protected:
    // The log is cleared and the handler added only after the base set-up, so messages written
    // during installation do not enter the counts.
    void SetUp() override {
        grtest::ModelTest::SetUp();
        s_log.clear();
        LogAddHandler(Capture);
    }
    // Takes the handler off before the base class closes models and handles, the reverse of SetUp.
    void TearDown() override {
        LogRemoveHandler(Capture);
        grtest::ModelTest::TearDown();
    }
    // Counts messages that contain the text, not occurrences within a message. The count runs from
    // the start of the test, so a second identical report is expected as 2, not 1.
    unsigned Logged(const std::string& text) const {
        unsigned n = 0;
        for (const std::string& s : s_log)
            n += s.find(text) != std::string::npos;
        return n;
    }
    // Sets world slot `slot` to a translation.
    static void SetSlot(HGrModel model, uint32_t slot, const Coord3f& t) {
        // The slot receives whatever is on top of the world stack, so the translation is built on
        // a pushed identity and popped again. The caller's world matrix is unchanged afterwards.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, t);
        GrModelSetWorldTransform(model, slot);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
};

// Covers what a new submodel holds, how the setters change it, and which of those values a
// duplicate inherits or gets afresh.
TEST_F(ModelTest, CreationDefaultsSettersAndDuplicate) {
    HGrMaterial m = Material(0, 2);
    HGrModel model = Model({Triangle({10, 0, 0}), Triangle({20, 0, 0})}, {m, m});
    CIGrModel* obj = Obj(model);
    ASSERT_EQ(obj->m_submodel.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // Both submodels share a material created with sort order 2, which is where the expected
        // sortOrder comes from.
        const Submodel& s = obj->m_submodel[i];
        EXPECT_EQ(s.visibility, 1u);
        EXPECT_EQ(s.color, 0xFFFFFFFFu);
        EXPECT_EQ(s.modelId, obj->m_id);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.frustumId, DDI_INVALID_ID);
        EXPECT_EQ(s.dynamicId, DDI_INVALID_ID);
        EXPECT_EQ(s.sortOrder, 2u);
    }
    const uint32_t color = 0x12345678;
    GrModelSetColor(model, &color);
    // Alpha replaces only the top byte: 0x12345678 with alpha 0x80 becomes 0x80345678. Both
    // setters act on the whole model, as the reads from submodels 1 and 0 show.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(obj->m_submodel[1].color, 0x80345678u);

    // Constants stay ascending; an existing id is replaced in place.
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    // The ids arrive out of order on purpose. 0x80000000 must end up last, which holds only if ids
    // are compared as unsigned; a signed comparison would put it first.
    for (uint32_t id : {7u, 2u, 0x80000000u, 5u})
        GrModelSetSubmodelConstant(model, 1, id, a);
    GrModelSetSubmodelConstant(model, 1, 5, b);
    const CArray<GrSubmodelConstant>& c = obj->m_submodel[1].constants;
    ASSERT_EQ(c.Count(), 4u);
    const uint32_t ids[4] = {2, 5, 7, 0x80000000u};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(c[i].id, ids[i]);
    // Id 5 sits at index 1 and now holds b, whose first value is 5. The count stayed at 4, so no
    // second entry for the id was added.
    EXPECT_EQ(c[1].value[0], 5);

    // Texture slot 5 on an empty array: entries 0 to 4 zero, 5 the current texture matrix.
    GrTransformScale(GR_TRANSFORM_TEXTURE, 2);
    GrModelSetTextureTransform(model, 5);
    ASSERT_EQ(obj->m_textureTransform.Count(), 6u);
    const GrMatrix zero = {};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&obj->m_textureTransform[i], &zero, sizeof zero), 0);
    EXPECT_EQ(obj->m_textureTransform[5].m[0][0], 2);

    // Sets two values that the duplicate must not take over; both are expected to be 0 there.
    GrModelSetDebugId(model, 0x55);
    GrModelSetLayer(model, 4);
    HGrModel dup = GrModelDuplicate(model);
    // The duplicate is registered by hand because it did not come from Model(), and TearDown
    // closes only what is in the lists.
    m_models.push_back(dup);
    CIGrModel* d = Obj(dup);
    EXPECT_NE(d->m_id, obj->m_id);
    EXPECT_EQ(d->m_debugId, 0u);
    EXPECT_EQ(d->m_layer, 0u);
    // Submodels carry the id of their owner, so copying them unchanged would leave them pointing
    // at the source model. Colour, constants and texture matrices are copied as they are.
    EXPECT_EQ(d->m_submodel[1].modelId, d->m_id);
    EXPECT_EQ(d->m_submodel[1].constants.Count(), 4u);
    EXPECT_EQ(d->m_submodel[0].color, 0x80345678u);
    EXPECT_EQ(d->m_textureTransform.Count(), 6u);
    // The duplicate holds its own references: it outlives the source.
    CloseModel(model);
    EXPECT_EQ(d->m_submodel[0].geoset->m_type, uint32_t(DDI_ID_GEOSET));
}

// One geoset layout with the exact combine program and slot map expected for it. In toCombined the
// index is a world slot and the value is the combined slot that holds its matrix.
struct ProgramCase {
    const char* name;
    std::vector<uint32_t> counts; // transforms per group
    // World slots of the groups laid end to end: the first counts[0] entries belong to group 0,
    // the next counts[1] to group 1.
    std::vector<uint32_t> slots;
    // The highest slot used plus one, not the number of distinct slots: a single group on slot 2
    // needs 3.
    uint32_t worldSlots;
    std::vector<uint32_t> program;
    std::vector<uint32_t> toCombined;
};

// Compares whole programs word for word, so a change in how the program is laid out or ordered
// shows up here even when the resulting matrices stay equal. In the last case {2, 1, 0} means the
// group's own combined slot 0 holds world slot 2, while slots 1 and 0 go to the extras after it.
TEST_F(ModelTest, CombineProgramsOfKnownShapes) {
    constexpr uint32_t E = 0xFFFFFFFF;
    const ProgramCase cases[] = {
        {"one group on slot 0", {1}, {0}, 1, {E, E, E, E}, {0}},
        // Both groups read slot 0: the higher slot holds it, the lower copies it.
        {"two groups share a slot", {1, 1}, {0, 0}, 1, {E, E, E, 0, 1, E}, {1}},
        // Slot 0 lives in the group's own slot, slot 1 in an extra one; averaged in place.
        {"a group on two slots", {2}, {0, 1}, 2, {E, E, 0, 0, 1, E, E}, {0, 1}},
        // Slot 1 has no group: it still gets an extra slot.
        {"a slot without a group", {1}, {2}, 3, {E, E, E, E}, {2, 1, 0}},
    };
    for (const ProgramCase& c : cases) {
        std::vector<PosGroup> v;
        // One vertex for each group, at x = 10, 11 and so on, so no group is empty.
        for (uint32_t g = 0; g < c.counts.size(); ++g)
            v.push_back({10.0f + float(g), 0, 0, g});
        HGrModel model = Model({Groups(v, c.counts, c.slots)}, {Material(0, 2)});
        CIGrModel* obj = Obj(model);
        EXPECT_EQ(Program(model), c.program) << c.name;
        EXPECT_EQ(obj->m_worldToCombined.Count(), c.worldSlots) << c.name;
        EXPECT_EQ(
            std::vector<uint32_t>(obj->m_worldToCombined.begin(), obj->m_worldToCombined.end()),
            c.toCombined)
            << c.name;
        // A new model owes its first update, since no combine program has run yet.
        EXPECT_EQ(obj->m_combinedDirty, 1u) << c.name;
    }
}

TEST_F(ModelTest, UpdateAveragesSlotsAndMovesBounds) {
    // Group 0 on slots {0, 1}, group 1 on slot 2 alone.
    HGrModel model =
        Model({Groups({{0, 0, 0, 0}, {0, 0, 0, 1}}, {2, 1}, {0, 1, 2})}, {Material(0, 2)});
    // Group 0 should become the mean of slots 0 and 1: x = (10 + 20) / 2 = 15 and y = (0 + 4) / 2
    // = 2. Group 1 takes slot 2 unchanged, (30, 0, 6).
    SetSlot(model, 0, {10, 0, 0});
    SetSlot(model, 1, {20, 4, 0});
    SetSlot(model, 2, {30, 0, 6});
    CIGrModel* obj = Obj(model);
    IGrModelCombinerUpdate(obj);
    EXPECT_EQ(obj->m_combinedDirty, 0u);
    unsigned count = 0;
    const GrMatrix* groups = IGrModelGetSubmodelTransforms(obj, 0, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(groups[0].m[0][3], 15);
    EXPECT_EQ(groups[0].m[1][3], 2);
    // The mean of two identity rotations is still the identity, so the average must not leave a
    // sum of 2 here.
    EXPECT_EQ(groups[0].m[0][0], 1);
    EXPECT_EQ(groups[1].m[2][3], 6);
    // Both vertices lie at the origin, so each sphere's centre is simply its group's translation.
    const GrSphere* spheres = IGrModelGetTransformedBounds(obj, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(spheres[0].x, 15);
    EXPECT_EQ(spheres[1].x, 30);
    EXPECT_EQ(spheres[1].z, 6);
    // Two slots: the submodel's bound covers both points.
    const GrBound& b = obj->m_submodel[0].bound;
    // The centres lie at x = 15 and x = 30, so the box centre is 22.5 and its half extent 7.5.
    EXPECT_FLOAT_EQ(b.m_center.x, 22.5f);
    EXPECT_FLOAT_EQ(b.m_boxExtent.x, 7.5f);

    // The world matrices survive a geometry change in the slots that remain.
    GrModelSetGeoset(model, 0, Groups({{0, 0, 0, 0}}, {1}, {2}));
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 2)->m[2][3], 6);
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 1)->m[0][3], 20);
    // Loading overwrites the top of the world stack, so a push keeps the fixture's matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelLoadCombinedTransform(model, 2);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], 30);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

TEST_F(ModelTest, BadWorldMatricesBecomeTheIdentityAndOnlyEightAreLogged) {
    HGrModel model = Model({Triangle({10, 0, 0})}, {Material(0, 2)});
    CIGrModel* obj = Obj(model);
    // The limit is tested from both sides: a translation of 999999 is stored as given, while
    // 1000000 is replaced by the identity.
    SetSlot(model, 0, {999999, 0, 0});
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 0)->m[0][3], 999999);
    EXPECT_EQ(Logged("Bad transform"), 0u);
    // Nine bad matrices but eight messages: the ninth is still replaced, only not logged. The
    // counter outlives a model, which is why the fixture resets it before each test.
    for (int i = 0; i < 9; ++i)
        SetSlot(model, 0, {0, 1000000, 0});
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 0)->m[1][3], 0);
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 0)->m[0][0], 1);
    EXPECT_EQ(Logged("Bad transform (index 0) set on model"), 8u);
}

// A whole pose set at once lands in the slots as the slot-by-slot path puts it, a bad matrix
// among them becomes the identity, and the bounds follow.
TEST_F(ModelTest, PoseSetAtOnceMatchesSlotBySlot) {
    auto make = [&] {
        return Model({Groups({{0, 0, 0, 0}, {0, 0, 0, 1}}, {2, 1}, {0, 1, 2})}, {Material(0, 2)});
    };
    // Two equal models: one is filled slot by slot, the other by a single call with the same three
    // matrices.
    HGrModel one = make(), all = make();
    // The third translation is at the rejected limit, so slot 2 must hold the identity in both
    // models.
    const Coord3f at[3] = {{10, 0, 0}, {20, 4, 0}, {0, 1000000, 0}};
    GrMatrix pose[3];
    for (unsigned i = 0; i < 3; ++i) {
        SetSlot(one, i, at[i]);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, at[i]);
        // Copied by value, because the pointer refers to the top of the stack, which is popped on
        // the next line.
        pose[i] = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
    EXPECT_EQ(Logged("Bad transform (index 2) set on model"), 1u);
    CIGrModel* a = Obj(one);
    CIGrModel* b = Obj(all);
    // Clears the dirty mark of a new model first, so that the 1 expected after the call can only
    // come from setting the pose.
    IGrModelCombinerUpdate(b);
    GrModelSetWorldTransforms(all, 3, pose);
    EXPECT_EQ(Logged("Bad transform (index 2) set on model"), 2u);
    EXPECT_EQ(b->m_combinedDirty, 1u);
    // The slots are compared before the pose is combined, because an update averages in place and
    // may overwrite a slot of group 0.
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(std::memcmp(IGrModelGetCombinedForSlot(a, slot),
                              IGrModelGetCombinedForSlot(b, slot), sizeof(GrMatrix)),
                  0)
            << slot;
    EXPECT_EQ(IGrModelGetCombinedForSlot(b, 2)->m[1][3], 0);
    IGrModelCombinerUpdate(b);
    unsigned count = 0;
    const GrSphere* spheres = IGrModelGetTransformedBounds(b, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(spheres[0].x, 15);
    EXPECT_EQ(spheres[0].y, 2);
    // Nothing to set leaves the model as it was.
    GrModelSetWorldTransforms(all, 0, nullptr);
    EXPECT_EQ(b->m_combinedDirty, 0u);
}

TEST_F(ModelTest, HostileGroupDataIsLoggedNotTrusted) {
    // Dynamic geometry whose group claims more transforms than a group may have, and slots
    // past its world-slot count.
    struct Hostile : CIGrDynamic {
        // Writes the group data directly, with a count that does not match the single slot entry
        // added.
        Hostile(uint32_t count, uint32_t slot) : CIGrDynamic(0) {
            m_groupTransformCount[0] = count;
            m_groupTransforms.Add(slot);
        }
        // These overrides only satisfy the interface: three vertices are claimed, and none are
        // ever written.
        uint32_t GetVertexFvf() override { return GR_FVF_POSITION; }
        uint32_t GetVertexCount() override { return 3; }
        void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                            const GrMatrix*, bool*, void*) override {}
    };
    // Nine transforms are claimed for one group, but only one slot, number 40, is supplied. The
    // model must still get 40 + 1 = 41 world slots, and the update that follows must complete.
    auto* dyn = new Hostile(9, 40);
    HANDLE geometry = Keep(HandleCreate(dyn, "HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr));
    HGrModel model = Model({geometry}, {Material(0, 2)});
    CIGrModel* obj = Obj(model);
    EXPECT_EQ(Logged("has 9 transforms"), 1u);
    EXPECT_EQ(obj->m_worldToCombined.Count(), 41u);
    IGrModelCombinerUpdate(obj);
    // The last slot number would make a slot count of 0: read as slot 0.
    HANDLE wraps = Keep(
        HandleCreate(new Hostile(2, 0xFFFFFFFF), "HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr));
    HGrModel wrapped = Model({wraps}, {Material(0, 2)});
    EXPECT_EQ(Logged("uses world slot 4294967295"), 1u);
    EXPECT_EQ(Obj(wrapped)->m_worldToCombined.Count(), 1u);
    IGrModelCombinerUpdate(Obj(wrapped));

    // A corrupted program is reported and rebuilt on the next update.
    obj->m_combineInstructions[0] = 0;
    obj->m_combineInstructions[1] = 500;
    obj->m_combinedDirty = 1;
    IGrModelCombinerUpdate(obj);
    EXPECT_EQ(Logged("GrCombiner: Invalid combine instruction at 0 of"), 1u);
    // The dump prints the words in hexadecimal: 500 appears as 000001f4.
    EXPECT_EQ(Logged("GrCombiner: Instructions: 00000000 000001f4"), 1u);
    // The model stays dirty because this update only rebuilt the program; the matrices are
    // combined by a later one.
    EXPECT_EQ(obj->m_combinedDirty, 1u);
    EXPECT_NE(obj->m_combineInstructions[1], 500u);
}

TEST_F(ModelTest, RayTestsSkipHiddenAndDynamicSubmodels) {
    HGrMaterial m = Material(0, 2);
    HGrDynaset dyn = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    // The dynaset sits between the two triangles, so the ray test has to pass over it and go on to
    // the last submodel.
    HGrModel model = Model({Triangle({10, 0, 0}), dyn, Triangle({20, 0, 0})}, {m, m, m});
    // Combined matrices start all zero until the slots are set.
    SetSlot(model, 0, {0, 0, 0});
    const Coord3f origin = {0, 0, 0}, along = {1, 0, 0};
    float distance = 100;
    // The distance is both limit and result. It starts at 100, is lowered to the nearest hit, and
    // has to be set again before each further call.
    EXPECT_TRUE(GrModelIntersectRay(model, origin, along, 0, &distance, 0));
    EXPECT_NEAR(distance, 10, 1e-4);
    // With the nearer triangle hidden, the same ray reaches the one at x = 20.
    GrModelShowSubmodel(model, 0, 0);
    distance = 100;
    EXPECT_TRUE(GrModelIntersectRay(model, origin, along, 0, &distance, 0));
    EXPECT_NEAR(distance, 20, 1e-4);
    // Hides the whole model; a miss must leave the caller's distance at 100.
    GrModelShow(model, 0);
    distance = 100;
    EXPECT_FALSE(GrModelIntersectRay(model, origin, along, 0, &distance, 0));
    EXPECT_EQ(distance, 100);
    // Squared length 1.015 passes; 1.03 is a caller's fault.
    const float longer = std::sqrt(1.015f);
    // False here because the model is still hidden; what matters is that the slightly long vector
    // does not stop the program.
    EXPECT_FALSE(GrModelIntersectRay(model, origin, {longer, 0, 0}, 0, &distance, 0));
    EXPECT_DEATH(GrModelIntersectRay(model, origin, {std::sqrt(1.03f), 0, 0}, 0, &distance, 0),
                 "Invalid unit vector");
}

TEST_F(ModelTest, PinnedOrCachedModelsRefuseChangesAndClosing) {
    HGrModel model = Model({Triangle({10, 0, 0})}, {Material(0, 2)});
    // A cache reference blocks closing but does not count as being queued. It is released again,
    // or TearDown could not close the model.
    GrModelAddCacheRef(1, &model);
    EXPECT_DEATH(HandleClose(model), "Model closed while cached");
    GrModelReleaseCacheRef(1, &model);
    EXPECT_FALSE(GrModelIsQueued(model));
    // The count is set directly in place of a real submission. Each death test runs its statement
    // in a child process, so the model here is neither changed nor closed.
    Obj(model)->m_renderRefCount = 1;
    EXPECT_TRUE(GrModelIsQueued(model));
    EXPECT_DEATH(GrModelSetMaterial(model, 0, Material(1, 2)), "m_renderRefCount == 0");
    EXPECT_DEATH(HandleClose(model), "Model closed while in render queue");
    // Must return to 0 before the test ends, since TearDown closes the model.
    Obj(model)->m_renderRefCount = 0;
}

TEST_F(ModelTest, MergedGeosetsKeepTheirPlacesAndRefuseWrappingIndices) {
    // Two identical triangles at the origin, so any difference between the merged copies comes
    // from the transforms.
    HGrGeoset a = Triangle({0, 0, 0}), b = Triangle({0, 0, 0});
    const HANDLE geosets[2] = {a, b};
    // Each row gives one output coordinate, with the translation as its fourth value: the copies
    // move to x = 10 and x = 20.
    const float x[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 20}};
    const float y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    const float z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float u[2][3] = {{1, 0, 0}, {1, 0, 0}};
    const float v[2][3] = {{0, 1, 0}, {0, 1, 0}};
    // Set 0 takes each geoset's world position.
    HGrModel model = GrModelCreateTransformed(2, geosets, Material(0, 2), x, y, z, u, v, 1);
    ASSERT_TRUE(model);
    m_models.push_back(model);
    CIGrModel* obj = Obj(model);
    ASSERT_EQ(obj->m_submodel.Count(), 1u);
    const CIGrGeosetData* data = obj->m_submodel[0].geoset->m_data;
    EXPECT_EQ(data->m_vertexCount, 6u);
    EXPECT_EQ(data->m_indexCount, 6u);
    // The second triangle's indices 0, 1, 2 are raised by the 3 vertices before it, so its first
    // index becomes 3.
    EXPECT_EQ(data->m_indices[3], 3);
    const uint32_t stride = data->m_vertexSize;
    float first[8], fourth[8];
    std::memcpy(first, data->m_vertices, sizeof first);
    // Vertex 3 is the first vertex of the second geoset; it starts three strides into the buffer.
    std::memcpy(fourth, data->m_vertices + 3 * stride, sizeof fourth);
    EXPECT_EQ(first[0], 10);
    EXPECT_EQ(fourth[0], 20);
    EXPECT_EQ(first[6], 10); // u of set 0
    EXPECT_EQ(fourth[6], 20);

    // 65,536 merged vertices fit 16-bit indices; one more would wrap.
    std::vector<float> big(3 * 32769, 0.0f);
    HGrGeoset half = Keep(GrGeosetCreate(32769, GR_FVF_POSITION, big.data(), 0, nullptr, 0));
    const HANDLE two[2] = {half, half};
    EXPECT_EQ(GrModelCreateTransformed(2, two, Material(0, 2), x, y, z, u, v, 0), nullptr);
    EXPECT_EQ(Logged("too large"), 1u);
}

TEST_F(ModelTest, BackEndServicesGiveTheMatricesInTheirForms) {
    Create(); // snapshots need a device
    HGrModel model = Model({Triangle({10, 0, 0})}, {Material(0, 2)});
    GrModelSetDebugId(model, 0x77);
    CIGrModel* obj = Obj(model);
    EXPECT_EQ(IGrModelGetDebugId(obj->m_id), 0x77u);
    // Twelve different values, so a swapped row, column or element shows in every form checked
    // below.
    const float r0[4] = {1, 2, 3, 4}, r1[4] = {5, 6, 7, 8}, r2[4] = {9, 10, 11, 12};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
    unsigned count = 0;
    const float* m4 = DdiModelGetGroupMatrices(obj->m_id, 0, &count);
    ASSERT_EQ(count, 1u);
    // Column by column, with 0, 0, 0, 1 completing the fourth row: the translation 4, 8, 12 lands
    // in elements 12 to 14.
    const float transposed[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m4[i], transposed[i]) << i;
    const float* m3 = DdiModelGetGroupMatrices3x4(obj->m_id, 0, &count);
    // The 3x4 form keeps the rows: element 4 starts the second row and element 11 ends the third.
    EXPECT_EQ(m3[4], 5);
    EXPECT_EQ(m3[11], 12);

    // Texture slot 1: the two-coordinate form and the projected form; -1 is left alone and an
    // index past the slots is logged, not trusted.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, r0, r1, r2);
    GrModelSetTextureTransform(model, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
    // 0x107 is reported as index 7, so the bit 0x100 is not part of the slot number.
    const uint32_t indices[4] = {1, 1, DDI_INVALID_ID, 0x107};
    const uint32_t projected[4] = {0, 1, 0, 0};
    float out[4][16];
    // Fills the output with a value no matrix here contains, so untouched entries can be
    // recognised.
    for (auto& o : out)
        for (float& f : o)
            f = -5;
    DdiModelGetTextureMatrices(obj->m_id, 4, indices, projected, out);
    // The two-coordinate form drops the third column and moves the translation into its place: u'
    // = 1u + 2v + 4 and v' = 5u + 6v + 8, with the third input being 1.
    const float twoD[16] = {1, 5, 0, 0, 2, 6, 0, 0, 4, 8, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[0][i], twoD[i]) << i;
        EXPECT_EQ(out[1][i], transposed[i]) << i;
        EXPECT_EQ(out[2][i], -5);
        EXPECT_EQ(out[3][i], -5);
    }
    EXPECT_EQ(Logged("Transform index 7 beyond"), 1u);

    GrTransformPush(GR_TRANSFORM_PERTURBATION);
    GrTransformIdentity(GR_TRANSFORM_PERTURBATION);
    GrTransformMultiply(GR_TRANSFORM_PERTURBATION, r0, r1, r2);
    GrModelSetPerturbationTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_PERTURBATION);
    const uint32_t one = 0;
    float p[1][4];
    DdiModelGetPerturbationMatrices(obj->m_id, 1, &one, p);
    // Only the upper left 2x2 part is returned, column by column: 1, 5, then 2, 6.
    EXPECT_EQ(p[0][0], 1);
    EXPECT_EQ(p[0][1], 5);
    EXPECT_EQ(p[0][2], 2);
    EXPECT_EQ(p[0][3], 6);

    // Depth rows: the projection's w row through the view and the group matrix.
    GrModelSetTransformRef(model);
    CIGrFrustum* snap = obj->m_frustum;
    const Coord4f* rows = DdiTransformGetDepthRows(snap->m_id, obj->m_id, 0, &count);
    ASSERT_EQ(count, 1u);
    const GrMatrix& pr = snap->m_projection;
    const GrMatrix& v = snap->m_view;
    float w[4];
    // Multiplies the projection's third stored row by the view. The view has three rows with an
    // implied 0, 0, 0, 1 below, so the projection's own fourth value enters only the last column,
    // added after the loop.
    for (int c = 0; c < 4; ++c)
        w[c] = pr.m[2][0] * v.m[0][c] + pr.m[2][1] * v.m[1][c] + pr.m[2][2] * v.m[2][c];
    w[3] += pr.m[2][3];
    const float g[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const float expect0 = w[0] * g[0][0] + w[1] * g[1][0] + w[2] * g[2][0];
    // The same implied row applies to the group matrix, so w[3] is added for the fourth column
    // only.
    const float expect3 = w[0] * g[0][3] + w[1] * g[1][3] + w[2] * g[2][3] + w[3];
    EXPECT_FLOAT_EQ(rows[0].x, expect0);
    EXPECT_FLOAT_EQ(rows[0].w, expect3);
}

TEST_F(ModelTest, ModelBoundsFollowTheWorldSlots) {
    HGrModel model = Model({Triangle({3, 4, 0})}, {Material(0, 2)});
    SetSlot(model, 0, {0, 0, 10});
    float reach, z[2];
    GrModelsGetBounds(1, &model, {0, 0, 0}, &reach, z);
    // The geoset's own sphere about (3, 4, 0), moved up by the slot.
    const float r = Obj(model)->m_combinedBound[0].m_sphereRadius;
    // The corners lie 1 from the centre in z and, for two of them, 1 in y as well, which gives a
    // radius of sqrt(1 + 1).
    EXPECT_NEAR(r, std::sqrt(2.0f), 0.01f);
    // The centre (3, 4) is 5 from the origin in the xy plane, and the radius is added to that.
    EXPECT_NEAR(reach, 5 + r, 0.02f); // the horizontal distance by the table square root
    EXPECT_FLOAT_EQ(z[0], 10 - r);
    EXPECT_FLOAT_EQ(z[1], 10 + r);
}

// A model-shaped emitter spawns on the submodel's vertices as its world slot places them, and
// pushes each particle out on the side of that vertex's normal, turned by the same matrix.
TEST_F(ModelTest, ModelShapedEmitterSpawnsOnTheTransformedVertices) {
    // Three vertices in the xy plane, normals +z.
    const float v[18] = {1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const uint16_t tri[3] = {0, 1, 2};
    HGrGeoset geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, v, 3, tri, 0));
    HGrModel model = Model({geoset, Triangle({10, 0, 0})}, {Material(0, 2), Material(0, 2)});
    // Slot 0: (x, y, z) -> (x + 10, 20 - z, y + 30); the normal +z becomes -y.
    const float r0[4] = {1, 0, 0, 10}, r1[4] = {0, 0, -1, 20}, r2[4] = {0, 1, 0, 30};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);

    // A fixed seed makes the random choices repeatable, so the check that all three vertices were
    // used gives the same answer each run.
    CrtSrand(1);
    const GrRange none = {0, 0}, life = {5, 5};
    HGrCloud cloud = Keep(
        GrCloudCreate(0, 1, Coord3f{}, Coord3f{}, 0, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY));
    // Offsets of length exactly 1.
    ASSERT_EQ(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_MODEL, 0.05f, GrRange{1, 1}, Coord3f{},
                                none, none, none, GrRange{1, 1}),
              0);
    // Only submodel 0 is listed. A particle from the other submodel's triangle would lie far from
    // the placed points and fail the check below.
    const uint32_t submodel = 0;
    GrCloudSetEmitterModel(cloud, 0, model, 1, &submodel);
    const uint32_t on = 1;
    GrCloudUpdate(cloud, 1, nullptr, 1, &on);

    // The vertices after the slot's matrix: (1, 0, 0) becomes (11, 20, 30), (0, 2, 0) becomes (10,
    // 20, 32) and the origin becomes (10, 20, 30).
    const Coord3f placed[3] = {{11, 20, 30}, {10, 20, 32}, {10, 20, 30}};
    bool seen[3] = {};
    const CIGrCloud* c = IGrCloudFromHandle(cloud);
    ASSERT_EQ(c->m_particleArray.Count(), 20u);
    for (const IGrParticle& p : c->m_particleArray) {
        int nearest = -1;
        for (int i = 0; i < 3; ++i) {
            const float dx = p.position.x - placed[i].x, dy = p.position.y - placed[i].y,
                        dz = p.position.z - placed[i].z;
            // A match lies at distance 1 from the vertex and not on its +y side, since the turned
            // normal points along -y. A point that fits two vertices counts for the later one.
            if (std::fabs(dx * dx + dy * dy + dz * dz - 1) < 1e-4f && dy <= 1e-6f)
                nearest = i;
        }
        ASSERT_GE(nearest, 0) << p.position.x << " " << p.position.y << " " << p.position.z;
        seen[nearest] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);

    // A submodel index the model lacks (from model data) gives none; a geoset without normals
    // still gives its positions.
    CArray<GrCloudModelVertex> out;
    EXPECT_FALSE(IGrCloudModelVertices(Obj(model), 9, &out));
    EXPECT_EQ(Logged("submodel 9"), 1u);
    EXPECT_TRUE(IGrCloudModelVertices(Obj(model), 1, &out));
    EXPECT_EQ(out.Count(), 3u);
}

} // namespace
