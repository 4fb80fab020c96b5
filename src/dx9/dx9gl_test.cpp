// The drawing device under the back end: DXT textures decode as the image library decodes
// them (blocks made by the library's encoder, drawn point-sampled, compared texel by texel with
// the library's decoder), and the matrix constants the back end fills draw a program where the
// generated program draws.
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9vsgen.h"
#include "img/imgdxt.h"
#include "platform/d3d9/d3d9gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t GL_DXT_EDGE = 8; // two blocks a side

struct GlDxtVertex {
    float x, y, z, rhw;
    float u, v;
};

// A square back buffer of `edge` pixels on the drawing device.
class DxGlTest : public ::testing::Test {
  protected:
    explicit DxGlTest(uint32_t edge) : m_edge(edge) {}
    void SetUp() override {
        m_d3d = D9GlCreate();
        if (!m_d3d)
            GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
        D9PresentParams params = {};
        params.backBufferWidth = m_edge;
        params.backBufferHeight = m_edge;
        params.backBufferFormat = D9_FMT_A8R8G8B8;
        params.windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &m_dev), D9_OK);
    }
    void TearDown() override {
        if (m_dev) {
            EXPECT_EQ(m_dev->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
    }

    // The back buffer as ARGB words, row by row.
    std::vector<uint32_t> Picture() {
        ID9Surface* back = nullptr;
        ID9Surface* plain = nullptr;
        std::vector<uint32_t> out(m_edge * m_edge);
        EXPECT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
        EXPECT_EQ(m_dev->CreateOffscreenPlainSurface(m_edge, m_edge, D9_FMT_A8R8G8B8,
                                                     D9_POOL_SYSTEMMEM, &plain),
                  D9_OK);
        EXPECT_EQ(m_dev->GetRenderTargetData(back, plain), D9_OK);
        D9LockedRect locked;
        EXPECT_EQ(plain->LockRect(&locked, nullptr, 0), D9_OK);
        for (uint32_t y = 0; y < m_edge; y++)
            memcpy(&out[y * m_edge], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                   m_edge * 4);
        plain->UnlockRect();
        plain->Release();
        back->Release();
        return out;
    }

    uint32_t m_edge;
    ID9Object* m_d3d = nullptr;
    ID9Device* m_dev = nullptr;
};

class DxGlDxtTest : public DxGlTest {
  protected:
    DxGlDxtTest() : DxGlTest(GL_DXT_EDGE) {}

    // Draws the texture over the whole back buffer and reads it back as ARGB words.
    std::vector<uint32_t> Draw(ID9Texture* texture) {
        m_dev->SetTexture(0, texture);
        m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
        m_dev->SetRenderState(D9_RS_CULLMODE, 1);
        m_dev->SetFVF(D9_FVF_XYZRHW | D9_FVF_TEX1);
        // Texels map to pixels one to one when the quad starts half a pixel up and left.
        const float a = -0.5f;
        const float e = float(GL_DXT_EDGE) - 0.5f;
        const GlDxtVertex quad[4] = {
            {a, a, 0, 1, 0, 0}, {e, a, 0, 1, 1, 0}, {a, e, 0, 1, 0, 1}, {e, e, 0, 1, 1, 1}};
        EXPECT_EQ(m_dev->DrawPrimitiveUP(5, 2, quad, sizeof(GlDxtVertex)), D9_OK);
        m_dev->SetTexture(0, nullptr);
        return Picture();
    }
};

TEST_F(DxGlDxtTest, BlocksMatchTheImageLibrarysDecoder) {
    const struct {
        uint32_t format;
        uint32_t alphaEnc;
        uint32_t blockBytes;
    } cases[] = {{D9_FMT_DXT1, DXT_ALPHA_ENC_1BIT, 8},
                 {D9_FMT_DXT3, DXT_ALPHA_ENC_EXPLICIT, 16},
                 {D9_FMT_DXT5, DXT_ALPHA_ENC_INTERP, 16}};
    uint32_t seed = 12345;
    for (const auto& k : cases) {
        std::vector<uint8_t> blocks;
        std::vector<uint32_t> expected(GL_DXT_EDGE * GL_DXT_EDGE);
        for (uint32_t by = 0; by < GL_DXT_EDGE / 4; by++) {
            for (uint32_t bx = 0; bx < GL_DXT_EDGE / 4; bx++) {
                uint32_t texels[16];
                for (uint32_t& t : texels) {
                    seed = seed * 214013 + 2531011;
                    t = seed ^ (seed >> 7);
                    if (k.alphaEnc == DXT_ALPHA_ENC_1BIT)
                        t = (t & 0x80000000u) ? t | 0xFF000000u : t & 0x00FFFFFFu;
                }
                uint32_t words[4] = {};
                uint32_t count = 0;
                ImgDxtEncodeBlock(words, &count, texels, k.alphaEnc, DXT_ALPHA_MODE_STRAIGHT);
                ASSERT_EQ(count * 4, k.blockBytes);
                uint8_t block[16];
                memcpy(block, words, k.blockBytes);
                blocks.insert(blocks.end(), block, block + k.blockBytes);
                uint32_t decoded[16];
                ImgDxtDecodeBlock(decoded, block, k.alphaEnc, DXT_ALPHA_MODE_STRAIGHT);
                for (uint32_t i = 0; i < 16; i++)
                    expected[(by * 4 + i / 4) * GL_DXT_EDGE + bx * 4 + i % 4] = decoded[i];
            }
        }
        ID9Texture* texture = nullptr;
        ASSERT_EQ(m_dev->CreateTexture(GL_DXT_EDGE, GL_DXT_EDGE, 1, 0, k.format, D9_POOL_MANAGED,
                                       &texture),
                  D9_OK);
        D9LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D9_OK);
        ASSERT_EQ(uint32_t(locked.pitch), k.blockBytes * GL_DXT_EDGE / 4);
        memcpy(locked.bits, blocks.data(), blocks.size());
        ASSERT_EQ(texture->UnlockRect(0), D9_OK);
        const std::vector<uint32_t> drawn = Draw(texture);
        texture->Release();
        for (uint32_t i = 0; i < drawn.size(); i++) {
            // The interpolated colours may round differently by a step. A transparent DXT1
            // texel is black to the hardware; the library keeps its colour.
            const int firstShift = (expected[i] >> 24) == 0 ? 24 : 0;
            for (int shift = firstShift; shift < 32; shift += 8) {
                const int a = int((drawn[i] >> shift) & 0xFF);
                const int b = int((expected[i] >> shift) & 0xFF);
                EXPECT_LE(std::abs(a - b), 3)
                    << "format 0x" << std::hex << k.format << " texel " << std::dec << i << ": 0x"
                    << std::hex << drawn[i] << " against 0x" << expected[i];
            }
        }
    }
}

constexpr uint32_t GL_ROWS_EDGE = 16;
constexpr uint32_t GL_ROWS_CLEAR = 0xFF0000FF;

class DxGlRowsTest : public DxGlTest {
  protected:
    DxGlRowsTest() : DxGlTest(GL_ROWS_EDGE) {}

    // Fills the matrix constants the register map names as the draw code does, draws a square
    // of vertex colour with the program and answers which pixels it covered.
    std::vector<bool> Draw(const uint32_t* tokens, const uint32_t map[DX_REG_MAP_WORDS],
                           std::vector<uint32_t>* picture) {
        auto context = std::make_unique<DxDeviceContext>();
        context->device = m_dev;
        // The square x -4..0, y -4..4 moved by (-2, 0, 10) and scaled by 1/8 in x and y.
        const float groups[12] = {1, 0, 0, -2, 0, 1, 0, 0, 0, 0, 1, 0};
        const float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
        const float proj[4][4] = {
            {0.125f, 0, 0, 0}, {0, 0.125f, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0, 1}};
        dxtest::SetItemMatrices(context.get(), map, 1, view, proj, groups);

        ID9VertexShader* vs = nullptr;
        EXPECT_EQ(m_dev->CreateVertexShader(tokens, &vs), D9_OK) << D9GlLastSource();
        m_dev->SetVertexShader(vs);
        m_dev->SetFVF(D9_FVF_XYZ | D9_FVF_DIFFUSE);
        m_dev->SetRenderState(D9_RS_CULLMODE, 1);
        m_dev->SetRenderState(D9_RS_ZENABLE, 0);
        m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_COLORARG1, 0);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAARG1, 0);
        m_dev->Clear(D9_CLEAR_TARGET, GL_ROWS_CLEAR, 1.0f, 0);
        struct Vertex {
            float x, y, z;
            uint32_t color;
        };
        const uint32_t c = 0xFF20C040;
        const Vertex square[6] = {{-4, -4, 0, c}, {0, -4, 0, c}, {0, 4, 0, c},
                                  {-4, -4, 0, c}, {0, 4, 0, c},  {-4, 4, 0, c}};
        EXPECT_EQ(m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 2, square, sizeof(Vertex)), D9_OK);
        m_dev->SetVertexShader(nullptr);
        if (vs)
            vs->Release();
        *picture = Picture();
        std::vector<bool> covered(picture->size());
        for (size_t i = 0; i < covered.size(); i++)
            covered[i] = (*picture)[i] != GL_ROWS_CLEAR;
        return covered;
    }
};

// A program projecting by "grWorldViewProjT0".."T3", as the sky's programs do, lands where the
// program made for a plain coloured vertex lands: x -6..-2 and y -4..4 become pixels 2..5 and
// rows 4..11.
TEST_F(DxGlRowsTest, ProgramReadingMatrixRowsDrawsWhereTheGeneratedProgramDraws) {
    CArray<uint32_t> generated, bindings;
    // Unlit, the vertex colour passed through.
    IDxShaderGenerate(&generated, &bindings,
                      DX_LIGHTKEY_DIFFUSE | DX_HAZE_NONE << DX_LIGHTKEY_HAZE_SHIFT,
                      D9_FVF_XYZ | D9_FVF_DIFFUSE, 0, nullptr, 0);
    ASSERT_GT(generated.Count(), 0u);
    uint32_t map[DX_REG_MAP_WORDS];
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    for (unsigned i = 0; i + 1 < bindings.Count(); i += 2)
        if (bindings[i] < DX_CONST_BUILTIN_COUNT)
            map[bindings[i]] = bindings[i + 1];
    std::vector<uint32_t> generatedPicture, picture;
    const std::vector<bool> byGenerated = Draw(generated.Ptr(), map, &generatedPicture);

    // dcl_position v0; dcl_color v1; m4x4 oPos, v0, c10; mov oD0, v1
    const uint32_t rows[] = {0xFFFE0101, 0x1F,       0x80000000, 0x900F0000, 0x1F,
                             0x8000000A, 0x900F0001, 0x14,       0xC00F0000, 0x90E40000,
                             0xA0E4000A, 0x01,       0xD00F0000, 0x90E40001, 0x0000FFFF};
    for (uint32_t& w : map)
        w = DX_REG_NONE;
    const char* const names[4] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                  "grWorldViewProjT3"};
    for (uint32_t r = 0; r < 4; r++) {
        const uint32_t id = IDxShaderFindConstant(names[r]);
        ASSERT_GE(id, uint32_t(DX_CONST_ROW_FIRST)) << names[r];
        map[DX_CONST_BUILTIN_COUNT + (id - DX_CONST_ROW_FIRST)] = 1u << 16 | (10 + r);
    }
    const std::vector<bool> byRows = Draw(rows, map, &picture);
    for (uint32_t y = 0; y < GL_ROWS_EDGE; y++) {
        for (uint32_t x = 0; x < GL_ROWS_EDGE; x++) {
            const bool inside = x >= 2 && x <= 5 && y >= 4 && y <= 11;
            const size_t i = y * GL_ROWS_EDGE + x;
            EXPECT_EQ(byRows[i], inside) << x << ", " << y;
            EXPECT_EQ(byGenerated[i], inside) << x << ", " << y;
        }
    }
    EXPECT_EQ(picture[8 * GL_ROWS_EDGE + 3], 0xFF20C040u);
    EXPECT_EQ(picture, generatedPicture);
}

} // namespace
