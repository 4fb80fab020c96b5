#include "dx9/dx9shconst.h"

#include "base/rtl/handle.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9vsgen.h"
#include "gr/idmgr.h"
#include "gr/texop.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9vs.h"
#include "platform/window/window.h"
#include "tests/material/dx9s_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

class DxShaderConstTest : public dxtest::DxContextTest {
  protected:
    uint32_t Sent() { return D9CheckCallCount(D9_CALL_SET_VS_CONSTANT); }
    void Light(uint32_t slot, uint32_t type, float x, float y, float z, float range2,
               float red2 = 0.25f) {
        DdiCmdLight cmd = {};
        cmd.head = {sizeof(cmd), DDI_CMD_LIGHT};
        cmd.slot = slot;
        cmd.type = type;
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

TEST_F(DxShaderConstTest, NamesFindTheirIdsAndOthersAreMaterialConstants) {
    struct Case {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"grProjection", 0},
        {"grWorldViewProj", 5},
        {"grLightAmbient", 6},
        {"grLightDirDiffuse0", 7},
        {"grLightDirDiffuse7", 14},
        {"grLightDirDir3", 18},
        {"grLightPtDiffuse0", 23},
        {"grLightPtPos7", 38},
        {"grTexTrans2", 41},
        {"grCameraPosition", 47},
        {"grModelColor", 48},
        {"grTime", 49},
        {"grHazeColor", 50},
        {"grHazeHeight", 51},
        {"grHazeParams", 52},
        {"grBones", 53},
        {"grLightDirDir8", 54},
        {"grview", 54},
        {"xgrView", 54},
        {"gr", 54},
        {"", 54},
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
    IDxSetVertexConstants(m_c, 3u << 16 | 9, a);
    EXPECT_EQ(Sent(), 2u);
    b[11] = -1;
    IDxSetVertexConstants(m_c, 3u << 16 | 9, b);
    EXPECT_EQ(Sent(), 3u);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 11)[3], -1.0f);
    IDxSetVertexConstants(m_c, 0u << 16 | 9, b); // nothing to send
    EXPECT_EQ(Sent(), 3u);
    // Bit for bit: -0 differs from 0.
    const float zero[4] = {0, 0, 0, 0}, negZero[4] = {-0.0f, 0, 0, 0};
    IDxSetVertexConstant(m_c, 20, zero);
    IDxSetVertexConstant(m_c, 20, negZero);
    EXPECT_EQ(Sent(), 4u);
    // From register 53 nothing is cached; a run reaching past 52 is always sent, since its
    // uncached registers may have changed.
    IDxSetVertexConstants(m_c, 4u << 16 | 50, a);
    IDxSetVertexConstants(m_c, 4u << 16 | 50, a);
    IDxSetVertexConstants(m_c, 3u << 16 | 53, a);
    IDxSetVertexConstants(m_c, 3u << 16 | 53, a);
    EXPECT_EQ(Sent(), 8u);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 53)[0], 1.0f);
    // Pixel registers compare as floats: -0 equals 0; register 8 and up are never cached.
    IDxSetPixelConstant(m_c, 1, a);
    IDxSetPixelConstant(m_c, 1, a);
    IDxSetPixelConstant(m_c, 2, zero);
    IDxSetPixelConstant(m_c, 2, negZero);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_PS_CONSTANT), 1u);
}

TEST_F(DxShaderConstTest, MatrixInverseByCofactorsAndZeroWhenSingularOrMirrored) {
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
    EXPECT_FLOAT_EQ(inv[3][0], -1.5f);
    // A negative determinant (a mirror) and a near-singular one both give zeros.
    for (float scale : {-1.0f, 1e-3f}) {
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
    EXPECT_EQ(t[1][2], 10.0f);
}

TEST_F(DxShaderConstTest, LightsAreListedHighestSlotFirstAndEveryOneBrightensTheAmbient) {
    Light(2, GR_LIGHT_DIRECTIONAL, 0, 0, -1, 100);
    Light(5, GR_LIGHT_DIRECTIONAL, 0, 1, 0, 100);
    Light(9, GR_LIGHT_DIRECTIONAL, 1, 0, 0, 100);
    Light(4, GR_LIGHT_OMNI, 3, 4, 5, std::numeric_limits<float>::infinity());
    const DxLight& stored = m_c->lights[4];
    EXPECT_EQ(stored.color[0], 1.0f); // red from the record's third value
    EXPECT_FLOAT_EQ(stored.color[2], 0.4f);
    EXPECT_EQ(stored.invRange, 0.0f);
    EXPECT_EQ(stored.range, 1e19f);

    const uint32_t mask = 1u << 2 | 1u << 5 | 1u << 9 | 1u << 4;
    DxLightSelection sel = {};
    IDxLightSelect(m_c, DX_ITEM_LIT, 0, D9_FVF_XYZ | D9_FVF_NORMAL, mask, &sel);
    ASSERT_EQ(sel.dirCount, 3u);
    EXPECT_EQ(sel.dir[0], 9u);
    EXPECT_EQ(sel.dir[1], 5u);
    EXPECT_EQ(sel.dir[2], 2u);
    ASSERT_EQ(sel.omniCount, 1u);
    EXPECT_EQ(sel.omni[0], 4u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 1.0f); // four second colours of 0.25 red
    EXPECT_FLOAT_EQ(sel.ambient[1], 0.5f);

    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    map[DX_CONST_LIGHT_AMBIENT] = 1u << 16 | 0;
    map[DX_CONST_LIGHT_DIR_DIR0] = 1u << 16 | 1;
    map[DX_CONST_LIGHT_DIR_DIR0 + 2] = 1u << 16 | 2;
    map[DX_CONST_LIGHT_PT_POS0] = 1u << 16 | 3;
    map[DX_CONST_LIGHT_PT_DIFFUSE0] = 1u << 16 | 4;
    IDxLightSetConstants(m_c, &sel, map);
    const float* dir0 = D9CheckVsConstant(m_c->device, 1);
    EXPECT_EQ(dir0[0], 1.0f);                               // slot 9's direction
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 2)[2], -1.0f); // slot 2's
    EXPECT_TRUE(std::isinf(D9CheckVsConstant(m_c->device, 3)[3]));
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 4)[3], 1e19f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 0)[3], 0.0f);
    // Only registers the shader reads are sent.
    EXPECT_EQ(Sent(), 5u);

    // The item's flag 0x1000 lists no directional light, still adds their second colours and
    // zeroes the first directional registers. The same bit among the shader's flags is another
    // flag and leaves the directional lights in.
    IDxLightSelect(m_c, DX_ITEM_LIT | DX_ITEM_NO_DIR_LIGHTS, 0, D9_FVF_XYZ | D9_FVF_NORMAL, mask,
                   &sel);
    EXPECT_EQ(sel.dirCount, 3u);
    IDxLightSelect(m_c, DX_ITEM_LIT, DX_ITEM_NO_DIR_LIGHTS, D9_FVF_XYZ | D9_FVF_NORMAL, mask, &sel);
    EXPECT_EQ(sel.dirCount, 0u);
    EXPECT_EQ(sel.omniCount, 1u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 1.0f);
    IDxLightSetConstants(m_c, &sel, map);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 1)[0], 0.0f);

    // Vertex colours or an unlit shader: no lights, the ambient sum untouched.
    sel.ambient[0] = 7;
    IDxLightSelect(m_c, DX_ITEM_LIT, 0, D9_FVF_XYZ | D9_FVF_DIFFUSE, mask, &sel);
    EXPECT_EQ(sel.dirCount + sel.omniCount, 0u);
    EXPECT_EQ(sel.ambient[0], 7.0f);
    IDxLightSelect(m_c, 0, 0, D9_FVF_XYZ, mask, &sel);
    EXPECT_EQ(sel.dirCount + sel.omniCount, 0u);
}

TEST_F(DxShaderConstTest, AtMostSevenLightsOfAKindFitTheShaderKey) {
    for (uint32_t slot = 0; slot < 9; slot++)
        Light(slot, GR_LIGHT_OMNI, float(slot), 0, 0, 10);
    DxLightSelection sel = {};
    IDxLightSelect(m_c, DX_ITEM_LIT, 0, D9_FVF_XYZ | D9_FVF_NORMAL, 0x1FF, &sel);
    EXPECT_EQ(sel.omniCount, 7u);
    EXPECT_EQ(sel.omni[0], 8u);
    EXPECT_FLOAT_EQ(sel.ambient[0], 9 * 0.25f); // the two left out still brighten the item
}

TEST_F(DxShaderConstTest, VertexShaderKeyAndMaterialConstants) {
    const float deviceValue[4] = {4, 3, 2, 1};
    const uint32_t windId = GrMaterialConstFind("shconst_test_wind", 1);
    const uint32_t rainId = GrMaterialConstFind("shconst_test_rain", 1);
    GrDeviceSetShaderConstant(m_device, rainId, deviceValue);

    // A stored program reading two material constants and the projection.
    const std::vector<uint32_t> vs = {0xFFFE0101, 31,         0x80000000, 0x900F0000,
                                      1,          0xC00F0000, 0x90E40000, 0x0000FFFF};
    CArray<uint8_t> record;
    {
        // header, tokens, registers, name offsets, names
        std::vector<uint32_t> words = {0, 0, uint32_t(vs.size()), 16, 3, 0, 0};
        const uint32_t tokensAt = 28, regsAt = tokensAt + 4 * uint32_t(vs.size());
        const uint32_t namesAt = regsAt + 12, textAt = namesAt + 12;
        words[5] = regsAt - 20;
        words[6] = namesAt - 24;
        words.insert(words.end(), vs.begin(), vs.end());
        words.insert(words.end(), {1u << 16 | 5, 1u << 16 | 6, 4u << 16 | 0});
        const char text[] = "shconst_test_wind\0shconst_test_rain\0grProjection\0\0\0";
        words.insert(words.end(),
                     {textAt - namesAt, textAt + 18 - (namesAt + 4), textAt + 36 - (namesAt + 8)});
        std::vector<uint8_t> bytes(words.size() * 4 + sizeof(text));
        memcpy(bytes.data(), words.data(), words.size() * 4);
        memcpy(bytes.data() + words.size() * 4, text, sizeof(text));
        const uint32_t size = uint32_t(bytes.size() - 8);
        memcpy(bytes.data() + 4, &size, 4);
        ASSERT_TRUE(IDxShaderRecordCheck(bytes.data(), bytes.size()));
        record.Assign(bytes.data(), unsigned(bytes.size()));
    }
    const uint32_t id = IDxShaderCacheAddData(m_c->shaderCache, record.Ptr());
    const DxModelConst model[] = {{windId, {9, 8, 7, 6}}};
    const DxModelConst* sorted = model;
    uint32_t map[DX_REG_MAP_WORDS];
    const DxVertexPassInfo stored = {id, 0, 0, nullptr};
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &stored, 0, D9_FVF_XYZ, 0, 0, sorted, 1, map));
    EXPECT_EQ(map[DX_CONST_PROJECTION], 4u << 16);
    EXPECT_EQ(map[DX_CONST_VIEW], DX_REG_NONE);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 5)[0], 9.0f); // the model's value
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 6)[0], 4.0f); // the device's value
    const uint32_t sent = Sent();
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &stored, 0, D9_FVF_XYZ, 0, 0, sorted, 1, map));
    EXPECT_EQ(Sent(), sent);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_VERTEX_SHADER), 1u);

    // A generated program: the key carries the light flags, haze and light counts.
    m_c->fogEnabled = 1;
    m_c->hazeEnabled = 1;
    const DxVertexPassInfo generated = {DX_SHADER_NONE, 1, 0, nullptr};
    const uint32_t fvf = D9_FVF_XYZ | D9_FVF_NORMAL;
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &generated, DX_ITEM_HALF_LAMBERT, fvf, 2, 1, nullptr,
                                         0, map));
    // The same key through the cache answers the shader now set.
    const uint32_t key =
        2 | 1 << 3 | DX_HAZE_HEIGHT << 6 | DX_LIGHTKEY_DIFFUSE | DX_LIGHTKEY_HALF_LAMBERT;
    const CArray<uint32_t>* bindings = nullptr;
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_c->shaderCache, &bindings, DX_SHADER_NONE, key, fvf,
                                            0, nullptr, m_c->boneMatrixCount),
              D9CheckVertexShader(m_c->device));
    EXPECT_NE(map[DX_CONST_HAZE_HEIGHT], DX_REG_NONE);
    EXPECT_NE(map[DX_CONST_LIGHT_PT_POS0], DX_REG_NONE);
    // Item flag 0x100 turns haze off.
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &generated, 0x100, fvf, 2, 1, nullptr, 0, map));
    EXPECT_EQ(map[DX_CONST_HAZE_PARAMS], DX_REG_NONE);

    IDxShaderCacheReleaseData(m_c->shaderCache, id);
}

// The whole path of a lit, skinned item: the shader chosen through the cache, its matrices and
// lights set through the constant caches, then run by the checking device's interpreter.
TEST_F(DxShaderConstTest, GeneratedShaderWithItsConstantsTransformsSkinsAndLights) {
    Light(3, GR_LIGHT_DIRECTIONAL, 0.6f, -0.48f, -0.64f, 100);
    Light(1, GR_LIGHT_OMNI, 2, 3, 9, 64);
    DxLightSelection sel = {};
    const uint32_t fvf = 0x8006 | D9_FVF_NORMAL;
    IDxLightSelect(m_c, DX_ITEM_LIT, 0, fvf, 1u << 3 | 1u << 1, &sel);
    ASSERT_EQ(sel.dirCount + sel.omniCount, 2u);

    uint32_t map[DX_REG_MAP_WORDS];
    const DxVertexPassInfo pass = {DX_SHADER_NONE, 1, 0, nullptr};
    ASSERT_TRUE(
        IDxShaderSetVertexShader(m_c, &pass, 0, fvf, sel.dirCount, sel.omniCount, nullptr, 0, map));
    // Two bones: the second rotates a quarter turn about z and moves by (1, 2, 3).
    const float groups[24] = {1, 0,  0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                              0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3};
    DxItemTransforms item = {};
    item.transformId = 9;
    const float view[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0.5f, -1, 10, 1}};
    const float proj[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.5f, 0}};
    memcpy(item.view, view, sizeof(view));
    memcpy(item.projection, proj, sizeof(proj));
    item.camera[0] = 0;
    item.groups = groups;
    item.groupCount = 2;
    DxDrawMatrices state = {};
    state.transformId = 0xFFFFFFFFu;
    IDxDrawSetMatrices(m_c, &state, &item, map);
    IDxLightSetConstants(m_c, &sel, map);

    uint32_t count = 0;
    const uint32_t* tokens = D9CheckShaderTokens(D9CheckVertexShader(m_c->device), &count);
    ASSERT_NE(tokens, nullptr);
    static float constants[256][4];
    for (uint32_t r = 0; r < 256; r++)
        memcpy(constants[r], D9CheckVsConstant(m_c->device, r), 16);
    float in[16][4] = {};
    const float pos[4] = {1, 0.5f, 2, 1}, normal[4] = {0, 0.6f, 0.8f, 0};
    memcpy(in[0], pos, 16);
    in[1][2] = 3.0f / 768.0f; // bone 1
    memcpy(in[2], normal, 16);
    D9VsOutput out;
    D9VsRun(tokens, constants, 256, in, &out);

    // Bone 1: (x, y, z) -> (1 - y, 2 + x, 3 + z); its normal (-ny, nx, nz).
    const float w[3] = {1 - pos[1], 2 + pos[0], 3 + pos[2]};
    const float n[3] = {-normal[1], normal[0], normal[2]};
    float v[4] = {w[0] + 0.5f, w[2] - 1, w[1] + 10, 1}; // by the view matrix
    const float clip[4] = {2 * v[0], 2 * v[1], v[2] - 0.5f, v[2]};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(out.pos[i], clip[i], 1e-4f) << i;
    const DxLight& d = m_c->lights[3];
    const DxLight& p = m_c->lights[1];
    const float dirTerm =
        std::max(0.0f, -(n[0] * d.vector[0] + n[1] * d.vector[1] + n[2] * d.vector[2]));
    const float l[3] = {p.vector[0] - w[0], p.vector[1] - w[1], p.vector[2] - w[2]};
    const float dist = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const float ndl = std::max(0.0f, (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / dist);
    const float ptTerm = ndl / dist * (64.0f / 32.0f) * (dist < 64 ? 1.0f : 0.0f);
    ASSERT_GT(dirTerm, 0.0f);
    ASSERT_GT(ptTerm, 0.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(out.color[0][i], sel.ambient[i] + dirTerm * d.color[i] + ptTerm * p.color[i],
                    1e-4f)
            << i;
    EXPECT_EQ(out.color[0][3], 1.0f);
    EXPECT_FALSE(out.relativeOutOfRange);
}

// The world-view products reach a shader that reads either, whole or by a row, and whichever
// it reads holds world x view (x projection) of the item's first group.
TEST_F(DxShaderConstTest, WorldViewProductsReachTheShadersThatReadThem) {
    // World: scale 2 and move by (1, 2, 3); groups hold 3x4 matrices by rows.
    const float groups[12] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3};
    const float world[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
    const float view[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0.5f, -1, 10, 1}};
    const float proj[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.5f, 0}};
    float worldView[4][4], worldViewProj[4][4];
    DxMatrixMultiply(worldView, world, view);
    DxMatrixMultiply(worldViewProj, worldView, proj);
    const struct {
        uint32_t id;
        int row; // -1: the whole matrix
        const float (*want)[4];
    } cases[] = {
        {DX_CONST_WORLD_VIEW, -1, worldView},
        {DX_CONST_WORLD_VIEW, 1, worldView},
        {DX_CONST_WORLD_VIEW_PROJ, -1, worldViewProj},
        {DX_CONST_WORLD_VIEW_PROJ, 2, worldViewProj},
    };
    constexpr uint32_t REG = 20;
    for (const auto& c : cases) {
        uint32_t map[DX_REG_MAP_WORDS];
        for (uint32_t& w : map)
            w = DX_REG_NONE;
        uint32_t first = 0;
        DxConstRowCount(c.id, &first);
        if (c.row < 0)
            map[c.id] = 4u << 16 | REG;
        else
            map[DX_CONST_BUILTIN_COUNT + first + uint32_t(c.row)] = 1u << 16 | REG;
        dxtest::SetItemMatrices(m_c, map, 30 + uint32_t(&c - cases), view, proj, groups);
        // Register k holds column k of the matrix (row k of its transpose).
        const int rows = c.row < 0 ? 4 : 1;
        for (int k = 0; k < rows; k++) {
            const int column = c.row < 0 ? k : c.row;
            const float* got = D9CheckVsConstant(m_c->device, REG + uint32_t(k));
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(got[i], c.want[i][column], 1e-5f) << c.id << " " << c.row << " " << k;
        }
    }
}

TEST_F(DxShaderConstTest, ItemConstantsAndTimeWithinEightHours) {
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    map[DX_CONST_MODEL_COLOR] = 1u << 16 | 3;
    map[DX_CONST_TIME] = 1u << 16 | 4;
    const uint64_t eightHours = 288000000000ull;
    IDxDrawSetItemConstants(m_c, map, 0x80FF4000, 5 * eightHours + 25000000);
    const float* colour = D9CheckVsConstant(m_c->device, 3);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[1], 64.0f / 255.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_FLOAT_EQ(colour[3], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(D9CheckVsConstant(m_c->device, 4)[2], 2.5f);
    IDxDrawSetItemConstants(m_c, map, 0, 6 * eightHours);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 4)[0], 0.0f);
}

TEST_F(DxShaderConstTest, ClipPlaneBecomesTheNearPlaneAndAMirrorZeroesIt) {
    m_c->desc.compatFlags |= 0x1;
    float plane[4] = {0, 0, 1, -2};
    m_c->clipPlaneData = plane;
    m_c->clipPlanes = 1;
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    DxItemTransforms item = {};
    item.transformId = 1;
    item.worldSpace = true;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    memcpy(item.view, identity, sizeof(identity));
    memcpy(item.projection, identity, sizeof(identity));
    DxDrawMatrices state = {};
    state.transformId = 0xFFFFFFFFu;
    IDxDrawSetMatrices(m_c, &state, &item, map);
    // With identity matrices the plane itself is the projection's third column.
    EXPECT_EQ(state.projection[2][2], 1.0f);
    EXPECT_EQ(state.projection[3][2], -2.0f);
    // A mirrored view has a negative determinant: the inverse is zero and so is the plane.
    item.transformId = 2;
    item.view[0][0] = -1;
    IDxDrawSetMatrices(m_c, &state, &item, map);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(state.projection[i][2], 0.0f) << i;
    m_c->clipPlanes = 0;
    m_c->clipPlaneData = nullptr;
}

TEST_F(DxShaderConstTest, DeviceClipPlanesFollowTheItemsClipSpaceOncePerTransform) {
    const uint32_t compat = m_c->desc.compatFlags;
    m_c->desc.compatFlags &= ~0x1u;
    float plane[4] = {0, 0, 1, -2};
    m_c->clipPlaneData = plane;
    m_c->clipPlaneCount = 1;
    m_c->clipPlanes = 1;
    m_c->clipFrustum = DDI_INVALID_ID;
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    DxItemTransforms item = {};
    item.transformId = 4;
    item.worldSpace = true;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    memcpy(item.view, identity, sizeof(identity));
    memcpy(item.projection, identity, sizeof(identity));
    DxDrawMatrices state = {};
    state.transformId = 0xFFFFFFFFu;
    const uint32_t before = D9CheckCallCount(D9_CALL_SET_CLIP_PLANE);
    IDxDrawSetMatrices(m_c, &state, &item, map);
    EXPECT_EQ(m_c->clipFrustum, 4u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), before + 1);
    EXPECT_EQ(D9CheckRenderState(m_c->device, D9_RS_CLIPPLANEENABLE), 1u);
    // The next item of the same transforms finds the planes in place.
    IDxDrawSetMatrices(m_c, &state, &item, map);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), before + 1);
    // When the plane goes into the projection instead, the device planes are left alone.
    m_c->desc.compatFlags |= 0x1;
    item.transformId = 5;
    IDxDrawSetMatrices(m_c, &state, &item, map);
    EXPECT_EQ(m_c->clipFrustum, 4u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_CLIP_PLANE), before + 1);
    m_c->desc.compatFlags = compat;
    m_c->clipPlanes = 0;
    m_c->clipPlaneCount = 0;
    m_c->clipPlaneData = nullptr;
}

TEST_F(DxShaderConstTest, PixelConstantsComeFromTheModelTheDeviceOrTheItem) {
    const uint32_t mine = GrMaterialConstFind("shconst_test_glow", 1);
    const uint32_t device = GrMaterialConstFind("shconst_test_tint", 1);
    const uint32_t unset = GrMaterialConstFind("shconst_test_unset", 1);
    const float tint[4] = {0.5f, 0.25f, 0.125f, 1};
    GrDeviceSetShaderConstant(m_device, device, tint);
    Light(6, GR_LIGHT_DIRECTIONAL, 0, 0, -1, 100);
    DxLightSelection sel = {};
    IDxLightSelect(m_c, DX_ITEM_LIT, 0, D9_FVF_XYZ | D9_FVF_NORMAL, 1u << 6, &sel);
    m_c->fogColor[0] = 0.75f;

    CArray<uint32_t> bindings;
    const uint32_t pairs[][2] = {{DX_CONST_LIGHT_AMBIENT, 0},
                                 {DX_CONST_LIGHT_DIR_DIFFUSE0, 1},
                                 {DX_CONST_LIGHT_DIR_DIR0, 2},
                                 {DX_CONST_MODEL_COLOR, 3},
                                 {DX_CONST_HAZE_COLOR, 4},
                                 {DX_CONST_BUILTIN_COUNT + mine, 5},
                                 {DX_CONST_BUILTIN_COUNT + device, 6},
                                 {DX_CONST_BUILTIN_COUNT + unset, 7}};
    for (const auto& pair : pairs) {
        bindings.Add(pair[0]);
        bindings.Add(1u << 16 | pair[1]);
    }
    const float seven[4] = {7, 7, 7, 7};
    IDxSetPixelConstant(m_c, 7, seven);
    const DxModelConst model[] = {{mine, {1, 2, 3, 4}}};
    IDxDrawSetPixelConstants(m_c, &bindings, &sel, 0, 0xFF00FF00, model, 1);
    auto ps = [this](uint32_t reg) { return D9CheckPsConstant(m_c->device, reg); };
    EXPECT_FLOAT_EQ(ps(0)[0], 0.25f); // the ambient sum
    EXPECT_EQ(ps(1)[0], 1.0f);        // main colour red of the first light
    EXPECT_EQ(ps(2)[2], -1.0f);       // its direction
    EXPECT_EQ(ps(3)[1], 1.0f);        // green item
    EXPECT_EQ(ps(4)[0], 0.75f);       // fog
    EXPECT_EQ(ps(5)[3], 4.0f);        // the model's value
    EXPECT_EQ(ps(6)[0], 0.5f);        // the device's value
    EXPECT_EQ(ps(7)[0], 0.0f);        // nobody's: zero
    // Flag 0x1000 darkens the first light's colour.
    IDxDrawSetPixelConstants(m_c, &bindings, &sel, DX_ITEM_NO_DIR_LIGHTS, 0, model, 1);
    EXPECT_EQ(ps(1)[0], 0.0f);
}

TEST_F(DxShaderConstTest, TextureMatricesAndPerturbationPerStage) {
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    map[DX_CONST_TEX_TRANS0 + 1] = 3u << 16 | 10;
    map[DX_CONST_TEX_TRANS0 + 2] = 3u << 16 | 13;
    float m[3][4][4] = {};
    for (int s = 0; s < 3; s++)
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                m[s][i][j] = float(100 * s + 10 * i + j);
    const uint32_t words[3] = {0, 0, 0xFFFFFFFFu};
    IDxDrawSetTexTransforms(m_c, map, 3, words, m);
    // Stage 1 transposed into c10..c12; stage 2 has no transform; stage 0 no register.
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 10)[1], 110.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 12)[3], 132.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 13)[0], 0.0f);
    const uint32_t texGen[3] = {0x10000, 0x8000, 0xFFFFFFFFu};
    EXPECT_EQ(DxTexTransforms3d(3, texGen), 0x1u);

    const float bump[3][2][2] = {{{0.5f, -0.25f}, {1, -1}}, {{2, 0}, {0, 0}}, {{0.1f, 0}, {0, 0}}};
    const uint32_t bumpWords[3] = {0x100, 0x100, 0x0};
    IDxDrawSetPerturbation(m_c, 3, bumpWords, bump);
    uint32_t bits;
    memcpy(&bits, &bump[0][0][1], 4);
    EXPECT_EQ(D9CheckTextureStageState(m_c->device, 0, D9_TSS_BUMPENVMAT01), bits);
    // Stage 1 is out of range and stage 2 asks for nothing: nothing set on either.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_TEXTURE_STAGE_STATE), 4u);
}

TEST_F(DxShaderConstTest, TextureMatrixSendsAtMostItsFourRowsWhateverTheRegisterWordAsks) {
    // A stored shader's record may give grTexTrans any register count; the matrix has four rows.
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    map[DX_CONST_TEX_TRANS0] = 40u << 16 | 0;
    float m[1][4][4] = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[0][i][j] = float(10 * i + j + 1);
    const uint32_t words[1] = {0};
    const uint32_t before = Sent();
    IDxDrawSetTexTransforms(m_c, map, 1, words, m);
    EXPECT_EQ(Sent(), before + 1);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 0)[1], 11.0f); // column 0, row 1
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 3)[3], 34.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 4)[0], 0.0f);
}

TEST_F(DxShaderConstTest, MatrixRowNamesAreRowsTheDrawCodeFillsOthersMaterialConstants) {
    auto row = [](uint32_t id, uint32_t r) {
        uint32_t first = 0;
        EXPECT_GT(DxConstRowCount(id, &first), r);
        return DX_CONST_ROW_FIRST + first + r;
    };
    struct Case {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"grViewT0", row(DX_CONST_VIEW, 0)},
        {"grViewT2", row(DX_CONST_VIEW, 2)},
        {"grViewT3", 54}, // three rows of the view are filled
        {"grViewProjT0", row(DX_CONST_VIEW_PROJ, 0)},
        {"grViewProjT3", row(DX_CONST_VIEW_PROJ, 3)},
        {"grViewProjT4", 54},
        {"grWorldT2", row(DX_CONST_WORLD, 2)},
        {"grWorldViewT1", row(DX_CONST_WORLD_VIEW, 1)},
        {"grWorldViewProjT3", row(DX_CONST_WORLD_VIEW_PROJ, 3)},
        {"grTexTrans0T1", row(DX_CONST_TEX_TRANS0, 1)},
        {"grTexTrans7T2", row(DX_CONST_TEX_TRANS0 + 7, 2)},
        {"grTexTrans7T3", 54},
        {"grTexTrans8T0", 54},
        {"grProjectionT0", 54}, // the projection is never filled by rows
        {"grLightAmbientT0", 54},
        {"grFooT0", 54},
        {"grViewProjT", 54},
        {"grViewProjTx", 54},
        {"grViewProjt0", 54},
        {"grViewProjT00", 54},
        {"xgrViewProjT0", 54},
        {"grViewProjectionWithAVeryLongTailT0", 54},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IDxShaderFindConstant(c.name), c.id) << c.name;
    // Every row has its own id and register map word.
    std::vector<bool> seen(DX_CONST_ROWS);
    for (uint32_t id = 0; id < DX_CONST_BUILTIN_COUNT; id++) {
        uint32_t first = 0;
        const uint32_t rows = DxConstRowCount(id, &first);
        for (uint32_t r = 0; r < rows; r++) {
            ASSERT_LT(first + r, uint32_t(DX_CONST_ROWS));
            EXPECT_FALSE(seen[first + r]) << id << " " << r;
            seen[first + r] = true;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), long(DX_CONST_ROWS));
}

// A program projecting by the rows of a matrix given one by one, as material programs name
// them, gets the registers a program reading the whole matrix gets, and lands on the same
// point.
TEST_F(DxShaderConstTest, MatrixRowsReadOneByOneGetWhatTheWholeMatrixGives) {
    // dcl_position v0; m4x4 oPos, v0, c<first>
    auto project = [](uint32_t first) {
        return std::vector<uint32_t>{0xFFFE0101, 0x1F,       0x80000000,         0x900F0000, 0x14,
                                     0xC00F0000, 0x90E40000, 0xA0E40000 | first, 0x0000FFFF};
    };
    const float fooValue[4] = {1, 2, 3, 4};
    const uint32_t foo = GrMaterialConstFind("grFooT0", 1);
    GrDeviceSetShaderConstant(m_device, foo, fooValue);
    auto add = [this](const dx9s::Record& r) {
        const dx9s::Bytes bytes = dx9s::RecordBytes(r);
        EXPECT_TRUE(IDxShaderRecordCheck(bytes.data(), bytes.size()));
        return IDxShaderCacheAddData(m_c->shaderCache, bytes.data());
    };
    const uint32_t whole = add({project(0), {{4u << 16 | 0, "grViewProj"}}});
    // The rows out of order, with a name past the rows and one that is no built-in's.
    const uint32_t rows = add({project(10),
                               {{1u << 16 | 12, "grViewProjT2"},
                                {1u << 16 | 10, "grViewProjT0"},
                                {1u << 16 | 13, "grViewProjT3"},
                                {1u << 16 | 11, "grViewProjT1"},
                                {1u << 16 | 20, "grFooT0"},
                                {1u << 16 | 21, "grViewProjT4"}}});

    DxItemTransforms item = {};
    item.transformId = 4;
    item.worldSpace = true;
    const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, -2, 5, 1}};
    const float proj[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.5f, 0}};
    memcpy(item.view, view, sizeof(view));
    memcpy(item.projection, proj, sizeof(proj));
    uint32_t map[DX_REG_MAP_WORDS];
    auto draw = [&](uint32_t shaderId, const float(*v)[4], const float pos[4], float out[4]) {
        const DxVertexPassInfo pass = {shaderId, 0, 0, nullptr};
        ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &pass, 0, D9_FVF_XYZ, 0, 0, nullptr, 0, map));
        memcpy(item.view, v, sizeof(item.view));
        DxDrawMatrices state = {};
        state.transformId = 0xFFFFFFFFu;
        IDxDrawSetMatrices(m_c, &state, &item, map);
        uint32_t count = 0;
        const uint32_t* tokens = D9CheckShaderTokens(D9CheckVertexShader(m_c->device), &count);
        ASSERT_NE(tokens, nullptr);
        static float constants[64][4];
        for (uint32_t r = 0; r < 64; r++)
            memcpy(constants[r], D9CheckVsConstant(m_c->device, r), 16);
        float in[16][4] = {};
        memcpy(in[0], pos, 16);
        D9VsOutput o;
        D9VsRun(tokens, constants, 64, in, &o);
        memcpy(out, o.pos, 16);
    };
    const float pos[4] = {1, 2, 3, 1};
    float byWhole[4], byRows[4], byGenerated[4];
    draw(whole, view, pos, byWhole);
    draw(DX_SHADER_NONE, view, pos, byGenerated); // the program made for a plain position
    draw(rows, view, pos, byRows);
    EXPECT_EQ(map[DX_CONST_VIEW_PROJ], DX_REG_NONE);
    for (uint32_t r = 0; r < 4; r++)
        EXPECT_EQ(
            memcmp(D9CheckVsConstant(m_c->device, 10 + r), D9CheckVsConstant(m_c->device, r), 16),
            0)
            << "row " << r;
    // (1, 2, 3) moved by (3, -2, 5) is (4, 0, 8); projected: (8, 0, 7.5, 8).
    const float clip[4] = {8, 0, 7.5f, 8};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(byRows[i], clip[i]) << i;
        EXPECT_EQ(byWhole[i], clip[i]) << i;
        EXPECT_EQ(byGenerated[i], clip[i]) << i;
    }
    // Row 1 of the transposed matrix is column 1 of view x projection.
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 11)[1], 4.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 11)[3], -8.0f);
    // The others stay material constants: the device's value, and nothing for T4.
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 20)[2], 3.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 21)[0], 0.0f);

    // A new view reaches the rows through the register cache; the same one sends nothing.
    const float moved[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 1}};
    draw(rows, moved, pos, byRows);
    EXPECT_EQ(byRows[0], 0.0f);
    EXPECT_EQ(D9CheckVsConstant(m_c->device, 10)[3], -2.0f);
    const uint32_t sent = Sent();
    draw(rows, moved, pos, byRows);
    EXPECT_EQ(Sent(), sent);

    IDxShaderCacheReleaseData(m_c->shaderCache, whole);
    IDxShaderCacheReleaseData(m_c->shaderCache, rows);
}

TEST_F(DxShaderConstTest, TextureMatrixRowsComeFromTheirStagesMatrix) {
    const dx9s::Bytes bytes = dx9s::RecordBytes({dx9s::SAMPLE_VS,
                                                 {{1u << 16 | 30, "grTexTrans0T1"},
                                                  {1u << 16 | 31, "grTexTrans2T0"},
                                                  {3u << 16 | 40, "grTexTrans2"}}});
    const uint32_t id = IDxShaderCacheAddData(m_c->shaderCache, bytes.data());
    uint32_t map[DX_REG_MAP_WORDS];
    const DxVertexPassInfo pass = {id, 0, 0, nullptr};
    ASSERT_TRUE(IDxShaderSetVertexShader(m_c, &pass, 0, D9_FVF_XYZ, 0, 0, nullptr, 0, map));
    float m[3][4][4] = {};
    for (int s = 0; s < 3; s++)
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                m[s][i][j] = float(100 * s + 10 * i + j);
    const uint32_t words[3] = {0, 0, 0};
    IDxDrawSetTexTransforms(m_c, map, 3, words, m);
    // Row r of the transposed matrix: column r of the stage's matrix.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(D9CheckVsConstant(m_c->device, 30)[i], float(10 * i + 1)) << i;
        EXPECT_EQ(D9CheckVsConstant(m_c->device, 31)[i], float(200 + 10 * i)) << i;
    }
    EXPECT_EQ(memcmp(D9CheckVsConstant(m_c->device, 31), D9CheckVsConstant(m_c->device, 40), 16),
              0);
    // A row id reaching the pixel constants sets nothing; stored pixel programs never give one.
    CArray<uint32_t> pixel;
    pixel.Add(IDxShaderFindConstant("grViewProjT0"));
    pixel.Add(1u << 16 | 2);
    DxLightSelection sel = {};
    IDxDrawSetPixelConstants(m_c, &pixel, &sel, 0, 0, nullptr, 0);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_PS_CONSTANT), 0u);
    IDxShaderCacheReleaseData(m_c->shaderCache, id);
}

// The draw code fills rows for vertex programs only: a stored pixel program naming a row reads
// a material constant (the device's value here), never what the register held before.
TEST_F(DxShaderConstTest, PixelProgramReadsARowNameAsAMaterialConstant) {
    const dx9s::Bytes bytes =
        dx9s::RecordBytes({dx9s::SAMPLE_PS, {{1u << 16 | 2, "grViewProjT1"}}});
    ASSERT_TRUE(IDxShaderRecordCheck(bytes.data(), bytes.size()));
    const uint32_t id = IDxShaderCacheAddData(m_c->shaderCache, bytes.data());
    const CArray<uint32_t>* bindings = nullptr;
    IDxShaderCacheGetPixelShader(m_c->shaderCache, &bindings, id);
    ASSERT_NE(bindings, nullptr);
    const uint32_t user = GrMaterialConstFind("grViewProjT1", 1);
    ASSERT_EQ(bindings->Count(), 2u);
    EXPECT_EQ((*bindings)[0], DX_CONST_BUILTIN_COUNT + user);

    const float stale[4] = {9, 9, 9, 9};
    IDxSetPixelConstant(m_c, 2, stale);
    const float value[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    GrDeviceSetShaderConstant(m_device, user, value);
    DxLightSelection sel = {};
    IDxDrawSetPixelConstants(m_c, bindings, &sel, 0, 0, nullptr, 0);
    EXPECT_EQ(memcmp(D9CheckPsConstant(m_c->device, 2), value, 16), 0);
    IDxShaderCacheReleaseData(m_c->shaderCache, id);
}

} // namespace
