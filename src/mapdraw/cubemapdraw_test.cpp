#include "mapdraw/cubemapdraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "gr/gr_test_util.h"
#include "gr/model_test_util.h"
#include "gr/prim.h"
#include "img/imgfmt.h"
#include "map/cubemap/cubemap.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"
#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A DDS cube file of six ARGB 8888 faces of one level, each texel `value` plus the face's
// number.
std::string CubeDrawDds(uint32_t width, uint32_t height, uint32_t value = 0) {
    maptest::Writer w;
    w.U8('D').U8('D').U8('S').U8(' ').U32(124).U32(0x100F).U32(height).U32(width);
    for (int i = 0; i < 14; ++i)
        w.U32(0);
    w.U32(32).U32(0x41).U32(0).U32(32).U32(0xFF0000).U32(0xFF00).U32(0xFF).U32(0xFF000000);
    w.U32(0x1000).U32(0x200 | 0xFC00).U32(0).U32(0).U32(0);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t t = 0; t < width * height; ++t)
            w.U32(value + face);
    return w.Str();
}

struct CubeDrawEntry {
    float x, y, z;
    uint32_t flags;
    std::string image;
};

std::string CubeDrawPayload(const std::vector<CubeDrawEntry>& entries) {
    maptest::Writer w;
    w.U32(0x45425543).U32(2).U8(0).U16(uint32_t(entries.size()));
    std::string payload = w.Str();
    for (const CubeDrawEntry& e : entries) {
        maptest::Writer h;
        h.U32(uint32_t(e.image.size())).F32(e.x).F32(e.y).F32(e.z).U32(e.flags);
        payload += h.Str() + e.image;
    }
    payload.push_back(char(255));
    return payload;
}

MapCubeMap* CubeDrawLoad(const std::vector<CubeDrawEntry>& entries) {
    const std::string payload = CubeDrawPayload(entries);
    return CubeMapLoad(uint32_t(payload.size()), payload.data(), nullptr);
}

// The first texel of a face of the cube texture, as the device would be given it.
uint32_t CubeDrawTexel(uintptr_t texture, uint32_t face) {
    // Rows of up to 64 texels: room for any face these tests make.
    std::vector<uint32_t> texels(64 * 64);
    DdiTextureCubeBlt(grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE), face,
                      texels.data(), GR_FORMAT_ARGB8888, 64 * 4, 0);
    return texels[0];
}

// The first texel of a solid cube of the colour, made the renderer's way.
uint32_t CubeDrawSolidTexel(uint32_t color) {
    HGrTextureCube solid = GrTextureCubeCreateSolidColor(&color, 0);
    const uint32_t texel = CubeDrawTexel(reinterpret_cast<uintptr_t>(solid), 0);
    HandleClose(solid);
    return texel;
}

CRefObject* CubeDrawObject(uintptr_t texture) {
    return reinterpret_cast<HANDLE>(texture)->object;
}

class CubeMapDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        MapDrawInstall(&MapRenderDrawing());
        m_cubes = IGrTextureCubeGetCount();
    }
    void TearDown() override {
        // Every cube made for a set went with it.
        EXPECT_EQ(IGrTextureCubeGetCount(), m_cubes);
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
    uint32_t m_cubes = 0;
};

} // namespace

// An entry's texture is made from its own image the first time a point nearest to it asks, and
// the same one answers after; entries never asked make nothing. The texture handed out by index
// is a handle of its own on the first entry's texture, which the caller closes while the set
// keeps its own; everything goes with the set.
TEST_F(CubeMapDrawTest, EachEntryIsDrawnFromItsImageWhenFirstAsked) {
    MapCubeMap* set = CubeDrawLoad({{0, 0, 0, 1, CubeDrawDds(4, 4, 0x10)},
                                    {100, 0, 0, 0, CubeDrawDds(4, 4, 0x20)},
                                    {-100, 0, 0, 0, CubeDrawDds(8, 8, 0x30)},
                                    {0, 0, 500, 0, CubeDrawDds(4, 4, 0x40)}});
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->drawing); // nothing made as the map loads
    EXPECT_EQ(IGrTextureCubeGetCount(), m_cubes);
    struct Case {
        float p[3];
        uint32_t value; // of the entry's image
    } cases[] = {
        {{10, 5, 0}, 0x10},  // the first
        {{60, 0, 0}, 0x20},  // nearer the second
        {{50, 0, 0}, 0x10},  // as near the first as the second: the earlier
        {{-51, 0, 0}, 0x30}, // the third
    };
    std::vector<uintptr_t> given;
    for (const Case& c : cases) {
        const uintptr_t texture = CubeMapGetForPoint(set, c.p);
        ASSERT_NE(texture, 0u) << c.p[0];
        for (uint32_t face : {0u, 5u})
            EXPECT_EQ(CubeDrawTexel(texture, face), c.value + face) << c.p[0] << " face " << face;
        EXPECT_EQ(CubeMapGetForPoint(set, c.p), texture) << c.p[0];
        given.push_back(texture);
    }
    EXPECT_EQ(given[2], given[0]);
    // Three entries asked, three textures; the fourth was never asked for.
    EXPECT_EQ(IGrTextureCubeGetCount(), m_cubes + 3);

    const uintptr_t byIndex = CubeMapGetByIndex(set, 1);
    ASSERT_NE(byIndex, 0u);
    EXPECT_NE(byIndex, given[0]);
    EXPECT_EQ(CubeDrawObject(byIndex), CubeDrawObject(given[0]));
    EXPECT_EQ(CubeMapGetByIndex(set, 0), 0u);
    EXPECT_EQ(CubeMapGetByIndex(set, 2), 0u);
    EXPECT_EQ(CubeMapGetByIndex(nullptr, 1), 0u);
    HandleClose(reinterpret_cast<HANDLE>(byIndex));

    // Our own references tell whether the set's going closed its textures.
    std::vector<CRefObject*> held;
    for (uintptr_t texture : {given[0], given[1], given[3]}) {
        held.push_back(CubeDrawObject(texture));
        held.back()->AddRef();
    }
    CubeMapDestroy(set);
    for (CRefObject* o : held) {
        EXPECT_EQ(o->GetRefCount(), 1);
        o->Release();
    }
}

// Without entries every point gets one grey cube, made at the first ask and kept; nothing is
// handed out by index, and a first entry that may not be handed out makes nothing for it.
TEST_F(CubeMapDrawTest, WithoutEntriesEveryPointGetsOneGreyCube) {
    const uint32_t grey = CubeDrawSolidTexel(CUBEMAP_FALLBACK_COLOR);
    MapCubeMap* empty = CubeMapCreate();
    const float a[3] = {0, 0, 0}, b[3] = {5000, 5000, -100};
    EXPECT_EQ(CubeMapGetByIndex(empty, 1), 0u);
    const uintptr_t first = CubeMapGetForPoint(empty, a);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(CubeMapGetForPoint(empty, b), first);
    EXPECT_EQ(IGrTextureCubeGetCount(), m_cubes + 1);
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(CubeDrawTexel(first, face), grey) << face;
    CubeMapDestroy(empty);

    MapCubeMap* unflagged = CubeDrawLoad({{0, 0, 0, 0, CubeDrawDds(4, 4)}});
    ASSERT_TRUE(unflagged);
    EXPECT_EQ(CubeMapGetByIndex(unflagged, 1), 0u);
    EXPECT_EQ(IGrTextureCubeGetCount(), m_cubes);
    CubeMapDestroy(unflagged);
}

// The renderer refuses images it cannot read and cube faces it cannot hold (under 4 x 4, or
// not powers of two): such an entry is said once, when it is first asked for, and a white cube
// stands in for it, handed out by index like any other.
TEST_F(CubeMapDrawTest, ImagesTheRendererCannotTakeBecomeWhite) {
    const uint32_t white = CubeDrawSolidTexel(CUBEMAP_UNREADABLE_COLOR);
    struct Case {
        const char* name;
        std::string image;
        bool readable;
    } cases[] = {
        {"4x4", CubeDrawDds(4, 4, 0x50), true},
        {"8x8", CubeDrawDds(8, 8, 0x50), true},
        {"2x2", CubeDrawDds(2, 2, 0x50), false},
        {"1x1", CubeDrawDds(1, 1, 0x50), false},
        {"6x6", CubeDrawDds(6, 6, 0x50), false},
        {"4x12", CubeDrawDds(4, 12, 0x50), false},
        {"no image", std::string("\x78\x56\x34\x12", 4), false},
        {"empty", std::string(), false},
    };
    const std::u16string said = u"Failed to load cubeMap sample cube texture data.";
    const auto saidCount = [&](maptest::LogCapture& log) {
        int n = 0;
        for (const std::u16string& line : log.Lines())
            n += line.find(said) != std::u16string::npos ? 1 : 0;
        return n;
    };
    for (const Case& c : cases) {
        maptest::LogCapture log;
        MapCubeMap* set = CubeDrawLoad({{0, 0, 0, 1, c.image}});
        ASSERT_TRUE(set) << c.name;
        EXPECT_EQ(saidCount(log), 0) << c.name; // the load reads no image
        const uintptr_t byIndex = CubeMapGetByIndex(set, 1);
        ASSERT_NE(byIndex, 0u) << c.name;
        EXPECT_EQ(saidCount(log), c.readable ? 0 : 1) << c.name;
        const float point[3] = {0, 0, 0};
        const uintptr_t texture = CubeMapGetForPoint(set, point);
        EXPECT_EQ(CubeDrawObject(texture), CubeDrawObject(byIndex)) << c.name;
        EXPECT_EQ(CubeDrawTexel(texture, 3), c.readable ? 0x53u : white) << c.name;
        EXPECT_EQ(saidCount(log), 0) << c.name; // said once
        HandleClose(reinterpret_cast<HANDLE>(byIndex));
        CubeMapDestroy(set);
    }
}

// The current map's cube maps answer the map's callers: the nearest (which shiny terrain asks)
// is the set's own, and nothing without a map; by index a duplicate or nothing.
TEST_F(CubeMapDrawTest, TheCurrentMapsCubeMapsAnswerItsCallers) {
    const float point[3] = {10, 20, 30};
    EXPECT_EQ(MapGetNearestCubeMapTexture(point), 0u);
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS | PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    MapData* map = MapGetCurrent();
    ASSERT_TRUE(map && map->cubeMap);
    const uintptr_t nearest = MapGetNearestCubeMapTexture(point);
    EXPECT_NE(nearest, 0u);
    EXPECT_EQ(nearest, CubeMapGetForPoint(map->cubeMap, point));
    EXPECT_EQ(MapGetCubeMapTexture(1), 0u); // a created map's set is empty

    // A map whose first cube map may be handed out.
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = CubeDrawLoad({{0, 0, 0, 1, CubeDrawDds(4, 4, 0x60)}});
    ASSERT_TRUE(map->cubeMap);
    const uintptr_t byIndex = MapGetCubeMapTexture(1);
    ASSERT_NE(byIndex, 0u);
    EXPECT_EQ(CubeDrawTexel(byIndex, 1), 0x61u);
    EXPECT_EQ(CubeDrawObject(byIndex), CubeDrawObject(MapGetNearestCubeMapTexture(point)));
    HandleClose(reinterpret_cast<HANDLE>(byIndex));
    MapDestroy();
    PropContextSet(previous);
    PropContextDestroy(context);
}
