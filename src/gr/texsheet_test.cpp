/*
 * Checks how rectangles are handed out on a texture sheet and given back, through exact positions,
 * fit probes and texel values. Two tests work through public handles, where closing a handle
 * returns its rectangle; the third uses the internal calls and reads the sheet's image directly.
 * The expected coordinates depend on the order of the allocations, so reordering them changes the
 * results.
 */
#include "gr/texsheet.h"

#include "base/rtl/mem.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texture_local.h"

namespace {

using namespace grtest;

class TextureSheetTest : public GrTextureTest {};

bool Same(const Rect2u& a, const Rect2u& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST_F(TextureSheetTest, RectanglesArePackedAndMergedBack) {
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    Rect2u a = {}, b = {};
    HGrTexture ta = GrTextureSheetAllocTexture(sheet, {256, 16}, &a);
    // The first strip takes rows 0 to 15 at full width, so this rectangle has to start at row 16.
    HGrTexture tb = GrTextureSheetAllocTexture(sheet, {32, 16}, &b);
    ASSERT_TRUE(ta && tb);
    EXPECT_TRUE(Same(a, {0, 0, 256, 16}));
    EXPECT_TRUE(Same(b, {0, 16, 32, 32}));
    // Both draw with the sheet's one texture.
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(IdOf(ta, GR_KEY_TEXTURE), IdOf(whole, GR_KEY_TEXTURE));
    EXPECT_EQ(IdOf(tb, GR_KEY_TEXTURE), IdOf(whole, GR_KEY_TEXTURE));
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {256, 256}));
    // A quarter of the sheet or more is answered from the free count alone.
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {128, 128}));
    EXPECT_FALSE(GrTextureSheetAllocTexture(sheet, {256, 256}, &a));
    HandleClose(ta);
    HandleClose(tb);
    // The full square fits only if the freed pieces have merged back into one rectangle.
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {256, 256}));
    Rect2u all = {};
    HGrTexture full = GrTextureSheetAllocTexture(sheet, {256, 256}, &all);
    ASSERT_TRUE(full);
    EXPECT_TRUE(Same(all, {0, 0, 256, 256}));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {4, 4}));
    HandleClose(full);
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));
    HandleClose(whole);
    HandleClose(sheet);
}

TEST_F(TextureSheetTest, ProbingReservesNothing) {
    HGrTextureSheet sheet = GrTextureSheetCreate({64, 64});
    Rect2u r = {};
    HGrTexture t = GrTextureSheetAllocTexture(sheet, {8, 8}, &r);
    // The 8x8 texture leaves a 56x8 strip to its right. Had a probe split or kept part of that
    // strip, the 56x8 request below could not land at x 8.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(GrTextureSheetCanFit(sheet, {16, 8}));
    Rect2u s = {};
    HGrTexture u = GrTextureSheetAllocTexture(sheet, {56, 8}, &s);
    ASSERT_TRUE(u);
    EXPECT_TRUE(Same(s, {8, 0, 64, 8}));
    HandleClose(t);
    HandleClose(u);
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {64, 64}));
    HandleClose(sheet);
}

TEST_F(TextureSheetTest, GlyphTexturesOutliveTheirSheet) {
    CIGrTextureSheet* sheet =
        IGrTextureSheetCreate({16, 16}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIPS);
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(image[0])[i] = 0xFFABCDEF;
    Rect2u a = {}, b = {};
    CIGrTexture* glyphA =
        IGrTextureSheetAlloc(sheet, {4, 4}, image, GR_FORMAT_ARGB8888, {8, 8}, 1, &a);
    CIGrTexture* glyphB =
        IGrTextureSheetAlloc(sheet, {8, 4}, image, GR_FORMAT_ARGB8888, {8, 8}, 1, &b);
    ASSERT_TRUE(glyphA && glyphB);
    auto* data = static_cast<CIGrTexture2dData*>(glyphA->m_data);
    const auto* texels = reinterpret_cast<const uint32_t*>(data->m_bits[0]);
    // The sheet is 16 texels wide, so a texel's index is y * 16 + x.
    EXPECT_EQ(texels[a.y0 * 16 + a.x0], 0xFFABCDEFu);
    EXPECT_EQ(texels[b.y0 * 16 + b.x1 - 1], 0xFFABCDEFu);
    // The two glyphs cover 16 + 32 of the 256 texels, and the far corner must stay zero.
    EXPECT_EQ(texels[15 * 16 + 15], 0u);
    // The second glyph went in as a dirty rectangle of the existing image.
    EXPECT_TRUE(data->m_dirtyLink.IsLinked() || data->m_changed);
    // The glyphs own the data, so the borrowed data pointer stays usable after this call, until
    // they are released.
    IGrTextureSheetRelease(sheet);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(data->m_bits[0])[a.y0 * 16 + a.x0], 0xFFABCDEFu);
    glyphA->Release();
    glyphB->Release();
    MemFree(image);
}

} // namespace
