/*
 * Builds height and light payloads byte by byte and checks which ones the loaders take and what
 * values come out. Payloads are also cut at every length or spoiled in one place to see them
 * refused. One test installs a drawing record that notes the light drawings handed back to it, and
 * the last one sends the payloads through a whole map load and reads the log lines it leaves.
 */
#include "map/mapvisdata.h"

#include "map/cubemap/cubemap.h"
#include "map/map_test_util.h"
#include "map/mapdrawing.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace maptest;

namespace {

// Makes a payload for a map of 2 x 1 chunks. The two table entries take 8 bytes, so the single
// record starts at offset 8, with base 0 and step -10. The second chunk has no record unless
// entry1 says otherwise.
std::string VisPayload(const std::vector<uint8_t>& runs, uint32_t entry1 = 0xFFFFFFFF,
                       uint32_t entry0 = 8) {
    Writer h;
    h.U32(entry0).U32(entry1).F32(0).F32(-10);
    for (uint8_t b : runs)
        h.U8(b);
    Writer w;
    w.U8('V').U8('I').U8('S').U8('D').U32(0).F32(250).U32(uint32_t(h.b.size())).Raw(h.b);
    return w.Str();
}

} // namespace

TEST(MapVisDataTest, HeightsRaiseTheBlocks) {
    // 6144 / 3072 = 2 columns and 3072 / 3072 = 1 row, matching the two table entries.
    MapParams params{0, 0, 6144, 3072, 0, {}};
    // Value 5, repeated (the second 5 counts itself), a count of 253 more, then one 0 block.
    const std::string good = VisPayload({5, 5, 253, 0});
    MapVisData* vis = MapVisDataLoad(params, uint32_t(good.size()), good.data());
    ASSERT_TRUE(vis);
    EXPECT_EQ(vis->cols, 2u);
    EXPECT_EQ(vis->margin, 250.0f);
    MapVisCell cells[256];
    for (MapVisCell& c : cells)
        c = {0, 0};
    MapVisDataApply(vis, 0, 0, cells);
    // Blocks 0 to 254 get 0 + 5 * -10 = -50; the closing 0 byte leaves block 255 as it was.
    EXPECT_EQ(cells[0].top, -50.0f);
    EXPECT_EQ(cells[254].top, -50.0f);
    EXPECT_EQ(cells[255].top, 0.0f);
    // Set back to 0 so that a write by either of the next two calls would show.
    cells[0].top = 0;
    MapVisDataApply(vis, 1, 0, cells); // no record
    MapVisDataApply(vis, 5, 5, cells); // outside
    EXPECT_EQ(cells[0].top, 0.0f);
    MapVisDataDestroy(vis);

    // The first runs would cover 2 + 255 = 257 blocks, the second stop at 202. Entry 9999 lies
    // past the 20 height bytes. Offset 3 lies within them, but the bytes read as runs from there
    // would reach 259 blocks, and that is what refuses it.
    const std::vector<std::string> bad = {
        VisPayload({5, 5, 255, 0}),                // runs past the last block
        VisPayload({5, 5, 200}),                   // runs end early
        VisPayload({5, 5, 253, 0}, 9999),          // a record outside the data
        VisPayload({5, 5, 253, 0}, 0xFFFFFFFF, 3), // a record cut into the table
    };
    for (const std::string& data : bad)
        EXPECT_FALSE(MapVisDataLoad(params, uint32_t(data.size()), data.data()));
    // The header takes 16 bytes and announces 20 height bytes, so any shorter length lacks part of
    // one or the other.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(MapVisDataLoad(params, uint32_t(cut), good.data())) << cut;
    // A map rectangle whose chunk table cannot fit the data, however large.
    for (const MapParams& huge :
         {MapParams{0, 0, 3e38f, 3072, 0, {}}, MapParams{-3e38f, 0, 3e38f, 3072, 0, {}},
          MapParams{0, 0, 3072 * 3, 3072, 0, {}}})
        EXPECT_FALSE(MapVisDataLoad(huge, uint32_t(good.size()), good.data())) << huge.x1;
}

TEST(MapLightsTest, Records) {
    Writer w;
    w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(1);
    // Negative coordinates are written as two's complement words and read back as signed. The last
    // byte, 128, is the middle of the intensity range and gives 0.
    w.U32(uint32_t(-100)).U32(200).U32(uint32_t(-300)).U32(50).U32(900).U8(1).U8(2).U8(3).U8(128);
    const std::string data = w.Str();
    MapLight* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsLoad(lights, uint32_t(data.size()), data.data()));
    ASSERT_EQ(lights->lights.Count(), 1u);
    EXPECT_EQ(lights->lights[0].x, -100.0f);
    EXPECT_EQ(lights->lights[0].farDistance, 900.0f);
    EXPECT_EQ(lights->lights[0].intensity, 0.0f);
    EXPECT_EQ(lights->lights[0].color[2], 3);
    // 7 header bytes and one record of 24 make 31, so each cut leaves the header or the record
    // incomplete.
    for (size_t cut = 0; cut < data.size(); ++cut)
        EXPECT_FALSE(MapLightsLoad(lights, uint32_t(cut), data.data())) << cut;
    MapLightsDestroy(lights);
}

namespace {

// At namespace scope because the release procedure below captures nothing and needs somewhere to
// report to.
std::vector<MapLightsDrawing*> s_releasedLights;

constexpr MapDrawProcs LIGHTS_DRAW = [] {
    MapDrawProcs procs = maptest::QuietDrawProcs();
    procs.releaseLights = [](MapLightsDrawing* d) { s_releasedLights.push_back(d); };
    return procs;
}();

} // namespace

// The records stay with the map; what the drawing made of them goes back to the drawing's
// record with them, and lights never drawn release nothing.
TEST(MapLightsTest, EachRecordIsKeptAndItsDrawingGoesWithTheLights) {
    // The list outlives a test run, so a repeated run must start it empty.
    s_releasedLights.clear();
    MapDrawInstall(&LIGHTS_DRAW);
    MapLight* none = MapLightsCreate();
    MapLightsDestroy(none);
    EXPECT_TRUE(s_releasedLights.empty());

    Writer w;
    w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(3);
    // Record i stands at x = 10 * i, which shows that the order is kept; intensity byte 0 gives
    // the lowest value, -30.
    for (uint32_t i = 0; i < 3; ++i)
        w.U32(i * 10).U32(0).U32(uint32_t(-50)).U32(5).U32(500).U8(9).U8(8).U8(7).U8(0);
    const std::string data = w.Str();
    MapLight* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsLoad(lights, uint32_t(data.size()), data.data()));
    ASSERT_EQ(lights->lights.Count(), 3u);
    EXPECT_EQ(lights->lights[2].x, 20.0f);
    EXPECT_EQ(lights->lights[2].z, -50.0f);
    EXPECT_EQ(lights->lights[2].intensity, -30.0f);
    EXPECT_EQ(lights->lights[2].nearDistance, 5.0f);
    EXPECT_EQ(lights->drawing, nullptr);
    MapLightRecord extra{1, 2, 3, {4, 5, 6}, 1.0f, 10.0f, 20.0f};
    EXPECT_EQ(MapLightsAdd(lights, extra), 3u);
    // The drawing's type is only declared here, so the address of a static buffer stands for one.
    // It is compared and never read through.
    alignas(8) static char made[8];
    MapLightsDrawing* drawing = reinterpret_cast<MapLightsDrawing*>(made);
    lights->drawing = drawing;
    MapLightsDestroy(lights);
    EXPECT_EQ(s_releasedLights, (std::vector<MapLightsDrawing*>{drawing}));
    // LIGHTS_DRAW must not stay installed, or lights released by later tests would land in this
    // list.
    MapDrawInstall(nullptr);
}

// The three chunk kinds as a map load meets them: good ones fill the map; a bad CubeMap or
// Light chunk refuses the map and names the chunk; bad visibility heights are only dropped.
TEST(MapVisChunksTest, LoadFillsTheMapOrRefusesTheChunk) {
    Writer lite;
    lite.U8('L').U8('I').U8('T').U8('E').U8(2).U16(1);
    lite.U32(1).U32(2).U32(3).U32(4).U32(5).U8(1).U8(2).U8(3).U8(4);
    Writer cube;
    cube.U32(0x45425543).U32(2).U8(0).U16(1).U32(2).F32(0).F32(0).F32(0).U32(1).U8(1).U8(2);
    cube.U8(255);
    // A 2 x 2 chunk map: four table entries, one record.
    Writer h;
    // The four entries take 16 bytes, so the record of chunk (0, 0) starts at 16. Its runs cover 2
    // + 254 = 256 blocks, exactly one chunk.
    h.U32(16).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).F32(0).F32(-10).U8(7).U8(7).U8(254);
    Writer vis;
    vis.U8('V').U8('I').U8('S').U8('D').U32(0).F32(99).U32(uint32_t(h.b.size())).Raw(h.b);
    // Adds the light, cube map and visibility payloads, in that order, to the smallest client map,
    // so that a case can spoil one and keep the others good.
    auto image = [](const std::string& l, const std::string& c, const std::string& v) {
        std::vector<rifftest::Chunk> chunks = MinimalClientChunks();
        chunks.push_back({Tag(15, 0, BLOATED), l});
        chunks.push_back({Tag(19, 0, BLOATED), c});
        chunks.push_back({Tag(20, 0, BLOATED), v});
        return rifftest::Image(3, chunks);
    };
    auto load = [](const Bytes& b) {
        CMsProgress progress;
        return MapDataLoad(MAP_TYPE_CLIENT, u"map.dat", uint32_t(b.size()), b.data(), &progress);
    };
    MapData* map = load(image(lite.Str(), cube.Str(), vis.Str()));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->light->lights.Count(), 1u);
    ASSERT_TRUE(map->cubeMap);
    EXPECT_EQ(map->cubeMap->entries.Count(), 1u);
    ASSERT_TRUE(map->visData);
    EXPECT_EQ(map->visData->margin, 99.0f);
    MapDataDestroy(map);

    // 20 bytes end inside the second of the three floats.
    const std::string cut = cube.Str().substr(0, 20);
    // Each case spoils a single chunk, so the name in the log line can only come from that one.
    // The light payload cut to 10 bytes keeps its header and 3 of the record's 24 bytes.
    struct Case {
        std::string l, c;
        const char16_t* line;
    } refused[] = {
        {lite.Str(), cut, u"Map 'map.dat' corrupt chunk 'CubeMap Bloated Data'"},
        {lite.Str().substr(0, 10), cube.Str(), u"Map 'map.dat' corrupt chunk 'Light Bloated Data'"},
    };
    for (const Case& c : refused) {
        // A fresh capture for each case keeps the lines of the one before out of the check.
        LogCapture log;
        EXPECT_FALSE(load(image(c.l, c.c, vis.Str())));
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
    {
        // Dropped, yet said once.
        LogCapture log;
        // 30 bytes hold the 16 of the header and 14 of the 27 height bytes it announces, so the
        // heights are refused while the map still loads.
        map = load(image(lite.Str(), cube.Str(), vis.Str().substr(0, 30)));
        ASSERT_TRUE(map);
        EXPECT_FALSE(map->visData);
        const std::vector<std::u16string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             u"Map 'map.dat' corrupt chunk 'VisData Bloated Data'"),
                  1);
    }
    MapDataDestroy(map);
    // A created map has an empty set of cube maps and no lights.
    CMsProgress progress;
    // Made without any payload, so the light and cube map containers must exist on their own and
    // be empty.
    map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &progress);
    ASSERT_TRUE(map && map->cubeMap && map->light);
    EXPECT_EQ(map->cubeMap->entries.Count(), 0u);
    EXPECT_EQ(map->light->lights.Count(), 0u);
    EXPECT_EQ(map->light->drawing, nullptr);
    MapDataDestroy(map);
}
