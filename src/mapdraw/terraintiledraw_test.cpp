#include "mapdraw/terraindraw.h"

#include "base/rtl/bytes.h"
#include "base/util/riff.h"
#include "gr/teximage.h"
#include "map/terrain/terrain.h"
#include "mapdraw/tile_test_util.h"
#include "tests/map/tile_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The 8-bit colour of each texel of a DXT3 block (four-colour palette), alpha in the top byte.
std::vector<uint32_t> TerrainTileTexels(const uint8_t* block) {
    uint32_t c[4][3];
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t v = ByteLoadLe16(block + 8 + 2 * k);
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        c[k][0] = r << 3 | r >> 2;
        c[k][1] = g << 2 | g >> 4;
        c[k][2] = b << 3 | b >> 2;
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
        c[2][ch] = (2 * c[0][ch] + c[1][ch] + 1) / 3;
        c[3][ch] = (c[0][ch] + 2 * c[1][ch] + 1) / 3;
    }
    std::vector<uint32_t> out;
    const uint32_t indices = ByteLoadLe32(block + 12);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t* p = c[(indices >> (2 * i)) & 3];
        const uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 15;
        out.push_back((a * 17) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
    }
    return out;
}

// The image library installed as the map's drawing installs it, and the default put back.
class TerrainTileDrawTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallTerrainImageServices(); }
    void TearDown() override { ResetTerrainImageServices(); }
};

// A plain tile of four 128 x 128 quadrants, opaque red, green, blue and yellow, expanded by the
// image library: each low-detail patch shows the quadrant the table gives it (its overlay when it
// has one, as the overlays are opaque), away from the blurred quadrant edges.
TEST_F(TerrainTileDrawTest, PlainTileExpandsToTheQuadrantsOfEachPatch) {
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    const uint32_t argb[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    const rifftest::Bytes plain = maptest::PlainHttx(256, 1, [&](uint32_t, uint32_t x, uint32_t y) {
        return maptest::SolidBlock(colours[x / 32 + 2 * (y / 32)]);
    });
    CArray<uint8_t> out;
    ASSERT_TRUE(TerrainExpandTile(uint32_t(plain.size()), plain.data(), &out));
    const uint32_t offset = TileFileContainerOffset(out.Ptr(), out.Count());
    ASSERT_NE(offset, 0u);

    uint8_t** bits = DecodeDxt3Image(offset, out.Ptr(), 256, 9);
    ASSERT_TRUE(bits);
    // The middle of the top-left quadrant keeps its colour on the level the patches come from.
    EXPECT_EQ(TerrainTileTexels(bits[2] + 16 * (4 * 16 + 4))[5], argb[0]);
    GrImageFree(bits);

    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, out.Count() - 12 - offset, out.Ptr() + offset);
    ASSERT_TRUE(riff);
    EXPECT_EQ(RiffGetType(riff), 7u);
    uint32_t lowBytes = 0, averageBytes = 0;
    const void* low = RiffChunkLock(riff, 1, &lowBytes);
    const void* average = RiffChunkLock(riff, 2, &averageBytes);
    ASSERT_TRUE(low && average);
    EXPECT_EQ(averageBytes, 2u);
    bits = DecodeDxt3Image(lowBytes, low, 128, 4);
    ASSERT_TRUE(bits);
    // Quadrant shown by patch m: its overlay, else its base (k for Qk and Rk alike).
    const uint32_t shown[16] = {0, 3, 1, 0, 1, 2, 1, 1, 3, 3, 2, 3, 0, 3, 1, 2};
    for (uint32_t m = 0; m < 16; ++m) {
        // Blocks patch by patch: block (3, 3) of patch m's 8 x 8 on the first level.
        const std::vector<uint32_t> texels = TerrainTileTexels(bits[0] + 16 * (64 * m + 8 * 3 + 3));
        for (uint32_t texel : texels)
            EXPECT_EQ(texel, argb[shown[m]]) << "patch " << m;
    }
    GrImageFree(bits);
    RiffChunkUnlock(riff, 1);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);
}

struct TerrainTileDrawStore {
    static std::map<std::u16string, rifftest::Bytes>& Files() {
        static std::map<std::u16string, rifftest::Bytes> s_files;
        return s_files;
    }
    static int& Writes() {
        static int s_writes;
        return s_writes;
    }
    static bool Read(const char16_t* name, CArray<uint8_t>* data) {
        auto it = Files().find(name);
        if (it == Files().end())
            return false;
        data->Assign(it->second.data(), uint32_t(it->second.size()));
        return true;
    }
    static bool Write(const char16_t* name, const uint8_t* data, uint32_t bytes) {
        ++Writes();
        Files()[name] = rifftest::Bytes(data, data + bytes);
        return true;
    }
};

// Through the drawing's image library a plain tile loads, is kept expanded, and gives its
// average colour; a tile of 128 x 128 texels is refused and shows the white substitute.
TEST_F(TerrainTileDrawTest, TilesLoadThroughTheImageLibrary) {
    static const TerrainTileFiles files = {.read = TerrainTileDrawStore::Read,
                                           .write = TerrainTileDrawStore::Write};
    TerrainSetTileFiles(&files);
    TerrainTileDrawStore::Files().clear();
    TerrainTileDrawStore::Writes() = 0;
    auto solid = [](uint16_t colour) {
        return [colour](uint32_t, uint32_t, uint32_t) { return maptest::SolidBlock(colour); };
    };
    TerrainTileDrawStore::Files()[u"red"] = maptest::PlainHttx(256, 1, solid(0xF800));
    TerrainTileDrawStore::Files()[u"small"] = maptest::PlainHttx(128, 1, solid(0x07E0));
    const char16_t* names[] = {u"red", u"small"};
    for (int round = 0; round < 2; ++round) {
        MapTerrain* t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0);
        ASSERT_TRUE(t);
        TerrainSetTileTextures(t, 2, names);
        uint32_t count = 0;
        const uint16_t* attributes = TerrainGetTileAttributes(t, &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(attributes[0], 0xF800);
        EXPECT_EQ(attributes[1], 0xFFFF);
        TerrainDestroy(t);
        // Expanded once, on the first round only.
        EXPECT_EQ(TerrainTileDrawStore::Writes(), 1) << round;
    }
    const rifftest::Bytes& red = TerrainTileDrawStore::Files()[u"red"];
    EXPECT_EQ(std::string(red.end() - 4, red.end()), "XTTH");
    TerrainSetTileFiles(nullptr);
}

} // namespace
