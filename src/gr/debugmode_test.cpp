/*
 * Checks the debug modes at three levels: the materials a set holds, the choice made for one draw,
 * and the records that reach a recording driver layer when a device clears or draws. The fixture
 * installs the texture and debug hooks and creates a device. Tests then empty the recorded calls,
 * run an operation, flush the device and look at the records that were taken.
 */
#include "gr/debugmode.h"

#include "gr/grcmd.h"
#include "gr/devframe.h"
#include "gr/device_local.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "gr/model_test_util.h"
#include "gr/texture_local.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using grtest::Record;

// Equal after rounding to 5:6:5 bits.
bool Near565(uint32_t a, uint32_t b) {
    // The tolerance covers the loss of a 5-bit channel: 0xE0 (224) is stored as 28 and may expand
    // to 231, which is 7 away.
    for (int shift : {16, 8, 0}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 8 || d < -8)
            return false;
    }
    return true;
}

class DebugModeTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        // Both hooks are installed before the device is created, so that textures and debug sets
        // are available to it.
        IGrTextureInstall();
        IGrDebugInstall();
        m_device = Create();
    }
    // Every record of the given type the layer has taken since the last clear.
    std::vector<Record> Taken(uint32_t type) {
        std::vector<Record> found;
        for (const grtest::Call& call : m_layer.calls)
            for (const Record& r : call.records)
                if (r.type == type)
                    found.push_back(r);
        return found;
    }
    // The opaque colours (0xRRGGBB) of the layers of a debug material.
    static std::vector<uint32_t> Colors(const CIGrDebugMaterials::Entry& e) {
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        // The collage lists the texture ids of the material's layers in layer order, so the
        // colours come back in the order the set was built with.
        IGrCollageGetTextures(e.info.collageId, &count, &ids);
        std::vector<uint32_t> colors;
        for (uint32_t i = 0; i < count; ++i) {
            auto* data = IGrIdDerefT<CIGrTexture2dData>(DDI_ID_TEXTURE, ids[i]);
            uint8_t* bits = nullptr;
            uint32_t format = 0;
            Coord2u dims{};
            data->GetLevel(0, &bits, &format, &dims);
            EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
            EXPECT_EQ(dims.x, 4u);
            uint32_t texels[16];
            // The block was encoded as one solid colour, so checking the first of its 16 texels is
            // enough.
            ImgDxtDecodeBlock(texels, bits, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
            EXPECT_EQ(texels[0] >> 24, 0xFFu);
            colors.push_back(texels[0] & 0xFFFFFF);
        }
        return colors;
    }

    HGrDevice m_device = nullptr;
};

// Modes 0, 1, 6 and 0xFFFFFFFF must give no set, yet every mode must send exactly one overlay
// record, switched on for mode 1 alone.
TEST_F(DebugModeTest, EachModeBuildsItsMaterialsAndSwitchesTheOverlay) {
    const struct {
        uint32_t mode;
        uint32_t count;
        bool overdraw;
        std::vector<std::vector<uint32_t>> colors; // per material
        std::vector<uint32_t> flags;               // creation flags per material
    } cases[] = {
        {0, 0, false, {}, {}},
        {1, 0, false, {}, {}},
        {2, 2, true, {{0x202020}, {0x202020}}, {0x100, 0x180}},
        {3, 2, true, {{0x202020, 0x202020}, {0x202020, 0x202020}}, {0x100, 0x180}},
        {4, 2, false, {{0xE0E0FF, 0x303040}, {0xE0E0FF, 0x303040}}, {0x100, 0x180}},
        {5,
         6,
         false,
         {{0xE0E0E0}, {0x00A0FF}, {0xFF0000}, {0xFF0000}, {0xE000E0}, {0xE000E0}},
         {0x100, 0x180, 0x100, 0x180, 0x100, 0x180}},
        {6, 0, false, {}, {}},
        {0xFFFFFFFF, 0, false, {}, {}},
    };
    for (const auto& c : cases) {
        m_layer.calls.clear();
        CIGrDebugMaterials* set = GrDebugCreate(c.mode);
        // The overlay switch is only queued by GrDebugCreate, so the queues have to be handed over
        // before the layer can see it.
        GrDeviceFlushQueues(m_device);
        const std::vector<Record> hud = Taken(DDI_CMD_PERF_HUD);
        ASSERT_EQ(hud.size(), 1u) << c.mode;
        // Words 0 and 1 are the record head, its byte count and type, so word 2 is the first value
        // after it.
        EXPECT_EQ(hud[0].Word(2), c.mode == 1 ? 1u : 0u) << c.mode;
        // There is no set to inspect or release for these modes.
        if (!c.count) {
            EXPECT_EQ(set, nullptr) << c.mode;
            continue;
        }
        ASSERT_NE(set, nullptr) << c.mode;
        ASSERT_EQ(set->m_count, c.count) << c.mode;
        EXPECT_EQ(set->m_overdraw, c.overdraw) << c.mode;
        for (uint32_t i = 0; i < c.count; ++i) {
            const std::vector<uint32_t> colors = Colors(set->m_materials[i]);
            ASSERT_EQ(colors.size(), c.colors[i].size()) << c.mode << " " << i;
            for (size_t k = 0; k < colors.size(); ++k)
                EXPECT_TRUE(Near565(colors[k], c.colors[i][k]))
                    << std::hex << colors[k] << " " << c.colors[i][k];
            EXPECT_EQ(set->m_materials[i].info.materialFlags, c.flags[i]) << c.mode << " " << i;
        }
        set->Release();
    }
}

// Covers both ways of choosing: modes 2 and 4 look at culling alone, even for a translucent draw,
// while mode 5 also separates translucent draws and those with sort bits. The row with 0x40000 and
// the translucent flag expects 4, which proves that sort bits win.
TEST_F(DebugModeTest, EachDrawGetsTheMaterialOfItsKind) {
    const uint32_t translucent = GR_SHADER_TRANSLUCENT;
    const struct {
        uint32_t mode;
        uint32_t creationFlags;
        uint32_t shaderFlags;
        uint32_t index;
    } cases[] = {
        {2, 0, 0, 0},
        {2, GR_MATERIAL_DISABLE_CULLING, translucent, 1},
        {4, GR_MATERIAL_DISABLE_CULLING | 0x20000, 0, 1},
        {5, 0, 0, 0},
        {5, GR_MATERIAL_DISABLE_CULLING, 0, 1},
        {5, 0, translucent, 2},
        {5, GR_MATERIAL_DISABLE_CULLING, translucent, 3},
        {5, 0x40000, translucent, 4},
        {5, 0x80000 | GR_MATERIAL_DISABLE_CULLING, 0, 5},
    };
    for (const auto& c : cases) {
        CIGrDebugMaterials* set = GrDebugCreate(c.mode);
        ASSERT_NE(set, nullptr);
        // The two ids start with values that Select must replace, so an output it failed to write
        // would show up as a mismatch.
        uint32_t shaderId = 0xDEAD, shaderFlags = c.shaderFlags, collageId = 0xBEEF;
        uint32_t creationFlags = c.creationFlags;
        GrDebugSelect(set, &shaderId, &shaderFlags, &collageId, &creationFlags);
        const GrMaterialDrawInfo& want = set->m_materials[c.index].info;
        EXPECT_EQ(shaderId, want.shaderId) << c.mode << " " << c.index;
        EXPECT_EQ(shaderFlags, want.shaderFlags) << c.mode << " " << c.index;
        EXPECT_EQ(collageId, want.collageId) << c.mode << " " << c.index;
        EXPECT_EQ(creationFlags, want.materialFlags) << c.mode << " " << c.index;
        set->Release();
    }
}

// Each case asks for a depth-only clear (0x2) with red. Modes 2 and 3 must add the colour bit,
// giving 0x3, and replace red with 0x80; the other modes must pass both values through.
TEST_F(DebugModeTest, OverdrawClearsColourEvenForADepthOnlyClear) {
    const uint32_t depthOnly = 0x2, red = 0xFFFF0000;
    const struct {
        uint32_t mode;
        uint32_t flags;
        uint32_t color;
    } cases[] = {{0, depthOnly, red},
                 {2, depthOnly | 0x1, 0x80},
                 {3, depthOnly | 0x1, 0x80},
                 {4, depthOnly, red},
                 {5, depthOnly, red}};
    for (const auto& c : cases) {
        // The mode is set through the device, so this also covers the path from the creation hook
        // to the filter call in GrDeviceClear.
        GrDeviceSetDebugMode(m_device, c.mode);
        m_layer.calls.clear();
        GrDeviceClear(m_device, depthOnly, &red);
        GrDeviceFlush(m_device);
        const std::vector<Record> clears = Taken(DDI_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u) << c.mode;
        const auto clear = clears[0].As<DdiCmdClear>();
        EXPECT_EQ(clear.flags, c.flags) << c.mode;
        EXPECT_EQ(clear.color, c.color) << c.mode;
    }
    GrDeviceSetDebugMode(m_device, 0);
}

// Follows one model through a real render and checks that program, collage and material flags in
// the draw batch all come from the debug material.
TEST_F(DebugModeTest, DrawsInAMaterialKindsModeUseTheDebugMaterial) {
    // Culling is disabled and the draw is expected to count as neither translucent nor sorted, so
    // mode 5 should choose index 0 + 1 = 1.
    HGrMaterial two = Material(0, 2, false, GR_MATERIAL_DISABLE_CULLING);
    HGrGeoset geoset = Triangle({20, 0, 0});
    HGrModel model = Placed({geoset}, {two});
    IGrModelResetCombinedTransform(Obj(model), 0);
    GrDeviceSetDebugMode(m_device, GR_DEBUG_MATERIAL_KINDS);
    // The cast holds because the installed hook builds its sets with GrDebugCreate.
    auto* set = static_cast<CIGrDebugMaterials*>(IGrDeviceFromHandle(m_device)->m_debugSet);
    ASSERT_NE(set, nullptr);
    // Copied by value, because the mode goes back to 0 before the comparisons and the set may be
    // gone by then.
    const GrMaterialDrawInfo want = set->m_materials[1].info;
    m_layer.calls.clear();
    std::vector<uint32_t> programs, materials, flags;
    m_layer.onRecord = [&](uint32_t, const DdiCmdHead* record) {
        if (record->type != DDI_CMD_DRAW_BATCH)
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        const uint32_t total = reinterpret_cast<const DdiCmdDrawBatch*>(record)->batchBytes;
        // The walk starts at the batch record itself, whose type matches none of the tests below,
        // and then steps through the items by their own byte counts. batchBytes is therefore
        // measured from the start of the batch.
        for (uint32_t at = 0; at < total;) {
            const auto* item = reinterpret_cast<const DdiCmdHead*>(bytes + at);
            if (item->type == DDI_CMD_SET_PROGRAM)
                programs.push_back(reinterpret_cast<const DdiCmdSetProgram*>(item)->programId);
            if (item->type == DDI_CMD_SET_MATERIAL)
                materials.push_back(reinterpret_cast<const DdiCmdSetMaterial*>(item)->materialId);
            if (item->type == DDI_CMD_DRAW_GEOSET)
                flags.push_back(reinterpret_cast<const DdiCmdDraw*>(item)->materialFlags);
            at += item->bytes;
        }
    };
    GrDeviceRenderModels(m_device, 1, &model, 0);
    GrDeviceFlush(m_device);
    // The callback refers to local vectors, so it must be removed before they go out of scope.
    m_layer.onRecord = nullptr;
    GrDeviceSetDebugMode(m_device, 0);
    // Comparing whole vectors also proves that the model caused exactly one program, one material
    // and one draw.
    EXPECT_EQ(programs, std::vector<uint32_t>{want.shaderId});
    EXPECT_EQ(materials, std::vector<uint32_t>{want.collageId});
    EXPECT_EQ(flags, std::vector<uint32_t>{want.materialFlags});
}

} // namespace
