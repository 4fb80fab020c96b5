/*
 * Checks the frame model builders by calling them against a test renderer whose log keeps the last
 * model's vertices, indices, layer and debug id. The fixture resets the host, installs the models
 * into the seams and swaps in a counting texture loader; a test then builds a model and reads the
 * log back, or replaces a renderer hook to watch or refuse a call. Each vertex row is read as x,
 * y, z, u, v. Teardown clears the art cache before it checks that no material is left.
 */
#include "event/frame/framemodel.h"

#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/framecursor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The replaced renderer hooks are lambdas without captures, so what they observe has to pass
// through variables at this level. They outlive a test, which is why SetUp zeroes this count.
unsigned s_loads;
// A second handle to the outline's texture, so that its pixels can be read after the model call.
// The test that takes it must close it.
HANDLE s_outlineTexture;

struct MaterialCall {
    uint32_t op, flags, materialFlags, sortOrder;
    bool operator==(const MaterialCall&) const = default;
};
MaterialCall s_material;
// The material hook as it was before the test replaced it. The replacement forwards through this
// pointer, since calling the hook by its usual name would re-enter the replacement.
HANDLE (*s_hostMaterialCreate)(HANDLE, uint32_t, uint32_t, uint32_t, uint32_t);

class FrameModelTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        FrameModelInstall();
        s_loads = 0;
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t flags) -> HANDLE {
            EXPECT_EQ(flags, FRAME_ART_TEXTURE_FLAGS);
            ++s_loads;
            // The loaded texture is 4 x 4 whatever art size a test passes, so the expected texture
            // coordinates can only come from the dimensions given in the call.
            return IFrameHostTextureCreate(0, 4, 4, 0, nullptr);
        };
    }
    // The order matters: cached art goes first, then the material count must be 0, and only then
    // is the host reset. A count above 0 points to a material handle somebody failed to close.
    void TearDown() override {
        IFrameArtCacheClear();
        EXPECT_EQ(FrameGrLogGet().materials, 0);
        FrameSeamsResetHost();
    }
    static const float* Vertex(unsigned i) { return FrameGrLogGet().lastVertices[i]; }
};

} // namespace

TEST_F(FrameModelTest, QuadCornersAndLayer) {
    IFrameQuadModel(Rect2f{1, 2, 3, 4}, Coord2f{0.25f, 0.5f}, Coord2f{0.75f, 1}, nullptr);
    const FrameGrLog& log = FrameGrLogGet();
    ASSERT_EQ(log.lastVertexCount, 4u);
    // uv0 on the top-left (x0, y1), uv1 on the bottom-right (x1, y0).
    const float expect[4][5] = {
        {1, 2, 0, 0.25f, 1}, {3, 2, 0, 0.75f, 1}, {1, 4, 0, 0.25f, 0.5f}, {3, 4, 0, 0.75f, 0.5f}};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(Vertex(i)[k], expect[i][k]) << i << " " << k;
    // Both triangles wind clockwise with y upward: bottom-left, top-left, bottom-right, then
    // bottom-right, top-left, top-right.
    const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(log.lastIndices[i], idx[i]);
    EXPECT_EQ(log.lastRenderLayer, 6u);
    EXPECT_EQ(log.lastDebugId, 0x66726D65u);
}

// The part starts at texel 32 and is 32 wide, so u runs from 32 + 0.5 to 64 - 0.5 over 256. The
// half texel at each side keeps filtering from mixing in the neighbouring icon. The top of the art
// is v near 0, so the bottom corners get 31.5 / 128.
TEST_F(FrameModelTest, ArtSubImageSamplesTexelCentres) {
    IFrameArtModel(Rect2f{0, 0, 32, 32}, u"icons.tga", Coord2u{256, 128}, Coord2u{32, 0},
                   Coord2u{32, 32}, 7, 0x180);
    // Bottom-left, bottom-right, top-right, top-left.
    EXPECT_FLOAT_EQ(Vertex(0)[3], 32.5f / 256);
    EXPECT_FLOAT_EQ(Vertex(0)[4], 31.5f / 128);
    EXPECT_FLOAT_EQ(Vertex(2)[3], 63.5f / 256);
    EXPECT_FLOAT_EQ(Vertex(2)[4], 0.5f / 128);
    // Art corners go round the rectangle, unlike the plain quad's row order, so the index list
    // differs: the triangles share the diagonal from 0 to 2 and still wind clockwise.
    const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(FrameGrLogGet().lastIndices[i], idx[i]);
}

// The second pass spells the name in capitals and must still find the first entry, so the cache
// key ignores case. After the clear the same name has to load again.
TEST_F(FrameModelTest, ArtTexturesLoadOnceUntilTheCacheIsCleared) {
    for (int i = 0; i < 3; ++i)
        IFrameArtModel(Rect2f{0, 0, 8, 8}, i == 1 ? u"FRAME.tga" : u"frame.tga", Coord2u{8, 8},
                       Coord2u{0, 0}, Coord2u{8, 8}, 7, 0x180);
    EXPECT_EQ(s_loads, 1u);
    EXPECT_EQ(IFrameArtCacheCount(), 1u);
    IFrameArtCacheClear();
    IFrameArtModel(Rect2f{0, 0, 8, 8}, u"frame.tga", Coord2u{8, 8}, Coord2u{0, 0}, Coord2u{8, 8}, 7,
                   0x180);
    EXPECT_EQ(s_loads, 2u);
}

// The insets want 32 units of a 20 unit width, so each side gets 20 * 16 / 32 = 10. The art is
// cropped with them: column 1 samples u = 10 / 64, not 16 / 64, so the corners are cut rather than
// squeezed.
TEST_F(FrameModelTest, GridNarrowerThanItsInsetsSplitsProportionally) {
    // 20 wide with insets 16 + 16: both inner columns at x 10, no centre column.
    IFrameArtGridModel(Rect2f{0, 0, 20, 100}, Rect2f{16, 8, 16, 8}, u"grid.tga", Coord2u{64, 32}, 7,
                       0x180);
    const FrameGrLog& log = FrameGrLogGet();
    // Four lines each way give 16 vertices, and nine cells of two triangles give 54 indices. The
    // empty centre column still has its cells.
    ASSERT_EQ(log.lastVertexCount, 16u);
    EXPECT_EQ(log.lastIndexCount, 54u);
    const float xs[4] = {0, 10, 10, 20};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Vertex(i)[0], xs[i]) << i;
    EXPECT_FLOAT_EQ(Vertex(1)[3], 10.0f / 64);
    EXPECT_FLOAT_EQ(Vertex(2)[3], 1 - 10.0f / 64);
    // Along y the corners keep their art size: lines at 0, 8, 92, 100; v = 1 - h at the bottom.
    EXPECT_FLOAT_EQ(Vertex(4)[1], 8);
    EXPECT_FLOAT_EQ(Vertex(8)[1], 92);
    EXPECT_FLOAT_EQ(Vertex(0)[4], 1 - 0.5f / 32);
    EXPECT_FLOAT_EQ(Vertex(12)[4], 0.5f / 32);
    // Right to left mirrors the insets.
    IFrameArtGridModel(Rect2f{100, 0, 0, 50}, Rect2f{16, 8, 16, 8}, u"grid.tga", Coord2u{64, 32}, 7,
                       0x180);
    // With x running from 100 down to 0 the inset lines fall at 100 - 16 = 84 and 0 + 16 = 16.
    EXPECT_FLOAT_EQ(Vertex(1)[0], 84);
    EXPECT_FLOAT_EQ(Vertex(2)[0], 16);
}

TEST_F(FrameModelTest, LayerArtKeepsTheCallersTextureOperationFlagsAndPart) {
    s_hostMaterialCreate = frametest::TestRenderer().grMaterialCreate;
    frametest::TestRenderer().grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags,
                                                    uint32_t materialFlags, uint32_t sortOrder) {
        s_material = MaterialCall{op, flags, materialFlags, sortOrder};
        return s_hostMaterialCreate(texture, op, flags, materialFlags, sortOrder);
    };
    const Rect2f thirds{16, 16, 16, 16};
    struct Case {
        uint32_t op, flags;
        const Rect2f* insets;
        MaterialCall want;
    };
    // 0x180 goes with every art; 0x12 too unless the flags hold 0x100000; operations from 13 up
    // sort last.
    const Case cases[] = {
        {7, 0, nullptr, {7, 0x192, 0x3E0, 0}},
        {7, 0, &thirds, {7, 0x192, 0x3E0, 0}},
        {4, 0, &thirds, {4, 0x192, 0x3E0, 0}},
        {7, 26, nullptr, {7, 0x19A, 0x3E0, 0}},
        {14, 0x100000, nullptr, {14, 0x100180, 0x3E0, 12}},
        {13, 0, &thirds, {13, 0x192, 0x3E0, 12}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a call that creates no material fails the comparison instead
        // of passing on the previous case's values.
        s_material = MaterialCall{};
        FrameSeamsGet().modelArt(Rect2f{0, 0, 32, 32}, u"a.tga", Coord2u{64, 64}, Coord2u{32, 0},
                                 Coord2u{32, 32}, c.op, c.flags, c.insets);
        EXPECT_EQ(s_material, c.want) << c.op << " " << c.flags;
        if (!c.insets) {
            // The part at (32, 0), 32 x 32, sampled at its texel centres.
            EXPECT_FLOAT_EQ(Vertex(0)[3], 32.5f / 64) << c.op;
            EXPECT_FLOAT_EQ(Vertex(2)[3], 63.5f / 64) << c.op;
            EXPECT_FLOAT_EQ(Vertex(2)[4], 0.5f / 64) << c.op;
        }
    }
}

TEST_F(FrameModelTest, OutlineRepeatsItsMaskEvery32Units) {
    frametest::TestRenderer().grTextureCreate = [](uint32_t format, unsigned w, unsigned h,
                                                   uint32_t flags, const void* data) -> HANDLE {
        EXPECT_EQ(flags, FRAME_ART_TEXTURE_FLAGS);
        HANDLE t = IFrameHostTextureCreate(format, w, h, flags, nullptr);
        unsigned pw, ph;
        auto* pixels = const_cast<uint32_t*>(IFrameHostTexturePixels(t, &pw, &ph));
        // The host texture is created without data, so the pixels are copied in by hand for the
        // checks below.
        std::memcpy(pixels, data, size_t(w) * h * 4);
        s_outlineTexture = HandleDuplicate(t);
        return t;
    };
    IFrameOutlineModel(Rect2f{0, 0, 64, 16}, 0xFF00FF00u, 0x0F0F0F0Fu);
    unsigned w, h;
    const uint32_t* pixels = IFrameHostTexturePixels(s_outlineTexture, &w, &h);
    ASSERT_EQ(w, 32u);
    // Bit n of the mask colours column n: bits 0 to 3 are set and bit 4 is clear, so pixels 0 and
    // 3 carry the colour and pixel 4 is empty. Bit 8 is set again, which the last row shows.
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    EXPECT_EQ(pixels[3], 0xFF00FF00u);
    EXPECT_EQ(pixels[4], 0u);
    EXPECT_EQ(pixels[31 * 32 + 8], 0xFF00FF00u);
    HandleClose(s_outlineTexture);
    const FrameGrLog& log = FrameGrLogGet();
    EXPECT_EQ(log.lastVertexCount, 8u);
    EXPECT_FLOAT_EQ(Vertex(1)[3], 2.0f); // the bottom edge: 64 units, two repeats
    EXPECT_FLOAT_EQ(Vertex(5)[3], 0.5f); // the left edge: 16 units
    // Every triple repeats its last index, so each triangle collapses into one edge: 0-1, 2-3, 4-5
    // and 6-7.
    const uint16_t idx[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(log.lastIndices[i], idx[i]);
}

// Art that cannot be loaded, or a model the renderer refuses, leaves no model: never a stop.
TEST_F(FrameModelTest, ArtThatCannotBeDrawnGivesNoModel) {
    frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) -> HANDLE {
        return nullptr;
    };
    // As the real renderer: a model without a material is refused; any other is made.
    frametest::TestRenderer().grModelCreate =
        [](const FrameModelVertex* v, unsigned nv, const uint16_t* idx, unsigned ni,
           HANDLE material, uint32_t layer, uint32_t debugId) -> FrameModel* {
        // Forwards to the host renderer directly, because the test renderer's own entry now holds
        // this lambda.
        return material ? FrameHostRenderer()->grModelCreate(v, nv, idx, ni, material, layer,
                                                             debugId)
                        : nullptr;
    };
    EXPECT_EQ(IFrameArtModel(Rect2f{0, 0, 8, 8}, u"absent.tga", Coord2u{8, 8}, Coord2u{0, 0},
                             Coord2u{8, 8}, 7, 0x180),
              nullptr);
    EXPECT_EQ(IFrameArtGridModel(Rect2f{0, 0, 8, 8}, Rect2f{1, 1, 1, 1}, u"absent.tga",
                                 Coord2u{8, 8}, 7, 0x180),
              nullptr);
    // A failed load leaves no entry behind, so the cache does not remember the name as bad art.
    EXPECT_EQ(IFrameArtCacheCount(), 0u);
    EXPECT_EQ(IFrameQuadModel(Rect2f{0, 0, 1, 1}, Coord2f{0, 0}, Coord2f{1, 1}, nullptr),
              nullptr);
}

// Art the renderer cannot take (no texture, a refused material, so a refused model) gives no
// model; the window goes on without the picture instead of the program ending.
TEST_F(FrameModelTest, ArtTheRendererRefusesGivesNoModel) {
    frametest::TestRenderer().grModelCreate = [](const FrameModelVertex*, uint32_t,
                                                 const uint16_t*, uint32_t, HANDLE material,
                                                 uint32_t, uint32_t) -> FrameModel* {
        // The refused material must arrive here as null, not as some other handle.
        EXPECT_EQ(material, nullptr);
        return nullptr;
    };
    frametest::TestRenderer().grMaterialCreate = [](HANDLE, uint32_t, uint32_t, uint32_t,
                                                    uint32_t) -> HANDLE { return nullptr; };
    EXPECT_EQ(IFrameArtModel(Rect2f{0, 0, 8, 8}, u"refused.tga", Coord2u{8, 8}, Coord2u{0, 0},
                             Coord2u{8, 8}, 13, 0x180),
              nullptr);
    EXPECT_EQ(IFrameArtGridModel(Rect2f{0, 0, 40, 40}, Rect2f{4, 4, 4, 4}, u"refused.tga",
                                 Coord2u{16, 16}, 13, 0x180),
              nullptr);
    frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) -> HANDLE {
        return nullptr;
    };
    EXPECT_EQ(IFrameArtModel(Rect2f{0, 0, 8, 8}, u"missing.tga", Coord2u{8, 8}, Coord2u{0, 0},
                             Coord2u{8, 8}, 7, 0x180),
              nullptr);
}
