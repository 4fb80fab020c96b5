#include "ui/game/map/compass/compassmap.h"

#include "const/const.h"
#include "event/frame/frame_seams_test_util.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/compass/compassmap_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {
namespace compassmaptest {

constexpr float MAP_UNITS = 96.0f * 256; // a map of 256 x 256 texels
Coord2u s_mpFillDims{0, 0}; // 0: the fill art cannot be read
std::map<uint32_t, int> s_mpLoads;

// DXT1 bits of dims texels whose blocks start with a tag: the file's low byte for chunks, a
// running number for the mission picture and the fill.
bool MpLoad(uint32_t file, CArray<uint8_t>* blocks, Coord2u* dims) {
    ++s_mpLoads[file];
    Coord2u size{0, 0};
    if (file == COMPASS_FILL_ART)
        size = s_mpFillDims;
    else if (file == 777)
        size = Coord2u{8, 8};
    else if (file >= 100 && file < 200)
        size = Coord2u{512, 512};
    if (!size.x)
        return false;
    const uint32_t count = size.x / 4 * (size.y / 4);
    blocks->SetCount(count * 8);
    for (uint32_t b = 0; b < count; ++b) {
        const auto tag = uint8_t(file >= 100 && file < 200 ? file : 10 + b);
        for (uint32_t i = 0; i < 8; ++i)
            (*blocks)[b * 8 + i] = i ? uint8_t(i) : tag;
    }
    *dims = size;
    return true;
}

class CompassMapTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    // The made-up map and mission every test starts from.
    static compassfake::World& Reset() {
        compassfake::World& w = compassfake::Install();
        w.mapRect[2] = w.mapRect[3] = MAP_UNITS;
        // The map lies at (1000, 2000) on the world map.
        w.mission.gameArea[0] = 1000;
        w.mission.gameArea[1] = 2000;
        w.mission.gameArea[2] = 1256;
        w.mission.gameArea[3] = 2256;
        w.load = MpLoad;
        w.chunkFile = [](uint32_t, uint32_t x, uint32_t y) {
            return x < 9 && y < 9 ? 100 + x * 10 + y : 0u;
        };
        s_mpFillDims = Coord2u{0, 0};
        s_mpLoads.clear();
        return w;
    }
    void TearDown() override { CompassMapInstall(nullptr); }
    static CompassView View(float x, float y, Coord2f r = Coord2f{0, 1}) {
        return CompassView{Rect2f{0, 0, 256, 256}, Coord2f{x, y}, r, r};
    }
    static uint8_t Tag(const CCompassMap& m, int32_t tx, int32_t ty) {
        const uint8_t* b = m.RingBlock(tx, ty);
        return b ? b[0] : 0;
    }
};

} // namespace compassmaptest
} // namespace

using namespace compassmaptest;

TEST_F(CompassMapTest, TheWindowIsAlignedTo32TexelsAndAtMost128) {
    const Rect2f map{0, 0, MAP_UNITS, MAP_UNITS};
    struct Case {
        float x, y;
        CompassTexels want;
    } cases[] = {
        {12288, 12288, {64, 64, 192, 192}},
        {0, MAP_UNITS, {-64, -64, 64, 64}},
        {5000, 20000, {0, 0, 128, 96}},
    };
    for (const Case& c : cases) {
        const CompassTexels w = CCompassMap::NeededWindow(Coord2f{c.x, c.y}, map);
        EXPECT_EQ(w.x0, c.want.x0) << c.x;
        EXPECT_EQ(w.y0, c.want.y0) << c.x;
        EXPECT_EQ(w.x1, c.want.x1) << c.x;
        EXPECT_EQ(w.y1, c.want.y1) << c.x;
        EXPECT_LE(w.x1 - w.x0, 128);
        EXPECT_LE(w.y1 - w.y0, 128);
    }
}

TEST_F(CompassMapTest, OnlyAMoveAcrossTheAlignmentMakesANewTexture) {
    CCompassMap m(Rect2f{0, 0, 256, 256});
    m.Update(View(12288, 12288));
    EXPECT_EQ(compassfake::TheWorld().textures, 1);
    m.Update(View(13288, 11288)); // 1000 units: the same window
    EXPECT_EQ(compassfake::TheWorld().textures, 1);
    EXPECT_EQ(m.Updates(), 1u);
    m.Update(View(15288, 12288)); // 3000 units east: one more column of blocks
    EXPECT_EQ(compassfake::TheWorld().textures, 2);
    EXPECT_EQ(m.Window().x0, 96);
    // The ring keeps what it had and gained the new strip, both from the world map.
    EXPECT_EQ(Tag(m, 64 + 32, 64), uint8_t(100 + 20 + 4));
    EXPECT_EQ(Tag(m, 192 + 16, 64), uint8_t(100 + 20 + 4));
}

TEST_F(CompassMapTest, TexelsOffTheMapTakeTheFillAndOnTheMapTheWorldChunks) {
    CCompassMap m(Rect2f{0, 0, 256, 256});
    m.Update(View(0, MAP_UNITS)); // the map's top-left corner
    // Map texel (0, 0) is world-map pixel (1000, 2000): chunk (1, 3); (40, 0) is in chunk (2, 3).
    EXPECT_EQ(Tag(m, 0, 0), 113);
    EXPECT_EQ(Tag(m, 40, 0), 123);
    // Without a fill picture the texels off the map are the all-0xFF block.
    const uint8_t* off = m.RingBlock(-4, 0);
    ASSERT_NE(off, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(off[i], 0xFF);
    EXPECT_EQ(Tag(m, 0, -32), 0xFF);
}

TEST_F(CompassMapTest, AMissionPictureRepeatsAndIsLoadedOnce) {
    compassfake::TheWorld().mission.compassMapFile = 777;
    CCompassMap m(Rect2f{0, 0, 256, 256});
    m.Update(View(12288, 12288));
    // An 8 x 8 picture: blocks 10, 11 / 12, 13, repeating.
    EXPECT_EQ(Tag(m, 64, 64), 10);
    EXPECT_EQ(Tag(m, 68, 64), 11);
    EXPECT_EQ(Tag(m, 72, 64), 10);
    EXPECT_EQ(Tag(m, 64, 68), 12);
    m.Update(View(20000, 12288));
    EXPECT_EQ(s_mpLoads[777], 1);
    EXPECT_EQ(s_mpLoads[113], 0); // no world chunk was needed
}

TEST_F(CompassMapTest, TheFillPictureIsUsedOnlyWithPowerOfTwoSides) {
    struct Case {
        Coord2u dims;
        uint8_t tag; // of the off-map block at texel (-4, 0)
    } cases[] = {{{8, 8}, 11}, {{12, 4}, 0xFF}, {{0, 0}, 0xFF}};
    for (const Case& c : cases) {
        s_mpFillDims = c.dims;
        CCompassMap m(Rect2f{0, 0, 256, 256});
        m.Update(View(0, MAP_UNITS));
        EXPECT_EQ(Tag(m, -4, 0), c.tag) << c.dims.x;
    }
}

TEST_F(CompassMapTest, AnEmptyMissionRectangleFillsTheMapToo) {
    compassfake::TheWorld().mission.gameArea[2] = compassfake::TheWorld().mission.gameArea[0];
    CCompassMap m(Rect2f{0, 0, 256, 256});
    m.Update(View(12288, 12288));
    EXPECT_EQ(Tag(m, 100, 100), 0xFF);
    EXPECT_EQ(s_mpLoads[113], 0);
}

TEST_F(CompassMapTest, TheDiscTextureFollowsTheCentreAndTurnsWithTheCompass) {
    CCompassMap m(Rect2f{0, 0, 256, 256});
    m.Update(View(12288, 6144));
    const float k = 4500.0f / 12288;
    EXPECT_NEAR(m.TexXform()[0], k, 1e-6f); // north up: no turn
    EXPECT_NEAR(m.TexXform()[1], 0, 1e-6f);
    EXPECT_NEAR(m.TexXform()[3], 1.0f, 1e-6f);
    EXPECT_NEAR(m.TexXform()[7], (MAP_UNITS - 6144) / 12288, 1e-6f);
    m.Update(View(12288, 6144, Coord2f{1, 0}));
    EXPECT_NEAR(m.TexXform()[0], 0, 1e-6f);
    EXPECT_NEAR(m.TexXform()[1], k, 1e-6f);
    // A centre that is not a number changes nothing.
    m.Update(View(NAN, 6144));
    EXPECT_EQ(m.Updates(), 1u);
}

TEST(CompassRose, TheMiddleLayerTurnsWithTheCompass) {
    CCompassModel rose(Rect2f{0, 0, 256, 256});
    EXPECT_NEAR(rose.TurnXform()[0], 0.5f, 1e-6f);
    EXPECT_NEAR(rose.TurnXform()[1], 0.0f, 1e-6f);
    EXPECT_NEAR(rose.TurnXform()[3], 0.5f, 1e-6f);
    rose.Update(Coord2f{0.6f, 0.8f});
    EXPECT_NEAR(rose.TurnXform()[0], 0.4f, 1e-6f);
    EXPECT_NEAR(rose.TurnXform()[1], 0.3f, 1e-6f);
    EXPECT_NEAR(rose.TurnXform()[4], 0.3f, 1e-6f);
    EXPECT_NEAR(rose.TurnXform()[5], -0.4f, 1e-6f);
}

namespace {
namespace compassmaptest {

// A loader that describes the mission picture (777) or a chunk (113) with the size and byte
// count a case gives; everything else comes from MpLoad.
Coord2u s_mpBadDims{0, 0};
uint32_t s_mpBadBytes = 0;
uint32_t s_mpBadFile = 0;
bool MpBadLoad(uint32_t file, CArray<uint8_t>* blocks, Coord2u* dims) {
    if (file != s_mpBadFile)
        return MpLoad(file, blocks, dims);
    blocks->SetCount(s_mpBadBytes);
    for (uint32_t i = 0; i < s_mpBadBytes; ++i)
        (*blocks)[i] = 0x55;
    *dims = s_mpBadDims;
    return true;
}

} // namespace compassmaptest
} // namespace

TEST_F(CompassMapTest, APictureWhoseBlocksDoNotCoverItsSizeTakesTheFill) {
    struct Case {
        uint32_t file;
        Coord2u dims;
        uint32_t bytes;
    } cases[] = {
        {777, {8, 0}, 64},      // no rows
        {777, {8, 8}, 8},       // one block of four
        {777, {6, 8}, 64},      // sides not whole blocks
        {113, {512, 512}, 8},   // a chunk of one block
        {113, {512, 512}, 0},   // an empty chunk
    };
    for (const Case& c : cases) {
        compassfake::World& w = Reset();
        w.mission.compassMapFile = c.file == 777 ? 777 : 0;
        w.load = MpBadLoad;
        w.chunkFile = [](uint32_t, uint32_t, uint32_t) { return 113u; };
        s_mpBadFile = c.file;
        s_mpBadDims = c.dims;
        s_mpBadBytes = c.bytes;
        s_mpFillDims = Coord2u{8, 8}; // fill blocks 10, 11 / 12, 13
        CCompassMap m(Rect2f{0, 0, 256, 256});
        m.Update(View(12288, 12288));
        EXPECT_EQ(Tag(m, 64, 64), 10) << c.file << " " << c.dims.x << "x" << c.dims.y;
        EXPECT_EQ(Tag(m, 68, 64), 11) << c.file << " " << c.bytes;
        EXPECT_EQ(Tag(m, 68, 68), 13) << c.file << " " << c.bytes;
    }
    s_mpBadFile = 0;
}

namespace {

// The rose and the disc through the frame renderer's stand-in, which logs their placements.
class CompassPlacementTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) {
            return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFFu);
        };
        compassfake::World& w = compassfake::Install();
        w.mapRect[2] = w.mapRect[3] = MAP_UNITS;
    }
    void TearDown() override {
        CompassMapInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
};

} // namespace

// The rose and the disc are placed again only when their rect moves: a placement left out
// must not leave a moved compass drawn where it was.
TEST_F(CompassPlacementTest, RoseAndDiscArePlacedAgainOnlyWhenTheirRectMoves) {
    const Rect2f a{0, 0, 256, 256}, b{10, 20, 138, 148};
    FrameGrLog& log = FrameGrLogGet();
    CCompassModel rose(a);
    CCompassMap disc(a);
    struct Step {
        const char* what;
        Rect2f rect;
        bool placed;
    };
    const Step steps[] = {{"the same rect", a, false},
                          {"a moved rect", b, true},
                          {"the moved rect again", b, false},
                          {"back", a, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const unsigned before = log.worldMatrices;
        rose.SetRect(s.rect);
        EXPECT_EQ(log.worldMatrices - before, s.placed ? 1u : 0u);
        if (s.placed) // x0 and the side: translation and scale of the rose's unit quad
            EXPECT_FLOAT_EQ(log.lastWorldMatrix[3], s.rect.x0);
        const unsigned discBefore = log.worldMatrices;
        disc.SetRect(s.rect);
        EXPECT_EQ(log.worldMatrices - discBefore, s.placed ? 1u : 0u);
        if (s.placed) // the disc's centre
            EXPECT_FLOAT_EQ(log.lastWorldMatrix[3], (s.rect.x0 + s.rect.x1) / 2);
    }
}
