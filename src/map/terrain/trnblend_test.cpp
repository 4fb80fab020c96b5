#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using trntest::FakeRenderer;

// A DXT3 block: one alpha for all texels and a colour half.
std::vector<uint8_t> Dxt3(uint32_t alpha, uint16_t c0, uint16_t c1, uint32_t indices) {
    std::vector<uint8_t> b(16);
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(alpha | (alpha << 4));
    b[8] = uint8_t(c0);
    b[9] = uint8_t(c0 >> 8);
    b[10] = uint8_t(c1);
    b[11] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        b[12 + i] = uint8_t(indices >> (8 * i));
    return b;
}

std::vector<uint8_t> Mix(const std::vector<uint8_t>* a, const std::vector<uint8_t>* b,
                         const std::vector<uint8_t>* c) {
    const uint8_t* layers[3] = {a ? a->data() : nullptr, b ? b->data() : nullptr,
                                c ? c->data() : nullptr};
    std::vector<uint8_t> out(8);
    TrnDxtMix(layers, out.data());
    return out;
}

TEST(TrnBlendTest, DxtMixShortcutsAndBlends) {
    const auto red = Dxt3(15, 0xF800, 0xF800, 0);
    const auto blue = Dxt3(15, 0x001F, 0x0010, 0x55555555);
    const auto clear = Dxt3(0, 0x07E0, 0x07E0, 0);
    const std::vector<uint8_t> redHalf(red.begin() + 8, red.end());
    const std::vector<uint8_t> blueHalf(blue.begin() + 8, blue.end());
    struct Case {
        const char* what;
        const std::vector<uint8_t>*a, *b, *c;
        std::vector<uint8_t> want;
    } cases[] = {
        {"opaque third layer wins unchanged", &red, &clear, &blue, blueHalf},
        {"opaque second over a clear third", &red, &blue, &clear, blueHalf},
        {"clear layers leave the base", &red, &clear, nullptr, redHalf},
        {"absent layers leave the base", &red, nullptr, nullptr, redHalf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mix(c.a, c.b, c.c), c.want) << c.what;

    // Half-transparent blue (alpha 8: a = 136) over red: per channel
    // ((136 layer + 119 current) 258) >> 16, so red 31 -> 14 and blue 0 -> 16 (from 31):
    // one colour for every texel, encoded as J alone.
    const auto halfBlue = Dxt3(8, 0x001F, 0x001F, 0);
    const auto mixed = Mix(&red, &halfBlue, nullptr);
    const uint16_t c0 = uint16_t(mixed[0] | (mixed[1] << 8));
    EXPECT_EQ(c0, uint16_t((14 << 11) | 16));
    EXPECT_EQ(mixed[4] | mixed[5] | mixed[6] | mixed[7], 0);
}

// Texels of two colours: J is the darker by blue + 5 green + 3 red, K the brighter; the
// endpoints swap when J packs smaller than K and every index flips its low bit.
TEST(TrnBlendTest, DxtEncodeEndpointsAndPositions) {
    // Colour 0 black, colour 1 white; texels of row 3 in columns 0 and 2 white, others black.
    uint32_t indices = (1u << (2 * 12)) | (1u << (2 * 14));
    const auto base = Dxt3(15, 0x0000, 0xFFFF, indices);
    // A barely visible second layer forces the mix path: alpha 1 (a = 17) of black.
    auto faint = Dxt3(1, 0x0000, 0x0000, 0);
    const auto out = Mix(&base, &faint, nullptr);
    const uint16_t c0 = uint16_t(out[0] | (out[1] << 8)), c1 = uint16_t(out[2] | (out[3] << 8));
    // White mixed with 17/255 of black: ((238 x 31) 258) >> 16 = 29, green 59.
    const uint16_t white = uint16_t((29 << 11) | (59 << 5) | 29);
    EXPECT_EQ(c0, white);
    EXPECT_EQ(c1, 0);
    const uint32_t got = uint32_t(out[4]) | (uint32_t(out[5]) << 8) | (uint32_t(out[6]) << 16) |
                         (uint32_t(out[7]) << 24);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t want = i == 12 || i == 14 ? 0u : 1u; // white is colour 0 after the swap
        EXPECT_EQ((got >> (2 * i)) & 3, want) << i;
    }
}

class TrnBlendTerrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
        t->tileTypes.SetCount(4);
        for (uint32_t i = 0; i < 4; ++i)
            t->tileTypes[i] = uint8_t(10 * i);
    }
    void TearDown() override { TerrainDestroy(t); }
    void Corners(uint32_t x, uint32_t y, std::initializer_list<uint8_t> tiles) {
        uint32_t k = 0;
        for (uint8_t tile : tiles) {
            t->tileIds[(y + (k >> 1)) * (t->dims.x + 1) + x + (k & 1)] = tile;
            ++k;
        }
    }
    FakeRenderer gr;
    MapTerrain* t = nullptr;
};

TEST_F(TrnBlendTerrainTest, CellLayers) {
    struct Case {
        const char* what;
        uint8_t tiles[4]; // corners (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
        uint32_t count;
        uint32_t baseTile, overlayTile, overlayMask;
    } cases[] = {
        {"one type: the base alone", {2, 2, 2, 2}, 1, 2, 0, 0},
        {"A A B B: B over the lower corners", {1, 1, 2, 2}, 2, 1, 2, 0b1100},
        {"B A B A: lowest type is the base", {2, 1, 2, 1}, 2, 1, 2, 0b0101},
        {"three types", {0, 1, 3, 0}, 3, 0, 1, 0b0010},
        {"four types: the topmost is dropped", {3, 2, 1, 0}, 3, 0, 1, 0b0100},
    };
    for (const Case& c : cases) {
        Corners(4, 6, {c.tiles[0], c.tiles[1], c.tiles[2], c.tiles[3]});
        t->runtime->tex.tileOrderValid = false;
        TerrainComputeTileOrder(t, Coord2u{0, 0});
        TrnLayer layers[3];
        const uint32_t n = TrnCellLayers(t, 4, 6, t->runtime->tex.tileOrder[32 * 6 + 4], 7, layers);
        ASSERT_EQ(n, c.count) << c.what;
        EXPECT_TRUE(layers[0].base) << c.what;
        EXPECT_EQ(layers[0].tile, c.baseTile) << c.what;
        EXPECT_EQ(layers[0].variation, 3u) << c.what; // random 7 AND 3
        if (n > 1) {
            EXPECT_EQ(layers[1].tile, c.overlayTile) << c.what;
            EXPECT_EQ(layers[1].mask, c.overlayMask) << c.what;
        }
    }
}

TEST_F(TrnBlendTerrainTest, AtlasPlacesTilesInPowerOfTwoSlots) {
    struct Case {
        uint32_t tiles, across, down;
    } cases[] = {{0, 2, 1}, {3, 2, 2}, {14, 4, 4}, {15, 4, 4}, {16, 8, 4}};
    for (const Case& c : cases) {
        std::vector<std::u16string> names;
        std::vector<const char16_t*> pointers;
        for (uint32_t i = 0; i < c.tiles; ++i)
            names.push_back(u"tile" + std::u16string(1, char16_t(u'a' + i)));
        for (const auto& n : names)
            pointers.push_back(n.c_str());
        TerrainSetTileTextures(t, c.tiles, pointers.data());
        const TrnTexState& tex = t->runtime->tex;
        EXPECT_EQ(tex.atlasSlots[0], c.across) << c.tiles;
        EXPECT_EQ(tex.atlasSlots[1], c.down) << c.tiles;
        // The first tile sits right of the solid slot.
        EXPECT_EQ(tex.tiles[0]->atlas[0], 1.0f / float(c.across)) << c.tiles;
        EXPECT_EQ(tex.tiles[0]->atlas[1], 0.0f) << c.tiles;
        const uintptr_t atlas = gr.Atlas(t);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(gr.Get(atlas).side, 256 * c.across);
        EXPECT_EQ(gr.Get(atlas).height, 256 * c.down);
        EXPECT_EQ(gr.Get(atlas).levels, 6u);
    }
}

// Names match without case: repeated names share one tile, a later list keeps the tiles it
// names again, and each tile is freed once (the sanitizer watches).
TEST_F(TrnBlendTerrainTest, RepeatedTileNamesShareOneTile) {
    const char16_t* first[3] = {u"grass", u"Rock", u"GRASS"};
    TerrainSetTileTextures(t, 3, first);
    const TrnTexState& tex = t->runtime->tex;
    ASSERT_EQ(tex.tiles.Count(), 3u);
    EXPECT_EQ(tex.tiles[0], tex.tiles[2]);
    EXPECT_NE(tex.tiles[0], tex.tiles[1]);
    const TrnTile* rock = tex.tiles[1];
    const char16_t* second[2] = {u"rock", u"rock"};
    TerrainSetTileTextures(t, 2, second);
    EXPECT_EQ(tex.tiles[0], rock);
    EXPECT_EQ(tex.tiles[1], rock);
    EXPECT_EQ(tex.tileAttributes.Count(), 2u);
}

// The atlas the drawing makes is composed on request: each level holds, slot by slot, the
// tile's high-detail image at that level, and grey blocks in the first slot and in the slots
// past the tiles. Placing the tiles anew moves its stamp on; composing again does not.
TEST_F(TrnBlendTerrainTest, AtlasComposesTheTilesImages) {
    const char16_t* names[3] = {u"grass", u"rock", u"sand"};
    TerrainSetTileTextures(t, 3, names);
    const TrnTexState& tex = t->runtime->tex;
    // Tiles with distinct bits, so a slot shows which tile it holds.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < tex.tiles[i]->high.bits.Count(); ++k)
            tex.tiles[i]->high.bits[k] = uint8_t(i * 64 + k % 61);
    const uint64_t stamp = TerrainAtlasStamp(t);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    CArray<uint8_t> bits;
    TerrainComposeAtlas(t, &format, &dims, &levels, &bits);
    EXPECT_EQ(TerrainAtlasStamp(t), stamp);
    ASSERT_EQ(format, uint32_t(TRN_FORMAT_DXT3));
    ASSERT_EQ(dims.x, 512u);
    ASSERT_EQ(dims.y, 512u);
    ASSERT_EQ(levels, 6u);
    static const uint8_t grey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    size_t levelAt = 0, mismatches = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t blocks = 64 >> l, rowBlocks = 2 * blocks;
        for (uint32_t slot = 0; slot < 4; ++slot) {
            const TrnTile* tile = slot >= 1 && slot <= 3 ? tex.tiles[slot - 1] : nullptr;
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    const uint8_t* got =
                        bits.Ptr() + levelAt +
                        16 * (((slot / 2) * blocks + by) * rowBlocks + (slot % 2) * blocks + bx);
                    const uint8_t* want = tile ? tile->high.bits.Ptr() +
                                                     TrnImageLevelOffset(tile->high, l) +
                                                     16 * (by * blocks + bx)
                                               : grey;
                    mismatches += std::memcmp(got, want, 16) != 0;
                }
        }
        levelAt += size_t(rowBlocks) * 2 * blocks * 16;
    }
    EXPECT_EQ(bits.Count(), levelAt);
    EXPECT_EQ(mismatches, 0u);
    TerrainSetTileTextures(t, 3, names);
    EXPECT_NE(TerrainAtlasStamp(t), stamp);
}

TEST_F(TrnBlendTerrainTest, CellCoordinatesReadTheAtlas) {
    const char16_t* names[3] = {u"a", u"b", u"c"};
    TerrainSetTileTextures(t, 3, names); // 2 x 2 slots: a at (0.5, 0)
    const TrnLayer layers[2] = {{0, 1, true}, {0, 0, false, 0b0110}};
    float uv[4][3][2];
    TrnCellCoords(t, layers, 2, uv);
    const float texel = 1.0f / 512, span = 0.25f - 17 * texel;
    // Base, variation 1: quadrant 1 of tile a's slot, corners in plain order.
    const float uA = 0.5f + 8.5f * texel + 0.25f, vA = 8.5f * texel;
    EXPECT_FLOAT_EQ(uv[0][0][0], uA);
    EXPECT_FLOAT_EQ(uv[0][0][1], vA);
    EXPECT_FLOAT_EQ(uv[3][0][0], uA + span);
    EXPECT_FLOAT_EQ(uv[3][0][1], vA + span);
    // Mask 6 gives two layers: 0x8001 rotated, then 1 plain.
    EXPECT_FLOAT_EQ(uv[0][1][0], uA + span);
    EXPECT_FLOAT_EQ(uv[0][1][1], vA + span);
    EXPECT_FLOAT_EQ(uv[0][2][0], uA);
    // No absent layer here; a single layer leaves the others on the solid slot's centre.
    TrnCellCoords(t, layers, 1, uv);
    EXPECT_FLOAT_EQ(uv[0][1][0], 0.25f);
    EXPECT_FLOAT_EQ(uv[1][2][0], 0.25f + texel);
}

// Every chunk of the window textured in every display mode: low detail draws its colour
// texture and light map, high detail the atlas three times and its light map; the overlay
// mode adds the overlay, the unlit mode the solid texture.
TEST_F(TrnBlendTerrainTest, ChunkMaterialsByDisplayMode) {
    TerrainDestroy(t);
    t = TerrainCreate(TerrainRect{0, 0, 4 * 3072, 3072}, 0);
    TerrainSetBudget(t, 2);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    ASSERT_EQ(TerrainQueuedTasks(t), 0u);
    const uintptr_t overlay = trntest::FakeRenderer::Overlay();
    TerrainSetOverlayTexture(t, overlay);
    for (uint32_t mode : {0u, 1u, 3u, 0u}) {
        TerrainSetDisplayMode(t, mode);
        TerrainFlush(t);
        for (uint32_t x = 0; x < 4; ++x) {
            const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{x, 0});
            ASSERT_TRUE(c && c->hasModel) << x;
            const trntest::FakeObject& m = gr.Get(gr.MaterialFor(t, c->coord, c->materialStamp));
            const bool high = c->Test(CHUNK_FLAG_HIGH_DETAIL);
            ASSERT_EQ(m.textures.size(), high ? 4u : 2u) << mode << " " << x;
            const trntest::FakeObject& first = gr.Get(m.textures[0]);
            EXPECT_EQ(first.format, high ? 17u : 15u);
            if (!high) {
                EXPECT_EQ(first.side, 1024u >> c->texLevel);
                // Solid white tiles blend to white.
                EXPECT_EQ(first.bits[0] | (first.bits[1] << 8), 0xFFFF);
            }
            const uintptr_t last = m.textures.back();
            if (mode == 1)
                EXPECT_EQ(HandleGetObject(reinterpret_cast<HANDLE>(last), 0),
                          HandleGetObject(reinterpret_cast<HANDLE>(overlay), 0));
            else if (mode == 3)
                EXPECT_EQ(last, gr.solid);
            else
                EXPECT_EQ(last, gr.Light(t, c->coord));
            EXPECT_EQ(m.ops.back(), mode == 1 ? 3u : 7u);
            EXPECT_EQ(m.ops[0], 0u);
        }
    }
    gr.DropMaterials();
    TerrainDestroy(t);
    t = nullptr;
    EXPECT_EQ(gr.Live(), 0);
    EXPECT_EQ(trntest::FakeRenderer::Refs(overlay), 1) << "the terrain closes its duplicate";
    HandleClose(reinterpret_cast<HANDLE>(overlay));
    t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
}

// The terrain holds its own reference of the overlay: set, replaced (the one before let go),
// set again to the same texture, cleared, and let go with the terrain; the caller's handles stay
// its own.
TEST_F(TrnBlendTerrainTest, OverlayIsKeptAsADuplicate) {
    using trntest::FakeRenderer;
    const uintptr_t a = FakeRenderer::Overlay(), b = FakeRenderer::Overlay();
    const TrnTexState& tex = t->runtime->tex;
    TerrainSetOverlayTexture(t, a);
    EXPECT_EQ(FakeRenderer::Refs(a), 2);
    EXPECT_NE(tex.overlayTexture, a) << "a handle of its own";
    TerrainSetOverlayTexture(t, b);
    EXPECT_EQ(FakeRenderer::Refs(a), 1) << "the one before is let go";
    EXPECT_EQ(FakeRenderer::Refs(b), 2);
    TerrainSetOverlayTexture(t, b);
    EXPECT_EQ(FakeRenderer::Refs(b), 2) << "the same texture again holds one reference";
    TerrainSetOverlayTexture(t, 0);
    EXPECT_EQ(tex.overlayTexture, 0u);
    EXPECT_EQ(FakeRenderer::Refs(b), 1);
    TerrainSetOverlayTexture(t, a);
    TerrainDestroy(t);
    t = nullptr;
    EXPECT_EQ(FakeRenderer::Refs(a), 1) << "let go with the terrain";
    HandleClose(reinterpret_cast<HANDLE>(a));
    HandleClose(reinterpret_cast<HANDLE>(b));
    t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
}

} // namespace
