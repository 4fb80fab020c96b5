#include "ui/game/map/gmmapviewchunks.h"

#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texture_local.h"
#include "const/const.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "tests/const/const_writer.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <vector>

namespace gmmapviewchunkstest {

// A grid of 64 x 4 cells with the listed cells explored.
struct Grid {
    std::vector<uint32_t> words = std::vector<uint32_t>(8, 0);
    Grid(std::initializer_list<std::pair<uint32_t, uint32_t>> cells) {
        for (auto [x, y] : cells)
            words[y * 2 + x / 32] |= 1u << (x % 32);
    }
    GmMapExploredGrid View() const { return {words.data(), {64, 4}, uint32_t(words.size())}; }
};

} // namespace gmmapviewchunkstest
using namespace gmmapviewchunkstest;

TEST(GmMapExplored, MaskCountsOnlyExploredCellsInsideTheGrid) {
    const Grid g({{0, 0}, {1, 0}, {33, 1}, {32, 2}});
    EXPECT_EQ(GmMapExploredMask(g.View(), 0, 0), 0x10u | 0x20u); // outside cells unexplored
    EXPECT_EQ(GmMapExploredMask(g.View(), 33, 1), 0x10u | 0x40u); // across the word boundary
    EXPECT_EQ(GmMapExploredMask(g.View(), 64, 1), 0u);
    EXPECT_EQ(GmMapExploredMask(g.View(), -1, -1), 0x100u);
    EXPECT_EQ(GmMapExploredMask({nullptr, {64, 4}, 0}, 0, 0), 0u);
    // A buffer shorter than its size says, or a width of no whole word, reads as unexplored.
    EXPECT_EQ(GmMapExploredMask({g.words.data(), {64, 4}, 2}, 33, 1), 0u);
    EXPECT_EQ(GmMapExploredMask({g.words.data(), {64, 4}, 2}, 1, 1), 0x3u);
    EXPECT_EQ(GmMapExploredMask({g.words.data(), {40, 4}, 8}, 33, 1), 0u);
}

TEST(GmMapExplored, CornerWeightsShareTheFourCellsAtEachCorner) {
    struct Case {
        uint32_t mask;
        GmMapCornerWeights w;
    } cases[] = {
        {0x10, {0.25f, 0.25f, 0.25f, 0.25f}}, // alone
        {0x1FF, {1, 1, 1, 1}},
        {0x20, {0, 0.25f, 0, 0.25f}}, // unexplored next to an explored east neighbour
        {0x1 | 0x10, {0.5f, 0.25f, 0.25f, 0.25f}},
        {0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const GmMapCornerWeights w = GmMapCornerWeightsOf(c.mask);
        EXPECT_FLOAT_EQ(w.tl, c.w.tl) << c.mask;
        EXPECT_FLOAT_EQ(w.tr, c.w.tr) << c.mask;
        EXPECT_FLOAT_EQ(w.bl, c.w.bl) << c.mask;
        EXPECT_FLOAT_EQ(w.br, c.w.br) << c.mask;
    }
}

TEST(GmMapExplored, ChunkShadingCoversSixteenCellsWithTheirWeights) {
    const Grid g({{17, 1}});
    std::vector<GmMapShadeVertex> v(GM_MAP_SHADE_VERTICES);
    std::vector<uint16_t> idx(GM_MAP_SHADE_INDICES);
    GmMapChunkShadingVertices({512, 512, 1024, 0}, g.View(), {16, 0}, v.data(), idx.data());
    // Cell (1, 1) of the chunk is the explored one: its corners all weigh 0.25.
    const uint32_t n = (1 * 16 + 1) * 4;
    EXPECT_FLOAT_EQ(v[n].x, 544);
    EXPECT_FLOAT_EQ(v[n].y, -32);
    EXPECT_FLOAT_EQ(v[n + 3].x, 576);
    EXPECT_FLOAT_EQ(v[n + 3].y, -64);
    EXPECT_FLOAT_EQ(v[n + 3].u0, 2.0f / 16);
    EXPECT_FLOAT_EQ(v[n + 3].v0, 2.0f / 16);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(v[n + k].u1, 0.25f) << k;
    // Its western neighbour shares the two western corners only.
    EXPECT_FLOAT_EQ(v[n - 4].u1, 0);
    EXPECT_FLOAT_EQ(v[n - 3].u1, 0.25f);
    const uint16_t first[6] = {0, 3, 2, 0, 1, 3};
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(idx[17 * 6 + k], n + first[k]);
    EXPECT_EQ(idx[GM_MAP_SHADE_INDICES - 1], GM_MAP_SHADE_VERTICES - 1);
}

TEST(GmMapExplored, BlockAlphaBlendsTheCornersInFourBitSteps) {
    EXPECT_EQ(GmMapExploredBlockAlpha(0), 0u);
    EXPECT_EQ(GmMapExploredBlockAlpha(0x1FF), 0xFFFFFFFFFFFFFFFFull);
    // Alone: 0.25 everywhere, floor(3.75) = 3 per pixel.
    EXPECT_EQ(GmMapExploredBlockAlpha(0x10), 0x3333333333333333ull);
    // Explored to the east: every row rises from 0.25 towards 0.75 (3, 5, 7, 9 in 15ths).
    EXPECT_EQ(GmMapExploredBlockAlpha(0x10 | 0x20 | 0x4 | 0x100), 0x9753975397539753ull);
    // Explored to the south: the rows rise instead.
    EXPECT_EQ(GmMapExploredBlockAlpha(0x10 | 0x80 | 0x40 | 0x100), 0x9999777755553333ull);
}

TEST(GmMapExplored, SatelliteCopiesAreAlignedPowersOfTwoInsideThePicture) {
    struct Case {
        uint32_t x0, y0, x1, y1;
        std::vector<GmMapSatelliteCopy> copies;
    } cases[] = {
        // Width 10 from pixel 5: start 4, width 16 (11 rounded up); height likewise.
        {5, 5, 15, 15, {{0, 0, 4, 4, 16, 16}}},
        // At the right edge of the picture the copy is moved left to fit.
        {244, 0, 256, 4, {{1, 0, 240, 0, 16, 4}}},
        // Across a tile seam: one copy per tile; beyond the picture nothing.
        {120, 0, 136, 4, {{0, 0, 120, 0, 8, 4}, {1, 0, 128, 0, 8, 4}}},
        {300, 300, 400, 400, {}},
    };
    for (const Case& c : cases) {
        std::vector<GmMapSatelliteCopy> got;
        GmMapSatelliteCopies(c.x0, c.y0, c.x1, c.y1, {2, 2}, 128, &got);
        ASSERT_EQ(got.size(), c.copies.size()) << c.x0;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].column, c.copies[k].column) << c.x0;
            EXPECT_EQ(got[k].row, c.copies[k].row) << c.x0;
            EXPECT_EQ(got[k].sx, c.copies[k].sx) << c.x0;
            EXPECT_EQ(got[k].sy, c.copies[k].sy) << c.x0;
            EXPECT_EQ(got[k].w, c.copies[k].w) << c.x0;
            EXPECT_EQ(got[k].h, c.copies[k].h) << c.x0;
        }
    }
}

class GmMapChunkCacheTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        m_cache.Shutdown();
        ConstUnload();
        grtest::ModelTest::TearDown();
    }
    CGmMapChunkCache m_cache;
};

TEST_F(GmMapChunkCacheTest, ShadingGeosetKeepsItsOwnVerticesAndIndices) {
    const Grid g({{17, 1}});
    HANDLE geoset = GmMapBuildChunkShadingGeoset({512, 512, 1024, 0}, g.View(), {16, 0});
    ASSERT_NE(geoset, nullptr);
    CIGrGeoset* geo = IGrGeosetFromHandle(geoset);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(IGrGeosetGetVertexCount(geo), GM_MAP_SHADE_VERTICES);
    EXPECT_EQ(IGrGeosetGetIndexCount(geo), GM_MAP_SHADE_INDICES);
    // Its bounds are the chunk's square, read from the geoset's own vertices.
    GrBound bounds;
    IGrGeosetGetGroupBounds(geo, &bounds);
    EXPECT_FLOAT_EQ(bounds.m_center.x, 768);
    EXPECT_FLOAT_EQ(bounds.m_center.y, -256);
    EXPECT_EQ(geo->m_data->m_indices[GM_MAP_SHADE_INDICES - 1], GM_MAP_SHADE_VERTICES - 1);
    HandleClose(geoset);
}

TEST_F(GmMapChunkCacheTest, ChunksOutOfViewForTenSecondsAreFreed) {
    m_cache.Init(0, {4, 3});
    // Positions outside the world are skipped.
    m_cache.Request({-1, 1}, {3, 3}, 0);
    EXPECT_EQ(m_cache.Count(), 4u);
    EXPECT_EQ(m_cache.Find(0, 0), nullptr);
    ASSERT_NE(m_cache.Find(1, 2), nullptr);
    // Without a readable file a chunk stays, without model, so it is not asked for again.
    EXPECT_EQ(m_cache.Find(1, 2)->model, nullptr);
    EXPECT_EQ(m_cache.Loading(), 0u);
    m_cache.Request({1, 2}, {1, 1}, 5);
    m_cache.Evict(14.9f);
    EXPECT_EQ(m_cache.Count(), 1u);
    EXPECT_NE(m_cache.Find(1, 2), nullptr);
    m_cache.Evict(15);
    EXPECT_EQ(m_cache.Count(), 0u);
    m_cache.Update(1);
    EXPECT_EQ(m_cache.MaterialFlags(), CGmMapChunkCache::MATERIAL_UNTRIED);
}

// A chunk whose picture decodes: the texture copies the decoded levels, which the loader frees
// itself (handing them over as well freed them twice).
TEST_F(GmMapChunkCacheTest, ADecodedChunkIsBuiltAndItsPictureFreedOnce) {
    ASSERT_TRUE(Create()); // the material is checked against the device
    mdltest::MemDiskScope disk;
    HArchive archive =
        ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 8 * 8 * 4; ++i)
        bits[0][i] = uint8_t(i);
    CArray<uint8_t> picture;
    ASSERT_TRUE(GrImageEncode(&picture, u"c.tga", bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1));
    GrImageFree(bits);
    // The sample world's chunk (0, 0) is file 0x100.
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x100, path);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, picture.begin(), picture.Count());
    HandleClose(file);

    const uint32_t textures = IGrTextureGetCount();
    m_cache.Init(0, {2, 2});
    m_cache.Request({0, 0}, {1, 1}, 0);
    ASSERT_EQ(m_cache.Loading(), 1u);
    m_cache.Update(0);
    EXPECT_EQ(m_cache.Loading(), 0u);
    ASSERT_NE(m_cache.Find(0, 0), nullptr);
    EXPECT_NE(m_cache.MaterialFlags(), CGmMapChunkCache::MATERIAL_UNTRIED);
    m_cache.Shutdown();
    EXPECT_EQ(IGrTextureGetCount(), textures);
    HandleClose(archive);
}
