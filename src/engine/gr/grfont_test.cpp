/*
 * Places one small page in a sheet, reads its texels back, then checks that a full-size page no
 * longer fits and that a colour converts with rounding.
 */
#include "engine/gr/grfont.h"

#include "engine/gr/gr_test_util.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/texture_local.h"

namespace {

using namespace grtest;

class GrFontTest : public GrTextureTest {};

TEST_F(GrFontTest, PagesArePlacedInSheetsUntilFull) {
    const FontGrProcs& gr = *GrFontRendererProcs();
    std::vector<uint16_t> small(16 * 16, 0xF123), large(256 * 256, 0xF456);
    // A 16 x 16 page of which only 8 rows are to be uploaded.
    FontPageImage a = {16, 16, 1, {reinterpret_cast<uint8_t*>(small.data())}, 8};
    FontPageImage b = {256, 256, 1, {reinterpret_cast<uint8_t*>(large.data())}, 256};
    const uintptr_t sheet = gr.sheetCreate();
    ASSERT_TRUE(sheet);
    uint32_t x = 99, y = 99;
    const uintptr_t ta = gr.sheetPlace(sheet, a, &x, &y);
    ASSERT_TRUE(ta);
    EXPECT_LT(x + 16, 257u);
    auto* data = static_cast<CIGrTexture2dData*>(reinterpret_cast<CIGrTexture*>(ta)->m_data);
    const uint16_t* texels = reinterpret_cast<const uint16_t*>(data->m_bits[0]);
    // The sheet is 256 texels wide, so a row step is 256.
    EXPECT_EQ(texels[y * 256 + x], 0xF123);
    // Only the rows worth uploading were copied and reserved.
    EXPECT_EQ(texels[(y + 8) * 256 + x], 0u);
    EXPECT_EQ(gr.sheetPlace(sheet, b, &x, &y), 0u); // no room for a whole sheet any more
    gr.textureRelease(ta);
    gr.sheetRelease(sheet);
    // Channels are rounded, not cut to their top four bits: green 0x40 * 15 / 255 is 3.76 and
    // gives 4.
    EXPECT_EQ(GrFontRendererProcs()->convertPixel(GR_FORMAT_ARGB4444, 0xFF8040C0), 0xF84Bu); // 0xC0 scales to 11 of 15
}

} // namespace
