/*
 * Sends batches of draw records to a context on a checking Direct3D device and compares what that
 * device held at each draw with what the records asked for. The fixture makes textures, materials
 * and geosets, AddBatch lays them out as records in a Buffer, and Run hands the buffer to the
 * context. While it runs, OnDraw copies the interesting render states into s_drawn, which the
 * tests then compare with an expected list. s_drawn is shared by the whole file, so SetUp empties
 * it and tests that run several batches empty it again between runs. The draw services have to be
 * set before a batch runs, because the draw code gets its matrices, texture ids and time through
 * them.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9draw.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9vsgen.h"
#include "gr/geoset.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "tests/material/dx9s_writer.h"
#include "tests/material/hmat_writer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using dxtest::Buffer;

// One identity group transform for every model.
const float s_group[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Identity matrices and a camera at the origin keep world and view space the same, so a test can
// expect a direction to reach the device with the numbers it was given.
void TestTransforms(uint32_t, float view[4][4], float projection[4][4], float camera[3]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            view[i][j] = projection[i][j] = i == j ? 1.0f : 0.0f;
    camera[0] = camera[1] = camera[2] = 0;
}
// Hands out static storage, so the pointer stays good after the call; the count of 1 matches the
// twelve floats of s_group.
const float* TestGroups(uint32_t, uint32_t, unsigned* count) {
    *count = 1;
    return s_group;
}
// A clock that stands still keeps results the same from run to run.
uint64_t TestTime() {
    return 0;
}

// What the device held at each draw.
struct Drawn {
    // The tests fill this by position, so the field order is part of their expected lists: call,
    // colour, depth function, depth write, first index.
    uint32_t call, textureFactor, zFunc, zWrite, startIndex;
    // Compares all five fields, which lets EXPECT_EQ check a whole vector of draws, order
    // included.
    bool operator==(const Drawn&) const = default;
};
std::vector<Drawn> s_drawn;
// The device calls this during the draw, which is the moment the states have to be read: the next
// item or pass may overwrite them. Argument 4 of an indexed draw is its start index.
void OnDraw(ID9Device* device, const D9CallRecord* draw, void*) {
    s_drawn.push_back(Drawn{draw->call, D9CheckRenderState(device, D9_RS_TEXTUREFACTOR),
                            D9CheckRenderState(device, D9_RS_ZFUNC),
                            D9CheckRenderState(device, D9_RS_ZWRITEENABLE), draw->args[4]});
}

class DxDrawTest : public dxtest::DxDeviceTest {
  protected:
    // The base fixture comes first, then the material and texture layers, since the loop below
    // already creates textures. The draw hook goes in last, after s_drawn is emptied, so a test
    // starts with an empty list.
    void SetUp() override {
        DxDeviceTest::SetUp();
        IGrMaterialInstall();
        IGrTextureInstall();
        for (HANDLE& t : m_tex) {
            const Coord2u dims = {4, 4};
            // One 4x4 level. The transfer flag passes the bits to the texture, so the fixture
            // keeps only the handle and never frees them itself.
            uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            t = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
            ASSERT_TRUE(t);
        }
        // Static, so the table outlives the call that installs it. The two matrix procedures are
        // null here; the test whose layers have transforms installs a table of its own.
        static const DxDrawServices services = {
            .textureSetIds = IGrCollageGetTextures,
            .transformMatrices = TestTransforms,
            .groupMatrices = TestGroups,
            .fileTime = TestTime,
            .textureMatrices = nullptr,
            .perturbations = nullptr,
        };
        DxDrawSetServices(&services);
        s_drawn.clear();
        D9CheckSetDrawProc(OnDraw, nullptr);
    }
    // Takes the hook and the services away first, so the rest of the teardown can't call back into
    // this file. Materials and geosets are closed before the base fixture goes down, the textures
    // they were built from after it.
    void TearDown() override {
        D9CheckSetDrawProc(nullptr, nullptr);
        DxDrawSetServices(nullptr);
        DxBufferSetModelServices(nullptr);
        for (HANDLE h : m_materials)
            HandleClose(h);
        for (HGrGeoset g : m_geosets)
            HandleClose(g);
        DxDeviceTest::TearDown();
        for (HANDLE t : m_tex)
            HandleClose(t);
    }
    // A material of texture layers: its shader and texture-set ids.
    GrMaterialDrawInfo Material(std::vector<uint32_t> ops) {
        // Zero flags for each layer: no transform and no bump. The layers take their textures from
        // m_tex in order, so ops may hold at most four entries.
        std::vector<uint32_t> texFlags(ops.size());
        HGrMaterial m = GrMaterialCreate(uint32_t(ops.size()), m_tex, ops.data(), texFlags.data(),
                                         nullptr, nullptr, 0, 0);
        EXPECT_TRUE(m);
        // Callers get only the draw info, so the handle is kept here for TearDown to close.
        m_materials.push_back(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        return info;
    }
    // A precompiled material whose single pass is lit and has no vertex shader of its own.
    GrMaterialDrawInfo LitMaterial() {
        // Starts from a complete sample and changes just what the test needs, so the rest of the
        // data stays consistent.
        dx9s::Data d = dx9s::Sample(dx9s::SAMPLE_VS, dx9s::SAMPLE_PS);
        d.techniques[0].passes[0].texGen.clear();
        d.techniques[0].passes[0].slots.clear();
        d.stages[0].value = 0; // the stages read the set's two layers
        d.stages[1].value = 1;
        const dx9s::Bytes dx9 = dx9s::Dx9s(d);
        hmattest::Grmt g;
        g.textureCount = 2;
        const std::vector<hmattest::Layer> layers = {{0, 0, 0xFFFFFFFF, 0, 1},
                                                     {12, 0, 0xFFFFFFFF, 0, 0}};
        // The first eight bytes of the written data are left out: the chunk gets its tag by name
        // here and the remainder as its body.
        const hmattest::Chunk chunk{"DX9S", hmattest::Bytes(dx9.begin() + 8, dx9.end())};
        // Held through a unique_ptr so that the bytes keep their address when m_files grows, and
        // held by the fixture so that they outlast the material made from them.
        m_files.push_back(std::make_unique<hmattest::Bytes>(
            hmattest::File({hmattest::GrmtChunk(g), hmattest::GrsnChunk(layers), chunk})));
        const hmattest::Bytes& file = *m_files.back();
        // The texture count of 2 agrees with textureCount in the file and with the two layers
        // written above.
        HGrMaterial m =
            GrMaterialCreateFromData(uint32_t(file.size()), file.data(), 2, m_tex, 0, nullptr, 0);
        EXPECT_TRUE(m);
        m_materials.push_back(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        return info;
    }
    // Two triangles.
    uint32_t Quad(uint32_t fvf = GR_FVF_POSITION) {
        // The stride follows from the format, so one function serves all the vertex formats the
        // tests mix.
        const uint32_t stride = GrFvfGetVertexSize(fvf);
        // Zero-filled, so attributes that are not written below, such as a colour or texture
        // coordinates, are 0.
        std::vector<uint8_t> bytes(4 * stride);
        float* p = reinterpret_cast<float*>(bytes.data());
        const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int v = 0; v < 4; ++v) {
            // Turns a byte offset into a float index. With position and normal the stride is 24,
            // so vertex 2 starts at 2 * 24 / 4 = float 12.
            float* vertex = p + v * stride / 4;
            vertex[0] = xy[v][0];
            vertex[1] = xy[v][1];
            vertex[2] = 0;
            if (fvf & GR_FVF_NORMAL)
                vertex[5] = 1; // normal along z, after the position
        }
        // The triangles 0-1-2 and 2-1-3 share the edge between vertices 1 and 2 and wind the same
        // way.
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset g = GrGeosetCreate(4, fvf, bytes.data(), 6, idx, 0);
        EXPECT_TRUE(g);
        m_geosets.push_back(g);
        // Draw records name a geoset by its id, not by its handle; the handle is kept only for
        // closing.
        return IGrGeosetGetId(IGrGeosetFromHandle(g));
    }
    // A batch: the shader record, the texture record, then one geoset item per colour.
    struct Item {
        // AddBatch copies these into the draw record. Tests that leave out the sequence put all
        // their items into sort group 0.
        uint32_t geoset, color, itemFlags, lightMask;
        uint32_t sequence = 0;
    };
    static void AddBatch(Buffer* b, const GrMaterialDrawInfo& m, uint32_t shaderFlags,
                         const std::vector<Item>& items) {
        // The batch size covers the head as well as the records behind it, so for two items it is
        // the head, the two set-up records and twice sizeof(DdiCmdDraw).
        const uint32_t bytes =
            uint32_t(sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetProgram) +
                     sizeof(DdiCmdSetMaterial) + items.size() * sizeof(DdiCmdDraw));
        // Records land in a set order: 0 the head, 1 the shader, 2 the textures, 3 onwards the
        // items. The tests that spoil a record count on these positions. Each record is filled in
        // before the next Add, so no pointer is used after the buffer may have grown.
        auto* head = b->Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
        head->batchBytes = bytes;
        head->ambient = 0xFF101010;
        auto* shader = b->Add<DdiCmdSetProgram>(DDI_CMD_SET_PROGRAM);
        shader->programId = m.shaderId;
        shader->programFlags = shaderFlags;
        auto* tex = b->Add<DdiCmdSetMaterial>(DDI_CMD_SET_MATERIAL);
        tex->materialId = m.collageId;
        tex->nearestDepth = 1;
        for (const Item& it : items) {
            auto* d = b->Add<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
            // The test services ignore their id arguments, so a constant model id is enough.
            d->modelId = 1;
            d->geometryId = it.geoset;
            d->frustumId = 7;
            d->materialFlags = it.itemFlags;
            d->color = it.color;
            d->lightMask = it.lightMask;
            d->sequence = it.sequence;
        }
    }

    HANDLE m_tex[4];
    std::vector<HANDLE> m_materials;
    std::vector<HGrGeoset> m_geosets;
    std::vector<std::unique_ptr<hmattest::Bytes>> m_files;
};

TEST_F(DxDrawTest, ARunIsDrawnWholeInEachPassWithItsStates) {
    DxDeviceContext* c = Open();
    c->desc.textureStages = 1; // two layers, two passes
    const GrMaterialDrawInfo m = Material({GR_TEXOP_LOAD, GR_TEXOP_MODULATE});
    // Asserted because the expected list below only makes sense with two passes.
    ASSERT_EQ(IDxShaderGet(c, m.shaderId)->GetPassCount(), 2u);
    const uint32_t quad = Quad();
    Buffer b;
    // The second item asks for LESSEQUAL on later passes.
    AddBatch(&b, m, DX_SHADER_TEXFACTOR_COLOR,
             {{quad, 0xFF0000AA, 0, 0}, {quad, 0xFF0000BB, DX_ITEM_LATER_LESSEQUAL, 0}});
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    const uint32_t I = D9_CALL_DRAW_INDEXED_PRIMITIVE;
    // The whole run goes through pass one before pass two starts: A, B, A, B. Both items use depth
    // function 4 in the first pass. In the second, A changes to 3 (equal), so it touches only the
    // pixels it laid down before, while B keeps 4 because of its flag.
    EXPECT_EQ(s_drawn, (std::vector<Drawn>{{I, 0xFF0000AA, 4, 1, 0},
                                           {I, 0xFF0000BB, 4, 1, 0},
                                           {I, 0xFF0000AA, 3, 1, 0},
                                           {I, 0xFF0000BB, 4, 1, 0}}));
    EXPECT_EQ(D9CheckRenderState(c->device, D9_RS_AMBIENT), 0xFF101010u);
    // Textures bound once per pass; the batch leaves nothing bound behind it.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), 4u);
    // Two items in two passes make four draws, yet the passes are counted once for the run, not
    // once per item, and the material once for the batch.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MATERIAL_PASSES, GR_PERIOD_CURRENT), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MATERIALS, GR_PERIOD_CURRENT), 1u);
    uint32_t offset, stride;
    EXPECT_EQ(D9CheckStream(c->device, &offset, &stride), nullptr);
    EXPECT_EQ(D9CheckIndices(c->device), nullptr);
    EXPECT_EQ(D9CheckVertexShader(c->device), nullptr);
    EXPECT_EQ(c->drawInBatch, 0);
}

// What the draw code asked of the model's texture and perturbation matrices.
struct MatrixCall {
    // Only the first layer's values are kept, which is enough for the one-layer materials used
    // here.
    uint32_t count;
    uint32_t word0;
    uint32_t projected0;
};
std::vector<MatrixCall> s_texCalls, s_bumpCalls;
// Fills each matrix with values that tell both the layer and the element: the low byte of the word
// plus k sixteenths, so word 2 has 2 + 5/16 = 2.3125 at element 5.
void TestTexMatrices(uint32_t, uint32_t count, const uint32_t* words, const uint32_t* projected,
                     float (*out)[16]) {
    s_texCalls.push_back({count, words[0], projected[0]});
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < 16; ++k)
            out[i][k] = float(words[i] & 0xFF) + float(k) / 16.0f;
}
void TestPerturbations(uint32_t, uint32_t count, const uint32_t* words, float (*out)[4]) {
    // This procedure is given no projection words, so the last field is recorded as 0.
    s_bumpCalls.push_back({count, words[0], 0});
    // Off-diagonal entries of opposite sign, so that swapping them on the way to the device would
    // show.
    static const float matrix[4] = {0.25f, 0.5f, -0.5f, 1.0f};
    for (uint32_t i = 0; i < count; ++i)
        memcpy(out[i], matrix, sizeof matrix);
}

// A layer with a texture transform has its stage's matrix fetched from the model for each
// item, a bump layer its perturbation matrix too; without the transform flag the layer's
// transform index means nothing.
TEST_F(DxDrawTest, LayerTransformsFetchTheirStagesMatrices) {
    static const DxDrawServices services = {
        .textureSetIds = IGrCollageGetTextures,
        .transformMatrices = TestTransforms,
        .groupMatrices = TestGroups,
        .fileTime = TestTime,
        .textureMatrices = TestTexMatrices,
        .perturbations = TestPerturbations,
    };
    // Replaces the table from SetUp before the first batch runs; TearDown clears whichever one is
    // set.
    DxDrawSetServices(&services);
    DxDeviceContext* c = Open();
    const uint32_t quad = Quad(GR_FVF_POSITION | GR_FVF_TEXCOORD0);
    // The last two fields are the calls expected for one item with one layer. The first case gives
    // a transform index of 1 without the flag and expects no call at all.
    const struct {
        uint32_t texFlags;
        int32_t transform;
        size_t matrices, perturbations;
    } cases[] = {
        {0, 1, 0, 0},
        {GR_TEXFLAG_TRANSFORM, 2, 1, 0},
        {GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_BUMP, 1, 1, 1},
    };
    for (const auto& k : cases) {
        // The records are file globals, so without this a case would also count the calls of the
        // one before it.
        s_texCalls.clear();
        s_bumpCalls.clear();
        const uint32_t op = GR_TEXOP_LOAD;
        const int32_t array = 0;
        HGrMaterial h = GrMaterialCreate(1, m_tex, &op, &k.texFlags, &array, &k.transform, 0, 0);
        ASSERT_TRUE(h);
        m_materials.push_back(h);
        GrMaterialDrawInfo m;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(h), &m);
        Buffer b;
        AddBatch(&b, m, 0, {{quad, 0xFFFFFFFF, 0, 0}});
        EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
        ASSERT_EQ(s_drawn.size(), 1u);
        s_drawn.clear();
        ASSERT_EQ(s_texCalls.size(), k.matrices) << k.texFlags;
        ASSERT_EQ(s_bumpCalls.size(), k.perturbations) << k.texFlags;
        if (k.matrices) {
            EXPECT_EQ(s_texCalls[0].count, 1u);
            // Only the low byte is compared, as that is where the transform index sits; bits above
            // it can carry marks.
            EXPECT_EQ(s_texCalls[0].word0 & 0xFF, uint32_t(k.transform));
            EXPECT_EQ(s_texCalls[0].projected0, 0u); // a 2-D set of coordinates
        }
        if (k.perturbations) {
            // The bump layer's word carries its mark, and its matrix reaches the stage.
            EXPECT_EQ(s_bumpCalls[0].word0, uint32_t(k.transform) | 0x100u);
            // Float states are set as raw bits: 0x3F000000 is 0.5, 0xBF000000 is -0.5 and
            // 0x3F800000 is 1.0, which are elements 1, 2 and 3 of the matrix from
            // TestPerturbations.
            EXPECT_EQ(D9CheckTextureStageState(c->device, 0, D9_TSS_BUMPENVMAT01), 0x3F000000u);
            EXPECT_EQ(D9CheckTextureStageState(c->device, 0, D9_TSS_BUMPENVMAT10), 0xBF000000u);
            EXPECT_EQ(D9CheckTextureStageState(c->device, 0, D9_TSS_BUMPENVMAT11), 0x3F800000u);
        }
    }
}

TEST_F(DxDrawTest, ItemsOfASortGroupAreGroupedByFormatInFourChains) {
    DxDeviceContext* c = Open();
    const GrMaterialDrawInfo m = Material({GR_TEXOP_LOAD});
    const uint32_t P = GR_FVF_POSITION;
    // Five different vertex formats, one more than there are chains, so that two of them have to
    // share.
    const uint32_t a = Quad(P), b = Quad(P | GR_FVF_NORMAL), cc = Quad(P | GR_FVF_DIFFUSE),
                   d = Quad(P | GR_FVF_TEXCOORD0), e = Quad(P | GR_FVF_NORMAL | GR_FVF_DIFFUSE);
    Buffer buf;
    // Group 1: formats a b c d e a d; group 2: b a. The colour names the item.
    AddBatch(&buf, m, DX_SHADER_TEXFACTOR_COLOR,
             {{a, 1, 0, 0, 1},
              {b, 2, 0, 0, 1},
              {cc, 3, 0, 0, 1},
              {d, 4, 0, 0, 1},
              {e, 5, 0, 0, 1},
              {a, 6, 0, 0, 1},
              {d, 7, 0, 0, 1},
              {b, 8, 0, 0, 2},
              {a, 9, 0, 0, 2}});
    EXPECT_EQ(buf.Run(c->ddiId), DDI_OK);
    // Reads the order back through the texture factor. Chain one holds 1 and 6, chain two 2, chain
    // three 3, and the shared chain 4, 5, 7. Group 2 gives 8 before 9, although format a came
    // first in group 1, which shows that the chains start afresh with each group.
    std::vector<uint32_t> order;
    for (const Drawn& k : s_drawn)
        order.push_back(k.textureFactor);
    // The first three formats get their own chains; the fourth and fifth share the last one in
    // item order; the second group is not mixed into the first.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 6, 2, 3, 4, 5, 7, 8, 9}));
}

TEST_F(DxDrawTest, DepthStatesFollowTheFlags) {
    DxDeviceContext* c = Open();
    const GrMaterialDrawInfo m = Material({GR_TEXOP_LOAD});
    const uint32_t quad = Quad();
    // Flags in, depth states out. As Direct3D compare functions 3 is equal, 4 is less-or-equal and
    // 8 is always. The last case shows that the context's depth switch wins over the item's flag:
    // it asks for equal but gets 8 with writes off.
    struct Case {
        uint32_t shaderFlags, itemFlags, depthDisabled;
        uint32_t zFunc, zWrite;
    } cases[] = {
        {0, 0, 0, 4, 1},
        {0, DX_ITEM_DEPTH_EQUAL, 0, 3, 1},
        {DX_SHADER_NO_DEPTH_WRITE, 0, 0, 4, 0},
        {0x800000, 0, 0, 4, 0},
        {0x4000000, 0, 0, 4, 0}, // without 0x400000
        {0, DX_ITEM_DEPTH_EQUAL, 1, 8, 0},
    };
    for (const Case& k : cases) {
        // Set straight on the context, and for each case, so that no case inherits the value of
        // the one before.
        c->depthDisabled = k.depthDisabled;
        Buffer b;
        AddBatch(&b, m, k.shaderFlags, {{quad, 0xFF000001, k.itemFlags, 0}});
        // The size check below expects exactly one draw, so the previous case's entry has to go
        // first.
        s_drawn.clear();
        EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
        ASSERT_EQ(s_drawn.size(), 1u) << k.shaderFlags;
        EXPECT_EQ(s_drawn[0].zFunc, k.zFunc) << k.shaderFlags << " " << k.itemFlags;
        EXPECT_EQ(s_drawn[0].zWrite, k.zWrite) << k.shaderFlags << " " << k.itemFlags;
    }
    c->depthDisabled = 0;
}

TEST_F(DxDrawTest, ALitItemGetsItsLightConstants) {
    DxDeviceContext* c = Open();
    // The light goes in a buffer of its own that runs first, so slot 6 is filled by the time the
    // batch refers to it.
    Buffer l;
    auto* light = l.Add<DdiCmdLight>(DDI_CMD_LIGHT);
    light->slot = 6;
    light->type = GR_LIGHT_DIRECTIONAL;
    light->color[0] = 0.25f; // blue
    light->color[2] = 0.75f; // red
    // For a directional light the position field holds the direction, which arrives below as {0,
    // 0, -1, 0}.
    light->position[2] = -1;
    light->farDistance = 100;
    ASSERT_EQ(l.Run(c->ddiId), uint32_t(DDI_OK));
    const GrMaterialDrawInfo m = LitMaterial();
    const uint32_t quad = Quad(GR_FVF_POSITION | GR_FVF_NORMAL);
    Buffer b;
    // The lit flag travels in the shader record here, while the item chooses its lights by mask:
    // bit 6 is the slot filled above.
    AddBatch(&b, m, DX_ITEM_LIT, {{quad, 0xFFFFFFFF, 0, 1u << 6}});
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    ASSERT_EQ(s_drawn.size(), 1u);
    const uint32_t* map = c->selected.regMap;
    // Must hold before the map is used: the low 16 bits of an entry are the register number, and
    // an entry of DX_REG_NONE names no register.
    ASSERT_NE(map[DX_CONST_LIGHT_DIR_DIR0], DX_REG_NONE);
    const float* dir = D9CheckVsConstant(c->device, map[DX_CONST_LIGHT_DIR_DIR0] & 0xFFFF);
    const float* colour = D9CheckVsConstant(c->device, map[DX_CONST_LIGHT_DIR_DIFFUSE0] & 0xFFFF);
    EXPECT_EQ(std::vector<float>(dir, dir + 4), (std::vector<float>{0, 0, -1, 0}));
    // The record stores blue first and the constant red first, so 0.25 and 0.75 change places.
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.75f, 0, 0.25f, 0}));
    EXPECT_EQ(c->selected.lights.dirCount, 1u);
}

TEST_F(DxDrawTest, ABatchSkippedWhileLostInASceneLeavesLaterRecordsRunning) {
    DxDeviceContext* c = Open();
    const GrMaterialDrawInfo m = Material({GR_TEXOP_LOAD});
    const uint32_t quad = Quad();
    // A clear opens the scene, which puts the context in the state the test is about: a device
    // lost between the start and the end of a scene.
    Buffer open;
    open.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = 1;
    ASSERT_EQ(open.Run(c->ddiId), DDI_OK);
    ASSERT_EQ(c->inScene, 1);
    // Set by hand, so the context believes the device is lost while the checking device goes on
    // working.
    c->devLost = 1;
    Buffer b;
    AddBatch(&b, m, 0, {{quad, 0xFF0000AA, 0, 0}});
    // Placed behind the batch in the same buffer. Its colour reaches the context only if the
    // skipped batch was stepped over by its full size and the reader landed on this record.
    auto* fog = b.Add<DdiCmdFog>(DDI_CMD_FOG);
    fog->color = 0xFF204060;
    fog->end = 2;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    EXPECT_TRUE(s_drawn.empty());
    EXPECT_EQ(c->fogColorWord, 0xFF204060u);
    c->devLost = 0;
    // Found again, the same batch draws.
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(s_drawn.size(), 1u);
}

TEST_F(DxDrawTest, HostileBatchRecordsAreRefusedAndNothingDrawn) {
    DxDeviceContext* c = Open();
    const GrMaterialDrawInfo m = Material({GR_TEXOP_LOAD});
    const uint32_t quad = Quad();
    // Each case breaks one rule in a sound batch of one item, using the record positions from
    // AddBatch. Adding 4 to the item's size puts its end 4 bytes past the batch, and 18 is not a
    // multiple of four. The last case stretches the shader record over the texture record and the
    // item behind it, so the batch ends without an item.
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*spoil)(Buffer* b);
    } cases[] = {
        {"item size past the batch", [](Buffer* b) { b->At<DdiCmdHead>(3)->bytes += 4; }},
        {"item size of zero", [](Buffer* b) { b->At<DdiCmdHead>(3)->bytes = 0; }},
        {"item too short", [](Buffer* b) { b->At<DdiCmdHead>(3)->bytes = 16; }},
        {"unaligned item size", [](Buffer* b) { b->At<DdiCmdHead>(2)->bytes = 18; }},
        {"batch past the buffer", [](Buffer* b) { b->At<DdiCmdDrawBatch>(0)->batchBytes += 64; }},
        {"batch shorter than its head",
         [](Buffer* b) { b->At<DdiCmdDrawBatch>(0)->batchBytes = 8; }},
        {"constants without a list", [](Buffer* b) { b->At<DdiCmdDraw>(3)->constantCount = 9; }},
        {"draw item first",
         [](Buffer* b) {
             // Both set-up records change type, so no shader record comes before the first item.
             b->At<DdiCmdHead>(1)->type = 19;
             b->At<DdiCmdHead>(2)->type = 19;
         }},
        {"ends on its shader record",
         [](Buffer* b) { b->At<DdiCmdHead>(1)->bytes = 16 + 16 + uint32_t(sizeof(DdiCmdDraw)); }},
    };
    for (const Case& k : cases) {
        Buffer b;
        AddBatch(&b, m, 0, {{quad, 0xFF0000AA, 0, 0}});
        k.spoil(&b);
        s_drawn.clear();
        // Several cases have a sound shader record before the bad one, so the empty list also
        // shows that nothing was drawn on the way to the refusal.
        EXPECT_EQ(b.Run(c->ddiId), uint32_t(DDI_ERR_UNSUPPORTED)) << k.what;
        EXPECT_TRUE(s_drawn.empty()) << k.what;
    }
    // The context still draws a sound batch.
    Buffer good;
    // The same batch unspoiled on the same context: a refusal must not leave state behind that
    // stops later draws.
    AddBatch(&good, m, 0, {{quad, 0xFF0000AA, 0, 0}});
    s_drawn.clear();
    EXPECT_EQ(good.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(s_drawn.size(), 1u);
}

} // namespace
