#include "mapdraw/skydraw.h"

#include "mapdraw/skydraw_test_util.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t SKY_TEST_SHADERS = 0x808000, SKY_TEST_PROGRAMS = 0x200;

class SkyProgramTest : public skytest::SkyDrawTest {
  protected:
    MapEnvironment* SkyProgEnv() {
        const float rect[4] = {0, 0, 12288, 12288};
        MapEnvironment* env = EnvCreateDefault(rect);
        env->base.settings.skyTextures[0] = Image(u"day.dds");
        env->base.settings.skyTextures[2] = Image(u"clouds.dds");
        EnvRecord zone;
        zone.groups = ENV_GROUP_SKY;
        EnvDefaultSettings(&zone.settings);
        zone.settings.skyTextures[0] = Image(u"dusk.dds");
        zone.settings.skyTextures[1] = Image(u"stars.dds");
        env->zones.push_back(zone);
        return env;
    }
    // The program of that kind, as the renderer shares it by its tokens and constant names.
    static HGrMaterialProgram Program(SkyProgram which) {
        const SkyProgramCode p = SkyProgramData(which);
        return GrMaterialProgramCreate(p.isVertex, p.words * 4, p.tokens, p.constantCount,
                                       p.constants);
    }
    // A program material of the sky: one pass of a pixel and a vertex program over `count`
    // textures with state 0x300, the detail layers on the second coordinate pair.
    static HGrMaterial ProgramMaterial(SkyProgram pixel, SkyProgram vertex, uint32_t count,
                                       const HGrTexture* textures, uint32_t frameBlend,
                                       uint32_t flags, uint32_t sortOrder) {
        HGrMaterialProgram ps = Program(pixel), vs = Program(vertex);
        const uint32_t state[4] = {0x300, 0x300, 0x300, 0x300};
        const int32_t coords[4] = {0, 1, 0, 1}, transforms[4] = {-1, -1, -1, -1};
        HGrMaterial m = GrMaterialCreateWithProgram(1, &ps, &vs, &count, textures, state, coords,
                                                    transforms, &frameBlend, flags, sortOrder);
        HandleClose(ps);
        HandleClose(vs);
        return m;
    }
    // "layers", "stored", or "program" with its pixel program's length in words.
    static std::string Describe(HGrModel model) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(MaterialOf(model), &info);
        if (IGrShaderIsBinary(info.shaderId))
            return "stored";
        if (!(info.shaderFlags & GR_SHADER_PROGRAM))
            return "layers";
        // The pass's last stage, its blend into the frame, names its pixel program.
        uint32_t counts[1] = {16}, flags = 0;
        GrTexStage stages[16];
        bool last = false;
        if (!IGrShaderGetPass(info.shaderId, 0, counts, stages, &flags, &last) || !counts[0])
            return "program?";
        uint32_t bytes = 0, constants = 0;
        const void* code = nullptr;
        const char* const* names = nullptr;
        IGrProgramGetInfoPixel(stages[counts[0] - 1].pixelProgram, &bytes, &code, &constants,
                               &names);
        return "program" + std::to_string(bytes / 4);
    }
};

// Which dome and cloud materials each device gives for one and two environments.
TEST_F(SkyProgramTest, MaterialsByCapabilities) {
    const struct {
        uint32_t caps;
        bool valid;
        const char *one, *two, *clouds;
        // The programs the sky made, or its vertex programs alone, are gone before the
        // selection applies: the program materials are not made without them.
        bool programs = true, vertexPrograms = true;
    } cases[] = {
        {0, true, "layers", "layers", nullptr},
        {SKY_TEST_SHADERS, true, "stored", "stored", "stored"},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, "program19", "program37", "program12"},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, false, "layers", "layers", ""},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, "layers", "layers", "", false},
        {0x8000 | SKY_TEST_PROGRAMS, true, "layers", "layers", nullptr},
        // No vertex program, no haze alpha: the programs are not used without it.
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, "layers", "layers", "", true, false},
    };
    for (const auto& c : cases) {
        Device(c.caps);
        if (!c.valid)
            RefuseMaterials();
        MapEnvironment* env = SkyProgEnv();
        SkyModels models;
        ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
        EXPECT_EQ(models.cloudDome != nullptr, c.clouds != nullptr) << c.caps;
        for (uint32_t i = 0; i < SKY_PROGRAMS; ++i)
            if (!c.programs || (!c.vertexPrograms && (i == SKY_VS_DOME || i == SKY_VS_CLOUDS)))
                models.programs[i] = HandleCloseSafe(models.programs[i]);
        for (uint32_t layers : {1u, 2u}) {
            Sky sky;
            EnvSelectAddWeight(&sky.selection, -1, 0.5f);
            if (layers == 2)
                EnvSelectAddWeight(&sky.selection, 0, 0.5f);
            SkyApplySelection(&models, &sky, env);
            EXPECT_EQ(Describe(models.dome), layers == 1 ? c.one : c.two) << c.caps;
            const SkyFrame frame{false, layers, {0.5f, 0.5f}, 0x80808080};
            CArray<uintptr_t> out(4);
            SkyRender(&models, &sky, frame, &out);
            const bool clouds = c.clouds && *c.clouds;
            ASSERT_EQ(out.Count(), clouds ? 2u : 1u) << c.caps;
            if (clouds && layers == 1) {
                EXPECT_EQ(Describe(models.cloudDome), c.clouds) << c.caps;
            }
            // Stored materials are made with the dome's and the clouds' creation flags.
            if (std::string(c.one) == "stored") {
                const auto flags = [](HGrModel model) {
                    GrMaterialDrawInfo info;
                    IGrMaterialGetDrawInfo(MaterialOf(model), &info);
                    return info.materialFlags;
                };
                EXPECT_EQ(flags(models.dome), 0xC0u) << layers;
                EXPECT_EQ(flags(models.cloudDome), 0x1C1u) << layers;
            }
        }
        SkyReleaseModels(&models);
        EXPECT_EQ(OpenHandles(), 0u) << c.caps;
        EnvDestroy(env);
        Close(m_devices.back());
        m_layer.answers.clear();
    }
}

// Before a selection applies, both domes show the placeholder through an opaque layer: its sort
// order must be one an opaque material takes (the clouds' later sort belongs to their blending
// program material).
TEST_F(SkyProgramTest, PlaceholderDomesUseAnOpaqueSortOrder) {
    Device(SKY_TEST_SHADERS | SKY_TEST_PROGRAMS);
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_NE(models.cloudDome, nullptr);
    for (const HGrModel model : {models.dome, models.cloudDome}) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(MaterialOf(model), &info);
        EXPECT_EQ(info.sortOrder, 3u);
        EXPECT_EQ(TexturesOf(model).at(0), Id(models.placeholder));
        EXPECT_EQ(Model(model).m_layer, 4u); // the sky's layer
    }
    SkyReleaseModels(&models);
}

// The program materials' inputs: the dome reads each environment's texture pair with state
// 0x300 and replaces the frame; the clouds blend over it in a later sort.
TEST_F(SkyProgramTest, ProgramMaterialInputs) {
    Device(SKY_TEST_SHADERS | SKY_TEST_PROGRAMS);
    MapEnvironment* env = SkyProgEnv();
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    Sky sky;
    EnvSelectAddWeight(&sky.selection, 0, 0.7f);
    EnvSelectAddWeight(&sky.selection, -1, 0.3f);
    SkyApplySelection(&models, &sky, env);
    // The zone's dome and stars, the base's dome and no detail: the placeholder.
    const std::u16string names[4] = {env->zones[0].settings.skyTextures[0],
                                     env->zones[0].settings.skyTextures[1],
                                     env->base.settings.skyTextures[0], u""};
    HGrTexture dome[4];
    for (uint32_t i = 0; i < 4; ++i)
        dome[i] = names[i].empty() ? HandleDuplicate(models.placeholder)
                                   : GrTextureCreateFromFile(names[i].c_str(), 0);
    EXPECT_TRUE(Is(models.dome, ProgramMaterial(SKY_PS_DOME2, SKY_VS_DOME, 4, dome, 0, 0xC0, 3)));
    // The zone has no clouds: its layer shows the placeholder.
    HGrTexture clouds[2] = {HandleDuplicate(models.placeholder),
                            GrTextureCreateFromFile(env->base.settings.skyTextures[2].c_str(), 0)};
    EXPECT_TRUE(Is(models.cloudDome,
                   ProgramMaterial(SKY_PS_CLOUDS2, SKY_VS_CLOUDS, 2, clouds, 0xB, 0x1C1, 7)));
    for (HGrTexture t : dome)
        HandleClose(t);
    for (HGrTexture t : clouds)
        HandleClose(t);
    // The dome's vertex program reads the dome's scroll in c4.
    uint32_t bytes = 0, constants = 0;
    const void* code = nullptr;
    const char* const* constantNames = nullptr;
    IGrProgramGetInfoVertex(grtest::IdOf(models.programs[SKY_VS_DOME], GR_KEY_PROGRAM), &bytes,
                            &code, &constants, &constantNames);
    ASSERT_GT(constants, 4u);
    EXPECT_STREQ(constantNames[4], "skyCloudScroll1");
    SkyReleaseModels(&models);
    EnvDestroy(env);
}

// Each frame with shaders: the haze, the two scrolls and, for two environments, the blend
// weights in the constants' fourth component; the dome keeps its colour and the cloud dome
// takes the frame's scale.
TEST_F(SkyProgramTest, FrameConstants) {
    Device(SKY_TEST_SHADERS | SKY_TEST_PROGRAMS);
    MapEnvironment* env = SkyProgEnv();
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    Sky sky;
    EnvSelectAddWeight(&sky.selection, -1, 0.75f);
    EnvSelectAddWeight(&sky.selection, 0, 0.25f);
    SkyApplySelection(&models, &sky, env);
    EnvSettings current;
    EnvDefaultSettings(&current);
    current.sky[0] = 2;    // the cloud dome's scale stops at 0.975
    current.sky[1] = 0.5f; // haze offset
    current.sky[2] = 0;    // no haze distance
    current.sky[3] = 3.14159265f * 2 * 32 * 1.25f;
    SkyFrame frame{};
    ASSERT_TRUE(SkyUpdate(&sky, 1, current, &frame));
    // Two environments give the frame a dome colour other than the dome's own, so a colour
    // set on the shaded dome would show.
    const uint32_t colour = Model(models.dome).m_submodel[0].color;
    ASSERT_EQ(frame.layers, 2u);
    ASSERT_NE(frame.domeColor, colour);
    CArray<uintptr_t> out(4);
    SkyRender(&models, &sky, frame, &out);
    using V = std::array<float, 4>;
    EXPECT_EQ(Constant("skyHazeScale"), (V{100000000.0f, -0.5f, 0, 0}));
    EXPECT_NEAR(Constant("skyCloudScroll1")[0], 0.25f, 1e-5);
    EXPECT_NEAR(Constant("skyCloudScroll2")[0], 0.25f, 1e-5); // starts at pi / 2
    EXPECT_EQ(Constant("skyBlendWeights0"), (V{0, 0, 0, 0.75f}));
    EXPECT_EQ(Constant("skyBlendWeights1"), (V{0, 0, 0, 0.25f}));
    EXPECT_EQ(Model(models.dome).m_submodel[0].color, colour);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(out[1], skytest::Word(models.cloudDome));
    EXPECT_FLOAT_EQ(World(models.cloudDome).m[0][0], 0.975f);

    // One environment leaves the weights alone.
    SetConstant("skyBlendWeights0", 7);
    SetConstant("skyHazeScale", 7);
    Sky one;
    EnvSelectAddWeight(&one.selection, -1, 1);
    ASSERT_TRUE(SkyUpdate(&one, 1, current, &frame));
    SkyRender(&models, &one, frame, &out);
    EXPECT_EQ(Constant("skyBlendWeights0"), (V{7, 7, 7, 7}));
    EXPECT_EQ(Constant("skyHazeScale"), (V{100000000.0f, -0.5f, 0, 0}));
    SkyReleaseModels(&models);
    EnvDestroy(env);
}

// The vertex programs pass the platform's vs_1_1 rules; the dome's scrolls u by the scroll
// constant and hazes fully at the horizon, less upwards by (z / distance)^2 less the offset.
TEST(SkyProgramCodeTest, VertexProgramsRun) {
    for (SkyProgram which : {SKY_VS_DOME, SKY_VS_CLOUDS}) {
        const SkyProgramCode p = SkyProgramData(which);
        char error[256] = "";
        D9VsInfo info;
        ASSERT_TRUE(D9VsValidate(p.tokens, p.words, 96, &info, error, sizeof error)) << error;
        EXPECT_EQ(info.tokenCount, p.words);
        float c[7][4] = {};
        for (int i = 0; i < 4; ++i)
            c[i][i] = 1;
        c[4][0] = 0.25f; // dome scroll
        c[6][0] = 0.5f;  // cloud scroll
        c[5][0] = 1.0f / (1000.0f * 1000.0f);
        c[5][1] = -0.25f; // an offset of 0.25
        float in[16][4] = {};
        in[0][2] = -500, in[0][3] = 1;
        in[1][0] = in[1][1] = in[1][2] = 0.5f;
        in[2][0] = 0.125f, in[2][1] = 0.75f;
        D9VsOutput out;
        D9VsRun(p.tokens, c, 7, in, &out);
        EXPECT_FLOAT_EQ(out.tex[0][0], 0.125f + (which == SKY_VS_DOME ? 0.25f : 0.5f));
        EXPECT_FLOAT_EQ(out.tex[0][1], 0.75f);
        EXPECT_FLOAT_EQ(out.tex[1][0], 0.125f);
        EXPECT_FLOAT_EQ(out.color[0][3], 1 - (0.25f - 0.25f));
        EXPECT_FLOAT_EQ(out.color[0][0], 0.5f);
        in[0][2] = -1000;
        D9VsRun(p.tokens, c, 7, in, &out);
        EXPECT_FLOAT_EQ(out.color[0][3], 0.25f);
    }
}

} // namespace
