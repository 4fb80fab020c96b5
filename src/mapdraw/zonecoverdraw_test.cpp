#include "mapdraw/zonecoverdraw.h"

#include "gr/model_test_util.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "platform/d3d9/d3d9gl_test_util.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t ZCM_SHADERS = ZONE_CAP_SHADERS | ZONE_CAP_PIXEL;
constexpr uint32_t ZCM_PROGRAMS = ZCM_SHADERS | ZONE_CAP_PROGRAMS;

// The materials over the renderer's test device: the atlas is test texture 0, the light map
// test texture 1; the device reports the capabilities asked for and answers the material
// check as told.
class ZoneCoverMaterialTest : public grtest::ModelTest {
  protected:
    void Device(uint32_t caps) {
        if (m_devices.empty()) {
            Create();
            IGrDeviceSetMode(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, false);
        }
        IGrDeviceSetMetric(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, false);
    }
    void Validates(bool valid) {
        if (valid)
            m_layer.answers.erase(DDI_CMD_VALIDATE_MATERIAL);
        else
            m_layer.answers[DDI_CMD_VALIDATE_MATERIAL] = DDI_ERR_UNSUPPORTED;
    }
    HGrTexture Atlas() const { return m_tex[0]; }
    HGrTexture Light() const { return m_tex[1]; }
    uint32_t Id(HGrTexture t) const { return grtest::IdOf(t, GR_KEY_TEXTURE); }

    static GrMaterialDrawInfo Info(HGrMaterial m) {
        CIGrMaterial* o = IGrMaterialFromHandle(m);
        IGrMaterialResolve(o);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(o, &info);
        return info;
    }
    // The ids of the textures the material reads, in its order.
    static std::vector<uint32_t> Textures(HGrMaterial m) {
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        IGrCollageGetTextures(Info(m).collageId, &count, &ids);
        return std::vector<uint32_t>(ids, ids + count);
    }
    // The stage of the first pass that carries the programs (the last one).
    static GrTexStage ProgramStage(HGrMaterial m) {
        uint32_t counts[1] = {8}, flags = 0;
        GrTexStage stages[8];
        bool last = false;
        EXPECT_TRUE(IGrShaderGetPass(Info(m).shaderId, 0, counts, stages, &flags, &last));
        return counts[0] ? stages[counts[0] - 1] : GrTexStage{};
    }
    // "layers", "stored", "program" or "alpha program" (by the pixel program's tokens), or
    // "none".
    static std::string Describe(HGrMaterial m) {
        if (!m)
            return "none";
        const GrMaterialDrawInfo info = Info(m);
        if (IGrShaderIsBinary(info.shaderId))
            return "stored";
        if (!(info.shaderFlags & GR_SHADER_PROGRAM))
            return "layers";
        uint32_t bytes = 0, constantCount = 0;
        const void* code = nullptr;
        const char* const* names = nullptr;
        IGrProgramGetInfoPixel(ProgramStage(m).pixelProgram, &bytes, &code, &constantCount, &names);
        const ZoneCoverProgramWords alpha = ZonesCoverProgramData(ZONE_COVER_PS_ALPHA);
        return bytes == alpha.words * 4 && std::memcmp(code, alpha.tokens, bytes) == 0
                   ? "alpha program"
                   : "program";
    }
    static std::array<float, 4> Constant(const char* name) {
        unsigned count = 0;
        const float* values = nullptr;
        IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t at = GrMaterialConstFindVec(name);
        std::array<float, 4> v{-1, -1, -1, -1};
        if (at < count)
            std::memcpy(v.data(), values + 4 * at, 16);
        return v;
    }
    static void SetConstant(const char* name, const std::array<float, 4>& v) {
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), v.data());
    }
    size_t Validations() const { return m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL).size(); }
};

// Which material each device, shader state, light map and tuft kind gives, with the flags and
// shader state it leaves.
TEST_F(ZoneCoverMaterialTest, MaterialsByCapabilities) {
    const struct {
        uint32_t caps;
        uint32_t stateIn;
        bool light, alpha, valid;
        const char* kind;
        uint32_t flagsOut, stateOut;
    } cases[] = {
        // Shaders without program materials: the stored ones.
        {ZCM_SHADERS, 1, true, false, true, "stored", 2, 1},
        {ZCM_SHADERS, 1, true, true, true, "stored", 3, 1},
        {ZCM_SHADERS, 1, false, true, true, "layers", 1, 1},
        // Program materials, checked on first use.
        {ZCM_PROGRAMS, 1, true, false, true, "program", 2, 2},
        {ZCM_PROGRAMS, 1, true, true, true, "alpha program", 3, 2},
        {ZCM_PROGRAMS, 2, true, true, false, "alpha program", 3, 2},
        {ZCM_PROGRAMS, 1, true, false, false, "layers", 0, 0},
        {ZCM_PROGRAMS, 0, true, false, true, "layers", 0, 0},
        {ZCM_PROGRAMS, 1, false, false, true, "layers", 0, 1},
        // Without both shader bits: the atlas alone.
        {ZONE_CAP_PROGRAMS | ZONE_CAP_PIXEL, 1, true, false, true, "layers", 0, 1},
        {ZONE_CAP_PROGRAMS | ZONE_CAP_SHADERS, 1, true, false, true, "layers", 0, 1},
        {0, 1, true, true, true, "layers", 1, 1},
    };
    const uint32_t op = 7, mode = 18;
    HGrMaterial atlasAlone =
        Keep(GrMaterialCreate(1, &m_tex[0], &op, &mode, nullptr, nullptr, 0x10080, 0));
    for (const auto& c : cases) {
        Device(c.caps);
        Validates(c.valid);
        const uint32_t handles = HandleGetStats().allocCount;
        uint32_t state = c.stateIn;
        uint32_t flags =
            (c.alpha ? uint32_t(ZONE_CLUSTER_FLAG_ALPHA) : 0u) | ZONE_CLUSTER_FLAG_MULTITEXTURED;
        HGrMaterial m =
            ZonesClusterMaterial(Atlas(), c.light ? Light() : nullptr, 0, &state, &flags);
        SCOPED_TRACE(std::to_string(c.caps) + " " + c.kind);
        EXPECT_EQ(Describe(m), c.kind);
        EXPECT_EQ(flags, c.flagsOut);
        EXPECT_EQ(state, c.stateOut);
        if (std::string(c.kind) == "layers") {
            // One layer over the atlas: texture operation 7, mode 18, flags 0x10080.
            EXPECT_EQ(IGrMaterialFromHandle(m), IGrMaterialFromHandle(atlasAlone));
        } else {
            // The light map first, then the atlas.
            EXPECT_EQ(Textures(m), (std::vector<uint32_t>{Id(Light()), Id(Atlas())}));
        }
        // The programs are released once the material holds them; a refused material is too.
        if (m)
            HandleClose(m);
        EXPECT_EQ(HandleGetStats().allocCount, handles);
    }
}

// The program material: our vertex program with its 17 constants in order, the pixel program,
// both textures' coordinates from the program, blended by alpha for the fade.
TEST_F(ZoneCoverMaterialTest, ProgramMaterialInputs) {
    Device(ZCM_PROGRAMS);
    uint32_t state = ZONE_SHADER_ASK, flags = 0;
    HGrMaterial m = Keep(ZonesClusterMaterial(Atlas(), Light(), 0, &state, &flags));
    ASSERT_EQ(Describe(m), "program");
    // One pass of two textures, the light map clamped, blended by alpha (7), flags 0x10080.
    const ZoneCoverProgramWords v = ZonesCoverProgramData(ZONE_COVER_VS);
    const ZoneCoverProgramWords p = ZonesCoverProgramData(ZONE_COVER_PS);
    HGrMaterialProgram vs =
        Keep(GrMaterialProgramCreate(true, v.words * 4, v.tokens, v.constantCount, v.constants));
    HGrMaterialProgram ps = Keep(GrMaterialProgramCreate(false, p.words * 4, p.tokens, 0, nullptr));
    const uint32_t textureCount = 2, blend = 7, samplers[2] = {0x180, 0};
    const int32_t coords[2] = {0, 0}, transforms[2] = {-1, -1};
    HGrTexture textures[2] = {Light(), Atlas()};
    HGrMaterial expected = Keep(GrMaterialCreateWithProgram(
        1, &ps, &vs, &textureCount, textures, samplers, coords, transforms, &blend, 0x10080, 0));
    EXPECT_EQ(IGrMaterialFromHandle(m), IGrMaterialFromHandle(expected));
    const GrTexStage stage = ProgramStage(m);
    uint32_t bytes = 0, count = 0;
    const void* code = nullptr;
    const char* const* names = nullptr;
    IGrProgramGetInfoVertex(stage.vertexProgram, &bytes, &code, &count, &names);
    const std::vector<std::string> expectedNames = {
        "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient",
        "znAfs",         "znConst3",      "znConst1",
        "znConst2",      "grZhot",        "grViewProjT0",
        "grViewProjT1",  "grViewProjT2",  "grViewProjT3",
        "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",
        "grTexTrans0T0", "grTexTrans0T1"};
    ASSERT_EQ(count, expectedNames.size());
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(names[i], expectedNames[i]) << i;
    EXPECT_EQ(bytes, v.words * 4);
    IGrProgramGetInfoPixel(stage.pixelProgram, &bytes, &code, &count, &names);
    EXPECT_EQ(bytes, p.words * 4);
    EXPECT_EQ(std::memcmp(code, p.tokens, bytes), 0);
}

// The device constants are set once, when the program material passes its check; later
// clusters reuse the answer without asking or setting again.
TEST_F(ZoneCoverMaterialTest, ConstantsSetOnceWhenTheProgramsPass) {
    using V = std::array<float, 4>;
    const char* const names[4] = {"znConst1", "znConst2", "znConst3", "znAfs"};
    const V mark{9, 9, 9, 9};
    Device(ZCM_PROGRAMS);
    for (const char* n : names)
        SetConstant(n, mark);
    uint32_t state = ZONE_SHADER_ASK, flags = 0;
    HGrMaterial m = Keep(ZonesClusterMaterial(Atlas(), Light(), 0, &state, &flags));
    ASSERT_TRUE(m);
    EXPECT_EQ(Constant("znConst1"), (V{6.2831855f, -3.1415927f, 1.0f, -0.5f}));
    EXPECT_EQ(Constant("znConst2"),
              (V{-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f}));
    EXPECT_EQ(Constant("znConst3"), (V{0.15915494f, 0.25f, 0.001f, 0}));
    EXPECT_EQ(Constant("znAfs"), (V{0, 0, 0, 0}));
    EXPECT_EQ(Validations(), 1u);
    for (const char* n : names)
        SetConstant(n, mark);
    // A second cluster: the device is not asked again (it would refuse now).
    Validates(false);
    flags = 0;
    HGrMaterial again = Keep(ZonesClusterMaterial(Atlas(), Light(), 0, &state, &flags));
    EXPECT_EQ(Describe(again), "program");
    for (const char* n : names)
        EXPECT_EQ(Constant(n), mark) << n;
    EXPECT_EQ(state, uint32_t(ZONE_SHADER_VALID));
    EXPECT_EQ(Validations(), 1u);
}

// Refused at the check: no constants, and the zone map stays on the one-layer material without
// asking again.
TEST_F(ZoneCoverMaterialTest, RefusedProgramsAreAskedOnce) {
    using V = std::array<float, 4>;
    const V mark{9, 9, 9, 9};
    Device(ZCM_PROGRAMS);
    Validates(false);
    SetConstant("znConst1", mark);
    SetConstant("znAfs", mark);
    const uint32_t handles = HandleGetStats().allocCount;
    uint32_t state = ZONE_SHADER_ASK;
    for (int i = 0; i < 2; ++i) {
        uint32_t flags = ZONE_CLUSTER_FLAG_MULTITEXTURED;
        HGrMaterial m = ZonesClusterMaterial(Atlas(), Light(), 0, &state, &flags);
        EXPECT_EQ(Describe(m), "layers");
        EXPECT_EQ(flags, 0u);
        HandleClose(m);
    }
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(Constant("znConst1"), mark);
    EXPECT_EQ(Constant("znAfs"), mark);
    // The first try made one program material, checked it and closed it; the second did not ask.
    EXPECT_EQ(Validations(), 1u);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}

// No light map to be had (no terrain, a server's terrain, a chunk off the grid, a terrain whose
// textures are not made yet) gives none rather than a crash.
TEST(ZoneCoverLightTest, LightMapMissingGivesNone) {
    MapTerrain client, server;
    client.dims = server.dims = TerrainDims{64, 64};
    client.chunkDims = server.chunkDims = TerrainDims{2, 2};
    server.type = TERRAIN_TYPE_CLIENT + 1;
    const struct {
        const MapTerrain* terrain;
        int32_t x, y;
    } cases[] = {{nullptr, 0, 0}, {&server, 0, 0}, {&client, -1, 0},
                 {&client, 0, 2}, {&client, 2, 0}, {&client, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZonesClusterLight(reinterpret_cast<uintptr_t>(c.terrain), c.x, c.y), nullptr)
            << c.x << "," << c.y;
}

TEST_F(ZoneCoverMaterialTest, WindConstant) {
    Device(ZCM_PROGRAMS);
    ZonesCoverSetWind(1.25f);
    EXPECT_EQ(Constant("znAfs"), (std::array<float, 4>{16.0f, 0.2f, 0, 1.25f}));
}

// The four stored materials: the atlas over texture 1 and the light map over texture 0, read
// at the tuft's origin through texture transform 0; the alpha ones cut out by the atlas, the
// variant lit.
TEST(ZoneCoverDataTest, StoredMaterials) {
    CArray<uint8_t> blobs[4];
    for (uint32_t i = 0; i < 4; ++i)
        ZonesCoverStoredMaterial(i & 1, i & 2, &blobs[i]);
    const auto u32 = [](const CArray<uint8_t>& b, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, b.Ptr() + at, 4);
        return v;
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const CArray<uint8_t>& b = blobs[i];
        ASSERT_EQ(b.Count(), 112u);
        EXPECT_EQ(u32(b, 0), 0x54414D48u); // "HMAT"
        EXPECT_EQ(b[16], 3u);              // coordinate pairs 0..2
        EXPECT_EQ(b[17], 2u);              // two textures
        EXPECT_EQ(b[18], 1u);              // one texture transform
        EXPECT_EQ(b[20], (i & 2) ? 0x82u : 0x80u);
        // Layers: count at 48, the arrays from 72: ops, pairs, transforms, flags, textures.
        EXPECT_EQ(u32(b, 48), 2u);
        EXPECT_EQ(u32(b, 80), 0u);  // the atlas reads pair 0
        EXPECT_EQ(u32(b, 84), 2u);  // the light map the origin
        EXPECT_EQ(u32(b, 88), ~0u); // the atlas untransformed
        EXPECT_EQ(u32(b, 92), 0u);  // the light map through transform 0
        // Constant alpha, times the atlas's and alpha-tested for the alpha ones.
        EXPECT_EQ(u32(b, 96), (i & 1) ? 0x2000Au : 0x8u);
        EXPECT_EQ(u32(b, 100), 0x4C0u); // clamped, transformed
        EXPECT_EQ(u32(b, 104), 1u);
        EXPECT_EQ(u32(b, 108), 0u);
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_FALSE(b.Count() == blobs[j].Count() &&
                         std::memcmp(b.Ptr(), blobs[j].Ptr(), b.Count()) == 0)
                << i << " " << j;
    }
}

// The map flag 0x20 picks the lit variant of the stored materials, over the light map and the
// atlas, both faces drawn, its texture transform the model's slot 0.
TEST_F(ZoneCoverMaterialTest, StoredMaterialOfTheLitVariant) {
    CArray<uint8_t> lit;
    ZonesCoverStoredMaterial(true, true, &lit);
    Device(ZCM_SHADERS);
    uint32_t state = 1, flags = ZONE_CLUSTER_FLAG_ALPHA;
    HGrMaterial m = Keep(ZonesClusterMaterial(Atlas(), Light(), 0x20, &state, &flags));
    ASSERT_EQ(Describe(m), "stored");
    HGrTexture textures[2] = {Light(), Atlas()};
    const int32_t slot = 0;
    HGrMaterial expected =
        Keep(GrMaterialCreateFromData(lit.Count(), lit.Ptr(), 2, textures, 1, &slot, 0x80));
    EXPECT_EQ(Info(m).shaderId, Info(expected).shaderId);
    // Without the flag: the unlit one.
    flags = ZONE_CLUSTER_FLAG_ALPHA;
    HGrMaterial unlit = Keep(ZonesClusterMaterial(Atlas(), Light(), 0, &state, &flags));
    ASSERT_EQ(Describe(unlit), "stored");
    EXPECT_NE(Info(unlit).shaderId, Info(m).shaderId);
    EXPECT_EQ(Textures(m), Textures(expected));
    EXPECT_TRUE(Info(m).shaderFlags & GR_SHADER_CULL_NONE);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(IGrMaterialFromHandle(m)), 1u);
}

// The vertex program passes the platform's vs_1_1 rules and computes what it says: the sway
// (its series is good to 1e-4 of the sine), the projection, the light map's and the atlas's
// coordinates and the lit colour.
TEST(ZoneCoverDataTest, VertexProgramRuns) {
    const ZoneCoverProgramWords p = ZonesCoverProgramData(ZONE_COVER_VS);
    char error[256] = "";
    D9VsInfo info;
    ASSERT_TRUE(D9VsValidate(p.tokens, p.words, 96, &info, error, sizeof error)) << error;
    EXPECT_EQ(info.tokenCount, p.words);
    EXPECT_LE(info.highestConstant, ZONE_COVER_VS_CONSTANT_COUNT);
    float c[17][4] = {};
    const float color[4] = {1, 1, 1, 0.5f}, ambient[4] = {0.2f, 0.3f, 0.4f, 1},
                lit[4] = {0.6f, 0.7f, 0.8f, 1}, c3[4] = {0.15915494f, 0.25f, 0.001f, 0},
                c1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f},
                c2[4] = {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f};
    std::memcpy(c[0], color, 16);
    std::memcpy(c[1], ambient, 16);
    std::memcpy(c[2], lit, 16);
    std::memcpy(c[4], c3, 16);
    std::memcpy(c[5], c1, 16);
    std::memcpy(c[6], c2, 16);
    for (int i = 0; i < 4; ++i)
        c[8 + i][i] = 1; // an identity projection
    const struct {
        float x, y, phase;
        float sway;
        bool offsetInW; // where the light map transform keeps its offset
        float nz;
        float shade; // 0 ambient .. 1 ambient plus diffuse
    } cases[] = {
        {0, 0, 0, 0, true, -1, 1},
        {0, 0, 1.5707964f, 3.2f, false, -1, 1},
        {31.25f, 31.25f, 0, 3.2f * 0.84147098f, true, 0, 0.5f},
        {1536, 768, 0, 3.2f * std::sin(36.864f), false, 1, 0},
        {-40, 0, 3.0f, 3.2f * std::sin(3.0f - 0.64f), true, -1, 1},
    };
    for (const auto& k : cases) {
        const float wind[4] = {16.0f, 0.2f, 0, k.phase};
        std::memcpy(c[3], wind, 16);
        std::memset(c[15], 0, 32);
        c[15][0] = 1.0f / 3072, c[16][1] = -1.0f / 3072;
        c[15][k.offsetInW ? 3 : 2] = 0.25f;
        c[16][k.offsetInW ? 3 : 2] = 1.0f;
        float in[16][4] = {};
        in[0][0] = k.x, in[0][1] = k.y, in[0][2] = -20, in[0][3] = 1;
        in[1][0] = std::sqrt(1 - k.nz * k.nz), in[1][2] = k.nz;
        in[2][0] = 0.125f, in[2][1] = 0.75f;
        D9VsOutput out;
        D9VsRun(p.tokens, c, 17, in, &out);
        SCOPED_TRACE(k.x + k.phase);
        EXPECT_NEAR(out.pos[0], k.x + k.sway, 5e-4f);
        EXPECT_NEAR(out.pos[1], k.y + k.sway, 5e-4f);
        EXPECT_FLOAT_EQ(out.pos[2], -20);
        EXPECT_FLOAT_EQ(out.pos[3], 1);
        // The light map at the unswayed ground point.
        EXPECT_FLOAT_EQ(out.tex[0][0], k.x / 3072 + 0.25f);
        EXPECT_FLOAT_EQ(out.tex[0][1], 1 - k.y / 3072);
        EXPECT_FLOAT_EQ(out.tex[1][0], 0.125f);
        EXPECT_FLOAT_EQ(out.tex[1][1], 0.75f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.color[0][i], ambient[i] + (lit[i] - ambient[i]) * k.shade, 1e-6f);
        EXPECT_FLOAT_EQ(out.color[0][3], 0.5f);
    }
}

// The programs drawn by the GL device over flat light map and atlas textures: the atlas lit by
// the vertex colour, the light map's shadow colour over it by its darkness, the alpha from the
// fade (and the atlas's alpha for the alpha program).
class ZoneCoverPixelTest : public d9gltest::PixelTest {
  protected:
    // Draws a full-target quad facing up with the programs and reads the middle pixel back as
    // 0xAARRGGBB.
    uint32_t Draw(ZoneCoverProgram pixel, uint32_t light, uint32_t atlas, const float lit[4],
                  float fade) {
        const ZoneCoverProgramWords v = ZonesCoverProgramData(ZONE_COVER_VS);
        const ZoneCoverProgramWords p = ZonesCoverProgramData(pixel);
        ID9VertexShader* vs;
        ID9PixelShader* ps;
        if (!MakePrograms(v.tokens, p.tokens, &vs, &ps))
            return 0;
        const D9VertexElement elements[] = {
            {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
            {0, 12, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_NORMAL, 0},
            {0, 24, D9_DECLTYPE_FLOAT2, 0, D9_DECLUSAGE_TEXCOORD, 0},
            D9_DECL_END};
        ID9VertexDeclaration* decl = nullptr;
        EXPECT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D9_OK);
        ID9Texture* textures[2] = {Flat(light), Flat(atlas)};
        m_dev->SetTexture(0, textures[0]);
        m_dev->SetTexture(1, textures[1]);
        // No sway (znAfs.y 0), an identity projection, both coordinates at the textures' middle.
        float c[17][4] = {};
        c[0][0] = c[0][1] = c[0][2] = 1, c[0][3] = fade;
        std::memcpy(c[2], lit, 16);
        c[3][0] = 16;
        c[4][0] = 0.15915494f, c[4][1] = 0.25f, c[4][2] = 0.001f;
        c[5][0] = 6.2831855f, c[5][1] = -3.1415927f, c[5][2] = 1, c[5][3] = -0.5f;
        for (int i = 0; i < 4; ++i)
            c[8 + i][i] = 1;
        c[15][3] = c[16][3] = 0.5f;
        m_dev->SetVertexShaderConstantF(0, &c[0][0], 17);
        m_dev->SetVertexDeclaration(decl);
        m_dev->SetVertexShader(vs);
        m_dev->SetPixelShader(ps);
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        const float quad[6][8] = {
            {-1, -1, 0.5f, 0, 0, -1, 0.5f, 0.5f}, {1, -1, 0.5f, 0, 0, -1, 0.5f, 0.5f},
            {-1, 1, 0.5f, 0, 0, -1, 0.5f, 0.5f},  {-1, 1, 0.5f, 0, 0, -1, 0.5f, 0.5f},
            {1, -1, 0.5f, 0, 0, -1, 0.5f, 0.5f},  {1, 1, 0.5f, 0, 0, -1, 0.5f, 0.5f}};
        EXPECT_EQ(m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 2, quad, 32), D9_OK);
        m_dev->SetPixelShader(nullptr);
        m_dev->SetVertexShader(nullptr);
        m_dev->SetVertexDeclaration(nullptr);
        m_dev->SetTexture(0, nullptr);
        m_dev->SetTexture(1, nullptr);
        const uint32_t result = Middle();
        textures[0]->Release();
        textures[1]->Release();
        decl->Release();
        ps->Release();
        vs->Release();
        return result;
    }
};

TEST_F(ZoneCoverPixelTest, ProgramsShadeTheAtlasByTheLightMap) {
    const float lit[4] = {0.5f, 1.0f, 0.75f, 1};
    // Atlas 0x80C06040 lit by (0.5, 1, 0.75): (0x60, 0x60, 0x30); the light map 0x40 dark with
    // the colour (0x10, 0x20, 0x30): each channel moves a quarter of the way to it.
    const uint32_t light = 0x40102030, atlas = 0x80C06040;
    const auto mix = [](int c, int l) { return uint32_t(std::lround(c + (l - c) * (64 / 255.0))); };
    const uint32_t rgb = mix(0x60, 0x10) << 16 | mix(0x60, 0x20) << 8 | mix(0x30, 0x30);
    d9gltest::ExpectNear(Draw(ZONE_COVER_PS, light, atlas, lit, 0.5f), 0x80000000u | rgb, true);
    d9gltest::ExpectNear(Draw(ZONE_COVER_PS_ALPHA, light, atlas, lit, 0.5f), 0x40000000u | rgb,
                         true);
    // No shadow where the light map is clear.
    d9gltest::ExpectNear(Draw(ZONE_COVER_PS, 0x00FFFFFF, atlas, lit, 1.0f), 0xFF606030u, true);
}

} // namespace
