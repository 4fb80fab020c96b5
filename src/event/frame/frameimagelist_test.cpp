/*
 * Runs image lists against the host renderer, whose textures can be read back pixel by pixel and
 * whose log records the materials made. The fixture swaps the art loader for one that returns a
 * picture of fixed size, and closes the handles given to Keep before it resets the seams. Source
 * pictures store each pixel's coordinates in its colour, so an expected value tells exactly which
 * texel was copied. The cases go from page sizes and positions through index reuse, clipping and
 * layers to refused materials.
 */
#include "event/frame/frameimagelist.h"

#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/framecursor.h"

#include <gtest/gtest.h>

namespace {

class FrameImageListTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        FrameImageListInstall();
        // Art files load as host pictures of their stated size, filled with a marker.
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t flags) -> HANDLE {
            EXPECT_EQ(flags, FRAME_IMAGE_PAGE_FLAGS);
            // The name is ignored and the size is fixed, so a test that loads art has to pass 256
            // x 128 as its artDims.
            return IFrameHostTextureCreate(0, 256, 128, 0, nullptr);
        };
    }
    void TearDown() override {
        // Destroying a list releases its textures through the renderer, so the handles go while
        // the test's renderer is still in place.
        for (HANDLE h : m_close)
            HandleClose(h);
        FrameSeamsResetHost();
    }
    // Returns its argument, so a creation call can be wrapped in place.
    HANDLE Keep(HANDLE h) {
        m_close.push_back(h);
        return h;
    }
    // A host picture whose pixel (x, y) is 0xFF000000 | y << 8 | x.
    HANDLE Source(unsigned w, unsigned h) {
        HANDLE t = Keep(IFrameHostTextureCreate(0, w, h, 0, nullptr));
        unsigned pw, ph;
        // The host hands out its own pixels as const; the cast lets the test paint them directly.
        auto* pixels = const_cast<uint32_t*>(IFrameHostTexturePixels(t, &pw, &ph));
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                pixels[y * w + x] = 0xFF000000u | y << 8 | x;
        return t;
    }
    static uint32_t Pixel(HANDLE t, unsigned x, unsigned y) {
        unsigned w, h;
        const uint32_t* pixels = IFrameHostTexturePixels(t, &w, &h);
        // 0xDEAD stands for no texture or a position outside it. It cannot match a Source pixel,
        // since those have 0xFF in the top byte.
        return pixels && x < w && y < h ? pixels[y * w + x] : 0xDEADu;
    }
    std::vector<HANDLE> m_close;
};

} // namespace

TEST_F(FrameImageListTest, EmptyListPagesAreImageSizesRoundedUp) {
    struct Case {
        Coord2u img, page;
    };
    // The sizes cover rounding on both axes, a width that is already a power of two, and a width
    // above 512, which still gets a page.
    const Case cases[] = {{{40, 40}, {64, 64}},
                          {{200, 100}, {256, 128}},
                          {{512, 3}, {512, 4}},
                          {{600, 8}, {1024, 8}}};
    for (const Case& c : cases) {
        HFrameImageList list =
            Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, c.img));
        const Coord2u page = IFrameImageListPageDims(list);
        EXPECT_EQ(page.x, c.page.x) << c.img.x;
        EXPECT_EQ(page.y, c.page.y) << c.img.x;
        const uint32_t index = FrameImageListNewImage(list);
        uint32_t p;
        const Coord2u pos = IFrameImageListImagePos(list, index, &p);
        EXPECT_EQ(pos.x, 0u);
        EXPECT_EQ(p, 0u);
    }
    EXPECT_EQ(FrameImageListGetImageDims(nullptr).x, 0);
}

TEST_F(FrameImageListTest, ArtListPacksImagesInRowsAndPages) {
    // The art has room for 8 x 4 = 32 images but 40 are declared, so indices 32 to 39 fall on page
    // 1.
    HFrameImageList list = Keep(FrameImageListCreate(
        FRAME_GR_FORMAT_ARGB8888, 7, 0, Coord2u{32, 32}, Coord2u{256, 128}, u"icons", 40));
    uint32_t page;
    // Index 9 is column 1 of row 1, since 8 images fill row 0.
    Coord2u pos = IFrameImageListImagePos(list, 9, &page);
    EXPECT_EQ(pos.x, 32u);
    EXPECT_EQ(pos.y, 32u);
    EXPECT_EQ(page, 0u);
    pos = IFrameImageListImagePos(list, 32, &page);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(pos.x, 0u);
    EXPECT_EQ(FrameImageListNewImage(list), 40u);

    Coord2f dims, at;
    HANDLE material = IFrameImageListGetImage(list, 9, &dims, &at);
    ASSERT_NE(material, nullptr);
    // One texel is taken off each size, and the start below is moved in by half a texel.
    EXPECT_FLOAT_EQ(dims.x, 32.0f / 256 - 1.0f / 256);
    EXPECT_FLOAT_EQ(dims.y, 32.0f / 128 - 1.0f / 128);
    EXPECT_FLOAT_EQ(at.x, 32.5f / 256);
    EXPECT_FLOAT_EQ(at.y, 32.5f / 128);
    EXPECT_EQ(FrameGrLogGet().lastMaterialLayers, 1u);
    HandleClose(material); // the caller's handle; the list keeps its own
    // Image 10 shares page 0 with image 9, so the count stays at one material.
    HANDLE again = IFrameImageListGetImage(list, 10, &dims, &at);
    EXPECT_EQ(FrameGrLogGet().materials, 1);
    HandleClose(again);
}

TEST_F(FrameImageListTest, FreedIndicesComeBackMostRecentFirst) {
    HFrameImageList list =
        Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16}));
    for (int i = 0; i < 6; ++i)
        FrameImageListNewImage(list);
    // Index 3 is reused before the counter moves on to 6, the next after the six made above.
    FrameImageListRemoveImage(list, 3);
    EXPECT_EQ(FrameImageListNewImage(list), 3u);
    EXPECT_EQ(FrameImageListNewImage(list), 6u);
    FrameImageListRemoveImage(list, 2);
    Coord2f dims, at;
    EXPECT_DEATH(IFrameImageListGetImage(list, 2, &dims, &at), "index != \\*ptr");
    // Seven indices, 0 to 6, have been handed out by now, so 7 is the first that is out of range.
    EXPECT_DEATH(IFrameImageListGetImage(list, 7, &dims, &at), "index < m_nextIndex");
    // Index 2 is still in the free list from the removal above, so removing it again must die.
    EXPECT_DEATH(FrameImageListRemoveImage(list, 2), "index != \\*ptr");
}

TEST_F(FrameImageListTest, BlitsFillPagesAndASecondLayerRebuildsTheMaterial) {
    HFrameImageList list =
        Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{4, 4}));
    // The layer exists from here on but has no texture until something is blitted to it, which is
    // why the first material below has one layer.
    FrameImageListAddLayer(list, FRAME_GR_FORMAT_ARGB8888, 3, 0);
    const uint32_t a = FrameImageListNewImage(list);
    const uint32_t b = FrameImageListNewImage(list);
    ASSERT_EQ(b, 1u);
    HANDLE src = Source(16, 16);
    FrameImageListSetImage(list, b, src, Coord2u{2, 3}, 0, 0);
    // A 4 x 4 page holds one image: image 1 is on page 1, and page 0 is not made yet.
    EXPECT_EQ(IFrameImageListPage(list, 0, 0), nullptr);
    HANDLE page1 = IFrameImageListPage(list, 0, 1);
    ASSERT_NE(page1, nullptr);
    // The page's corner shows source pixel (2, 3), the srcPos given above; its far corner shows
    // (5, 6).
    EXPECT_EQ(Pixel(page1, 0, 0), 0xFF000302u);
    EXPECT_EQ(Pixel(page1, 3, 3), 0xFF000605u);
    EXPECT_EQ(a, 0u);

    Coord2f dims, at;
    HandleClose(IFrameImageListGetImage(list, b, &dims, &at));
    EXPECT_EQ(FrameGrLogGet().lastMaterialLayers, 1u);
    // The image alone, in a texture of its own (layer 0 only so far).
    HANDLE copy = Keep(FrameImageListCopyImageToTexture(list, b, &dims, &at));
    EXPECT_EQ(Pixel(copy, 0, 0), 0xFF000302u);
    EXPECT_FLOAT_EQ(at.x, 0.5f / 4);
    EXPECT_FLOAT_EQ(dims.x, 3.0f / 4);

    // An update inside the image, cut at its edge.
    FrameImageListUpdateImage(list, b, Coord2u{2, 2}, src, Rect2u{10, 10, 16, 16}, 0, 0x2);
    // From offset (2, 2) only 2 x 2 texels are left in the image, so the 6 x 6 source rect is cut:
    // (2, 2) shows source pixel (10, 10) and (3, 3) shows (11, 11).
    HANDLE mask = IFrameImageListPage(list, 1, 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(Pixel(mask, 2, 2), 0xFF000A0Au);
    EXPECT_EQ(Pixel(mask, 3, 3), 0xFF000B0Bu);
    // The new mask texture dropped the page's one-layer material, so this request builds one with
    // both layers.
    HandleClose(IFrameImageListGetImage(list, b, &dims, &at));
    EXPECT_EQ(FrameGrLogGet().lastMaterialLayers, 2u);

    // Copying between lists of one image size.
    HFrameImageList other =
        Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{4, 4}));
    const uint32_t c = FrameImageListNewImage(other);
    FrameImageListCopy(other, c, list, b, 0);
    // Image b began at source pixel (2, 3), so its texel (1, 1) is source pixel (3, 4).
    EXPECT_EQ(Pixel(IFrameImageListPage(other, 0, 0), 1, 1), 0xFF000403u);
    // The heights agree and the widths differ; one axis is enough to stop the copy.
    HFrameImageList wrong =
        Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{8, 4}));
    FrameImageListNewImage(wrong);
    EXPECT_DEATH(FrameImageListCopy(wrong, 0, list, b, 0), "m_imgDims == srcList.m_imgDims");
    // The list already has two layers, the most it can hold.
    EXPECT_DEATH(FrameImageListAddLayer(list, 0, 0, 0), "layer < LAYERS");
}

// A page whose material the renderer refuses is not asked for again (the renderer logs each
// refusal) until something the material is made from changes.
TEST_F(FrameImageListTest, RefusedPageMaterialIsAskedForAgainOnlyAfterAChange) {
    // Static because the replacement below is a lambda without captures, as a plain function
    // pointer needs. The values are set again at the start of the test.
    static int s_asked;
    static bool s_refuse;
    static decltype(frametest::TestRenderer().grMaterialCreateLayers) s_host;
    s_asked = 0;
    s_refuse = true;
    // Saved before the replacement goes in, so that the replacement can pass accepted requests on
    // to the host.
    s_host = frametest::TestRenderer().grMaterialCreateLayers;
    frametest::TestRenderer().grMaterialCreateLayers =
        [](unsigned count, const HANDLE* textures, const uint32_t* ops, const uint32_t* flags,
           uint32_t materialFlags, uint32_t sortOrder) -> HANDLE {
        ++s_asked;
        FrameGrLogGet().lastMaterialLayers = count;
        return s_refuse ? nullptr : s_host(count, textures, ops, flags, materialFlags, sortOrder);
    };
    HFrameImageList list =
        Keep(FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 0, 0, Coord2u{4, 4}));
    FrameImageListAddLayer(list, FRAME_GR_FORMAT_ARGB8888, 3, 0);
    const uint32_t a = FrameImageListNewImage(list);
    const uint32_t b = FrameImageListNewImage(list);
    HANDLE src = Source(8, 8);
    FrameImageListSetImage(list, a, src, Coord2u{0, 0}, 0, 0);
    FrameImageListSetImage(list, b, src, Coord2u{0, 0}, 0, 0);

    Coord2f dims, at;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(IFrameImageListGetImage(list, a, &dims, &at), nullptr);
    // The first refusal marks the page, and the two later requests return null without reaching
    // the renderer.
    EXPECT_EQ(s_asked, 1);
    // Another page is asked for on its own.
    EXPECT_EQ(IFrameImageListGetImage(list, b, &dims, &at), nullptr);
    // Each 4 x 4 page holds one image, so b is on page 1, which has a mark of its own.
    EXPECT_EQ(s_asked, 2);

    // A new texture on the page (its second layer) asks again, with both layers.
    FrameImageListSetImage(list, a, src, Coord2u{0, 0}, 0, 0x2);
    EXPECT_EQ(IFrameImageListGetImage(list, a, &dims, &at), nullptr);
    EXPECT_EQ(s_asked, 3);
    EXPECT_EQ(FrameGrLogGet().lastMaterialLayers, 2u);
    EXPECT_EQ(IFrameImageListGetImage(list, b, &dims, &at), nullptr);
    // The new texture cleared the mark of page 0 alone; page 1 is still marked, so b is not asked
    // for again.
    EXPECT_EQ(s_asked, 3);

    // New material values ask again for every page; an accepted material is kept.
    s_refuse = false;
    FrameImageListSetUserValues(list, 0, 2);
    HANDLE material = IFrameImageListGetImage(list, b, &dims, &at);
    ASSERT_NE(material, nullptr);
    HandleClose(material);
    HandleClose(IFrameImageListGetImage(list, b, &dims, &at));
    HandleClose(IFrameImageListGetImage(list, a, &dims, &at));
    // Three requests came before. The first for b adds one, the second for b uses the kept
    // material, and a adds the fifth.
    EXPECT_EQ(s_asked, 5);
}
