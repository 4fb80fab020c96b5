#include "map/shore/shore.h"

#include "base/rtl/handle.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "tests/map/shore_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using maptest::ShoreChainW;

const float kShoreMapRect[4] = {0, 0, 30720, 30720}; // 10 x 10 cells
const char16_t kShoreDeps[] = u"waves.dds\0foam.dds\0";

MapShore* LoadShore(const std::vector<ShoreChainW>& chains) {
    const std::string bytes = maptest::ShoreChunk(chains);
    return ShoreLoad(kShoreMapRect, uint32_t(bytes.size()), bytes.data(), kShoreDeps);
}

TEST(ShoreLoadTest, ReadsChainsWithBoundsAndTextureNames) {
    ShoreChainW a;
    a.loop = true;
    a.height = 20, a.alpha = 0.5f, a.frequency = 0.25f;
    a.points = {{100, 900}, {-50, 300}, {400, 200}};
    a.texture = 1;
    ShoreChainW b;
    b.points = {{7, 8}};
    MapShore* shore = LoadShore({a, b});
    ASSERT_NE(shore, nullptr);
    ASSERT_EQ(shore->chains.size(), 2u);
    const ShoreChain& c = shore->chains[0];
    EXPECT_TRUE(c.loop);
    EXPECT_EQ(c.height, 20);
    EXPECT_EQ(c.alpha, 0.5f);
    EXPECT_EQ(c.frequency, 0.25f);
    EXPECT_EQ(c.m_texture, u"foam.dds");
    EXPECT_EQ(c.bounds.x0, -50);
    EXPECT_EQ(c.bounds.y0, 200);
    EXPECT_EQ(c.bounds.x1, 400);
    EXPECT_EQ(c.bounds.y1, 900);
    EXPECT_EQ(shore->chains[1].m_texture, u"waves.dds");
    EXPECT_EQ(shore->mapCells.x, 10);
    ShoreDestroy(shore);
}

TEST(ShoreLoadTest, RefusesMalformedPayloads) {
    ShoreChainW good;
    good.points = {{0, 0}, {10, 0}};
    const std::string ok = maptest::ShoreChunk({good});
    struct Case {
        const char* what;
        std::string bytes;
    };
    ShoreChainW alphaHigh = good, alphaNan = good, badName = good, noPoints = good;
    ShoreChainW freqInf = good, heightNan = good, pointInf = good;
    freqInf.frequency = INFINITY;
    heightNan.height = std::nanf("");
    pointInf.points[1].first = -INFINITY;
    alphaHigh.alpha = 1.5f;
    alphaNan.alpha = std::nanf("");
    badName.texture = 2;
    noPoints.points.clear();
    std::string hugeCount = ok;
    hugeCount[8] = '\xFF', hugeCount[9] = '\xFF', hugeCount[10] = '\xFF', hugeCount[11] = '\x7F';
    std::string hugePoints = ok;
    // The point count of the first chain: after the header (12) and four words.
    hugePoints[12 + 16 + 3] = '\x40';
    const Case cases[] = {
        {"signature", "XXXX" + ok.substr(4)},
        {"version", maptest::ShoreChunk({good}, 2)},
        {"alpha above one", maptest::ShoreChunk({alphaHigh})},
        {"alpha not a number", maptest::ShoreChunk({alphaNan})},
        {"texture index", maptest::ShoreChunk({badName})},
        {"chain without points", maptest::ShoreChunk({noPoints})},
        {"frequency not finite", maptest::ShoreChunk({freqInf})},
        {"height not a number", maptest::ShoreChunk({heightNan})},
        {"point not finite", maptest::ShoreChunk({pointInf})},
        {"chain count", hugeCount},
        {"point count", hugePoints},
        {"cut in a chain", ok.substr(0, ok.size() - 9)},
        {"no end record", maptest::ShoreChunk({good}, 3, false)},
    };
    for (const Case& c : cases) {
        const uint32_t handles = HandleGetStats().allocCount;
        EXPECT_EQ(ShoreLoad(kShoreMapRect, uint32_t(c.bytes.size()), c.bytes.data(), kShoreDeps),
                  nullptr)
            << c.what;
        EXPECT_EQ(HandleGetStats().allocCount, handles) << c.what;
    }
    MapShore* shore = ShoreLoad(kShoreMapRect, uint32_t(ok.size()), ok.data(), kShoreDeps);
    ASSERT_NE(shore, nullptr);
    ShoreDestroy(shore);
    // Without dependency names no chain can name its texture.
    EXPECT_EQ(ShoreLoad(kShoreMapRect, uint32_t(ok.size()), ok.data(), nullptr), nullptr);
    // An empty payload is an empty shore.
    shore = ShoreLoad(kShoreMapRect, 0, nullptr, nullptr);
    ASSERT_NE(shore, nullptr);
    EXPECT_TRUE(shore->chains.empty());
    ShoreDestroy(shore);
}

// The window of cells with strips follows the camera's cell, clamped to the map; the waves'
// clock, the water altitude and the colour of the frame before go with each update.
TEST(ShoreWindowTest, TheWindowFollowsTheCamerasCell) {
    MapShore* shore = ShoreCreate(kShoreMapRect);
    // At the map's corner: cells [0, 5) in both axes.
    ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
    EXPECT_EQ(shore->window.x0, 0);
    EXPECT_EQ(shore->window.x1, 5);
    EXPECT_EQ(shore->window.y1, 5);
    // One cell along x: the window becomes [0, 6).
    ShoreUpdate(shore, 0, 0, Coord3f{3072, 100, 0});
    EXPECT_EQ(shore->window.x1, 6);
    // Six cells on: [1, 10) x [0, 5).
    ShoreUpdate(shore, 0, 0, Coord3f{6 * 3072 + 10, 100, 0});
    EXPECT_EQ(shore->window.x0, 1);
    EXPECT_EQ(shore->window.x1, 10);
    // Far outside the map the camera is clamped to the edge; further out changes nothing.
    ShoreUpdate(shore, 0, 0, Coord3f{1e9f, -1e9f, 0});
    EXPECT_EQ(shore->camera.x, 30720);
    EXPECT_EQ(shore->camera.y, 0);
    ShoreUpdate(shore, 0, 0, Coord3f{2e9f, -2e9f, 0});
    EXPECT_EQ(shore->camera.x, 30720);
    EXPECT_EQ(shore->window.x1, 10);
    // The clock runs on; the altitude and the colour are the update's.
    const uint8_t diffuse[3] = {255, 0, 255}, ambient[3] = {0, 0, 0};
    ShoreSetLight(shore, Coord3f{0, 0, 1}, diffuse, 1, ambient, 0);
    ShoreUpdate(shore, 0.25f, -40, Coord3f{0, 0, 0});
    ShoreUpdate(shore, 0.5f, -40, Coord3f{0, 0, 0});
    EXPECT_EQ(shore->time, 0.75f);
    EXPECT_EQ(shore->heightOffset, -40);
    EXPECT_EQ(shore->waveColor[1], 0);
    ShoreSetLight(shore, Coord3f{0, 0, 1}, ambient, 1, ambient, 0);
    EXPECT_EQ(shore->waveColor[0], 255);
    EXPECT_EQ(shore->drawing, nullptr);
    ShoreDestroy(shore);
}

TEST(ShoreWindowTest, CellsGatherOnlyTheChainsThatOverlapThem) {
    ShoreChainW across, inside;
    across.points = {{3000, 100}, {3100, 100}, {3200, 100}};
    inside.points = {{500, 500}, {600, 500}};
    MapShore* shore = LoadShore({across, inside});
    ASSERT_NE(shore, nullptr);
    std::vector<ShoreChain*> chains;
    ShoreCellChains(shore, 0, 0, &chains);
    EXPECT_EQ(chains, (std::vector<ShoreChain*>{&shore->chains[0], &shore->chains[1]}));
    ShoreCellChains(shore, 1, 0, &chains);
    EXPECT_EQ(chains, (std::vector<ShoreChain*>{&shore->chains[0]}));
    ShoreCellChains(shore, 2, 0, &chains);
    EXPECT_TRUE(chains.empty());
    const Rect2f r = ShoreCellWorldRect(shore, 1, 2);
    EXPECT_EQ(r.x0, 3072);
    EXPECT_EQ(r.y0, 6144);
    EXPECT_EQ(r.x1, 6144);
    ShoreDestroy(shore);
}

TEST(ShoreWindowTest, VisibilityRowsPickTheCells) {
    MapShore* shore = ShoreCreate(kShoreMapRect);
    ShoreUpdate(shore, 0, 0, Coord3f{10, 10, 0});
    EXPECT_TRUE(ShoreCellVisible(shore, 0, 0, nullptr));
    // The camera's chunk is column 0, row 9 counted from the top: row 12 of the window. Cell
    // (1, 1) is chunk column 1, row 8: window column 13, row 11.
    uint32_t rows[25] = {};
    rows[11] = 1u << 13;
    EXPECT_TRUE(ShoreCellVisible(shore, 1, 1, rows));
    EXPECT_FALSE(ShoreCellVisible(shore, 0, 0, rows));
    const uint32_t none[25] = {};
    EXPECT_FALSE(ShoreCellVisible(shore, 1, 1, none));
    // Cells beyond the rows' reach are not seen.
    EXPECT_FALSE(ShoreCellVisible(shore, 20, 1, rows));
    ShoreDestroy(shore);
}

TEST(ShoreLightTest, ColourFollowsTheSunAndClampsBothWays) {
    MapShore* shore = ShoreCreate(kShoreMapRect);
    const uint8_t diffuse[3] = {255, 101, 0}, ambient[3] = {51, 51, 255};
    // d = 0.5: blue (0.5 + 0.2) x 255 = 178.5, green 50.5 + 51, red 0 + 255.
    ShoreSetLight(shore, Coord3f{0, 0, 0.5f}, diffuse, 1, ambient, 1);
    EXPECT_EQ(shore->color[0], 178);
    EXPECT_EQ(shore->color[1], 101);
    EXPECT_EQ(shore->color[2], 255);
    // A sun under the ground darkens to black, not below it.
    ShoreSetLight(shore, Coord3f{0, 0, -1}, diffuse, 2, ambient, 0);
    EXPECT_EQ(shore->color[0], 0);
    ShoreDestroy(shore);
}

} // namespace

namespace {

MapData* LoadShoreMap(const std::vector<rifftest::Chunk>& extra) {
    auto chunks = maptest::MinimalClientChunks();
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    const maptest::Bytes image = rifftest::Image(3, chunks);
    CMsProgress progress;
    return MapDataLoad(MAP_TYPE_CLIENT, u"map.dat", uint32_t(image.size()), image.data(),
                       &progress);
}

} // namespace

TEST(ShoreChunkTest, MapsLoadTheirShoreOrRefuseACorruptOne) {
    MapDataSetAgentChunks(nullptr);
    ShoreChainW a;
    a.points = {{0, 0}, {100, 0}};
    a.texture = 1;
    MapData* map = LoadShoreMap({{maptest::Tag(16, 0, 2), maptest::ShoreChunk({a})},
                                 {maptest::Tag(16, 1, 2), maptest::Deps({u"a.dds", u"b.dds"})}});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->shore, nullptr);
    ASSERT_EQ(map->shore->chains.size(), 1u);
    EXPECT_EQ(map->shore->chains[0].m_texture, u"b.dds");
    MapDataDestroy(map);
    // Without a Shore chunk the map gets an empty shore.
    map = LoadShoreMap({});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->shore, nullptr);
    EXPECT_TRUE(map->shore->chains.empty());
    MapDataDestroy(map);
    maptest::LogCapture log;
    a.texture = 2; // past the two names
    EXPECT_EQ(LoadShoreMap({{maptest::Tag(16, 0, 2), maptest::ShoreChunk({a})},
                            {maptest::Tag(16, 1, 2), maptest::Deps({u"a.dds", u"b.dds"})}}),
              nullptr);
    bool named = false;
    for (const std::u16string& line : log.Lines())
        named |= line == u"Map 'map.dat' corrupt chunk 'Shore Bloated Data'";
    EXPECT_TRUE(named);
}
