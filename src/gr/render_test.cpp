/*
 * Runs whole render calls and checks the command records that come out of the device's queues.
 * Render hooks the test layer, submits the models, flushes and cuts each batch into its records,
 * and Types and Draws reduce those to what a test compares. Some tests also look at the
 * performance counters, the pin counts and the layer totals, which change as a side effect of
 * queueing. The nearest-depth tables outlive a test, so the set-up empties them.
 */
#include "gr/render.h"

#include "gr/model_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using grtest::Record;

constexpr uint32_t DRAW_BYTES = sizeof(DdiCmdDraw);

// The texture the not-ready test's textures report as still loading.
HANDLE s_unready = nullptr;

class RenderTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        // Earlier tests' ids stay in the process-wide depth tables.
        IGrRenderReset();
        m_device = Create();
    }
    // The texture procedure is set without a device or a model, so it would stay in force for
    // later tests if it were not taken out here.
    void TearDown() override {
        GrMaterialSetTextureInfoProc(nullptr);
        grtest::ModelTest::TearDown();
    }
    // Renders and hands the queues over; the batch records that reached the layer, each batch
    // head followed by its items.
    std::vector<Record> Render(const std::vector<HGrModel>& models, uint32_t flags = 0) {
        std::vector<Record> batch;
        // The callback holds a reference to the local batch, which is why it is removed again
        // before the function returns. Records are copied byte for byte, because the pointer leads
        // into memory that belongs to the queue.
        m_layer.onRecord = [&batch](uint32_t, const DdiCmdHead* record) {
            if (record->type != DDI_CMD_DRAW_BATCH)
                return;
            const auto* bytes = reinterpret_cast<const uint8_t*>(record);
            const uint32_t total = reinterpret_cast<const DdiCmdDrawBatch*>(record)->batchBytes;
            // batchBytes counts the head too, so the walk starts at 0 and the head becomes the
            // first record. Each step adds the record's own size; the last one must land exactly
            // on the total.
            for (uint32_t at = 0; at < total;) {
                const auto* item = reinterpret_cast<const DdiCmdHead*>(bytes + at);
                batch.push_back(
                    Record{item->type, std::vector<uint8_t>(bytes + at, bytes + at + item->bytes)});
                at += item->bytes;
            }
        };
        GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), flags);
        // Rendering only fills the queue; the records reach the layer's callback during the flush.
        GrDeviceFlush(m_device);
        m_layer.onRecord = nullptr;
        return batch;
    }
    static std::vector<uint32_t> Types(const std::vector<Record>& records) {
        std::vector<uint32_t> types;
        for (const Record& r : records)
            types.push_back(r.type);
        return types;
    }
    // Geoset and dynamic draws share one record layout and differ only in their type, so both can
    // be read as DdiCmdDraw.
    static std::vector<DdiCmdDraw> Draws(const std::vector<Record>& records) {
        std::vector<DdiCmdDraw> draws;
        for (const Record& r : records)
            if (r.type == DDI_CMD_DRAW_GEOSET || r.type == DDI_CMD_DRAW_DYNAMIC)
                draws.push_back(r.As<DdiCmdDraw>());
        return draws;
    }
    // A model of one triangle per point, all with one material, on slot 0 at the origin.
    HGrModel Points(const std::vector<Coord3f>& points, HGrMaterial material) {
        std::vector<HANDLE> geometry;
        for (const Coord3f& p : points)
            geometry.push_back(Triangle(p));
        HGrModel model = Placed(geometry, std::vector<HGrMaterial>(points.size(), material));
        IGrModelResetCombinedTransform(Obj(model), 0);
        return model;
    }

    HGrDevice m_device = nullptr;
};

TEST_F(RenderTest, NothingVisibleWritesNoBatch) {
    EXPECT_TRUE(Render({}).empty());
    // Behind the eye and past the far distance.
    HGrModel culled = Points({{-10, 0, 0}, {150, 0, 0}}, Material(0, 2));
    EXPECT_TRUE(Render({culled}).empty());
    // Both submodels are looked at, but neither gets as far as a sort group.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_CONSIDERED, GR_PERIOD_CURRENT), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_QUEUED, GR_PERIOD_CURRENT), 0u);
    // The call with no models counts as well, because the counter goes up before the models are
    // looked at.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT), 2u);
}

TEST_F(RenderTest, BatchRecordsAndSequenceNumbersFollowTheGroupRule) {
    struct Case {
        uint32_t sort;
        bool translucent;
        // Sequence of the second draw: 1 where the group's items share a number (12 and 2), 2
        // where each item gets its own (4 and 16).
        uint32_t secondSequence;
    } cases[] = {{12, false, 1}, {2, false, 1}, {4, true, 2}, {16, true, 2}};
    for (const Case& c : cases) {
        HGrModel model = Points({{20, 0, 0}, {40, 0, 0}}, Material(0, c.sort, c.translucent));
        // Group 16 is collected only with the last-pass flag, so without it this case would write
        // no batch.
        const std::vector<Record> records = Render({model}, c.sort == 16 ? GR_RENDER_LAST_PASS : 0);
        const std::vector<uint32_t> expected = {DDI_CMD_DRAW_BATCH, DDI_CMD_SET_PROGRAM,
                                                DDI_CMD_SET_MATERIAL, DDI_CMD_DRAW_GEOSET,
                                                DDI_CMD_DRAW_GEOSET};
        ASSERT_EQ(Types(records), expected) << c.sort;
        const auto head = records[0].As<DdiCmdDrawBatch>();
        // Two draws share one program and one material, so there is one record of each: a head, a
        // program and a material of 16 bytes each and then the two draws.
        EXPECT_EQ(head.batchBytes, 16 + 16 + 16 + 2 * DRAW_BYTES) << c.sort;
        const auto program = records[1].As<DdiCmdSetProgram>();
        const Submodel& s = Obj(model)->m_submodel[0];
        EXPECT_EQ(program.programId, s.programId);
        EXPECT_EQ(records[2].As<DdiCmdSetMaterial>().materialId, s.materialId);
        const std::vector<DdiCmdDraw> draws = Draws(records);
        EXPECT_EQ(draws[0].sequence, 1u) << c.sort;
        EXPECT_EQ(draws[1].sequence, c.secondSequence) << c.sort;
        EXPECT_EQ(draws[0].modelId, Obj(model)->m_id);
        // The draw order depends on the sort, so the geoset is looked up through the submodel
        // index in the record and not by position.
        EXPECT_EQ(draws[0].geometryId, Obj(model)->m_submodel[draws[0].submodel].geosetId);
        EXPECT_EQ(draws[0].frustumId, Obj(model)->m_frustum->m_id);
        EXPECT_EQ(draws[0].color, 0xFFFFFFFFu);
        CloseModel(model);
    }
}

TEST_F(RenderTest, HalfColourMaterialsHalveEveryChannel) {
    HGrModel model = Points({{20, 0, 0}}, Material(0, 2, false, GR_MATERIAL_HALF_COLOR));
    // The low bit of the top byte shifts into the next channel. Without the mask 0x80 would become
    // 0xC0 instead of 0x40, so this colour shows whether the channels stay apart.
    const uint32_t color = 0xFF8040FF;
    GrModelSetColor(model, &color);
    const std::vector<DdiCmdDraw> draws = Draws(Render({model}));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].color, 0x7F40207Fu);
}

TEST_F(RenderTest, GroupsAreOrderedByTheirRules) {
    // Back to front (group 4): by depth descending; depth grows with the distance.
    HGrModel far = Points({{20, 0, 0}, {60, 0, 0}, {40, 0, 0}}, Material(0, 4, true));
    std::vector<DdiCmdDraw> draws = Draws(Render({far}));
    ASSERT_EQ(draws.size(), 3u);
    // The distances 20, 60 and 40 must come out as submodels 1, 2, 0, which is neither the order
    // in the model nor its reverse.
    EXPECT_EQ(draws[0].submodel, 1u);
    EXPECT_EQ(draws[1].submodel, 2u);
    EXPECT_EQ(draws[2].submodel, 0u);

    // State and nearest depth (group 2): material B is met nearer the eye (x = 20) than A
    // (x = 60), so all of B's draws come first though one of them is the farthest (x = 80).
    HGrMaterial a = Material(1, 2), b = Material(2, 2);
    // The nearest depths come from x = 60 for A and x = 20 for B. B's two draws tie on every sort
    // key, and std::sort does not fix the order of equal items, so the checks only ask that
    // neither of the first two is submodel 0.
    HGrModel mixed =
        Placed({Triangle({60, 0, 0}), Triangle({20, 0, 0}), Triangle({80, 0, 0})}, {a, b, b});
    IGrModelResetCombinedTransform(Obj(mixed), 0);
    const std::vector<Record> records = Render({mixed});
    draws = Draws(records);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_NE(draws[0].submodel, 0u);
    EXPECT_NE(draws[1].submodel, 0u);
    EXPECT_EQ(draws[2].submodel, 0u);
    std::vector<DdiCmdSetMaterial> materials;
    for (const Record& r : records)
        if (r.type == DDI_CMD_SET_MATERIAL)
            materials.push_back(r.As<DdiCmdSetMaterial>());
    // Sorted by each submodel's own depth, the draws would go B, A, B and need three material
    // records. Sorting by the nearest depth of the material gives two.
    ASSERT_EQ(materials.size(), 2u);
    const CIGrModel* m = Obj(mixed);
    // The depth stored in the submodel is the one the call just worked out, so the record must
    // match it exactly. B's record carries the nearer of its two depths, that of submodel 1.
    EXPECT_EQ(materials[0].nearestDepth, m->m_submodel[1].depth);
    EXPECT_EQ(materials[1].nearestDepth, m->m_submodel[0].depth);
    EXPECT_GT(m->m_submodel[2].depth, m->m_submodel[0].depth);

    // Kept depths: a second call reuses the first call's tables. Whether the new material's
    // id is one the tables already cover depends on which ids earlier tests freed, so its
    // entry is checked below, once the tables are empty.
    HGrModel other = Points({{30, 0, 0}}, Material(3, 2));
    const uint32_t otherId = Obj(other)->m_submodel[0].materialId;
    // Guards the loop below: if no record for material A turned up, its check would be skipped
    // without a failure.
    bool keptSeen = false;
    for (const Record& r : Render({mixed, other}, GR_RENDER_KEEP_DEPTHS)) {
        if (r.type != DDI_CMD_SET_MATERIAL)
            continue;
        const auto cmd = r.As<DdiCmdSetMaterial>();
        if (cmd.materialId == m->m_submodel[0].materialId) {
            EXPECT_EQ(cmd.nearestDepth, materials[1].nearestDepth);
            keptSeen = true;
        }
    }
    EXPECT_TRUE(keptSeen);
    // Ids the tables do not cover start at 0.
    IGrRenderReset();
    // With all depths at 0 the sort falls back on the ids, so a material's draws still lie
    // together and the new material is set exactly once.
    uint32_t fresh = 0;
    for (const Record& r : Render({mixed, other}, GR_RENDER_KEEP_DEPTHS)) {
        if (r.type != DDI_CMD_SET_MATERIAL)
            continue;
        const auto cmd = r.As<DdiCmdSetMaterial>();
        EXPECT_EQ(cmd.nearestDepth, 0) << cmd.materialId;
        fresh += cmd.materialId == otherId;
    }
    EXPECT_EQ(fresh, 1u);
}

TEST_F(RenderTest, QueueingPinsUntilTheHandOverAndFiltersSubmodels) {
    HGrMaterial opaque = Material(0, 2), last = Material(1, 16, true);
    HGrModel model = Points({{20, 0, 0}, {30, 0, 0}}, opaque);
    // Puts submodel 1 into group 16 while submodel 0 stays in group 2, so the two passes can be
    // told apart by submodel index.
    GrModelSetMaterial(model, 1, last);
    CIGrModel* obj = Obj(model);
    const uint32_t deviceId = grtest::IdOf(m_device, GR_KEY_DEVICE);

    // Queued twice: pinned twice until the queues are handed over.
    GrDeviceRenderModels(m_device, 1, &model, 0);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    EXPECT_EQ(obj->m_renderRefCount, 2u);
    EXPECT_EQ(IGrModelQueuedCount(deviceId), 2u);
    GrDeviceFlush(m_device);
    EXPECT_EQ(obj->m_renderRefCount, 0u);

    // The pass flag picks group 16 alone, or everything but it.
    EXPECT_EQ(Draws(Render({model}, GR_RENDER_LAST_PASS)).at(0).submodel, 1u);
    const std::vector<DdiCmdDraw> firstPass = Draws(Render({model}));
    ASSERT_EQ(firstPass.size(), 1u);
    EXPECT_EQ(firstPass[0].submodel, 0u);

    // A layer outside the mask still pins but collects nothing.
    CArray<Submodel*> groups[GR_SORTS];
    // The queueing function is called directly with local groups and totals, because
    // GrDeviceRenderModels passes a mask with all layers set.
    float layers[GR_MODEL_LAYERS] = {};
    GrModelSetLayer(model, 3);
    IGrModelQueueRender(deviceId, obj, layers, ~(1u << 3), 0, groups);
    EXPECT_EQ(obj->m_renderRefCount, 1u);
    for (const CArray<Submodel*>& g : groups)
        EXPECT_EQ(g.Count(), 0u);
    IGrModelQueueRender(deviceId, obj, layers, 0xFFFFFFFF, 0, groups);
    // One entry, not two: without the last-pass flag the submodel of group 16 is left out.
    EXPECT_EQ(groups[2].Count(), 1u);
    // One triangle from the one submodel collected. The masked call before it added nothing to the
    // total.
    EXPECT_EQ(layers[3], 1.0f);
    // No flush follows the direct calls, so their pins are released by hand.
    IGrModelReleaseRenderQueue(deviceId);
    EXPECT_EQ(obj->m_renderRefCount, 0u);
    IGrModelReleaseRenderQueue(deviceId + 100); // beyond the table: nothing
}

TEST_F(RenderTest, HiddenUnreadyAndDynamicSubmodelsCount) {
    GrMaterialSetTextureInfoProc([](CIGrIdObject* texture, bool* isCube, bool* isReady) {
        *isCube = false;
        *isReady = texture->m_id != grtest::IdOf(s_unready, GR_KEY_TEXTURE);
    });
    s_unready = m_tex[1];
    // Dynamic geometry that reports 9 vertices and no indices, so its triangles have to be counted
    // from the vertices: 9 / 3 = 3. Its bounds are centred on x = 20, where the other tests place
    // visible triangles. OutputVertices can stay empty because only the records are examined.
    struct Unindexed : CIGrDynamic {
        Unindexed() : CIGrDynamic(0) {
            IGrDynamicSetBounds(Coord3f{19, -1, -1}, Coord3f{21, 1, 1});
        }
        uint32_t GetVertexFvf() override { return GR_FVF_POSITION; }
        uint32_t GetVertexCount() override { return 9; }
        void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                            const GrMatrix*, bool*, void*) override {}
    };
    HANDLE dynamic =
        Keep(HandleCreate(new Unindexed, "HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr));
    HGrMaterial ready = Material(0, 2),
                waiting = Material(1, 2, false, GR_MATERIAL_WAIT_FOR_TEXTURES);
    HGrModel model =
        Placed({Triangle({20, 0, 0}), Triangle({30, 0, 0}), dynamic}, {ready, waiting, ready});
    IGrModelResetCombinedTransform(Obj(model), 0);
    GrModelSetLayer(model, 2);
    const std::vector<DdiCmdDraw> draws = Draws(Render({model}));
    // Three submodels, two draws: the one whose material waits for its texture is left out.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT), 1u + 3u);
    // The layer total is the same sum as the counter above, 1 + 3. The waiting submodel's triangle
    // is in neither.
    EXPECT_EQ(IGrDeviceGetLayerTriangles(m_device)[2], 4.0f);
    // Hiding submodel 0 leaves the dynamic one as the only draw, so it must be the last record of
    // the batch.
    GrModelShowSubmodel(model, 0, 0);
    const std::vector<Record> records = Render({model});
    ASSERT_EQ(Draws(records).size(), 1u);
    EXPECT_EQ(records.back().type, uint32_t(DDI_CMD_DRAW_DYNAMIC));
}

TEST_F(RenderTest, ExhaustedLightSlotsStartANewBatch) {
    // Three lit submodels, each reached by its own twelve lights: 36 lights do not fit the
    // 32 slots of one batch, so the third submodel opens a second batch.
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    const uint32_t white = 0xFFFFFFFF;
    const float xs[3] = {20, 40, 60};
    for (float x : xs)
        for (int i = 0; i < 12; ++i) {
            HGrLight light = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, &white, 1));
            GrLightSetPosition(light, Coord3f{x, 0, 0}, false);
            // The lights sit at the centres of submodels 20 units apart, so a reach of 2 touches
            // only the submodel they were made for.
            GrLightSetRange(light, 1, 2);
        }
    // Triangles with depth along x: a light's reach must overlap their boxes.
    std::vector<HANDLE> geometry;
    for (float x : xs) {
        const float v[9] = {x - 1, 1, -1, x + 1, -1, -1, x, 0, 1};
        const uint16_t i[3] = {0, 1, 2};
        geometry.push_back(Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, i, 0)));
    }
    // The three submodels tie on program, material and snapshot, so their order is open. The
    // result does not depend on it: any two take 24 slots, and the 8 left are too few for the
    // third's 12.
    HGrMaterial material = Material(0, 12);
    HGrModel model = Placed(geometry, {material, material, material});
    IGrModelResetCombinedTransform(Obj(model), 0);
    // As a lit program would say.
    for (Submodel& s : Obj(model)->m_submodel)
        s.programFlags |= GR_PROGRAM_LIT;
    GrModelSetLightZone(1, &model, zone);
    const std::vector<Record> records = Render({model});
    // The second batch repeats the program and material records although neither changed, because
    // no state is carried from one batch to the next.
    const std::vector<uint32_t> expected = {
        DDI_CMD_DRAW_BATCH,  DDI_CMD_SET_PROGRAM,  DDI_CMD_SET_MATERIAL,
        DDI_CMD_DRAW_GEOSET, DDI_CMD_DRAW_GEOSET,  DDI_CMD_DRAW_BATCH,
        DDI_CMD_SET_PROGRAM, DDI_CMD_SET_MATERIAL, DDI_CMD_DRAW_GEOSET};
    ASSERT_EQ(Types(records), expected);
    const std::vector<DdiCmdDraw> draws = Draws(records);
    EXPECT_EQ(__builtin_popcount(draws[0].lightMask), 12);
    // Submodels in the same batch must not share a slot here, since no light reaches both of them.
    EXPECT_EQ(draws[0].lightMask & draws[1].lightMask, 0u);
    EXPECT_EQ(__builtin_popcount(draws[2].lightMask), 12);
    // The sequence starts again with the batch. Had it carried on, the value would still be 1 for
    // one state-sorted group, so the new batch is shown by the record types above.
    EXPECT_EQ(draws[2].sequence, 1u);
}

} // namespace
