#include "map/environment/envcloudsgr.h"

#include "map/mapgr_test_util.h"
#include "platform/d3d9/d3d9vs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t SKY_TEST_SHADERS = 0x808000, SKY_TEST_PROGRAMS = 0x200;

MapEnvironment* SkyProgEnv() {
    const float rect[4] = {0, 0, 12288, 12288};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.skyTextures[0] = u"day.dds";
    env->base.settings.skyTextures[2] = u"clouds.dds";
    EnvRecord zone;
    zone.groups = ENV_GROUP_SKY;
    EnvDefaultSettings(&zone.settings);
    zone.settings.skyTextures[0] = u"dusk.dds";
    zone.settings.skyTextures[1] = u"stars.dds";
    env->zones.push_back(zone);
    return env;
}

// "layers", "stored", or "program" with its pixel program's length in words.
std::string SkyProgDescribe(mapgrtest::Recorder& gr, uintptr_t model) {
    const mapgrtest::Object& m = gr.objects[gr.objects[model].materials.at(0)];
    if (m.name == u"stored")
        return "stored";
    if (!m.programs.passes)
        return "layers";
    return "program" + std::to_string(gr.objects[m.programs.pixel[0]].words.size());
}

// Which dome and cloud materials each device gives for one and two environments.
TEST(SkyProgramTest, MaterialsByCapabilities) {
    const struct {
        uint32_t caps;
        bool makes, valid;
        const char *one, *two, *clouds;
        bool vertexPrograms = true;
    } cases[] = {
        {0, true, true, "layers", "layers", nullptr},
        {SKY_TEST_SHADERS, true, true, "stored", "stored", "stored"},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, true, "program19", "program37", "program12"},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, false, "layers", "layers", ""},
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, false, false, "layers", "layers", ""},
        {0x8000 | SKY_TEST_PROGRAMS, true, true, "layers", "layers", nullptr},
        // No vertex program, no haze alpha: the programs are not used without it.
        {SKY_TEST_SHADERS | SKY_TEST_PROGRAMS, true, true, "layers", "layers", "", false},
    };
    for (const auto& c : cases) {
        mapgrtest::Recorder gr;
        gr.caps = c.caps;
        gr.makePrograms = c.makes;
        gr.validMaterials = c.valid;
        gr.makeVertexPrograms = c.vertexPrograms;
        MapEnvironment* env = SkyProgEnv();
        SkyModels models;
        ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
        EXPECT_EQ(models.cloudDome != 0, c.clouds != nullptr) << c.caps;
        for (uint32_t layers : {1u, 2u}) {
            Sky sky;
            EnvSelectAddWeight(&sky.selection, -1, 0.5f);
            if (layers == 2)
                EnvSelectAddWeight(&sky.selection, 0, 0.5f);
            SkyApplySelection(&models, &sky, env);
            EXPECT_EQ(SkyProgDescribe(gr, models.dome), layers == 1 ? c.one : c.two) << c.caps;
            const SkyFrame frame{false, layers, {0.5f, 0.5f}, 0x80808080};
            CArray<uintptr_t> out(4);
            SkyRender(&models, &sky, frame, &out);
            const bool clouds = c.clouds && *c.clouds;
            ASSERT_EQ(out.Count(), clouds ? 2u : 1u) << c.caps;
            if (clouds && layers == 1) {
                EXPECT_EQ(SkyProgDescribe(gr, models.cloudDome), c.clouds) << c.caps;
            }
            // Stored materials are made with the dome's and the clouds' creation flags.
            if (std::string(c.one) == "stored") {
                const auto flags = [&gr](uintptr_t model) {
                    return gr.objects[gr.objects[model].materials.at(0)].layers.materialFlags;
                };
                EXPECT_EQ(flags(models.dome), 0xC0u) << layers;
                EXPECT_EQ(flags(models.cloudDome), 0x1C1u) << layers;
            }
        }
        SkyReleaseModels(&models);
        EXPECT_EQ(gr.OpenAll(), 0u) << c.caps;
        EnvDestroy(env);
    }
}

// Before a selection applies, both domes show the placeholder through an opaque layer: its sort
// order must be one an opaque material takes (the clouds' later sort belongs to their blending
// program material).
TEST(SkyProgramTest, PlaceholderDomesUseAnOpaqueSortOrder) {
    mapgrtest::Recorder gr;
    gr.caps = SKY_TEST_SHADERS | SKY_TEST_PROGRAMS;
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    ASSERT_NE(models.cloudDome, 0u);
    for (const uintptr_t model : {models.dome, models.cloudDome}) {
        const mapgrtest::Object& m = gr.objects[gr.objects[model].materials.at(0)];
        EXPECT_EQ(m.layers.sortOrder, 3u);
        EXPECT_EQ(m.parts.at(0), models.placeholder);
    }
    SkyReleaseModels(&models);
}

// The program materials' inputs: the dome reads each environment's texture pair with state
// 0x300 and replaces the frame; the clouds blend over it in a later sort.
TEST(SkyProgramTest, ProgramMaterialInputs) {
    mapgrtest::Recorder gr;
    gr.caps = SKY_TEST_SHADERS | SKY_TEST_PROGRAMS;
    MapEnvironment* env = SkyProgEnv();
    SkyModels models;
    ASSERT_TRUE(SkyInitModels(&models, SKY_FAR_DISTANCE));
    Sky sky;
    EnvSelectAddWeight(&sky.selection, 0, 0.7f);
    EnvSelectAddWeight(&sky.selection, -1, 0.3f);
    SkyApplySelection(&models, &sky, env);
    const mapgrtest::Object& dome = gr.objects[gr.objects[models.dome].materials.at(0)];
    ASSERT_EQ(dome.parts.size(), 4u);
    const std::u16string names[4] = {u"dusk.dds", u"stars.dds", u"day.dds", u""};
    for (uint32_t i = 0; i < 4; ++i) {
        if (names[i].empty())
            EXPECT_EQ(dome.parts[i], models.placeholder);
        else
            EXPECT_EQ(gr.objects[dome.parts[i]].name, names[i]) << i;
        EXPECT_EQ(dome.programs.samplerFlags[i], 0x300u);
    }
    EXPECT_EQ(dome.programs.vertex[0], models.programs[SKY_VS_DOME]);
    EXPECT_EQ(dome.programs.frameBlend[0], 0u);
    EXPECT_EQ(dome.programs.materialFlags, 0xC0u);
    EXPECT_EQ(dome.programs.sortOrder, 3u);
    const mapgrtest::Object& clouds = gr.objects[gr.objects[models.cloudDome].materials.at(0)];
    // The zone has no clouds: its layer shows the placeholder.
    EXPECT_EQ(clouds.parts.size(), 2u);
    EXPECT_EQ(clouds.parts[0], models.placeholder);
    EXPECT_EQ(gr.objects[clouds.parts[1]].name, u"clouds.dds");
    EXPECT_EQ(clouds.programs.vertex[0], models.programs[SKY_VS_CLOUDS]);
    EXPECT_EQ(clouds.programs.frameBlend[0], 0xBu);
    EXPECT_EQ(clouds.programs.materialFlags, 0x1C1u);
    EXPECT_EQ(clouds.programs.sortOrder, 7u);
    EXPECT_EQ(gr.objects[models.programs[SKY_VS_DOME]].constants[4], "skyCloudScroll1");
    SkyReleaseModels(&models);
    EnvDestroy(env);
}

// Each frame with shaders: the haze, the two scrolls and, for two environments, the blend
// weights in the constants' fourth component; the dome keeps its colour and the cloud dome
// takes the frame's scale.
TEST(SkyProgramTest, FrameConstants) {
    mapgrtest::Recorder gr;
    gr.caps = SKY_TEST_SHADERS | SKY_TEST_PROGRAMS;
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
    CArray<uintptr_t> out(4);
    SkyRender(&models, &sky, frame, &out);
    using V = std::array<float, 4>;
    EXPECT_EQ(gr.constants["skyHazeScale"], (V{100000000.0f, -0.5f, 0, 0}));
    EXPECT_NEAR(gr.constants["skyCloudScroll1"][0], 0.25f, 1e-5);
    EXPECT_NEAR(gr.constants["skyCloudScroll2"][0], 0.25f, 1e-5); // starts at pi / 2
    EXPECT_EQ(gr.constants["skyBlendWeights0"], (V{0, 0, 0, 0.75f}));
    EXPECT_EQ(gr.constants["skyBlendWeights1"], (V{0, 0, 0, 0.25f}));
    EXPECT_EQ(gr.Count("color"), 0u);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_EQ(out[1], models.cloudDome);
    EXPECT_FLOAT_EQ(gr.Last("world", models.cloudDome, 0)->values[0], 0.975f);

    // One environment leaves the weights alone.
    gr.constants.clear();
    Sky one;
    EnvSelectAddWeight(&one.selection, -1, 1);
    ASSERT_TRUE(SkyUpdate(&one, 1, current, &frame));
    SkyRender(&models, &one, frame, &out);
    EXPECT_EQ(gr.constants.count("skyBlendWeights0"), 0u);
    EXPECT_EQ(gr.constants.count("skyHazeScale"), 1u);
    SkyReleaseModels(&models);
    EnvDestroy(env);
}

// The vertex programs pass the platform's vs_1_1 rules; the dome's scrolls u by the scroll
// constant and hazes fully at the horizon, less upwards by (z / distance)^2 less the offset.
TEST(SkyProgramTest, VertexProgramsRun) {
    for (SkyProgram which : {SKY_VS_DOME, SKY_VS_CLOUDS}) {
        const MapGrProgram p = SkyProgramData(which);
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
