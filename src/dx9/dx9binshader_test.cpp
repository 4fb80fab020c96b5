#include "dx9/dx9binshader.h"

#include "base/rtl/log.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9shcache.h"
#include "dx9/dx9vsgen.h"
#include "platform/d3d9/d3d9check.h"
#include "tests/material/dx9s_writer.h"
#include "tests/model/log_capture.h"

#include <string>
#include <vector>

namespace {

dx9s::Data Sample() {
    return dx9s::Sample(dx9s::SAMPLE_VS, dx9s::SAMPLE_PS);
}

class DxBinaryShaderTest : public dxtest::DxContextTest {
  protected:
    void SetUp() override {
        DxContextTest::SetUp();
        SetMetric(GR_METRIC_SHADER_LEVEL, 3);
    }
    void TearDown() override {
        if (m_c) {
            EXPECT_EQ(IDxShaderCacheDataCount(m_c->shaderCache), 0u);
        }
        DxContextTest::TearDown();
    }
    uint32_t Technique(const dx9s::Bytes& data, uint32_t flags = 0) {
        const uint32_t slots[2] = {0x40, 0x41};
        DxBinaryShader shader(m_c, 77, data.data(), flags, 2, slots);
        return shader.Technique();
    }

    mdltest::LogCapture m_log;
};

TEST_F(DxBinaryShaderTest, TechniqueFollowsQualityAndTheDeviceShaderVersions) {
    const dx9s::Bytes sample = dx9s::Dx9s(Sample());
    ASSERT_TRUE(IDxBinaryShaderValidate(sample.data()));
    for (uint32_t quality : {3u, 2u, 1u, 0u}) {
        SetMetric(GR_METRIC_SHADER_LEVEL, quality);
        EXPECT_EQ(Technique(sample), quality ? 3 - quality : 0xFFFFFFFFu) << quality;
    }
    SetMetric(GR_METRIC_SHADER_LEVEL, 3);
    // The checking adapter has pixel shaders 1.4: a 2.0 technique is skipped.
    dx9s::Data d = Sample();
    d.techniques[0].psVersion = 0x0200;
    d.techniques.erase(d.techniques.begin() + 1);
    EXPECT_EQ(Technique(dx9s::Dx9s(d)), 1u);
    // Quality 1 allows neither h nor m: the last runnable technique is used.
    d = Sample();
    d.techniques.pop_back();
    SetMetric(GR_METRIC_SHADER_LEVEL, 1);
    EXPECT_EQ(Technique(dx9s::Dx9s(d)), 1u);
    // Another first letter is used once reached, whatever the quality, with a message.
    d = Sample();
    d.techniques[1].name = "xtra";
    SetMetric(GR_METRIC_SHADER_LEVEL, 3);
    EXPECT_EQ(Technique(dx9s::Dx9s(d)), 0u);
    SetMetric(GR_METRIC_SHADER_LEVEL, 2);
    EXPECT_EQ(Technique(dx9s::Dx9s(d)), 1u);
    EXPECT_EQ(uint32_t(m_log.Count(u"Invalid shader technique name for 77.")), 1u);
}

TEST_F(DxBinaryShaderTest, PassesCarryCullingSlotsShadersAndLightFlags) {
    const dx9s::Bytes data = dx9s::Dx9s(Sample());
    const uint32_t slots[2] = {0x40, 0x41};
    SetMetric(GR_METRIC_SHADER_LEVEL, 1); // the technique with a vertex shader
    {
        DxBinaryShader shader(m_c, 5, data.data(), DX_MATERIAL_HALF_SCALE, 2, slots);
        ASSERT_TRUE(shader.IsValid());
        ASSERT_EQ(shader.GetPassCount(), 1u);
        DxVertexPassInfo info;
        shader.GetPassInfo(0, &info);
        EXPECT_NE(info.vertexShaderId, DX_SHADER_NONE);
        EXPECT_EQ(info.lightFlags, 1u | DX_LIGHTKEY_HALF_SCALE >> 8);
        ASSERT_EQ(info.texGenCount, 2u);
        EXPECT_EQ(info.texGen[1], 0x38u);

        ID9Device* dev = m_c->device;
        DxPassOutputs out;
        EXPECT_FALSE(shader.ApplyPass(1, &out));
        ASSERT_TRUE(shader.ApplyPass(0, &out));
        EXPECT_EQ(out.stageCount, 2u);
        EXPECT_EQ(uint32_t(out.layers[0]), 0x11u); // the stage values
        EXPECT_EQ(uint32_t(out.layers[1]), 0x22u);
        // Slot 1 through the material's table with bit 8 kept; slot 5 is beyond it.
        EXPECT_EQ(uint32_t(out.transforms[0]), 0x141u);
        EXPECT_EQ(uint32_t(out.transforms[1]), 0xFFFFFFFFu);
        EXPECT_EQ(out.passFlags, 0x102u);
        ASSERT_NE(out.psBindings, nullptr);
        EXPECT_EQ(static_cast<const CArray<uint32_t>*>(out.psBindings)->Count(), 2u);
        EXPECT_NE(D9CheckPixelShader(dev), nullptr);
        EXPECT_EQ(m_c->curPixelShader, D9CheckPixelShader(dev));
        // The pass's render states went through the cache: ALPHABLENDENABLE on.
        EXPECT_EQ(m_c->states.rsMask[0] & (1u << 27), 1u << 27);
        EXPECT_EQ(D9CheckRenderState(dev, 27), 1u);
        // Pass flag bit 1: cull clockwise (2).
        EXPECT_EQ(D9CheckRenderState(dev, D9_RS_CULLMODE), 2u);
        // Coordinate 0 is projected (bit 8), coordinate 1 is not.
        EXPECT_EQ(D9CheckTextureStageState(dev, 0, D9_TSS_TEXTURETRANSFORMFLAGS), 256u);
        EXPECT_EQ(D9CheckTextureStageState(dev, 1, D9_TSS_TEXTURETRANSFORMFLAGS), 0u);
        EXPECT_EQ(D9CheckSamplerState(dev, 0, D9_SAMP_ADDRESSU), 3u);

        // With fog on, pass flag bit 8 gives grey fog.
        m_c->fogEnabled = 1;
        m_c->fogColorWord = 0xFF102030;
        ASSERT_TRUE(shader.ApplyPass(0, &out));
        EXPECT_EQ(D9CheckRenderState(dev, D9_RS_FOGCOLOR), 0xFF7F7F7Fu);
        m_c->fogEnabled = 0;
    }
    // Material flag bit 2 culls counter-clockwise whatever the pass says.
    DxBinaryShader ccw(m_c, 5, data.data(), DX_MATERIAL_CULL_CCW, 2, slots);
    DxPassOutputs out;
    ASSERT_TRUE(ccw.ApplyPass(0, &out));
    EXPECT_EQ(D9CheckRenderState(m_c->device, D9_RS_CULLMODE), 3u);
    // Without a vertex shader the pass asks for a generated one.
    SetMetric(GR_METRIC_SHADER_LEVEL, 3);
    DxBinaryShader generated(m_c, 6, data.data(), 0, 2, slots);
    DxVertexPassInfo info;
    generated.GetPassInfo(0, &info);
    EXPECT_EQ(info.vertexShaderId, DX_SHADER_NONE);
}

TEST_F(DxBinaryShaderTest, AnisotropyOverridesLinearStagesOnly) {
    const uint32_t addressOnly[] = {1u << D9_SAMP_ADDRESSU, 3};
    const uint32_t point[] = {1u << D9_SAMP_MINFILTER, D9_TEXF_POINT};
    const uint32_t tooMuch[] = {1u << D9_SAMP_MAXANISOTROPY, 16};
    const uint32_t* lists[] = {addressOnly, point, addressOnly, tooMuch};
    CArray<uint32_t> out;
    DxCompileSamplerStates(lists, 4, 8, &out);
    const uint32_t forcedMask = 1u << 1 | 1u << 6 | 1u << 7 | 1u << 10;
    const std::vector<uint32_t> want = {4,
                                        5,
                                        10,
                                        12,
                                        17, // count and where each list starts
                                        forcedMask,
                                        3,
                                        D9_TEXF_ANISOTROPIC,
                                        D9_TEXF_LINEAR,
                                        8, // ADDRESSU, then forced
                                        1u << D9_SAMP_MINFILTER,
                                        D9_TEXF_POINT, // point filtering kept
                                        forcedMask,
                                        3,
                                        D9_TEXF_ANISOTROPIC,
                                        D9_TEXF_LINEAR,
                                        8, // the next stage still forced
                                        1u << D9_SAMP_MAXANISOTROPY,
                                        16}; // more than the setting kept
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), want);
    DxCompileSamplerStates(lists, 2, 0, &out);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()),
              (std::vector<uint32_t>{2, 3, 5, 1u << 1, 3, 1u << 6, 1}));
}

TEST_F(DxBinaryShaderTest, DataThatDoesNotCheckOutIsRefusedAndTheMaterialFallsBack) {
    struct Case {
        const char* name;
        void (*spoil)(dx9s::Data* d);
    };
    const Case cases[] = {
        {"stage index beyond the stages",
         [](dx9s::Data* d) {
             d->techniques[0].passes[0].stages = {0, 2};
         }},
        {"pixel shader index beyond the shaders",
         [](dx9s::Data* d) { d->techniques[0].passes[0].pixelShader = 2; }},
        {"pixel shader naming a vertex shader",
         [](dx9s::Data* d) { d->techniques[0].passes[0].pixelShader = 1; }},
        {"vertex shader naming a pixel shader",
         [](dx9s::Data* d) { d->techniques[0].passes[0].vertexShader = 0; }},
        {"eight coordinates",
         [](dx9s::Data* d) {
             d->techniques[0].passes[0].texGen.assign(8, 0);
             d->techniques[0].passes[0].slots.assign(8, 0);
         }},
        {"sampler values missing",
         [](dx9s::Data* d) {
             d->stages[0].samplers = {0x6, 1};
         }},
        {"sampler state beyond the last",
         [](dx9s::Data* d) {
             d->stages[0].samplers = {1u << 20, 1};
         }},
        {"render-state values missing",
         [](dx9s::Data* d) {
             d->techniques[0].passes[0].renderStates = {0x3, 0, 1};
         }},
        // States without a default could not be undone by the next pass's block.
        {"render state without a default",
         [](dx9s::Data* d) {
             d->techniques[0].passes[0].renderStates = {1u << 27 | 1u << 7, 0, 1, 1};
         }},
        {"sampler state without a default",
         [](dx9s::Data* d) {
             d->stages[0].samplers = {1u << 1 | 1u << 3, 3, 1};
         }},
        {"nine stages", [](dx9s::Data* d) { d->techniques[0].passes[0].stages.assign(9, 0); }},
        // The state caches hold seven stages.
        {"eight stages", [](dx9s::Data* d) { d->techniques[0].passes[0].stages.assign(8, 0); }},
        {"record without its end token",
         [](dx9s::Data* d) {
             d->shaders[0].tokens = {0xFFFF0101, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dx9s::Data d = Sample();
        c.spoil(&d);
        const dx9s::Bytes data = dx9s::Dx9s(d);
        EXPECT_FALSE(IDxBinaryShaderValidate(data.data()));
        m_log.Clear();
        EXPECT_EQ(Technique(data), 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(m_log.Count(u"Invalid shader data for 77.")), 1u);
    }
    // A shader the device refuses (pixel shader 3.0 on a 1.4 device) sends the material back to
    // its stage shader too, releasing what it had added.
    dx9s::Data d = Sample();
    d.shaders[0].tokens = {0xFFFF0300, 0x0000FFFF};
    const dx9s::Bytes refused = dx9s::Dx9s(d);
    ASSERT_TRUE(IDxBinaryShaderValidate(refused.data()));
    m_log.Clear();
    EXPECT_EQ(Technique(refused), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(m_log.Count(u"Invalid shader data for 77.")), 1u);
    EXPECT_EQ(IDxShaderCacheDataCount(m_c->shaderCache), 0u);
    // No data at all: no technique, no message.
    DxBinaryShader none(m_c, 8, nullptr, 0, 0, nullptr);
    EXPECT_FALSE(none.IsValid());
}

TEST_F(DxBinaryShaderTest, EveryWordOverwrittenIsSafeToCheckAndLoad) {
    const dx9s::Bytes good = dx9s::Dx9s(Sample());
    uint32_t accepted = 0;
    for (size_t at = 0; at + 4 <= good.size(); at += 4) {
        for (uint32_t value : {0x7FFFFFF0u, 0xFFFFFFFFu, 0x80000000u, 0x4u}) {
            dx9s::Bytes bad = good;
            for (int i = 0; i < 4; i++)
                bad[at + i] = uint8_t(value >> (8 * i));
            // The size field may now claim more than there is: keep the buffer as large.
            if (at == 4)
                continue;
            if (IDxBinaryShaderValidate(bad.data())) {
                accepted++;
                Technique(bad);
            }
        }
    }
    EXPECT_GT(accepted, 0u); // values and flags words stay acceptable
}

} // namespace
