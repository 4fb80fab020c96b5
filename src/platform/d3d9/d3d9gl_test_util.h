// Test support for shader programs drawn by the GL device: a 16 x 16 off-screen target, flat
// textures, the middle pixel read back and compared within a tolerance of 2 per channel. The
// test is skipped where no GL context can be made.
#pragma once

#include "platform/d3d9/d3d9gl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace d9gltest {

class PixelTest : public testing::Test {
  protected:
    void SetUp() override {
        m_d3d = D9GlCreate();
        if (!m_d3d)
            GTEST_SKIP() << "no GL context can be made here";
        D9PresentParams params = {};
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.backBufferFormat = D9_FMT_A8R8G8B8;
        params.backBufferCount = 1;
        params.swapEffect = D9_SWAPEFFECT_DISCARD;
        params.windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, D9_CREATE_HARDWARE_VERTEXPROCESSING,
                                      &params, &m_dev),
                  D9_OK);
        m_dev->SetRenderState(D9_RS_CULLMODE, 1);
        m_dev->SetRenderState(D9_RS_ZENABLE, 0);
    }
    void TearDown() override {
        if (m_dev) {
            EXPECT_EQ(m_dev->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
    }
    // Both programs made by the device (the generated source shown when one is refused); false
    // when either was refused, with nothing left to release.
    bool MakePrograms(const uint32_t* vertex, const uint32_t* pixel, ID9VertexShader** vs,
                      ID9PixelShader** ps) {
        *vs = nullptr;
        *ps = nullptr;
        EXPECT_EQ(m_dev->CreateVertexShader(vertex, vs), D9_OK) << D9GlLastSource();
        EXPECT_EQ(m_dev->CreatePixelShader(pixel, ps), D9_OK) << D9GlLastSource();
        if (*vs && *ps)
            return true;
        if (*vs)
            (*vs)->Release();
        if (*ps)
            (*ps)->Release();
        return false;
    }
    // A 2 x 2 texture of one 0xAARRGGBB colour.
    ID9Texture* Flat(uint32_t colour) {
        const uint32_t texels[4] = {colour, colour, colour, colour};
        ID9Texture* t = nullptr;
        EXPECT_EQ(m_dev->CreateTexture(2, 2, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &t), D9_OK);
        D9LockedRect locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D9_OK);
        for (unsigned row = 0; row < 2; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + row * uint32_t(locked.pitch), texels,
                        8);
        t->UnlockRect(0);
        return t;
    }
    // The target's middle pixel as 0xAARRGGBB.
    uint32_t Middle() {
        ID9Surface* back = nullptr;
        ID9Surface* plain = nullptr;
        EXPECT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
        EXPECT_EQ(
            m_dev->CreateOffscreenPlainSurface(16, 16, D9_FMT_A8R8G8B8, D9_POOL_SYSTEMMEM, &plain),
            D9_OK);
        EXPECT_EQ(m_dev->GetRenderTargetData(back, plain), D9_OK);
        D9LockedRect locked;
        EXPECT_EQ(plain->LockRect(&locked, nullptr, D9_LOCK_READONLY), D9_OK);
        uint32_t pixel;
        std::memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + 8 * uint32_t(locked.pitch) + 32,
                    4);
        plain->UnlockRect();
        plain->Release();
        back->Release();
        return pixel;
    }

    ID9Object* m_d3d = nullptr;
    ID9Device* m_dev = nullptr;
};

// Each channel within 2 of the expected one; alpha only when asked.
inline void ExpectNear(uint32_t actual, uint32_t expected, bool withAlpha) {
    for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), 2) << std::hex << "0x" << actual << " against 0x" << expected;
    }
}

} // namespace d9gltest
