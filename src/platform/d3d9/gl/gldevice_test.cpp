// The drawing device renders off-screen; these tests read its pictures back and compare pixels
// with what Direct3D draws.
#include "platform/d3d9/d3d9gl.h"
#include "platform/d3d9/d3d9vs.h"
#include "platform/d3d9/foreign_test_util.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Both the back buffer and the system-memory copy in ReadPicture are SIZE by SIZE, so a picture is
// SIZE * SIZE words and pixel (x, y) is word y * SIZE + x. The copies on that path need the two
// sizes to agree.
constexpr uint32_t SIZE = 64;

// The member order is the one RHW_FVF describes: four position floats, the packed diffuse colour,
// then one pair of texture coordinates, 16 + 4 + 8 = 28 bytes. The tests pass sizeof(RhwVertex) as
// the stride, so a member added here without a matching change to RHW_FVF makes the device read
// the wrong fields.
struct RhwVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// XYZRHW marks the positions as already transformed: x and y are pixels of the target, and no
// vertex program or matrix is applied to them. This is why the tests can state coverage directly
// in pixel coordinates.
constexpr uint32_t RHW_FVF = D9_FVF_XYZRHW | D9_FVF_DIFFUSE | D9_FVF_TEX1;

// Direct3D states are 32-bit integers, and those that mean a float take its bit pattern. A plain
// conversion would turn 0.5f into 0, while copying the bytes gives 0x3F000000. The same helper
// writes float constants into program tokens.
uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// --- A few tokens of vs_1_1 byte code ----------------------------------------------------

enum : uint32_t {
    // These are the values of the register-type field in vertex program tokens. Pixel programs
    // below use the same field, and pass 1 for their colour inputs and 3 for their texture
    // coordinates as plain numbers.
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_POS = 4,
    REG_COLOR = 5,
    REG_TEX = 6
};
// A destination token has bit 31 set, the register type from bit 28, a write mask from bit 16 and
// the register number at the bottom. The default mask 0xF writes x, y, z and w. For example,
// Dst(REG_CONST, 0) is 0xA00F0000. A result modifier such as doubling is or-ed in at bit 24 by the
// caller.
uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    return 0x80000000u | (type << 28) | (mask << 16) | reg;
}
// The swizzle holds two bits for each component, with x lowest. 0xE4 is 11 10 01 00 in binary, so
// x, y, z and w each read themselves, and 0xFF makes all four read w. Src(REG_CONST, 4) is
// therefore 0xA0E40004.
uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4) {
    return 0x80000000u | (type << 28) | (swizzle << 16) | reg;
}
// A declaration takes this token between its opcode and the input register: the usage sits in the
// low bits and the usage index from bit 16. The usage is what ties the program's input register to
// an element of the vertex declaration.
uint32_t DclUsage(uint32_t usage, uint32_t index = 0) {
    return 0x80000000u | usage | (index << 16);
}

// The back buffer as 0xAARRGGBB words, top row first.
std::vector<uint32_t> ReadPicture(ID9Device* dev) {
    // The vector starts as zeros, so when a surface cannot be made the caller still gets a picture
    // of full size and its indexing stays in range. The failure itself has already been recorded
    // by the expectations.
    std::vector<uint32_t> out(SIZE * SIZE);
    ID9Surface* back = nullptr;
    ID9Surface* plain = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, &back), D9_OK);
    EXPECT_EQ(
        dev->CreateOffscreenPlainSurface(SIZE, SIZE, D9_FMT_A8R8G8B8, D9_POOL_SYSTEMMEM, &plain),
        D9_OK);
    if (!back || !plain) {
        return out;
    }
    // Direct3D copies a render target only into a system-memory surface of the same size and
    // format, so the plain surface above is made as SIZE by SIZE A8R8G8B8 to match the back buffer
    // of SmallWindowedParams.
    EXPECT_EQ(dev->GetRenderTargetData(back, plain), D9_OK);
    D9LockedRect locked;
    EXPECT_EQ(plain->LockRect(&locked, nullptr, D9_LOCK_READONLY), D9_OK);
    for (uint32_t y = 0; y < SIZE; y++) {
        // The rows are copied one by one because the surface's pitch may be larger than the SIZE *
        // 4 = 256 bytes a row holds, while the result is packed without gaps.
        memcpy(&out[y * SIZE], static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch),
               SIZE * 4);
    }
    plain->UnlockRect();
    plain->Release();
    back->Release();
    return out;
}

// Zeroing the structure first leaves the remaining members, the device window among them, at 0.
// ReadPicture relies on the size and format chosen here, and the depth test relies on the
// automatic depth buffer.
D9PresentParams SmallWindowedParams() {
    D9PresentParams params = {};
    params.backBufferWidth = SIZE;
    params.backBufferHeight = SIZE;
    params.backBufferFormat = D9_FMT_A8R8G8B8;
    params.backBufferCount = 1;
    params.swapEffect = D9_SWAPEFFECT_DISCARD;
    params.windowed = 1;
    params.enableAutoDepthStencil = 1;
    params.autoDepthStencilFormat = D9_FMT_D24S8;
    return params;
}

// SetUp makes the object and a device for each test, so states set by one test do not reach the
// next. After a skip or a failed creation googletest still calls TearDown, which is why both
// pointers start as null and are checked before release.
class GlDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_d3d = D9GlCreate();
        if (!m_d3d) {
            GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
        }
        D9PresentParams params = SmallWindowedParams();
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, D9_CREATE_HARDWARE_VERTEXPROCESSING,
                                      &params, &m_dev),
                  D9_OK);
        // Cull mode 1 draws both windings and the depth test is off, so a test sees its quad
        // whatever its winding or depth. Tests of culling and depth set these states again
        // themselves.
        m_dev->SetRenderState(D9_RS_CULLMODE, 1);
        m_dev->SetRenderState(D9_RS_ZENABLE, 0);
    }
    void TearDown() override {
        if (m_dev) {
            // The count must reach 0 here, so a reference to the device still held at the end of a
            // test shows up as a failure. The device goes before the object that made it.
            EXPECT_EQ(m_dev->Release(), 0u);
        }
        if (m_d3d) {
            m_d3d->Release();
        }
    }

    std::vector<uint32_t> Picture() { return ReadPicture(m_dev); }
    // Each call copies the whole back buffer through new surfaces. A test that looks at many
    // pixels takes Picture() once and indexes it instead.
    uint32_t Pixel(uint32_t x, uint32_t y) { return Picture()[y * SIZE + x]; }

    // Draws the rectangle as two triangles sharing the diagonal from (x0, y0) to (x1, y1), both
    // clockwise on a screen whose y grows downwards. Texture coordinates run from 0 at the top
    // left to 1 at the bottom right, and rhw is 1, so nothing is divided. The ASSERTs leave this
    // helper on failure, while the calling test carries on.
    void Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f) {
        const RhwVertex v[6] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0},
                                {x1, y1, z, 1, color, 1, 1}, {x0, y0, z, 1, color, 0, 0},
                                {x1, y1, z, 1, color, 1, 1}, {x0, y1, z, 1, color, 0, 1}};
        ASSERT_EQ(m_dev->SetFVF(RHW_FVF), D9_OK);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 2, v, sizeof(RhwVertex)), D9_OK);
    }

    // Colour and alpha straight from the diffuse colour.
    void DiffuseOnly() {
        // Argument 0 is the diffuse colour and argument 2, used by TextureOnly, is the stage's
        // texture. SELECTARG1 passes its first argument on unchanged, so the second argument does
        // not matter. Colour and alpha are chosen separately, so both have to be set.
        m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_COLORARG1, 0);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAARG1, 0);
    }
    void TextureOnly() {
        m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_COLORARG1, 2);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
        m_dev->SetTextureStageState(0, D9_TSS_ALPHAARG1, 2);
    }

    // Makes a managed texture of one level and fills it from `bits`. The caller owns the reference
    // that comes back and, as the tests do, takes the texture off its stage before releasing it. A
    // null result means that creation failed.
    ID9Texture* MakeTexture(uint32_t width, uint32_t height, uint32_t format, const void* bits,
                            size_t size) {
        ID9Texture* texture = nullptr;
        EXPECT_EQ(m_dev->CreateTexture(width, height, 1, 0, format, D9_POOL_MANAGED, &texture),
                  D9_OK);
        if (!texture) {
            return nullptr;
        }
        D9LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D9_OK);
        // The texels go in as one block, so `bits` has to be laid out at the pitch the lock uses.
        // Rows are not spaced out here.
        memcpy(locked.bits, bits, size);
        EXPECT_EQ(texture->UnlockRect(0), D9_OK);
        return texture;
    }

    ID9Object* m_d3d = nullptr;
    ID9Device* m_dev = nullptr;
};

// The four channels are compared one at a time. Comparing whole words would not do: 0x0100 and
// 0x00FF are one apart as numbers, yet their channels differ by 1 and by 255. The channels are
// widened to int so that the difference may be negative before std::abs takes it.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, const char* what) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), tolerance)
            << what << ": 0x" << std::hex << actual << " against 0x" << expected;
    }
}

TEST_F(GlDeviceTest, ClearCoversTheViewportOnly) {
    // This clear comes while the viewport still covers the whole target, so it gives the pixels
    // outside the later rectangle a known colour.
    ASSERT_EQ(m_dev->Clear(D9_CLEAR_TARGET | D9_CLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), D9_OK);
    // The rectangle starts at (8, 4) and is 16 by 8, so its last pixel is (23, 11): 8 + 16 - 1 and
    // 4 + 8 - 1. The cases below take two opposite corners inside it and their direct neighbours
    // outside, which shows a rectangle that is off by one or measured from the bottom.
    const D9Viewport viewport = {8, 4, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(m_dev->SetViewport(&viewport), D9_OK);
    ASSERT_EQ(m_dev->Clear(D9_CLEAR_TARGET, 0x80FF0000u, 1.0f, 0), D9_OK);
    const std::vector<uint32_t> picture = Picture();
    const struct {
        uint32_t x, y, color;
    } cases[] = {{0, 0, 0xFF102030u},   {8, 4, 0x80FF0000u},   {23, 11, 0x80FF0000u},
                 {24, 11, 0xFF102030u}, {23, 12, 0xFF102030u}, {7, 4, 0xFF102030u}};
    for (const auto& c : cases) {
        EXPECT_EQ(picture[c.y * SIZE + c.x], c.color) << c.x << "," << c.y;
    }
}

// Pixel centres lie on integers, the first row is the top and front faces are clockwise.
TEST_F(GlDeviceTest, FlatQuadCoversExactlyItsPixels) {
    m_dev->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DiffuseOnly();
    // The edges run through pixel centres. The fill rule gives a centre on a left or top edge to
    // the triangle and leaves one on a right or bottom edge out, so columns 2 to 5 and rows 3 to 4
    // are covered, eight pixels in all. A device that put centres at half pixels without
    // correcting for it could differ here.
    Quad(2.0f, 3.0f, 6.0f, 5.0f, 0xFF00FF00u);
    const std::vector<uint32_t> picture = Picture();
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(picture[y * SIZE + x], inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(GlDeviceTest, CullModesFollowScreenWinding) {
    DiffuseOnly();
    // With y growing downwards, going from the top left to the top right and then to the bottom
    // left is clockwise. The second triangle swaps the last two corners, so it covers the same
    // area with the opposite winding.
    const RhwVertex clockwise[3] = {{10, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                    {30, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                    {10, 30, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    const RhwVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    const struct {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    m_dev->SetFVF(RHW_FVF);
    for (const auto& c : cases) {
        m_dev->SetRenderState(D9_RS_CULLMODE, c.cull);
        for (int which = 0; which < 2; which++) {
            // Each draw starts from black, otherwise the triangle of the draw before it would
            // still be there and a culled one would count as drawn.
            m_dev->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 1, which ? counter : clockwise,
                                   sizeof(RhwVertex));
            // Pixel (14, 14) lies 4 right and 4 down from the right-angled corner. As 4 + 4 is
            // less than the side of 20, it is inside both triangles.
            const bool drawn = Pixel(14, 14) == 0xFFFFFFFFu;
            EXPECT_EQ(drawn, which ? c.counterDrawn : c.clockwiseDrawn)
                << "cull " << c.cull << (which ? " counter-clockwise" : " clockwise");
        }
    }
}

TEST_F(GlDeviceTest, PointSampledTextureMapsTexelsToPixels) {
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; i++) {
        // Red rises and green falls with the index while blue repeats along each row, so the
        // sixteen texels all differ and a swapped row, column or channel shows. Index 5 gives red
        // 80, green 175 and blue 80, which is 0xFF50AF50. The largest index, 15, gives 240, so no
        // channel runs into its neighbour.
        texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | (i & 3) * 80;
    }
    ID9Texture* texture = MakeTexture(4, 4, D9_FMT_A8R8G8B8, texels, sizeof texels);
    ASSERT_NE(texture, nullptr);
    TextureOnly();
    m_dev->SetTexture(0, texture);
    // Half a pixel up and left puts each pixel's centre inside a texel, never on an edge.
    Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFFu);
    const std::vector<uint32_t> picture = Picture();
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Eight pixels cover four texels each way, so two neighbouring pixels share a texel.
            // Pixel (3, 5) has u = 3.5 / 8 and v = 5.5 / 8, that is texel position (1.75, 2.75),
            // so it reads column 1 of row 2, which is index 9.
            EXPECT_EQ(picture[y * SIZE + x], texels[(y / 2) * 4 + x / 2]) << x << "," << y;
        }
    }
    m_dev->SetTexture(0, nullptr);
    texture->Release();
}

// One texel of each format the back end uses, read through the texture stage as colour and
// alpha.
// A whole-chain update locks every level before unlocking any: each level is its own lock.
TEST_F(GlDeviceTest, TexturesNoDeviceMadeAreRefused) {
    const uint32_t texel = 0xFF808080u;
    ID9Texture* texture = MakeTexture(1, 1, D9_FMT_A8R8G8B8, &texel, sizeof texel);
    ASSERT_NE(texture, nullptr);
    // A texture object that no device made stands in for one passed in from elsewhere. The device
    // has to answer with an error instead of treating it as its own, both when it is bound to a
    // stage and as either side of an update.
    d9test::ForeignTexture foreign;
    const D9Result invalid = D9Result(D9_ERR_INVALIDCALL);
    // The device's own texture is accepted on stage 0 first, so the refusals that follow come from
    // the foreign object and not from the state of the device.
    EXPECT_EQ(m_dev->SetTexture(0, texture), D9_OK);
    EXPECT_EQ(m_dev->SetTexture(1, &foreign), invalid);
    EXPECT_EQ(m_dev->UpdateTexture(&foreign, texture), invalid);
    EXPECT_EQ(m_dev->UpdateTexture(texture, &foreign), invalid);
    m_dev->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GlDeviceTest, EveryLevelOfATextureLocksOnItsOwn) {
    ID9Texture* texture = nullptr;
    // A level count of 0 asks for the full chain down to 1 by 1. For 8 by 8 that is 8, 4, 2 and 1,
    // four levels, so level 4 is the first that does not exist.
    ASSERT_EQ(m_dev->CreateTexture(8, 8, 0, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &texture), D9_OK);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    D9LockedRect locked[4];
    for (uint32_t level = 0; level < 4; ++level)
        ASSERT_EQ(texture->LockRect(level, &locked[level], nullptr, 0), D9_OK) << level;
    // A level already locked is refused, and so is unlocking one that is not.
    D9LockedRect again;
    // The refused lock must leave the first one standing, which the loop below shows by unlocking
    // level 2 successfully.
    EXPECT_NE(texture->LockRect(2, &again, nullptr, 0), D9_OK);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(texture->UnlockRect(level), D9_OK) << level;
    EXPECT_NE(texture->UnlockRect(1), D9_OK);
    // Level 4 is past the end of the chain and is refused by its number, whereas level 1 above is
    // refused because it has already been unlocked.
    EXPECT_NE(texture->UnlockRect(4), D9_OK);
    texture->Release();
}

TEST_F(GlDeviceTest, TextureFormatsReadAsDirect3DReadsThem) {
    // The bytes are in memory order, low byte first. {0x0F, 0x8F} is the word 0x8F0F, so alpha 8
    // widens to 0x88, red and blue 15 to 0xFF and green stays 0. A4L4's 0x5A holds alpha 5 and
    // luminance 10, giving 0x55 and 0xAA. The R32F bytes are 0.5, so red reads 0x80, and the
    // channels that format lacks read as 1.
    const struct {
        uint32_t format;
        uint8_t bytes[4];
        uint32_t expected;
        const char* name;
    } cases[] = {
        {D9_FMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030u, "X8R8G8B8"},
        {D9_FMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FFu, "R5G6B5"},     // red and blue full
        {D9_FMT_A1R5G5B5, {0xE0, 0x03}, 0x0000FF00u, "A1R5G5B5"}, // green, alpha 0
        {D9_FMT_X1R5G5B5, {0x00, 0x7C}, 0xFFFF0000u, "X1R5G5B5"},
        {D9_FMT_A4R4G4B4, {0x0F, 0x8F}, 0x88FF00FFu, "A4R4G4B4"},
        {D9_FMT_L8, {0x40}, 0xFF404040u, "L8"},
        {D9_FMT_A8L8, {0x40, 0x90}, 0x90404040u, "A8L8"},
        {D9_FMT_A4L4, {0x5A}, 0x55AAAAAAu, "A4L4"},
        {D9_FMT_A8, {0x70}, 0x70000000u, "A8"},
        // Signed: +127 is 1.0, -127 clamps at the stage to 0.
        {D9_FMT_V8U8, {0x7F, 0x81}, 0xFFFF00FFu, "V8U8"},
        {D9_FMT_R32F, {0x00, 0x00, 0x00, 0x3F}, 0xFF80FFFFu, "R32F"},
    };
    TextureOnly();
    for (const auto& c : cases) {
        // Room for 2 by 2 texels of up to four bytes. The formats in the table take one, two or
        // four bytes a texel, and D9FormatBits decides how many of each row's bytes are used.
        uint8_t texels[4 * 4];
        const uint32_t bytes = D9FormatBits(c.format) / 8;
        for (uint32_t i = 0; i < 4; i++) {
            memcpy(texels + i * bytes, c.bytes, bytes);
        }
        ID9Texture* texture = MakeTexture(2, 2, c.format, texels, 4 * bytes);
        ASSERT_NE(texture, nullptr) << c.name;
        m_dev->SetTexture(0, texture);
        // None of the expected words is 0, so clearing to 0 before each case makes a quad that was
        // not drawn fail instead of showing the picture of the case before.
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFFFFFFFFu);
        ExpectNear(Pixel(1, 1), c.expected, 1, c.name);
        m_dev->SetTexture(0, nullptr);
        texture->Release();
    }
}

// DXT1 in four-colour mode: red and blue end points and the two thirds between them.
TEST_F(GlDeviceTest, DxtBlocksDecodeToTheirColours) {
    // The first two words are the end points, low byte first: 0xF800 is red and 0x001F is blue.
    // The first being the larger selects the mode with two blended colours. 0xE4 is 11 10 01 00 in
    // binary, so each row uses indices 0 to 3 from left to right. Index 2 is two thirds red and
    // one third blue, 170 and 85, which is 0xFFAA0055.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    ID9Texture* texture = MakeTexture(4, 4, D9_FMT_DXT1, block, sizeof block);
    ASSERT_NE(texture, nullptr);
    TextureOnly();
    m_dev->SetTexture(0, texture);
    Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFFFFFFFFu);
    // Indices per row, first pixel in the low bits: 0, 1, 2, 3.
    const uint32_t expected[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
    for (uint32_t x = 0; x < 4; x++) {
        ExpectNear(Pixel(x, 2), expected[x], 2, "DXT1");
    }
    m_dev->SetTexture(0, nullptr);
    texture->Release();
}

// The fixed-function stages over a texel of 0x80804020, a diffuse colour of 0xFF408000 and a
// texture factor of 0xFF8080FF.
TEST_F(GlDeviceTest, TextureStagesCombineTheirArguments) {
    // COMPLEMENT is a flag or-ed onto an argument, not an argument of its own. It replaces the
    // value with one minus it, so TEXTURE | COMPLEMENT turns 0x80, 0x40 and 0x20 into 0x7F, 0xBF
    // and 0xDF.
    enum : uint32_t {
        DIFFUSE = 0,
        CURRENT = 1,
        TEXTURE = 2,
        TFACTOR = 3,
        TEMP = 5,
        COMPLEMENT = 0x10
    };
    // One texture stage: two colour arguments, one alpha argument and the register the result goes
    // to. A stage left out of a case is zero-initialised, and the loop below takes a colour
    // operation of 0 to mean that the stage is switched off.
    struct Stage {
        uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, result;
    };
    // The expected values follow from the channels. Subtract gives 0x80 - 0x40 = 0x40 for red,
    // while green's 0x40 - 0x80 clamps to 0. The texture's alpha of about a half blends red 0x80
    // and 0x40 to 0x60. The dot product takes both colours less a half, sums the products and
    // multiplies by four, about 0.745 or 0xBE. That value also replaces the alpha, although the
    // alpha operation selects the texture's 0x80.
    const struct {
        const char* name;
        Stage stages[2];
        uint32_t expected;
    } cases[] = {
        {"modulate",
         {{D9_TOP_MODULATE, TEXTURE, DIFFUSE, D9_TOP_SELECTARG1, TEXTURE, CURRENT}},
         0x80202000u},
        {"add", {{D9_TOP_ADD, TEXTURE, DIFFUSE, D9_TOP_SELECTARG1, DIFFUSE, CURRENT}}, 0xFFC0C020u},
        {"subtract", {{10, TEXTURE, DIFFUSE, D9_TOP_SELECTARG1, TEXTURE, CURRENT}}, 0x80400020u},
        {"blend by texture alpha",
         {{D9_TOP_BLENDTEXTUREALPHA, TEXTURE, DIFFUSE, D9_TOP_SELECTARG1, TEXTURE, CURRENT}},
         0x80606010u},
        {"complement",
         {{D9_TOP_SELECTARG1, TEXTURE | COMPLEMENT, DIFFUSE, D9_TOP_SELECTARG1, TEXTURE, CURRENT}},
         0x807FBFDFu},
        {"dot product fills alpha",
         {{24, TEXTURE, DIFFUSE, D9_TOP_SELECTARG1, TEXTURE, CURRENT}},
         0xBEBEBEBEu},
        {"two stages through temp",
         {{D9_TOP_SELECTARG1, TFACTOR, DIFFUSE, D9_TOP_SELECTARG1, TFACTOR, TEMP},
          {D9_TOP_MODULATE, TEMP, DIFFUSE, D9_TOP_SELECTARG1, TEMP, CURRENT}},
         0xFF204000u},
    };
    const uint32_t texel[4] = {0x80804020u, 0x80804020u, 0x80804020u, 0x80804020u};
    ID9Texture* texture = MakeTexture(2, 2, D9_FMT_A8R8G8B8, texel, sizeof texel);
    m_dev->SetTexture(0, texture);
    m_dev->SetRenderState(D9_RS_TEXTUREFACTOR, 0xFF8080FFu);
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < 3; i++) {
            // Three stages are programmed although a case describes two. Stage 2 borrows the entry
            // of stage 1 to keep the index within the array, and `used` then switches it off,
            // which ends the chain there. It also clears away whatever an earlier case left in
            // these stages.
            const Stage& st = c.stages[i < 2 ? i : 1];
            const bool used = i < 2 && st.colorOp != 0;
            m_dev->SetTextureStageState(i, D9_TSS_COLOROP, used ? st.colorOp : D9_TOP_DISABLE);
            m_dev->SetTextureStageState(i, D9_TSS_COLORARG1, st.colorArg1);
            m_dev->SetTextureStageState(i, D9_TSS_COLORARG2, st.colorArg2);
            m_dev->SetTextureStageState(i, D9_TSS_ALPHAOP, used ? st.alphaOp : D9_TOP_DISABLE);
            m_dev->SetTextureStageState(i, D9_TSS_ALPHAARG1, st.alphaArg1);
            // This state names the register that receives the stage's result. The case that goes
            // through TEMP needs it: its first stage writes TEMP, the second reads TEMP and writes
            // CURRENT, and CURRENT is what reaches the target. Each case sets it again, so TEMP
            // does not linger into the next one.
            m_dev->SetTextureStageState(i, 28, st.result);
        }
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFF408000u);
        ExpectNear(Pixel(1, 1), c.expected, 2, c.name);
    }
    m_dev->SetTexture(0, nullptr);
    texture->Release();
}

// A cube texture is sampled by direction: each axis finds its own face.
TEST_F(GlDeviceTest, CubeTexturesAreSampledByDirection) {
    ID9CubeTexture* cube = nullptr;
    ASSERT_EQ(m_dev->CreateCubeTexture(2, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &cube), D9_OK);
    // The faces are numbered +x, -x, +y, -y, +z, -z, in step with the directions table below. Each
    // has one solid colour different from the others, so the colour read back names the face that
    // was sampled.
    const uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                               0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (uint32_t face = 0; face < 6; face++) {
        D9LockedRect locked;
        ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), D9_OK);
        for (uint32_t i = 0; i < 4; i++) {
            // Texel i of the 2 by 2 face is in row i / 2 and column i % 2. The row is stepped by
            // the pitch that the lock reports.
            memcpy(static_cast<uint8_t*>(locked.bits) + (i / 2) * uint32_t(locked.pitch) +
                       (i % 2) * 4,
                   &faces[face], 4);
        }
        ASSERT_EQ(cube->UnlockRect(face, 0), D9_OK);
    }
    // A cube has six faces: a seventh is refused, not read past the end.
    EXPECT_NE(cube->UnlockRect(6, 0), D9_OK);
    EXPECT_NE(cube->UnlockRect(0x40000000u, 0), D9_OK);
    // A cube lookup needs three coordinates and RhwVertex carries two, so this test declares its
    // own layout: a transformed position of 16 bytes followed by three floats, 28 bytes or seven
    // floats for each vertex.
    const D9VertexElement elements[] = {{0, 0, D9_DECLTYPE_FLOAT4, 0, D9_DECLUSAGE_POSITIONT, 0},
                                        {0, 16, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_TEXCOORD, 0},
                                        D9_DECL_END};
    ID9VertexDeclaration* decl = nullptr;
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D9_OK);
    m_dev->SetVertexDeclaration(decl);
    m_dev->SetTexture(0, cube);
    TextureOnly();
    // The component with the largest magnitude picks the face, and its sign picks the side. {0.1,
    // -1, 0.2} is dominated by y and points down, so it finds face 3. The small other components
    // keep the lookup off the exact middle of the face.
    const float directions[6][3] = {{1, 0.1f, 0.2f},  {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                    {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    for (uint32_t face = 0; face < 6; face++) {
        const float* d = directions[face];
        float quad[4][7];
        // Top left, top right, bottom left, bottom right is the order a triangle strip needs, so
        // four vertices make the two triangles drawn below. All four carry the same direction, so
        // the whole quad samples one point of the cube.
        const float corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
        for (uint32_t i = 0; i < 4; i++) {
            const float v[7] = {corners[i][0], corners[i][1], 0.5f, 1.0f, d[0], d[1], d[2]};
            memcpy(quad[i], v, sizeof v);
        }
        ASSERT_EQ(m_dev->DrawPrimitiveUP(5, 2, quad, sizeof quad[0]), D9_OK);
        // There is no clear between the faces. The colours differ, so a draw that failed to cover
        // the pixel would leave the previous face's colour and be noticed.
        EXPECT_EQ(Pixel(1, 1), faces[face]) << "face " << face;
    }
    m_dev->SetTexture(0, nullptr);
    m_dev->SetVertexDeclaration(nullptr);
    decl->Release();
    cube->Release();
}

// A bump stage moves the next stage's coordinates by its (du, dv) through the stage matrix:
// here half the width of a texture whose left texel is red and right texel green.
TEST_F(GlDeviceTest, BumpStageMovesTheNextStagesCoordinates) {
    const uint8_t offsets[8] = {64, 0, 64, 0, 64, 0, 64, 0}; // du = 64 / 127
    const uint32_t texels[2] = {0xFFFF0000u, 0xFF00FF00u};
    ID9Texture* bump = MakeTexture(2, 2, D9_FMT_V8U8, offsets, sizeof offsets);
    ID9Texture* colour = MakeTexture(2, 1, D9_FMT_A8R8G8B8, texels, sizeof texels);
    m_dev->SetTexture(0, bump);
    m_dev->SetTexture(1, colour);
    m_dev->SetTextureStageState(0, D9_TSS_COLOROP, D9_TOP_BUMPENVMAP);
    m_dev->SetTextureStageState(1, D9_TSS_COLOROP, D9_TOP_SELECTARG1);
    m_dev->SetTextureStageState(1, D9_TSS_COLORARG1, 2);
    m_dev->SetTextureStageState(1, D9_TSS_ALPHAOP, D9_TOP_SELECTARG1);
    m_dev->SetTextureStageState(1, D9_TSS_ALPHAARG1, 2);
    // The quad has one set of texture coordinates, so stage 1 is told to use set 0 as well. Its
    // lookup then starts from the same place as the bump stage's, and any shift comes from the
    // bump stage.
    m_dev->SetTextureStageState(1, D9_TSS_TEXCOORDINDEX, 0);
    const struct {
        float m00;
        uint32_t expected;
    } cases[] = {{0.0f, 0xFFFF0000u}, {1.0f, 0xFF00FF00u}};
    for (const auto& c : cases) {
        // Pixel (1, 1) has u = 1 / 4, within the red left half. With m00 at 0 the offset is lost
        // and red stays. With m00 at 1 the offset of 64 / 127, about 0.504, moves u to about
        // 0.754, in the green half.
        m_dev->SetTextureStageState(0, D9_TSS_BUMPENVMAT00, FloatBits(c.m00));
        Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(1, 1), c.expected) << "m00 " << c.m00;
    }
    m_dev->SetTexture(0, nullptr);
    m_dev->SetTexture(1, nullptr);
    bump->Release();
    colour->Release();
}

TEST_F(GlDeviceTest, AlphaBlendAndAlphaTest) {
    DiffuseOnly();
    m_dev->Clear(D9_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    m_dev->SetRenderState(D9_RS_ALPHABLENDENABLE, 1);
    m_dev->SetRenderState(D9_RS_SRCBLEND, 5);  // source alpha
    m_dev->SetRenderState(D9_RS_DESTBLEND, 6); // inverse source alpha
    Quad(0.0f, 0.0f, 8.0f, 8.0f, 0x80FF0000u);
    // The source alpha is 128 / 255, about 0.502. Red becomes 255 * 0.502 = 128, blue 255 * 0.498
    // = 127, and alpha goes through the same factors: 128 * 0.502 + 255 * 0.498 is about 191, or
    // 0xBF.
    ExpectNear(Pixel(2, 2), 0xBF80007Fu, 1, "blend");

    // Blending goes off before the alpha test is checked, so a pixel that passes is stored exactly
    // as drawn and can be compared without tolerance.
    m_dev->SetRenderState(D9_RS_ALPHABLENDENABLE, 0);
    m_dev->SetRenderState(D9_RS_ALPHATESTENABLE, 1);
    m_dev->SetRenderState(D9_RS_ALPHAREF, 0x80);
    m_dev->SetRenderState(D9_RS_ALPHAFUNC, 7); // greater or equal
    m_dev->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // The two quads sit one step either side of the limit: alpha 0x7F is below the reference 0x80
    // and leaves the black clear, and 0x80 equals it and passes.
    Quad(0.0f, 0.0f, 4.0f, 4.0f, 0x7FFFFFFFu);
    Quad(4.0f, 0.0f, 8.0f, 4.0f, 0x80FFFFFFu);
    EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(Pixel(5, 1), 0x80FFFFFFu);
}

TEST_F(GlDeviceTest, LinearFogAtAKnownDepth) {
    DiffuseOnly();
    m_dev->SetRenderState(D9_RS_FOGENABLE, 1);
    m_dev->SetRenderState(35, 3); // linear table fog
    // States 36 and 37 are the start and end of the fog, handed over as float bits. With a range
    // from 0 to 1, the share of the object's colour at depth z is simply 1 - z.
    m_dev->SetRenderState(36, FloatBits(0.0f));
    m_dev->SetRenderState(37, FloatBits(1.0f));
    m_dev->SetRenderState(D9_RS_FOGCOLOR, 0xFF0000FFu);
    m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
    // At depth 0.25 the share is (1 - 0.25) / (1 - 0) = 0.75, so red is 0.75 * 255, about 191 or
    // 0xBF, and the fog adds 0.25 * 255, about 64 or 0x40, of blue. Fog does not change alpha,
    // which stays 0xFF.
    Quad(0.0f, 0.0f, 8.0f, 8.0f, 0xFFFF0000u, 0.25f);
    // Three quarters of the object's colour, a quarter of the fog's.
    ExpectNear(Pixel(3, 3), 0xFFBF0040u, 1, "fog");
}

TEST_F(GlDeviceTest, DepthTestKeepsTheNearerQuad) {
    DiffuseOnly();
    m_dev->SetRenderState(D9_RS_ZENABLE, 1);
    // The depth buffer has to be cleared along with the colour. At 1.0, the farthest depth, the
    // first quad passes the test wherever it lands.
    m_dev->Clear(D9_CLEAR_TARGET | D9_CLEAR_ZBUFFER, 0, 1.0f, 0);
    // The nearer quad is drawn first. Without a depth test the later red quad would simply cover
    // it, so the green pixel shows that the test works.
    Quad(0.0f, 0.0f, 8.0f, 8.0f, 0xFF00FF00u, 0.2f);
    Quad(0.0f, 0.0f, 8.0f, 8.0f, 0xFFFF0000u, 0.6f);
    EXPECT_EQ(Pixel(4, 4), 0xFF00FF00u);
}

TEST_F(GlDeviceTest, RenderTargetTextureIsSampledAfterwards) {
    ID9Texture* target = nullptr;
    ASSERT_EQ(m_dev->CreateTexture(8, 8, 1, D9_USAGE_RENDERTARGET, D9_FMT_A8R8G8B8, D9_POOL_DEFAULT,
                                   &target),
              D9_OK);
    ID9Surface* surface = nullptr;
    ID9Surface* back = nullptr;
    // GetSurfaceLevel and GetBackBuffer each hand out a reference that has to be released at the
    // end. Holding the back buffer here is also what allows it to be set as the target again.
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D9_OK);
    ASSERT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
    ASSERT_EQ(m_dev->SetRenderTarget(0, surface), D9_OK);
    ASSERT_EQ(m_dev->Clear(D9_CLEAR_TARGET, 0xFF123456u, 1.0f, 0), D9_OK);
    // The texture has to stop being the render target before it is sampled, since reading a
    // texture while drawing into it is undefined. The return to the back buffer also gives
    // ReadPicture's target the quad to show.
    ASSERT_EQ(m_dev->SetRenderTarget(0, back), D9_OK);
    TextureOnly();
    m_dev->SetTexture(0, target);
    Quad(0.0f, 0.0f, 8.0f, 8.0f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(3, 3), 0xFF123456u);
    m_dev->SetTexture(0, nullptr);
    surface->Release();
    back->Release();
    target->Release();
}

// A skinned-style transform and a directional light in a vs_1_1 program: each vertex, drawn as
// a point, lands where the checking device's interpreter puts it, in the colour it computes.
TEST_F(GlDeviceTest, VertexProgramMatchesTheInterpreterAtTheVertices) {
    // The stream is a version word, instructions made of an opcode and its operands, and an end
    // token. The 31s declare which vertex element feeds v0 and v1. The matrix product names c0
    // alone but reads the four registers c0 to c3. The same tokens are given to the device and to
    // D9VsRun, so the two results can be compared.
    const uint32_t tokens[] = {
        0xFFFE0101u,
        31,
        DclUsage(D9_DECLUSAGE_POSITION),
        Dst(REG_INPUT, 0),
        31,
        DclUsage(D9_DECLUSAGE_NORMAL),
        Dst(REG_INPUT, 1),
        20,
        Dst(REG_POS, 0),
        Src(REG_INPUT, 0),
        Src(REG_CONST, 0), // m4x4 oPos, v0, c0
        8,
        Dst(REG_TEMP, 0),
        Src(REG_INPUT, 1),
        Src(REG_CONST, 4), // dp3 r0, v1, c4
        11,
        Dst(REG_TEMP, 0),
        Src(REG_TEMP, 0),
        Src(REG_CONST, 5), // max r0, r0, c5
        5,
        Dst(REG_COLOR, 0),
        Src(REG_TEMP, 0),
        Src(REG_CONST, 6), // mul oD0, r0, c6
        1,
        Dst(REG_TEX, 0),
        Src(REG_INPUT, 0), // mov oT0, v0
        0x0000FFFFu,
    };
    // Rows 0 to 3 are the matrix, row 4 the light's direction, row 5 the zero that keeps negative
    // light at 0, and row 6 the material colour. The third and fourth rows make w depend on z, so
    // the division by w matters: for the vertex (0.5, -0.25, 1, 1), x is 0.25 and w is 0.25 + 1 =
    // 1.25, giving 0.2.
    const float constants[8][4] = {{0.5f, 0.0f, 0.0f, 0.0f},  {0.0f, 0.5f, 0.0f, 0.0f},
                                   {0.0f, 0.0f, 0.25f, 0.5f}, {0.0f, 0.0f, 0.25f, 1.0f},
                                   {0.0f, 0.6f, 0.8f, 0.0f},  {0.0f, 0.0f, 0.0f, 0.0f},
                                   {1.0f, 0.5f, 0.25f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    struct Vertex {
        float pos[4];
        float normal[3];
    };
    const Vertex vertices[] = {{{-1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
                               {{0.5f, -0.25f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
                               {{1.25f, 0.75f, 2.0f, 1.0f}, {0.0f, 0.6f, 0.8f}},
                               {{-0.5f, -1.0f, 0.5f, 1.0f}, {0.6f, 0.0f, 0.8f}},
                               {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}}};
    const D9VertexElement elements[] = {{0, 0, D9_DECLTYPE_FLOAT4, 0, D9_DECLUSAGE_POSITION, 0},
                                        {0, 16, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_NORMAL, 0},
                                        D9_DECL_END};
    ID9VertexDeclaration* decl = nullptr;
    ID9VertexShader* vs = nullptr;
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D9_OK);
    ASSERT_EQ(m_dev->CreateVertexShader(tokens, &vs), D9_OK) << D9GlLastSource();
    m_dev->SetVertexDeclaration(decl);
    m_dev->SetVertexShader(vs);
    m_dev->SetVertexShaderConstantF(0, &constants[0][0], 8);
    DiffuseOnly();
    m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
    // Primitive type 1 draws points, one for each of the five vertices, so no colour is
    // interpolated and the pixel holds exactly what the program computed for that vertex.
    ASSERT_EQ(m_dev->DrawPrimitiveUP(1, 5, vertices, sizeof(Vertex)), D9_OK);
    const std::vector<uint32_t> picture = Picture();
    for (const Vertex& vertex : vertices) {
        // The index of the row is the number of the input register, matching the declarations of
        // v0 and v1 in the program. A normal has three components, so its w stays 0, which the
        // three-component dot product does not read.
        float inputs[16][4] = {};
        memcpy(inputs[0], vertex.pos, sizeof vertex.pos);
        memcpy(inputs[1], vertex.normal, sizeof vertex.normal);
        D9VsOutput out;
        D9VsRun(tokens, constants, 8, inputs, &out);
        // Clip space runs from -1 to 1 and y is turned over, since row 0 is the top. With centres
        // on integers, the nearest pixel is found by adding a half and rounding down. The vertex
        // with x / w = 0.2 and y / w = -0.1 lands at (38.4, 35.2), so pixel (38, 35) is checked.
        const float sx = (out.pos[0] / out.pos[3] + 1.0f) * 0.5f * SIZE;
        const float sy = (1.0f - out.pos[1] / out.pos[3]) * 0.5f * SIZE;
        const uint32_t px = uint32_t(std::floor(sx + 0.5f));
        const uint32_t py = uint32_t(std::floor(sy + 0.5f));
        ASSERT_LT(px, SIZE);
        ASSERT_LT(py, SIZE);
        uint32_t expected = 0;
        for (int c = 0; c < 4; c++) {
            // A colour output is clamped to the range 0 to 1 before it is stored, so the
            // interpreter's raw value has to be clamped in the same way before it is turned into a
            // byte.
            const float v = std::fmin(std::fmax(out.color[0][c], 0.0f), 1.0f);
            const uint32_t byte = uint32_t(std::lround(v * 255.0f));
            // Components 0, 1 and 2 are red, green and blue and go to bits 16, 8 and 0. Component
            // 3, alpha, goes to bit 24, which yields the 0xAARRGGBB order of the picture.
            expected |= byte << (c == 3 ? 24 : 16 - 8 * c);
        }
        ExpectNear(picture[py * SIZE + px], expected, 1, "vertex");
    }
    m_dev->SetVertexShader(nullptr);
    m_dev->SetVertexDeclaration(nullptr);
    vs->Release();
    decl->Release();
}

// Programs that do not validate or translate are refused with an error, never drawn.
TEST_F(GlDeviceTest, BadProgramsAreRefused) {
    // This program writes a colour but not the position, the one output a vertex program must
    // have. The others fail on a version that is not accepted, an opcode that is not accepted, and
    // a write to an input register.
    const uint32_t noPosition[] = {0xFFFE0101u, 1, Dst(REG_COLOR, 0), Src(REG_CONST, 0),
                                   0x0000FFFFu};
    const uint32_t wrongVersion[] = {0xFFFE0200u, 0x0000FFFFu};
    const uint32_t unknownPixelOp[] = {0xFFFF0101u, 15, Dst(REG_TEMP, 0), Src(1, 0), 0x0000FFFFu};
    const uint32_t pixelWritesInput[] = {0xFFFF0101u, 1, Dst(1, 0), Src(1, 0), 0x0000FFFFu};
    // The test compares against the count taken here instead of against 0, because refusals made
    // earlier in the same process may already be in it.
    const uint32_t refusedBefore = D9GlRefusedCount();
    ID9VertexShader* vs = nullptr;
    EXPECT_TRUE(D9Failed(m_dev->CreateVertexShader(noPosition, &vs)));
    EXPECT_TRUE(D9Failed(m_dev->CreateVertexShader(wrongVersion, &vs)));
    // The pointer has to be left as null after a refusal, so a caller that looks at it instead of
    // the result does not take it for a program.
    EXPECT_EQ(vs, nullptr);
    ID9PixelShader* ps = nullptr;
    EXPECT_TRUE(D9Failed(m_dev->CreatePixelShader(unknownPixelOp, &ps)));
    EXPECT_EQ(ps, nullptr);
    EXPECT_TRUE(D9Failed(m_dev->CreatePixelShader(pixelWritesInput, &ps)));
    // Programs cut short inside an instruction end at their end token; nothing after it is
    // read (each buffer ends there).
    const std::vector<uint32_t> cutVertex = {0xFFFE0101u, 31, 0x0000FFFFu};
    // The definition of a constant needs four values after its register, and here the end token
    // stands where the first would be. A reader that skipped a fixed number of words would run
    // past the end of the buffer.
    const std::vector<uint32_t> cutPixelDef = {0xFFFF0101u, 81, Dst(REG_CONST, 0), 0x0000FFFFu};
    EXPECT_TRUE(D9Failed(m_dev->CreateVertexShader(cutVertex.data(), &vs)));
    EXPECT_TRUE(D9Failed(m_dev->CreatePixelShader(cutPixelDef.data(), &ps)));
    // Three vertex programs and three pixel programs were refused above, and each has to be
    // counted exactly once.
    EXPECT_EQ(D9GlRefusedCount(), refusedBefore + 6);
}

// ps_1_1: the texture times the diffuse colour, doubled.
TEST_F(GlDeviceTest, PixelProgramComputesItsColour) {
    const uint32_t tokens[] = {
        0xFFFF0101u, 66,
        Dst(3, 0), // tex t0
        5,           Dst(REG_TEMP, 0) | (1u << 24),
        Src(3, 0),   Src(1, 0), // mul_x2 r0, t0, v0
        0x0000FFFFu,
    };
    ID9PixelShader* ps = nullptr;
    ASSERT_EQ(m_dev->CreatePixelShader(tokens, &ps), D9_OK);
    const uint32_t texel[4] = {0xFF804020u, 0xFF804020u, 0xFF804020u, 0xFF804020u};
    ID9Texture* texture = MakeTexture(2, 2, D9_FMT_A8R8G8B8, texel, sizeof texel);
    m_dev->SetTexture(0, texture);
    // A bound pixel program takes the place of the texture stage operations, so this test sets no
    // stage states. The texture on stage 0 is still the one that t0 samples.
    m_dev->SetPixelShader(ps);
    Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFF808080u);
    // 0x80 * 0x80 / 255 * 2 = 0x80; 0x40 -> 0x40; 0x20 -> 0x20 (to rounding).
    ExpectNear(Pixel(1, 1), 0xFF804020u, 2, "ps_1_1");
    m_dev->SetPixelShader(nullptr);
    m_dev->SetTexture(0, nullptr);
    texture->Release();
    ps->Release();
}

// Pixel programs of each version the material shaders carry, over a texture of 0xFF804020 and
// a diffuse colour of 0xFF808080.
TEST_F(GlDeviceTest, PixelProgramInstructionsComputeTheirColours) {
    const uint32_t one = FloatBits(1.0f), minus = FloatBits(-1.0f);
    // This is a swizzle for Src with all four component fields set to 3, so each component reads
    // alpha. The cnd case needs it because that instruction decides by alpha alone in ps_1_1.
    constexpr uint32_t ALPHA = 0xFF; // .aaaa
    // Bit 30 on an opcode pairs it with the instruction before it, so the two count as one step.
    // One of them writes the colour and the other the alpha, which is what the two masks below are
    // for.
    constexpr uint32_t CO = 0x40000000u;
    const uint32_t MASK_RGB = 0x7, MASK_A = 0x8;
    // The lrp case weighs by the diffuse colour, about 0.502: blue is 0.502 * 0.125 + 0.498 * 1,
    // about 0.56 or 0x90 within the tolerance. In cnd, alpha is 1 and above a half, so c0's red is
    // taken. In cmp, the components of c0 below 0 take c2 and the others c1. No program defines
    // c2, so that case relies on the constants of a new device being 0. The last case doubles
    // 0.502 * texel, which restores the texel.
    const struct {
        const char* name;
        std::vector<uint32_t> tokens;
        uint32_t expected;
    } cases[] = {
        {"lrp",
         {0xFFFF0101u, 81, Dst(REG_CONST, 0), 0, 0, one, one, 66, Dst(3, 0), 18, Dst(REG_TEMP, 0),
          Src(1, 0), Src(3, 0), Src(REG_CONST, 0), 0x0000FFFFu},
         0xFF402090u},
        {"cnd on r0.a",
         {0xFFFF0101u,
          81,
          Dst(REG_CONST, 0),
          one,
          0,
          0,
          one,
          81,
          Dst(REG_CONST, 1),
          0,
          one,
          0,
          one,
          1,
          Dst(REG_TEMP, 0),
          Src(1, 0),
          80,
          Dst(REG_TEMP, 0),
          Src(REG_TEMP, 0, ALPHA),
          Src(REG_CONST, 0),
          Src(REG_CONST, 1),
          0x0000FFFFu},
         0xFFFF0000u},
        {"co-issued colour and alpha",
         {0xFFFF0101u,
          81,
          Dst(REG_CONST, 0),
          0,
          one,
          0,
          0,
          81,
          Dst(REG_CONST, 1),
          0,
          0,
          0,
          FloatBits(0.5f),
          1,
          Dst(REG_TEMP, 0, MASK_RGB),
          Src(REG_CONST, 0),
          1 | CO,
          Dst(REG_TEMP, 0, MASK_A),
          Src(REG_CONST, 1),
          0x0000FFFFu},
         0x8000FF00u},
        {"cmp",
         {0xFFFF0102u, 81, Dst(REG_CONST, 0), minus, one, minus, one, 81, Dst(REG_CONST, 1), one,
          one, one, one, 88, Dst(REG_TEMP, 0), Src(REG_CONST, 0), Src(REG_CONST, 1),
          Src(REG_CONST, 2), 0x0000FFFFu},
         0xFF00FF00u},
        {"ps_1_4 texld and a shift",
         {0xFFFF0104u, 66, Dst(REG_TEMP, 0), Src(3, 0), 5, Dst(REG_TEMP, 0) | (1u << 24),
          Src(REG_TEMP, 0), Src(1, 0), 0x0000FFFFu},
         0xFF804020u},
    };
    const uint32_t texel[4] = {0xFF804020u, 0xFF804020u, 0xFF804020u, 0xFF804020u};
    ID9Texture* texture = MakeTexture(2, 2, D9_FMT_A8R8G8B8, texel, sizeof texel);
    m_dev->SetTexture(0, texture);
    for (const auto& c : cases) {
        // Each case makes its own program, and unbinds it before releasing it so that the device
        // is not left pointing at the one that is going away.
        ID9PixelShader* ps = nullptr;
        ASSERT_EQ(m_dev->CreatePixelShader(c.tokens.data(), &ps), D9_OK) << c.name;
        m_dev->SetPixelShader(ps);
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        Quad(0.0f, 0.0f, 4.0f, 4.0f, 0xFF808080u);
        ExpectNear(Pixel(1, 1), c.expected, 2, c.name);
        m_dev->SetPixelShader(nullptr);
        ps->Release();
    }
    m_dev->SetTexture(0, nullptr);
    texture->Release();
}

// Clip planes work in clip space on a program's positions: the plane x >= 0 keeps the right
// half of a quad that covers the screen.
TEST_F(GlDeviceTest, ClipPlanesCutInClipSpace) {
    // The program passes the position through and writes its w, which is 1 at each corner, to all
    // channels of the colour. A pixel that is drawn is therefore white and one that is cut keeps
    // the clear value 0.
    const uint32_t tokens[] = {0xFFFE0101u,
                               31,
                               DclUsage(D9_DECLUSAGE_POSITION),
                               Dst(REG_INPUT, 0),
                               1,
                               Dst(REG_POS, 0),
                               Src(REG_INPUT, 0),
                               1,
                               Dst(REG_COLOR, 0),
                               Src(REG_INPUT, 0, 0xFF),
                               0x0000FFFFu};
    const D9VertexElement elements[] = {{0, 0, D9_DECLTYPE_FLOAT4, 0, D9_DECLUSAGE_POSITION, 0},
                                        D9_DECL_END};
    const float quad[4][4] = {
        {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
    ID9VertexDeclaration* decl = nullptr;
    ID9VertexShader* vs = nullptr;
    ASSERT_EQ(m_dev->CreateVertexDeclaration(elements, &decl), D9_OK);
    ASSERT_EQ(m_dev->CreateVertexShader(tokens, &vs), D9_OK);
    m_dev->SetVertexDeclaration(decl);
    m_dev->SetVertexShader(vs);
    DiffuseOnly();
    // A point is kept when its product with the plane is at least 0. With (1, 0, 0, 0) that is x
    // >= 0 in clip space, which is the right half of the screen.
    const float plane[4] = {1, 0, 0, 0};
    m_dev->SetClipPlane(0, plane);
    const struct {
        uint32_t enable;
        bool leftDrawn;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        // The state is a bit mask with one bit for each plane, so 1 switches on plane 0 alone, and
        // 0 leaves the plane that was set above without effect.
        m_dev->SetRenderState(D9_RS_CLIPPLANEENABLE, c.enable);
        m_dev->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(m_dev->DrawPrimitiveUP(5, 2, quad, sizeof quad[0]), D9_OK);
        const std::vector<uint32_t> picture = Picture();
        // Column 8 of 64 is at 8 / 32 - 1 = -0.75 and column 56 at 0.75, well away from the cut on
        // either side. The right pixel has to be drawn in both cases, which tells clipping from a
        // quad that vanished altogether.
        EXPECT_EQ(picture[32 * SIZE + 8] != 0, c.leftDrawn) << "planes " << c.enable;
        EXPECT_NE(picture[32 * SIZE + 56], 0u) << "planes " << c.enable;
    }
    m_dev->SetVertexShader(nullptr);
    m_dev->SetVertexDeclaration(nullptr);
    vs->Release();
    decl->Release();
}

// Present hands the back buffer to the window; a full-screen device's gamma ramp shapes it.
TEST_F(GlDeviceTest, PresentShowsThePictureThroughTheRamp) {
    // The callbacks are plain function pointers, so the lambdas cannot capture anything and what
    // they see has to be kept in statics.
    static uint32_t s_pixel;
    static uintptr_t s_window;
    // With no function to create a context for the window, the device hands its picture over
    // through `present` as pixels. The tests of GlWindowTest give the host those functions and
    // take the other path.
    D9GlHost host = {
        .log = [](const char*) {},
        .present = nullptr,
        .screen = [](uint32_t*, uint32_t*) { return false; },
        .contextCreate = nullptr,
        .contextDestroy = nullptr,
        .swapInterval = nullptr,
        .swap = nullptr,
        .drawableSize = nullptr,
    };
    host.present = [](uintptr_t window, const uint8_t* bgr, uint32_t, uint32_t, uint32_t) {
        s_window = window;
        // The bytes arrive as blue, green, red. Putting blue lowest gives 0xRRGGBB, which can be
        // compared with the colour that was cleared once its alpha is left out.
        s_pixel = uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16;
        return true;
    };
    D9GlSetHost(&host);
    D9GammaRamp inverted;
    for (uint32_t i = 0; i < 256; i++) {
        // Ramp entries have 16 bits, and multiplying a byte by 257 repeats it in both halves, so
        // 255 becomes 65535. Entry i gets the inverse of i: 0x10 shows as 0xEF, 0x20 as 0xDF and
        // 0x30 as 0xCF, which is the expected colour of the full-screen case.
        inverted.red[i] = inverted.green[i] = inverted.blue[i] = uint16_t((255 - i) * 257);
    }
    const struct {
        uint32_t windowed;
        uint32_t shown;
    } cases[] = {{1, 0x102030u}, {0, 0xEFDFCFu}};
    for (const auto& c : cases) {
        D9PresentParams params = {};
        params.backBufferWidth = 8;
        params.backBufferHeight = 8;
        params.windowed = c.windowed;
        params.deviceWindow = 77;
        ID9Device* device = nullptr;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &device), D9_OK);
        device->SetGammaRamp(&inverted);
        device->Clear(D9_CLEAR_TARGET, 0xFF102030u, 1.0f, 0);
        EXPECT_EQ(device->Present(), D9_OK);
        EXPECT_EQ(s_window, 77u);
        EXPECT_EQ(s_pixel, c.shown) << "windowed " << c.windowed;
        device->Release();
    }
    // The table is a local of this test, so it has to be uninstalled before the test returns.
    D9GlSetHost(nullptr);
}

// The host gets the whole picture, rows top first, three bytes a pixel packed without padding:
// an odd width shows a row that runs into the next, a rectangle cleared off the corner one
// turned over or shifted.
TEST_F(GlDeviceTest, PresentHandsOverEveryPixelInPlace) {
    static std::vector<uint8_t> s_shown;
    static uint32_t s_width, s_height, s_pitch;
    D9GlHost host = {
        .log = [](const char*) {},
        .present = nullptr,
        .screen = [](uint32_t*, uint32_t*) { return false; },
        .contextCreate = nullptr,
        .contextDestroy = nullptr,
        .swapInterval = nullptr,
        .swap = nullptr,
        .drawableSize = nullptr,
    };
    host.present = [](uintptr_t, const uint8_t* bgr, uint32_t width, uint32_t height,
                      uint32_t pitch) {
        // The pixels are copied because the checks run after Present has returned. The pitch and
        // height decide the size, and the test compares the pitch with width * 3 before it uses it
        // to find a pixel.
        s_shown.assign(bgr, bgr + size_t(pitch) * height);
        s_width = width, s_height = height, s_pitch = pitch;
        return true;
    };
    D9GlSetHost(&host);
    // With three bytes a pixel, a row of 7 is 21 bytes. Rounded up to a multiple of four it would
    // be 24, and the expected pitch would not match. A row of 8 is 24 bytes either way, so the odd
    // width is the one that tells padding apart.
    for (const uint32_t width : {7u, 8u}) {
        SCOPED_TRACE(width);
        D9PresentParams params = {};
        params.backBufferWidth = width;
        params.backBufferHeight = 5;
        params.windowed = 1;
        params.deviceWindow = 77;
        ID9Device* device = nullptr;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &device), D9_OK);
        device->Clear(D9_CLEAR_TARGET, 0xFF102030u, 1.0f, 0);
        const D9Viewport corner = {0, 0, 3, 2, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&corner), D9_OK);
        device->Clear(D9_CLEAR_TARGET, 0xFFC0B0A0u, 1.0f, 0);
        // Emptying the buffer drops the picture of the previous width, so it cannot pass for the
        // one that this present should deliver.
        s_shown.clear();
        EXPECT_EQ(device->Present(), D9_OK);
        ASSERT_EQ(s_width, width);
        ASSERT_EQ(s_height, 5u);
        ASSERT_EQ(s_pitch, width * 3);
        for (uint32_t y = 0; y < 5; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint8_t* p = &s_shown[size_t(y) * s_pitch + 3 * x];
                const uint32_t shown = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                // The corner is 3 wide and 2 high, at the top left. Its unequal sides and its
                // place off the centre make a picture that is flipped, mirrored or has its axes
                // exchanged differ somewhere.
                EXPECT_EQ(shown, x < 3 && y < 2 ? 0xC0B0A0u : 0x102030u) << x << "," << y;
            }
        }
        device->Release();
    }
    D9GlSetHost(nullptr);
}

// Without a host nothing is shown, so a present into a window fails rather than pretend; one
// the host cannot show fails too.
TEST_F(GlDeviceTest, PresentFailsWhenThePictureCannotBeShown) {
    static bool s_shows;
    D9GlHost failing = {
        .log = [](const char*) {},
        .present = nullptr,
        .screen = [](uint32_t*, uint32_t*) { return false; },
        .contextCreate = nullptr,
        .contextDestroy = nullptr,
        .swapInterval = nullptr,
        .swap = nullptr,
        .drawableSize = nullptr,
    };
    failing.present = [](uintptr_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {
        return s_shows;
    };
    D9PresentParams params = {};
    params.backBufferWidth = 8;
    params.backBufferHeight = 8;
    params.windowed = 1;
    params.deviceWindow = 77;
    ID9Device* device = nullptr;
    ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &device), D9_OK);
    D9GlSetHost(nullptr);
    const uint8_t pixel[3] = {};
    // With no host installed, D9GlGetHost still returns a table with a present function that can
    // be called, and that function reports that nothing was shown.
    EXPECT_FALSE(D9GlGetHost()->present(77, pixel, 1, 1, 3));
    EXPECT_EQ(device->Present(), D9Result(D9_E_FAIL));
    // The second call shows that a failed present is reported again each time and not just once.
    EXPECT_EQ(device->Present(), D9Result(D9_E_FAIL));
    D9GlSetHost(&failing);
    s_shows = false;
    EXPECT_EQ(device->Present(), D9Result(D9_E_FAIL));
    s_shows = true;
    // The same device presents successfully as soon as the host can show the picture, so the
    // failures before it left no lasting state behind.
    EXPECT_EQ(device->Present(), D9_OK);
    D9GlSetHost(nullptr);
    device->Release();
}

// Draws that would read vertices outside their buffers are refused, whatever the indices say.
TEST_F(GlDeviceTest, DrawsOutsideTheirBuffersAreRefused) {
    ID9VertexBuffer* vb = nullptr;
    ID9IndexBuffer* ib = nullptr;
    // Six vertices of 28 bytes and, below, 12 bytes for six 16-bit indices. The cases that follow
    // step just past these limits.
    ASSERT_EQ(m_dev->CreateVertexBuffer(6 * sizeof(RhwVertex), 0, RHW_FVF, D9_POOL_MANAGED, &vb),
              D9_OK);
    ASSERT_EQ(m_dev->CreateIndexBuffer(12, 0, D9_FMT_INDEX16, D9_POOL_MANAGED, &ib), D9_OK);
    void* bits = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &bits, 0), D9_OK);
    // The last index points far beyond the six vertices. The first triangle does not use it and
    // must be accepted, while the second reads it and must be refused.
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 60000};
    memcpy(bits, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D9_OK);
    m_dev->SetFVF(RHW_FVF);
    m_dev->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    m_dev->SetIndices(ib);
    EXPECT_EQ(m_dev->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 2), D9_OK);
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 6, 0, 1), D9_OK);
    // The calls run while the table is being built. Starting at vertex 4, a triangle needs 4, 5
    // and 6, and 5 is the last. A base vertex of 4 moves indices 0 to 2 to the same place, and -1
    // moves index 0 before the start. Starting at index 4 needs a seventh index. A stride of 4 is
    // shorter than the 28 bytes the format describes.
    const struct {
        const char* name;
        D9Result result;
    } refused[] = {
        {"past the last vertex", m_dev->DrawPrimitive(D9_PT_TRIANGLELIST, 4, 1)},
        {"an index past the buffer",
         m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 6, 3, 1)},
        {"a base vertex past it", m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 4, 0, 6, 0, 1)},
        {"a base vertex before it",
         m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, -1, 0, 6, 0, 1)},
        {"indices past the index buffer",
         m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 6, 4, 1)},
        {"a stride shorter than a vertex",
         m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 1, indices, 4)},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(uint32_t(r.result), D9_ERR_INVALIDCALL) << r.name;
    }
    // A draw is judged again once its indices are written: allowed before, refused after, and
    // the other way round.
    const uint16_t far = 60000, near = 5;
    // The offset is in bytes, so 2 is the second index. The first triangle now reads 60000, and
    // the draw that was accepted above has to be refused. An answer remembered from before the
    // write would be wrong.
    ASSERT_EQ(ib->Lock(2, 2, &bits, 0), D9_OK);
    memcpy(bits, &far, 2);
    ASSERT_EQ(ib->Unlock(), D9_OK);
    EXPECT_EQ(uint32_t(m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 6, 0, 1)),
              D9_ERR_INVALIDCALL);
    // Byte 10 is the sixth index. With 5 there the second triangle reads vertices 3, 4 and 5, all
    // within the buffer, so its earlier refusal must not be remembered either.
    ASSERT_EQ(ib->Lock(10, 2, &bits, 0), D9_OK);
    memcpy(bits, &near, 2);
    ASSERT_EQ(ib->Unlock(), D9_OK);
    EXPECT_EQ(m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 6, 3, 1), D9_OK);
    // The stream and the indices are taken off the device first, so the releases below drop
    // buffers that the device is no longer set to read.
    m_dev->SetStreamSource(0, nullptr, 0, 0);
    m_dev->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

// Dynamic buffers filled the way a frame's batches fill them: a discard starts the buffer over,
// no-overwrite locks add after what was drawn, and a plain lock writes anywhere. Every draw shows
// the vertices and indices it was given, wherever in the buffers they sit.
TEST_F(GlDeviceTest, DynamicBufferLocksKeepEveryDrawsVertices) {
    // A slot is the room for one quad: six vertices, 168 bytes, and six indices, 12 bytes. With
    // three slots for six steps, the slots have to be used again.
    constexpr uint32_t SLOTS = 3;
    ID9VertexBuffer* vb = nullptr;
    ID9IndexBuffer* ib = nullptr;
    ASSERT_EQ(m_dev->CreateVertexBuffer(SLOTS * 6 * sizeof(RhwVertex),
                                        D9_USAGE_DYNAMIC | D9_USAGE_WRITEONLY, RHW_FVF,
                                        D9_POOL_DEFAULT, &vb),
              D9_OK);
    ASSERT_EQ(m_dev->CreateIndexBuffer(SLOTS * 6 * 2, D9_USAGE_DYNAMIC | D9_USAGE_WRITEONLY,
                                       D9_FMT_INDEX16, D9_POOL_DEFAULT, &ib),
              D9_OK);
    m_dev->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    DiffuseOnly();
    m_dev->SetFVF(RHW_FVF);
    m_dev->SetStreamSource(0, vb, 0, sizeof(RhwVertex));
    m_dev->SetIndices(ib);
    // The order matters. Steps 0 to 2 fill the three slots after a discard. Step 3 discards again
    // and reuses slot 1, whose green quad has already been drawn. Step 4 overwrites slot 0 with a
    // plain lock. Step 5 may promise not to overwrite, because slot 2 has not been written since
    // the last discard.
    const struct {
        uint32_t flags, slot, color;
    } steps[] = {
        {D9_LOCK_DISCARD, 0, 0xFFFF0000u},
        {D9_LOCK_NOOVERWRITE, 1, 0xFF00FF00u},
        {D9_LOCK_NOOVERWRITE, 2, 0xFF0000FFu},
        {D9_LOCK_DISCARD, 1, 0xFFFFFFFFu},
        {0, 0, 0xFFFFFF00u},
        {D9_LOCK_NOOVERWRITE, 2, 0xFF00FFFFu},
    };
    const uint16_t quadIndices[6] = {0, 1, 2, 3, 4, 5};
    for (uint32_t i = 0; i < std::size(steps); i++) {
        // Step i draws in its own 8-pixel column, so the quads lie side by side and the picture
        // keeps the result of each step.
        const float x0 = float(8 * i), x1 = x0 + 8.0f;
        const uint32_t c = steps[i].color;
        const RhwVertex quad[6] = {{x0, 0, 0.5f, 1, c, 0, 0}, {x1, 0, 0.5f, 1, c, 0, 0},
                                   {x1, 8, 0.5f, 1, c, 0, 0}, {x0, 0, 0.5f, 1, c, 0, 0},
                                   {x1, 8, 0.5f, 1, c, 0, 0}, {x0, 8, 0.5f, 1, c, 0, 0}};
        void* bits = nullptr;
        ASSERT_EQ(vb->Lock(steps[i].slot * sizeof quad, sizeof quad, &bits, steps[i].flags), D9_OK);
        memcpy(bits, quad, sizeof quad);
        ASSERT_EQ(vb->Unlock(), D9_OK);
        ASSERT_EQ(
            ib->Lock(steps[i].slot * sizeof quadIndices, sizeof quadIndices, &bits, steps[i].flags),
            D9_OK);
        memcpy(bits, quadIndices, sizeof quadIndices);
        ASSERT_EQ(ib->Unlock(), D9_OK);
        // The indices in each slot run from 0 to 5, so the base vertex moves them to the slot's
        // vertices and the start index to the slot's own indices. For slot 2 both are 12, matching
        // the locks at byte 336 of the vertices and byte 24 of the indices.
        ASSERT_EQ(m_dev->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, int32_t(steps[i].slot * 6), 0, 6,
                                              steps[i].slot * 6, 2),
                  D9_OK);
    }
    // The picture is read once, after the last step. A draw that picked up data written later for
    // another step would show the wrong colour or leave its column black.
    const std::vector<uint32_t> picture = Picture();
    for (uint32_t i = 0; i < std::size(steps); i++) {
        EXPECT_EQ(picture[4 * SIZE + 8 * i + 4], steps[i].color) << "step " << i;
    }
    // Six steps fill columns 0 to 47, so column 52 has to keep the clear colour. A quad drawn with
    // the wrong vertices could have reached it.
    EXPECT_EQ(picture[4 * SIZE + 8 * std::size(steps) + 4], 0xFF000000u);
    m_dev->SetStreamSource(0, nullptr, 0, 0);
    m_dev->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

TEST_F(GlDeviceTest, LostDeviceComesBackWithReset) {
    EXPECT_EQ(m_dev->TestCooperativeLevel(), D9_OK);
    // Copies out of a lost device's targets answer as Direct3D does, so callers wait for Reset.
    ID9Surface* back = nullptr;
    ID9Surface* copy = nullptr;
    ID9Surface* staging = nullptr;
    ASSERT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
    ASSERT_EQ(m_dev->CreateRenderTarget(SIZE, SIZE, D9_FMT_A8R8G8B8, 0, 0, 0, &copy), D9_OK);
    ASSERT_EQ(m_dev->CreateOffscreenPlainSurface(SIZE, SIZE, D9_FMT_A8R8G8B8, D9_POOL_SYSTEMMEM,
                                                 &staging),
              D9_OK);
    // The copy works before the loss, so the refusals after it come from the loss and not from the
    // surfaces. Copying a surface onto itself is a mistake of the caller and gets a different
    // error.
    EXPECT_EQ(m_dev->StretchRect(back, copy, D9_TEXF_NONE), D9_OK);
    EXPECT_EQ(uint32_t(m_dev->StretchRect(back, back, D9_TEXF_NONE)), D9_ERR_INVALIDCALL);
    D9GlLoseDevice(m_dev);
    EXPECT_EQ(uint32_t(m_dev->StretchRect(back, copy, D9_TEXF_NONE)), D9_ERR_DEVICELOST);
    EXPECT_EQ(uint32_t(m_dev->GetRenderTargetData(copy, staging)), D9_ERR_DEVICELOST);
    // Direct3D refuses a reset while surfaces in the default pool are still held, so the
    // references have to go before Reset is called.
    back->Release();
    copy->Release();
    staging->Release();
    EXPECT_EQ(uint32_t(m_dev->Present()), D9_ERR_DEVICELOST);
    // The device answers that it can be reset. Presenting reports the loss itself, and it is this
    // call that tells a caller when Reset may be tried.
    EXPECT_EQ(uint32_t(m_dev->TestCooperativeLevel()), D9_ERR_DEVICENOTRESET);
    D9PresentParams params = {};
    params.backBufferWidth = SIZE;
    params.backBufferHeight = SIZE;
    params.backBufferFormat = D9_FMT_A8R8G8B8;
    params.enableAutoDepthStencil = 1;
    params.autoDepthStencilFormat = D9_FMT_D24S8;
    ASSERT_EQ(m_dev->Reset(&params), D9_OK);
    EXPECT_EQ(m_dev->TestCooperativeLevel(), D9_OK);
    EXPECT_EQ(m_dev->Present(), D9_OK);
    // States are back to their defaults: counter-clockwise faces are culled again.
    EXPECT_EQ(m_dev->Clear(D9_CLEAR_TARGET, 0xFF445566u, 1.0f, 0), D9_OK);
    EXPECT_EQ(Pixel(0, 0), 0xFF445566u);
}

// --- A picture for people ----------------------------------------------------------------

uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc = 0) {
    // The value is inverted on the way in and out, as the CRC of PNG requires. Inverting the input
    // also lets a caller continue: the result for one piece can be passed as `crc` for the next,
    // and 0 starts afresh.
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) {
            // Subtracting the low bit from 0 gives either no bits or all of them, so the
            // polynomial is applied just when the bit that is shifted out is set, without a
            // branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// PNG lengths, sizes and check sums, and the check sum that ends a zlib stream, have their highest
// byte first whatever the machine's own order: 64 is written as 00 00 00 40.
void PutBig(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(uint8_t(value >> shift));
    }
}

// Appends the length, the four-letter type, the data and a check sum. The length counts the data
// alone, while the check sum covers type and data, which is why the two are joined in `body`
// first. An empty chunk such as IEND has length 0 and still carries its check sum.
void Chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    PutBig(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png->insert(png->end(), body.begin(), body.end());
    PutBig(png, Crc(body.data(), body.size()));
}

// An RGB PNG with stored (uncompressed) deflate blocks.
bool WritePng(const char* path, const std::vector<uint32_t>& argb, uint32_t width,
              uint32_t height) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; y++) {
        // Each row begins with a byte that names its filter, and 0 means that the pixels are
        // stored as they are. A row of 64 pixels therefore takes 1 + 192 = 193 bytes.
        raw.push_back(0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t p = argb[y * width + x];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
        }
    }
    // The two bytes of the zlib header have to form a multiple of 31 when read with the high byte
    // first: 0x7801 is 30721, or 31 * 991.
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size(); at += 65535) {
        // A stored block gives its length in 16 bits, so it holds at most 65535 bytes. A 64 by 64
        // picture is 64 * 193 = 12352 bytes and fits in one, and larger pictures are split.
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // A stored block starts with a byte that is 1 for the last block and 0 otherwise. The
        // length follows with its low byte first, and then its complement, which readers check.
        // For 12352, or 0x3040, the four bytes are 40 30 BF CF.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    // This is the Adler-32 sum that ends a zlib stream. It is taken over the bytes before they
    // were packed, filter bytes included, and both halves are kept below 65521 at each step so
    // they cannot overflow.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig(&z, (b << 16) | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBig(&header, width);
    PutBig(&header, height);
    // Eight bits a channel and colour type 2, which is RGB without alpha, matching the three bytes
    // written for each pixel. The zeros choose the standard compression and filtering and no
    // interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(&png, "IHDR", header);
    Chunk(&png, "IDAT", z);
    Chunk(&png, "IEND", {});
    FILE* file = fopen(path, "wb");
    if (!file) {
        return false;
    }
    const bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
    // The file is closed before the write's result is looked at, so it is not left open when the
    // write fell short. Closing may also fail while flushing, and that counts as a failure too.
    return fclose(file) == 0 && ok;
}

TEST_F(GlDeviceTest, SmallSceneIsKeptAsAPicture) {
    uint32_t checker[64];
    for (uint32_t i = 0; i < 64; i++) {
        // Row plus column is odd on every other square, which gives the chequered pattern. The
        // quad below spreads 8 texels over 40 pixels, 5 for each square, so the linear filter has
        // edges to soften.
        checker[i] = ((i / 8 + i % 8) & 1) ? 0xFFE0C040u : 0xFF3050A0u;
    }
    ID9Texture* texture = MakeTexture(8, 8, D9_FMT_A8R8G8B8, checker, sizeof checker);
    m_dev->SetRenderState(D9_RS_ZENABLE, 1);
    m_dev->Clear(D9_CLEAR_TARGET | D9_CLEAR_ZBUFFER, 0xFF202028u, 1.0f, 0);
    m_dev->SetTexture(0, texture);
    m_dev->SetSamplerState(0, D9_SAMP_MAGFILTER, D9_TEXF_LINEAR);
    Quad(4.0f, 4.0f, 44.0f, 44.0f, 0xFFFFFFFFu, 0.5f);
    m_dev->SetTexture(0, nullptr);
    DiffuseOnly();
    m_dev->SetRenderState(D9_RS_ALPHABLENDENABLE, 1);
    m_dev->SetRenderState(D9_RS_SRCBLEND, 5);
    m_dev->SetRenderState(D9_RS_DESTBLEND, 6);
    // The triangle is nearer than the quad, 0.3 against 0.5, so it passes the depth test. Its
    // alpha of 0xC0, about three quarters, lets the squares show through.
    const RhwVertex triangle[3] = {{20, 24, 0.3f, 1, 0xC0FF2020u, 0, 0},
                                   {60, 40, 0.3f, 1, 0xC020FF20u, 0, 0},
                                   {28, 60, 0.3f, 1, 0xC02020FFu, 0, 0}};
    m_dev->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 1, triangle, sizeof(RhwVertex));
    const std::vector<uint32_t> picture = Picture();
    const std::string path = std::string(QV_BUILD_DIR) + "/gl_scene.png";
    EXPECT_TRUE(WritePng(path.c_str(), picture, SIZE, SIZE)) << path;
    // The triangle's interior mixes its colour over the quad; outside both, the clear colour.
    EXPECT_EQ(picture[62 * SIZE + 2], 0xFF202028u);
    // Pixel (30, 40) is inside the triangle and over the quad. Pixel (2, 40) is in the same row,
    // left of the quad's edge at 4, so it holds the clear colour.
    EXPECT_NE(picture[40 * SIZE + 30], picture[40 * SIZE + 2]);
    texture->Release();
}

// A whole device's life on the calling thread: made, cleared, read back. The corner's colour, or
// 0 when the device could not be made.
uint32_t ClearOnANewDevice(uint32_t colour) {
    // Everything is made and released within this call. The device has to be gone when it returns,
    // because the tests make the next one from another thread.
    ID9Object* d3d = D9GlCreate();
    EXPECT_NE(d3d, nullptr);
    if (!d3d) {
        return 0;
    }
    D9PresentParams params = SmallWindowedParams();
    ID9Device* dev = nullptr;
    EXPECT_EQ(
        d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, D9_CREATE_HARDWARE_VERTEXPROCESSING, &params, &dev),
        D9_OK);
    uint32_t corner = 0;
    if (dev) {
        EXPECT_EQ(dev->Clear(D9_CLEAR_TARGET, colour, 1.0f, 0), D9_OK);
        corner = ReadPicture(dev)[0];
        // A count of 0 shows that the device really went away here and was not kept alive by a
        // surface from ReadPicture.
        EXPECT_EQ(dev->Release(), 0u);
    }
    d3d->Release();
    return corner;
}

// The preferences probe the drawing object on the main thread and the game makes its device on
// a worker: the context is free for whichever thread makes the next device.
TEST(GlContextTest, ADeviceMayBeMadeOnAnotherThreadThanTheProbe) {
    if (!D9GlAvailable()) {
        GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
    }
    ID9Object* probe = D9GlCreate();
    ASSERT_NE(probe, nullptr);
    D9AdapterIdentifier id;
    ASSERT_EQ(probe->GetAdapterIdentifier(0, &id), D9_OK);
    // The description has to name what draws, and text containing "OpenGL (" is not accepted in
    // its place.
    EXPECT_EQ(std::string(id.description).find("OpenGL ("), std::string::npos) << id.description;
    probe->Release();
    // The count is compared at the end, so neither of the two devices may have caused a refusal,
    // even one that did not show in the colour.
    const uint32_t refused = D9GlRefusedCount();
    uint32_t corner = 0;
    // The worker writes `corner` and this thread reads it after join, which orders the two
    // accesses, so no lock is needed.
    std::thread worker([&] { corner = ClearOnANewDevice(0xFF336699u); });
    worker.join();
    EXPECT_EQ(corner, 0xFF336699u);
    // And back on this thread once the worker's device is gone.
    EXPECT_EQ(ClearOnANewDevice(0xFF996633u), 0xFF996633u);
    EXPECT_EQ(D9GlRefusedCount(), refused);
}

} // namespace

namespace {

// A probe on another thread (the preferences asking whether GL works) while a device draws:
// the probe says yes and names the renderer, and the device keeps its context.
TEST(GlContextTest, AProbeOnAnotherThreadLeavesALiveDeviceItsContext) {
    if (!D9GlAvailable()) {
        GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
    }
    ID9Object* d3d = D9GlCreate();
    ASSERT_NE(d3d, nullptr);
    D9PresentParams params = SmallWindowedParams();
    ID9Device* dev = nullptr;
    ASSERT_EQ(
        d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, D9_CREATE_HARDWARE_VERTEXPROCESSING, &params, &dev),
        D9_OK);
    // Both values are written by the probing thread and read after join. The description stays
    // empty when the object cannot be made or does not identify itself, so the check below catches
    // either.
    bool available = false;
    std::string description;
    std::thread prober([&] {
        available = D9GlAvailable();
        if (ID9Object* other = D9GlCreate()) {
            D9AdapterIdentifier id;
            if (other->GetAdapterIdentifier(0, &id) == D9_OK) {
                description = id.description;
            }
            other->Release();
        }
    });
    prober.join();
    EXPECT_TRUE(available);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find("OpenGL ("), std::string::npos) << description;
    // The device was made before the probe and is used again after it. The clear and the read-back
    // succeed only if its context is still current on this thread.
    EXPECT_EQ(dev->Clear(D9_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D9_OK);
    EXPECT_EQ(ReadPicture(dev)[0], 0xFF00FF00u);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}

// Probes running all the time on one thread never make a device on another fail to be made.
TEST(GlContextTest, ProbesRacingDeviceMakingNeverTakeTheContext) {
    if (!D9GlAvailable()) {
        GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
    }
    std::atomic<bool> done{false};
    // Both counters are shared between the threads while they run, hence the atomics. Failures are
    // counted on the probing thread and judged once it has ended.
    std::atomic<uint32_t> probes{0}, refusals{0};
    std::thread prober([&] {
        while (!done.load()) {
            if (!D9GlAvailable()) {
                refusals.fetch_add(1);
            }
            probes.fetch_add(1);
        }
    });
    constexpr uint32_t DEVICES = 20;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < DEVICES; i++) {
        // At least one probe between two devices, so that the two really interleave.
        const uint32_t before = probes.load();
        // Waits until the probing thread has finished another probe. Without this, all the devices
        // could be made before that thread had run even once.
        while (probes.load() == before) {
            std::this_thread::yield();
        }
        // Each round clears to its own colour, so the right colour cannot come from a picture that
        // an earlier device left behind.
        drawn += ClearOnANewDevice(0xFF102030u + i) == 0xFF102030u + i ? 1 : 0;
    }
    // The flag is read between probes, so the thread ends after the one it is in, and join then
    // makes its counts final.
    done.store(true);
    prober.join();
    EXPECT_EQ(drawn, DEVICES);
    EXPECT_EQ(refusals.load(), 0u);
}

} // namespace

// --- Drawing in a window's own context ----------------------------------------------------

namespace {

// The window's context as the window system would give it, made of an EGL pbuffer: the test
// reads what a present put into the window's framebuffer straight from that framebuffer.
struct PbufferWindow {
    // The EGL objects belong to PbCreate and PbDestroy. The other members are how a test and the
    // callbacks talk: the test sets the sizes and `gone` to describe the window, and reads the
    // counters and the interval to see what the device asked for.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    uint32_t width = 0, height = 0;         // the pbuffer
    uint32_t drawWidth = 0, drawHeight = 0; // what the window says of its drawing area
    bool gone = false;
    uint32_t swaps = 0, pixelPresents = 0;
    // Starts at -1 so that a device that does not set an interval can be told from one that asks
    // for 0 or 1.
    int32_t interval = -1;
};
// The host's callbacks get a window or context number and no pointer of the test's own, so their
// state has to be global. MakeDevice starts it afresh for each test.
PbufferWindow s_pb;
constexpr uintptr_t PB_WINDOW = 91;

// Makes the context and leaves it current on the calling thread. It returns 0 when any step fails,
// and the device then does not draw in the window, which MakeDevice turns into a skip. The sizes
// in s_pb must be set before this is called.
uintptr_t PbCreate(uintptr_t window) {
    if (window != PB_WINDOW) {
        return 0;
    }
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) {
        return 0;
    }
    // The surfaceless platform needs no display server, so this works on a machine without a
    // screen.
    s_pb.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (s_pb.display == EGL_NO_DISPLAY || !eglInitialize(s_pb.display, &major, &minor) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        return 0;
    }
    // The configuration has to offer both a pbuffer and desktop OpenGL, with at least eight bits
    // for each colour, or the exact comparisons of the tests would lose low bits.
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,   EGL_RED_SIZE,    8,
                           EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,
                           8,                EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    if (!eglChooseConfig(s_pb.display, want, &config, 1, &found) || found < 1) {
        return 0;
    }
    const EGLint size[] = {EGL_WIDTH, EGLint(s_pb.width), EGL_HEIGHT, EGLint(s_pb.height),
                           EGL_NONE};
    s_pb.surface = eglCreatePbufferSurface(s_pb.display, config, size);
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    s_pb.context = eglCreateContext(s_pb.display, config, EGL_NO_CONTEXT, version);
    if (s_pb.surface == EGL_NO_SURFACE || s_pb.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(s_pb.display, s_pb.surface, s_pb.surface, s_pb.context)) {
        return 0;
    }
    // An arbitrary handle that is not 0, since 0 means failure. PbDestroy expects to get the same
    // number back.
    return 5;
}
void PbDestroy(uintptr_t context) {
    EXPECT_EQ(context, 5u);
    // The context is released from the thread first. EGL puts off destroying a surface or context
    // that is still current, so in the other order both would live on.
    eglMakeCurrent(s_pb.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(s_pb.display, s_pb.surface);
    eglDestroyContext(s_pb.display, s_pb.context);
    s_pb.surface = EGL_NO_SURFACE;
    s_pb.context = EGL_NO_CONTEXT;
}
bool PbInterval(int32_t interval) {
    s_pb.interval = interval;
    return true;
}
bool PbSwap(uintptr_t window) {
    EXPECT_EQ(window, PB_WINDOW);
    // Nothing is exchanged here. The picture stays in the pbuffer's framebuffer, which is where
    // Window() reads it. The count goes up even when the window is gone, so an attempted swap
    // shows as well.
    ++s_pb.swaps;
    return !s_pb.gone;
}
// Failure means that the window no longer exists. A window that is merely minimised succeeds with
// a size of 0 by 0, and the device has to tell the two apart.
bool PbSize(uintptr_t window, uint32_t* width, uint32_t* height) {
    if (window != PB_WINDOW || s_pb.gone) {
        return false;
    }
    *width = s_pb.drawWidth;
    *height = s_pb.drawHeight;
    return true;
}
// Counts pictures that are handed over as pixels. A device that draws in the window's context must
// not come this way, so the tests expect the count to stay 0.
bool PbPixels(uintptr_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {
    ++s_pb.pixelPresents;
    return true;
}

// There is no SetUp, because each test chooses the size of its window and its own parameters: it
// calls MakeDevice first and may then change s_pb to act as the window.
class GlWindowTest : public ::testing::Test {
  protected:
    // A device on the pbuffer window; the window's pbuffer and drawing area are given.
    void MakeDevice(uint32_t width, uint32_t height, D9PresentParams params) {
        m_d3d = D9GlCreate();
        if (!m_d3d) {
            GTEST_SKIP() << "no GL context can be made here (EGL without a surface failed)";
        }
        // The state is reset before the device is made, because creating the device calls
        // PbCreate, which takes the pbuffer's size from here.
        s_pb = PbufferWindow{};
        s_pb.width = s_pb.drawWidth = width;
        s_pb.height = s_pb.drawHeight = height;
        // The table is static because the device goes on calling these functions after MakeDevice
        // has returned.
        static const D9GlHost host = {
            .log = [](const char*) {},
            .present = PbPixels,
            .screen = [](uint32_t*, uint32_t*) { return false; },
            .contextCreate = PbCreate,
            .contextDestroy = PbDestroy,
            .swapInterval = PbInterval,
            .swap = PbSwap,
            .drawableSize = PbSize,
        };
        D9GlSetHost(&host);
        params.deviceWindow = PB_WINDOW;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &m_dev), D9_OK);
        if (!D9GlDrawsInWindow(m_dev)) {
            GTEST_SKIP() << "no pbuffer to stand for the window here";
        }
    }
    void TearDown() override {
        if (m_dev) {
            EXPECT_EQ(m_dev->Release(), 0u);
        }
        if (m_d3d) {
            m_d3d->Release();
        }
        // The host goes last: releasing the device is what gives the window's context back through
        // PbDestroy.
        D9GlSetHost(nullptr);
    }
    // The window's framebuffer as 0xRRGGBB, top row first.
    std::vector<uint32_t> Window() {
        // Needs the window's context to be current on this thread, as it is while the device lives
        // on it. The callers present first, so the framebuffer holds the finished picture.
        std::vector<uint8_t> bgra(size_t(s_pb.width) * s_pb.height * 4);
        GLint previous = 0;
        // The binding is remembered and put back, so the device finds the read framebuffer it had
        // bound. Framebuffer 0 is the window's own, here the pbuffer.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(s_pb.width), GLsizei(s_pb.height), GL_BGRA, GL_UNSIGNED_BYTE,
                     bgra.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
        std::vector<uint32_t> out(size_t(s_pb.width) * s_pb.height);
        for (uint32_t y = 0; y < s_pb.height; y++) {
            for (uint32_t x = 0; x < s_pb.width; x++) {
                // OpenGL returns the bottom row first, so the rows are taken in reverse: in a
                // window 10 high, row 0 of the result comes from row 9 of what was read.
                const uint8_t* p = &bgra[(size_t(s_pb.height - 1 - y) * s_pb.width + x) * 4];
                out[size_t(y) * s_pb.width + x] =
                    uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            }
        }
        return out;
    }
    ID9Object* m_d3d = nullptr;
    ID9Device* m_dev = nullptr;
};

// The window itself is left out. MakeDevice fills it in when it creates the device, while the
// tests that call Reset pass these parameters with a window of 0.
D9PresentParams WindowParams(uint32_t width, uint32_t height, uint32_t windowed) {
    D9PresentParams params = {};
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = D9_FMT_X8R8G8B8;
    params.windowed = windowed;
    params.swapEffect = D9_SWAPEFFECT_DISCARD;
    return params;
}

// Clears the back buffer to `rest` and its top-left w x h pixels to `corner`.
void ClearCorner(ID9Device* dev, uint32_t w, uint32_t h, uint32_t rest, uint32_t corner) {
    ID9Surface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, &back), D9_OK);
    D9SurfaceDesc desc;
    ASSERT_EQ(back->GetDesc(&desc), D9_OK);
    back->Release();
    // The first clear depends on the viewport already covering the whole back buffer, since Clear
    // is limited to it. The last step therefore sets the full viewport again, so the function can
    // be called repeatedly.
    const D9Viewport whole = {0, 0, desc.width, desc.height, 0.0f, 1.0f};
    dev->Clear(D9_CLEAR_TARGET, 0xFF000000u | rest, 1.0f, 0);
    const D9Viewport part = {0, 0, w, h, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&part), D9_OK);
    dev->Clear(D9_CLEAR_TARGET, 0xFF000000u | corner, 1.0f, 0);
    ASSERT_EQ(dev->SetViewport(&whole), D9_OK);
}

// The picture reaches the window the right way up, pixel for pixel, through the swap alone:
// nothing is read back and handed over as pixels. The swap waits for the display unless the
// device asks for immediate presents.
TEST_F(GlWindowTest, PresentSwapsThePictureIntoTheWindow) {
    MakeDevice(12, 10, WindowParams(12, 10, 1));
    EXPECT_EQ(s_pb.interval, 1);
    // The corner is 5 by 3 in a window of 12 by 10. No flip or exchange of the axes maps it onto
    // itself, so the comparison of every pixel below shows any of them.
    ClearCorner(m_dev, 5, 3, 0x102030u, 0xC0B0A0u);
    ASSERT_EQ(m_dev->Present(), D9_OK);
    EXPECT_EQ(s_pb.swaps, 1u);
    EXPECT_EQ(s_pb.pixelPresents, 0u);
    const std::vector<uint32_t> shown = Window();
    for (uint32_t y = 0; y < 10; y++) {
        for (uint32_t x = 0; x < 12; x++) {
            EXPECT_EQ(shown[y * 12 + x], x < 5 && y < 3 ? 0xC0B0A0u : 0x102030u) << x << "," << y;
        }
    }
    D9PresentParams immediate = WindowParams(12, 10, 1);
    immediate.presentationInterval = D9_PRESENT_INTERVAL_IMMEDIATE;
    // The new interval has to take effect through Reset, on the same device and without a new
    // window.
    ASSERT_EQ(m_dev->Reset(&immediate), D9_OK);
    EXPECT_EQ(s_pb.interval, 0);
}

// A window whose drawing area differs from the back buffer (resized, the reset still to come)
// shows the whole picture stretched over it; a device given no size takes the window's.
TEST_F(GlWindowTest, PictureCoversAWindowOfAnotherSize) {
    // The parameters ask for 0 by 0, so the back buffer has to come out at the window's 16 by 12.
    MakeDevice(16, 12, WindowParams(0, 0, 1));
    ID9Surface* back = nullptr;
    ASSERT_EQ(m_dev->GetBackBuffer(0, 0, &back), D9_OK);
    D9SurfaceDesc desc;
    ASSERT_EQ(back->GetDesc(&desc), D9_OK);
    back->Release();
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.height, 12u);
    D9PresentParams half = WindowParams(8, 6, 1);
    // The back buffer becomes 8 by 6 while the window stays 16 by 12, so presenting has to double
    // the picture both ways. The corner of 4 by 3 then covers 8 by 6 pixels of the window.
    ASSERT_EQ(m_dev->Reset(&half), D9_OK);
    ClearCorner(m_dev, 4, 3, 0x102030u, 0xC0B0A0u);
    ASSERT_EQ(m_dev->Present(), D9_OK);
    const std::vector<uint32_t> shown = Window();
    // Away from the seam, where the stretch blends the two.
    for (const auto& [x, y, colour] :
         std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{1, 1, 0xC0B0A0u},
                                                               {6, 4, 0xC0B0A0u},
                                                               {14, 1, 0x102030u},
                                                               {1, 10, 0x102030u},
                                                               {14, 10, 0x102030u}}) {
        EXPECT_EQ(shown[y * 16 + x], colour) << x << "," << y;
    }
}

// A full-screen device's gamma ramp shapes what the window shows; a windowed one's does not.
TEST_F(GlWindowTest, FullScreenPresentGoesThroughTheRamp) {
    MakeDevice(8, 8, WindowParams(8, 8, 0));
    D9GammaRamp inverted;
    for (uint32_t i = 0; i < 256; i++) {
        inverted.red[i] = inverted.green[i] = inverted.blue[i] = uint16_t((255 - i) * 257);
    }
    m_dev->SetGammaRamp(&inverted);
    ClearCorner(m_dev, 2, 2, 0x102030u, 0xC0B0A0u);
    ASSERT_EQ(m_dev->Present(), D9_OK);
    std::vector<uint32_t> shown = Window();
    // The inverse of 0xC0B0A0 channel by channel: 0xFF - 0xC0 = 0x3F, 0xFF - 0xB0 = 0x4F and 0xFF
    // - 0xA0 = 0x5F. The last pixel, at 7 * 8 + 7, does the same for the colour outside the
    // corner.
    EXPECT_EQ(shown[0], 0x3F4F5Fu);
    EXPECT_EQ(shown[7 * 8 + 7], 0xEFDFCFu);
    // The device draws on after the ramp's pass with its own state.
    ClearCorner(m_dev, 2, 2, 0x405060u, 0x708090u);
    D9PresentParams windowed = WindowParams(8, 8, 1);
    // Reset makes the device a windowed one, and the colours shown after it are those that were
    // cleared, without the ramp.
    ASSERT_EQ(m_dev->Reset(&windowed), D9_OK);
    ClearCorner(m_dev, 2, 2, 0x405060u, 0x708090u);
    ASSERT_EQ(m_dev->Present(), D9_OK);
    shown = Window();
    EXPECT_EQ(shown[0], 0x708090u);
    EXPECT_EQ(shown[7 * 8 + 7], 0x405060u);
}

// A minimised window takes no picture and is not swapped; a window that is gone fails the
// present rather than pretend.
TEST_F(GlWindowTest, PresentIntoAMinimisedOrVanishedWindow) {
    MakeDevice(8, 8, WindowParams(8, 8, 1));
    // The window reports an empty drawing area while the pbuffer keeps its size. Present has to
    // succeed without a swap, because a minimised window is not an error.
    s_pb.drawWidth = s_pb.drawHeight = 0;
    EXPECT_EQ(m_dev->Present(), D9_OK);
    EXPECT_EQ(s_pb.swaps, 0u);
    s_pb.gone = true;
    EXPECT_EQ(m_dev->Present(), D9Result(D9_E_FAIL));
    // The device must not fall back to handing over pixels in either case, as that would report a
    // picture shown in a window that cannot take one.
    EXPECT_EQ(s_pb.pixelPresents, 0u);
}

} // namespace
