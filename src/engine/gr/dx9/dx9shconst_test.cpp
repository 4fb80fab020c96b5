/*
 * Checks how shader constants reach a Direct3D 9 device: lookup of constant names, the register
 * caches, the matrix helpers, light selection and the setting of vertex shaders. Each test drives
 * the context directly, then reads back the registers the device holds or the number of calls it
 * received. The call counts are running totals within a test, so every expected count depends on
 * the calls before it, and adding or moving a call shifts the later numbers. The light tests first
 * fill slots through the fixture, then select from a slot mask and send the selection through a
 * register map.
 */
#include "engine/gr/dx9/dx9shconst.h"

#include "base/rtl/handle.h"
#include "engine/gr/dx9/dx9_test_util.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9shcache.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "engine/gr/texop.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/window/window.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class DxShaderConstTest : public dxtest::DxContextTest {
  protected:
    // Counts calls, not registers: a run of several registers sent at once adds one.
    uint32_t Sent() { return D9CheckCallCount(D9_CALL_SET_VS_CONSTANT); }
    void Light(uint32_t slot, uint32_t type, float x, float y, float z, float range2,
               float red2 = 0.25f) {
        DdiCmdLight cmd = {};
        cmd.head = {sizeof(cmd), DDI_CMD_LIGHT};
        cmd.slot = slot;
        cmd.type = type;
        // Makes the blue part tell the slots apart: slot 4 gets 0.4. Colours are written in the
        // order blue, green, red.
        cmd.color[0] = 0.1f * float(slot); // blue
        cmd.color[1] = 0.5f;
        cmd.color[2] = 1.0f; // red
        cmd.secondColor[0] = 0.0f;
        cmd.secondColor[1] = 0.125f;
        cmd.secondColor[2] = red2;
        cmd.position[0] = x;
        cmd.position[1] = y;
        cmd.position[2] = z;
        cmd.farDistance = range2;
        EXPECT_EQ(IDxLightSet(m_c, &cmd), uint32_t(DDI_OK));
    }
};

// Numbered names form runs, so an id is the run's first id plus the digit: grLightDirDir3 is 15 +
// 3 = 18 and grLightPtPos7 is 31 + 7 = 38. The answer 54 means no engine constant matched. It
// covers an index past the run (grLightDirDir8), wrong case (grview), a prefix or extra leading
// letter, and the empty name.
TEST_F(DxShaderConstTest, NamesFindTheirIdsAndOthersAreMaterialConstants) {
    struct Case {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"grProjection", 0},      {"grWorldViewProj", 5},      {"grLightAmbient", 6},
        {"grLightDirDiffuse0", 7}, {"grLightDirDiffuse7", 14}, {"grLightDirDir3", 18},
        {"grLightPtDiffuse0", 23}, {"grLightPtPos7", 38},      {"grTexTrans2", 41},
        {"grCameraPosition", 47},  {"grModelColor", 48},       {"grTime", 49},
        {"grHazeColor", 50},       {"grHazeHeight", 51},       {"grHazeParams", 52},
        {"grBones", 53},           {"grLightDirDir8", 54},     {"grview", 54},
        {"xgrView", 54},           {"gr", 54},                 {"", 54},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IDxShaderFindConstant(c.name), c.id) << c.name;
}

TEST_F(DxShaderConstTest, RegistersReachTheDeviceOnlyWhenTheyChange) {
    const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    float b[16];
    memcpy(b, a, sizeof(b));
    IDxSetVertexConstant(m_c, 10, a);
    IDxSetVertexConstant(m_c, 10, a);
    EXPECT_EQ(Sent(), 1u);
    // A run is sent whole when any register changed.
    IDxSetVertexConstants(m_c, 3u << 16 | 9, a);
    EXPECT_EQ(Sent(), 2u);
    // The word packs the register count in its high half and the first register in its low half,
    // so 3 << 16 | 9 covers registers 9, 10 and 11.
    IDxSetVertexConstants(m_c, 3u << 16 | 9, a);
    EXPECT_EQ(Sent(), 2u);
    // Element 11 is the last component of the run's third register, 9 + 11 / 4 = 11. One changed
    // float there is enough to send the run again.
    b[11] = -1;
    IDxSetVertexConstants(m_c, 3u << 16 | 9, b);
    EXPECT_EQ(Sent(), 3u);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 11)[3], -1.0f);
    IDxSetVertexConstants(m_c, 0u << 16 | 9, b); // nothing to send
    EXPECT_EQ(Sent(), 3u);
    // Bit for bit: -0 differs from 0.
    const float zero[4] = {0, 0, 0, 0}, negZero[4] = {-0.0f, 0, 0, 0};
    // Just one of these two calls goes out: plain zero matches what the cache already holds for
    // register 20, and negative zero then differs from it in the sign bit.
    IDxSetVertexConstant(m_c, 20, zero);
    IDxSetVertexConstant(m_c, 20, negZero);
    EXPECT_EQ(Sent(), 4u);
    // From register 53 nothing is cached; a run reaching past 52 is always sent, since its
    // uncached registers may have changed.
    IDxSetVertexConstants(m_c, 4u << 16 | 50, a);
    IDxSetVertexConstants(m_c, 4u << 16 | 50, a);
    // All four of these calls count, taking the total from 4 to 8. The run of four from 50 covers
    // 50 to 53 and so crosses the cached range by one register.
    IDxSetVertexConstants(m_c, 3u << 16 | 53, a);
    IDxSetVertexConstants(m_c, 3u << 16 | 53, a);
    EXPECT_EQ(Sent(), 8u);
    // The last run starts at 53, so the register holds a[0] = 1. The earlier run from 50 had put
    // a[12] = 13 there.
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 53)[0], 1.0f);
    // Pixel registers compare as floats: -0 equals 0; register 8 and up are never cached.
    IDxSetPixelConstant(m_c, 1, a);
    IDxSetPixelConstant(m_c, 1, a);
    // Neither zero is sent, as register 2 starts out equal to zero in the cache. The single call
    // counted below is the first write of register 1.
    IDxSetPixelConstant(m_c, 2, zero);
    IDxSetPixelConstant(m_c, 2, negZero);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_PS_CONSTANT), 1u);
}

TEST_F(DxShaderConstTest, MatrixInverseByCofactorsAndZeroWhenSingularOrMirrored) {
    // A scale with a quarter turn and a move. The determinant is 2 * (0 * 0 - 4 * -1) = 8,
    // positive, so the inverse exists.
    float m[4][4] = {{2, 0, 0, 0}, {0, 0, 4, 0}, {0, -1, 0, 0}, {3, 5, 7, 1}};
    float inv[4][4];
    memcpy(inv, m, sizeof(m));
    DxMatrixInverse(inv);
    float product[4][4];
    DxMatrixMultiply(product, m, inv);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(product[i][j], i == j ? 1.0f : 0.0f, 1e-6f) << i << " " << j;
    EXPECT_FLOAT_EQ(inv[0][0], 0.5f);
    // The translation is undone in scaled space: -3 * 0.5 = -1.5.
    EXPECT_FLOAT_EQ(inv[3][0], -1.5f);
    // A negative determinant (a mirror) and a near-singular one both give zeros.
    for (float scale : {-1.0f, 1e-3f}) {
        // The determinants are -1 for the mirror and about 1e-9 for the small scale. The
        // translation row is not zero, so the check proves that the whole matrix is cleared and
        // not just its rotation part.
        float n[4][4] = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {1, 2, 3, 1}};
        DxMatrixInverse(n);
        for (auto& row : n)
            for (float v : row)
                EXPECT_EQ(v, 0.0f);
    }
    float t[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    DxMatrixTranspose(t);
    EXPECT_EQ(t[0][3], 13.0f);
    EXPECT_EQ(t[3][0], 4.0f);
    // Row 1, column 2 now holds what stood in row 2, column 1. An element off the edges catches a
    // transpose that swaps only the corners.
    EXPECT_EQ(t[1][2], 10.0f);
}

TEST_F(DxShaderConstTest, LightsAreListedHighestSlotFirstAndEveryOneBrightensTheAmbient) {
    Light(2, GR_LIGHT_DIRECTIONAL, 0, 0, -1, 100);
    Light(5, GR_LIGHT_DIRECTIONAL, 0, 1, 0, 100);
    Light(9, GR_LIGHT_DIRECTIONAL, 1, 0, 0, 100);
    Light(4, GR_LIGHT_OMNI, 3, 4, 5, std::numeric_limits<float>::infinity());
    // The stored light has its colour turned round to red first. An infinite range is kept as a
    // reciprocal of 0 and a finite range of 1e19.
    const DxLight& stored = m_c->lights[4];
    EXPECT_EQ(stored.color[0], 1.0f); // red from the record's third value
    EXPECT_FLOAT_EQ(stored.color[2], 0.4f);
    EXPECT_EQ(stored.invRange, 0.0f);
    EXPECT_EQ(stored.range, 1e19f);

    const uint32_t mask = 1u << 2 | 1u << 5 | 1u << 9 | 1u << 4;
    DxLightSelection sel = {};
    // The mask is walked from the top bit down and split by kind, giving 9, 5, 2 for the
    // directional lights and 4 for the omni light, whatever order the slots were filled in.
    IDxLightSelect(m_c, DX_ITEM_LIT, D9_FVF_XYZ | D9_FVF_NORMAL, mask, &sel);
    ASSERT_EQ(sel.dirCount, 3u);
    EXPECT_EQ(sel.dir[0], 9u);
    EXPECT_EQ(sel.dir[1], 5u);
    EXPECT_EQ(sel.dir[2], 2u);
    ASSERT_EQ(sel.omniCount, 1u);
    EXPECT_EQ(sel.omni[0], 4u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 1.0f);  // four second colours of 0.25 red
    // Four lights add 0.125 of green each.
    EXPECT_FLOAT_EQ(sel.ambient[1], 0.5f);

    // The map is indexed by constant id. An entry packs count and first register like the run word
    // above, and DX_REG_NONE marks a constant the shader does not read.
    uint32_t map[54];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    map[DX_CONST_LIGHT_AMBIENT] = 1u << 16 | 0;
    map[DX_CONST_LIGHT_DIR_DIR0] = 1u << 16 | 1;
    // The second directional light is left unmapped on purpose: the third must still land in its
    // own register, not move up into the gap.
    map[DX_CONST_LIGHT_DIR_DIR0 + 2] = 1u << 16 | 2;
    map[DX_CONST_LIGHT_PT_POS0] = 1u << 16 | 3;
    map[DX_CONST_LIGHT_PT_DIFFUSE0] = 1u << 16 | 4;
    IDxLightSetConstants(m_c, &sel, map);
    const float* dir0 = D9CheckVsConstant(m_c->device, 1);
    EXPECT_EQ(dir0[0], 1.0f); // slot 9's direction
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 2)[2], -1.0f); // slot 2's
    // The omni light's position register carries infinity in its fourth component, while the
    // diffuse register carries the limited range 1e19 in its fourth.
    EXPECT_TRUE(std::isinf(D9CheckVsConstant(m_c->device, 3)[3]));
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 4)[3], 1e19f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 0)[3], 0.0f);
    // Only registers the shader reads are sent.
    EXPECT_EQ(Sent(), 5u);

    // Flag 0x1000 lists no directional light, still adds their second colours and zeroes the
    // first directional registers.
    IDxLightSelect(m_c, DX_ITEM_LIT | DX_ITEM_NO_DIR_LIGHTS, D9_FVF_XYZ | D9_FVF_NORMAL, mask,
                   &sel);
    EXPECT_EQ(sel.dirCount, 0u);
    EXPECT_EQ(sel.omniCount, 1u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 1.0f);
    IDxLightSetConstants(m_c, &sel, map);
    // Register 1 held slot 9's direction with x = 1. Without the zeroing the shader would go on
    // reading that old light.
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 1)[0], 0.0f);

    // Vertex colours or an unlit shader: no lights, the ambient sum untouched.
    sel.ambient[0] = 7;
    // This vertex format has a colour and no normal, so the lit flag alone does not bring in
    // lights.
    IDxLightSelect(m_c, DX_ITEM_LIT, D9_FVF_XYZ | D9_FVF_DIFFUSE, mask, &sel);
    EXPECT_EQ(sel.dirCount + sel.omniCount, 0u);
    // The 7 is a marker: it survives only if the selection leaves the ambient sum alone.
    EXPECT_EQ(sel.ambient[0], 7.0f);
    // Here the item lacks the lit flag.
    IDxLightSelect(m_c, 0, D9_FVF_XYZ, mask, &sel);
    EXPECT_EQ(sel.dirCount + sel.omniCount, 0u);
}

TEST_F(DxShaderConstTest, AtMostSevenLightsOfAKindFitTheShaderKey) {
    for (uint32_t slot = 0; slot < 9; slot++)
        Light(slot, GR_LIGHT_OMNI, float(slot), 0, 0, 10);
    DxLightSelection sel = {};
    // Mask 0x1FF offers slots 0 to 8. The shader key gives each light count three bits, so 7 is
    // the highest it can hold; taking the highest slots first keeps 8 down to 2 and drops 1 and 0.
    IDxLightSelect(m_c, DX_ITEM_LIT, D9_FVF_XYZ | D9_FVF_NORMAL, 0x1FF, &sel);
    EXPECT_EQ(sel.omniCount, 7u);
    EXPECT_EQ(sel.omni[0], 8u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 9 * 0.25f); // the two left out still brighten the item
}

TEST_F(DxShaderConstTest, VertexShaderKeyAndMaterialConstants) {
    const float deviceValue[4] = {4, 3, 2, 1};
    const uint32_t windId = GrMaterialConstFind("shconst_test_wind", 1);
    const uint32_t rainId = GrMaterialConstFind("shconst_test_rain", 1);
    // Only the rain constant gets a device value; the wind constant is supplied by the model list
    // below. Each source is thus tested on its own.
    GrDeviceSetShaderConstant(m_device, rainId, deviceValue);

    // A stored program reading two material constants and the projection.
    const std::vector<uint32_t> vs = {0xFFFE0101, 31, 0x80000000, 0x900F0000, 1, 0xC00F0000,
                                      0x90E40000, 0x0000FFFF};
    CArray<uint8_t> record;
    {
        // header, tokens, registers, name offsets, names
        std::vector<uint32_t> words = {0, 0, uint32_t(vs.size()), 16, 3, 0, 0};
        // The header is seven words, so the tokens start at byte 28. Eight tokens put the
        // registers at 60, the three name offsets at 72 and the text at 84.
        const uint32_t tokensAt = 28, regsAt = tokensAt + 4 * uint32_t(vs.size());
        const uint32_t namesAt = regsAt + 12, textAt = namesAt + 12;
        // Offsets count from the word that holds them: word 5 lies at byte 20, so it stores 60 -
        // 20 = 40. Word 3 lies at byte 12 and its 16 likewise leads to the tokens at 28.
        words[5] = regsAt - 20;
        words[6] = namesAt - 24;
        words.insert(words.end(), vs.begin(), vs.end());
        // One entry per name, in the same order as the name offsets: wind in register 5, rain in
        // 6, and the projection in four registers from 0.
        words.insert(words.end(), {1u << 16 | 5, 1u << 16 | 6, 4u << 16 | 0});
        const char text[] = "shconst_test_wind\0shconst_test_rain\0grProjection\0\0\0";
        // Both material names take 18 bytes with their ending zero, so the names start 0, 18 and
        // 36 bytes into the text.
        words.insert(words.end(), {textAt - namesAt, textAt + 18 - (namesAt + 4),
                                   textAt + 36 - (namesAt + 8)});
        std::vector<uint8_t> bytes(words.size() * 4 + sizeof(text));
        memcpy(bytes.data(), words.data(), words.size() * 4);
        memcpy(bytes.data() + words.size() * 4, text, sizeof(text));
        // The size leaves out the first two words: 84 bytes of words and 52 of text make 136, and
        // 128 is stored at byte 4.
        const uint32_t size = uint32_t(bytes.size() - 8);
        memcpy(bytes.data() + 4, &size, 4);
        ASSERT_TRUE(IDxShaderRecordCheck(bytes.data(), bytes.size()));
        record.Assign(bytes.data(), unsigned(bytes.size()));
    }
    const uint32_t id = IDxShaderCacheAddData(m_c->shaderCache, record.Ptr());
    const DxModelConst model[] = {{windId, {9, 8, 7, 6}}};
    const DxModelConst* sorted = model;
    uint32_t map[54];
    const DxVertexPassInfo stored = {id, 0, 0, nullptr};
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &stored, 0, D9_FVF_XYZ, 0, 0, sorted, 1, map));
    EXPECT_EQ(map[DX_CONST_PROJECTION], 4u << 16);
    EXPECT_EQ(map[DX_CONST_VIEW], DX_REG_NONE);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 5)[0], 9.0f); // the model's value
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 6)[0], 4.0f); // the device's value
    const uint32_t sent = Sent();
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &stored, 0, D9_FVF_XYZ, 0, 0, sorted, 1, map));
    // Setting the same shader with the same values again sends no register, and the device sees no
    // second shader call.
    EXPECT_EQ(Sent(), sent);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_VERTEX_SHADER), 1u);

    // A generated program: the key carries the light flags, haze and light counts.
    m_c->fogEnabled = 1;
    m_c->hazeEnabled = 1;
    const DxVertexPassInfo generated = {DX_SHADER_NONE, 1, 0, nullptr};
    const uint32_t fvf = D9_FVF_XYZ | D9_FVF_NORMAL;
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &generated, DX_ITEM_HALF_LAMBERT, fvf, 2, 1,
                                         nullptr, 0, map));
    // The same key through the cache answers the shader now set.
    const uint32_t key = 2 | 1 << 3 | DX_HAZE_HEIGHT << 6 | DX_LIGHTKEY_DIFFUSE |
                         DX_LIGHTKEY_HALF_LAMBERT;
    const CArray<uint32_t>* bindings = nullptr;
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_c->shaderCache, &bindings, DX_SHADER_NONE, key,
                                            fvf, 0, nullptr, m_c->boneMatrixCount),
              D9CheckVertexShader(m_c->device));
    EXPECT_NE(map[DX_CONST_HAZE_HEIGHT], DX_REG_NONE);
    EXPECT_NE(map[DX_CONST_LIGHT_PT_POS0], DX_REG_NONE);
    // Item flag 0x100 turns haze off.
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &generated, 0x100, fvf, 2, 1, nullptr, 0, map));
    // The context still has haze enabled, so the item flag alone removes the constant from the
    // map.
    EXPECT_EQ(map[DX_CONST_HAZE_PARAMS], DX_REG_NONE);

    // Gives back the record added to the cache earlier in this test.
    IDxShaderCacheReleaseData(m_c->shaderCache, id);
}

} // namespace
