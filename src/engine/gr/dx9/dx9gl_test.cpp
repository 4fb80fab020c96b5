// The drawing device decodes DXT textures as the image library does: blocks made by the
// library's encoder, drawn point-sampled, compared texel by texel with the library's decoder.
#include "engine/gr/img/imgdxt.h"
#include "platform/d3d9/d3d9gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The texture and the back buffer share this edge, so each texel has one pixel to land on.
constexpr uint32_t GL_DXT_EDGE = 8; // two blocks a side

// The field order must match the vertex format set in Draw: a transformed position with rhw, then
// one pair of texture coordinates.
struct GlDxtVertex {
    float x, y, z, rhw;
    float u, v;
};

class DxGlDxtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_d3d = D9GlCreate();
        if (!m_d3d)
            GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
        D9PresentParams params = {};
        params.backBufferWidth = GL_DXT_EDGE;
        params.backBufferHeight = GL_DXT_EDGE;
        params.backBufferFormat = D9_FMT_A8R8G8B8;
        params.windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &m_dev), D9_OK);
    }
    // Runs after a skipped or failed SetUp as well, hence the null checks. The device goes before
    // the object that made it, and its count must reach zero, which shows that the test gave back
    // what it took.
    void TearDown() override {
        if (m_dev) {
            EXPECT_EQ(m_dev->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
    }

    // Draws the texture over the whole back buffer and reads it back as ARGB words.
    std::vector<uint32_t> Draw(ID9Texture* texture) {
        m_dev->SetTexture(0, texture);
        // Both stages pass their first argument through unchanged, so the texel reaches the back
        // buffer without being mixed with a vertex colour.
        m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
        m_dev->SetRenderState(D9_RS_CULLMODE, 1);
        m_dev->SetFVF(D9_FVF_XYZRHW | D9_FVF_TEX1);
        // Texels map to pixels one to one when the quad starts half a pixel up and left.
        const float a = -0.5f;
        // The quad runs from -0.5 to 7.5, so pixel 0 samples at 0.5 / 8, the centre of texel 0.
        const float e = float(GL_DXT_EDGE) - 0.5f;
        const GlDxtVertex quad[4] = {
            {a, a, 0, 1, 0, 0}, {e, a, 0, 1, 1, 0}, {a, e, 0, 1, 0, 1}, {e, e, 0, 1, 1, 1}};
        EXPECT_EQ(m_dev->DrawPrimitiveUP(5, 2, quad, sizeof(GlDxtVertex)), D9_OK);
        // Unbound here so that the device holds no reference when the caller releases the texture.
        m_dev->SetTexture(0, nullptr);
        ID9Surface* back = nullptr;
        ID9Surface* plain = nullptr;
        std::vector<uint32_t> out(GL_DXT_EDGE * GL_DXT_EDGE);
        EXPECT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
        // The pixels are read through a copy in system memory, which must have the size and format
        // of the back buffer.
        EXPECT_EQ(m_dev->CreateOffscreenPlainSurface(GL_DXT_EDGE, GL_DXT_EDGE, D9_FMT_A8R8G8B8,
                                                     D9_POOL_SYSTEMMEM, &plain),
                  D9_OK);
        EXPECT_EQ(m_dev->GetRenderTargetData(back, plain), D9_OK);
        D9LockedRect locked;
        EXPECT_EQ(plain->LockRect(&locked, nullptr, 0), D9_OK);
        // Copied row by row, because the pitch may be larger than the 32 bytes of a row.
        for (uint32_t y = 0; y < GL_DXT_EDGE; y++)
            memcpy(&out[y * GL_DXT_EDGE], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                   GL_DXT_EDGE * 4);
        plain->UnlockRect();
        plain->Release();
        back->Release();
        return out;
    }

    ID9Object* m_d3d = nullptr;
    ID9Device* m_dev = nullptr;
};

TEST_F(DxGlDxtTest, BlocksMatchTheImageLibrarysDecoder) {
    const struct {
        uint32_t format;
        uint32_t alphaEnc;
        uint32_t blockBytes;
    } cases[] = {{D9_FMT_DXT1, DXT_ALPHA_ENC_1BIT, 8},
                 {D9_FMT_DXT3, DXT_ALPHA_ENC_EXPLICIT, 16},
                 {D9_FMT_DXT5, DXT_ALPHA_ENC_INTERP, 16}};
    // A fixed seed that runs on through all three formats: each gets different texels, yet every
    // run repeats the same ones.
    uint32_t seed = 12345;
    for (const auto& k : cases) {
        std::vector<uint8_t> blocks;
        std::vector<uint32_t> expected(GL_DXT_EDGE * GL_DXT_EDGE);
        for (uint32_t by = 0; by < GL_DXT_EDGE / 4; by++) {
            for (uint32_t bx = 0; bx < GL_DXT_EDGE / 4; bx++) {
                uint32_t texels[16];
                for (uint32_t& t : texels) {
                    seed = seed * 214013 + 2531011;
                    // The low bits of such a generator repeat after short periods, so higher bits
                    // are mixed into them.
                    t = seed ^ (seed >> 7);
                    // The top bit picks alpha 255 or 0, the only two values that a one-bit alpha
                    // can hold.
                    if (k.alphaEnc == DXT_ALPHA_ENC_1BIT)
                        t = (t & 0x80000000u) ? t | 0xFF000000u : t & 0x00FFFFFFu;
                }
                uint32_t words[4] = {};
                uint32_t count = 0;
                ImgDxtEncodeBlock(words, &count, texels, k.alphaEnc, DXT_ALPHA_MODE_STRAIGHT);
                ASSERT_EQ(count * 4, k.blockBytes);
                uint8_t block[16];
                memcpy(block, words, k.blockBytes);
                // Blocks are appended left to right and then top to bottom, the order in which the
                // texture stores them.
                blocks.insert(blocks.end(), block, block + k.blockBytes);
                uint32_t decoded[16];
                // The expected texels come from the decoder and not from the source, since
                // encoding loses detail and only the two decoders are compared.
                ImgDxtDecodeBlock(decoded, block, k.alphaEnc, DXT_ALPHA_MODE_STRAIGHT);
                // Places the block's texels in the whole image: texel 5 of the block at bx 1, by 0
                // goes to (0 + 1) * 8 + 4 + 1 = 13, which is row 1, column 5.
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
        // The pitch of a compressed texture spans a row of blocks: 8 * 8 / 4 = 16 bytes for DXT1,
        // 32 for the others. With no padding, one copy fills the texture.
        ASSERT_EQ(uint32_t(locked.pitch), k.blockBytes * GL_DXT_EDGE / 4);
        memcpy(locked.bits, blocks.data(), blocks.size());
        ASSERT_EQ(texture->UnlockRect(0), D9_OK);
        const std::vector<uint32_t> drawn = Draw(texture);
        texture->Release();
        for (uint32_t i = 0; i < drawn.size(); i++) {
            // The interpolated colours may round differently by a step. A transparent DXT1
            // texel is black to the hardware; the library keeps its colour.
            const int firstShift = (expected[i] >> 24) == 0 ? 24 : 0;
            // Compares one 8-bit channel at a time; starting at shift 24 leaves only alpha to
            // check.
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

} // namespace
