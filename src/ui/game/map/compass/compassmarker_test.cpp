/*
 * Checks the compass's map markers against a fake map service and a recording renderer. A test
 * puts markers into the fake world, builds a CCompassMarkers, drives it with Update and UI
 * messages, and reads back its entries, hit tests and alpha. The batch fixture adds hooks that
 * note atlases, materials, models, copies and fills in s_gr, passing the texture and material work
 * on to the host renderer. Changes to the fake world come before the call meant to notice them, so
 * the order of lines within a test matters.
 */
#include "ui/game/map/compass/compassmarker.h"
#include "ui/game/map/compass/compassmap_test_util.h"

#include "const/const.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/framecursor.h"
#include "game/mission/mscliapi.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {
namespace compassmarkertest {

// The 5000 is value2, the icon file. Flag value 2 lets a marker show where the ground is explored,
// and adding 1 lifts that condition, so 3 shows anywhere while 0 and 1 stay hidden.
CharCliMarker MkMarker(uint32_t id, float x, float y, uint32_t flags) {
    return CharCliMarker{id, AgentPoint{x, y, 0, 0}, 0, flags, 5000, u""};
}

class CompassMarkersTest : public ::testing::Test {
  protected:
    // Fixes the ground the test positions rely on: (1000, 5000) falls in block (2, 0), which is
    // explored, and (4000, 5000) in block (3, 0), which is not. Changing the rectangles, the grid
    // or the bits changes which markers the tests expect to see.
    void SetUp() override {
        compassfake::World& w = compassfake::Install();
        w.mapRect[2] = w.mapRect[3] = 6144;
        w.mission.gameArea[0] = 64;
        w.mission.gameArea[2] = 128;
        w.mission.gameArea[3] = 64;
        w.dims = CharCliMapDims{8, 4};
        w.bits = {0x4}; // block (2, 0) explored
    }
    void TearDown() override { CompassMapInstall(nullptr); }
    // Changes the fake service alone, replacing a marker of the same id. A CCompassMarkers built
    // earlier learns of it through message 0x1000008f.
    static void Add(const CharCliMarker& m) { compassfake::TheWorld().markers[m.markerId] = m; }
    // The disc is 256 by 256 from the frame's origin, so its centre is (128, 128). With (0, 1) for
    // both directions, a marker due east lands straight to the right.
    CompassView View(Coord2f centre) const {
        return CompassView{Rect2f{0, 0, 256, 256}, centre, Coord2f{0, 1}, Coord2f{0, 1}};
    }
};

// What the markers asked of the renderer: atlases, their materials, the batch models, the
// icon copies and the fills.
struct Blit {
    HANDLE atlas;
    Coord2u pos;
    Rect2u rect;
};
// Holds copies of the vertices and indices, since the arrays given to modelSetDynaset belong to
// the caller and need not outlive the call.
struct Fill {
    FrameModel* model;
    std::vector<FrameDynasetVertex> vertices;
    std::vector<uint16_t> indices;
    Coord3f min, max;
};
// The lists run in parallel: atlases[i] was made with atlasMade[i], materialTextures[i] goes with
// materials[i], and models[i] sits on modelLayers[i].
struct GrSeen {
    std::vector<HANDLE> atlases;
    std::vector<std::array<uint32_t, 4>> atlasMade; // format, width, height, flags
    std::vector<std::array<uint32_t, 4>> materials; // op, flags, material flags, sort order
    std::vector<HANDLE> materialTextures;
    std::vector<FrameModel*> models;
    std::vector<uint32_t> modelLayers;
    std::vector<Blit> blits;
    std::vector<Fill> fills;
};
GrSeen s_gr;
// A fake model is the address of one byte in here, which gives up to 64 distinct handles between
// resets of s_gr. The tests compare these addresses and do not read through them.
char s_batchModels[64];

// An icon of side x side texels of one colour: the marker's file id with full alpha.
HANDLE SolidIcon(uint32_t file, unsigned side) {
    // Made through the host renderer directly, so the icon's own texture does not land in
    // s_gr.atlases and upset the atlas counts.
    HANDLE t = FrameHostRenderer()->grTextureCreate(0, side, side, 0, nullptr);
    unsigned w = 0, h = 0;
    auto* pixels = const_cast<uint32_t*>(IFrameHostTexturePixels(t, &w, &h));
    for (unsigned i = 0; i < w * h; ++i)
        pixels[i] = 0xFF000000u | file;
    return t;
}

uint32_t Pixel(HANDLE texture, unsigned x, unsigned y) {
    unsigned w = 0, h = 0;
    const uint32_t* pixels = IFrameHostTexturePixels(texture, &w, &h);
    // A missing texture or a point outside it gives 0xDEADBEEF, which matches neither an icon
    // colour nor the 0 of an untouched cell, so the check fails without reading out of bounds.
    return pixels && x < w && y < h ? pixels[y * w + x] : 0xDEADBEEF;
}

class CompassMarkerBatchTest : public CompassMarkersTest {
  protected:
    // The base SetUp comes first because it installs the world whose icon source is replaced here.
    // Clearing s_gr also restarts the model numbering at byte 0 of s_batchModels.
    void SetUp() override {
        CompassMarkersTest::SetUp();
        s_gr = GrSeen{};
        compassfake::TheWorld().icon = [](uint32_t file, uint32_t) { return SolidIcon(file, 32); };
        FrameRendererProcs& r = frametest::TestRenderer();
        r.grTextureCreate = [](uint32_t format, unsigned w, unsigned h, uint32_t flags,
                               const void* data) {
            // Goes to FrameHostRenderer and not through TestRenderer, where this hook itself now
            // sits and would call itself without end.
            HANDLE t = FrameHostRenderer()->grTextureCreate(format, w, h, flags, data);
            s_gr.atlases.push_back(t);
            s_gr.atlasMade.push_back({format, w, h, flags});
            return t;
        };
        r.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t mflags,
                                uint32_t sort) {
            s_gr.materialTextures.push_back(texture);
            s_gr.materials.push_back({op, flags, mflags, sort});
            return FrameHostRenderer()->grMaterialCreate(texture, op, flags, mflags, sort);
        };
        r.grDynasetModelCreate = [](HANDLE, uint32_t layer, uint32_t) {
            FrameModel* model = reinterpret_cast<FrameModel*>(&s_batchModels[s_gr.models.size()]);
            s_gr.models.push_back(model);
            s_gr.modelLayers.push_back(layer);
            return model;
        };
        r.grTextureBlt = [](HANDLE dst, Coord2u pos, HANDLE src, const Rect2u& rect, uint32_t value,
                            uint32_t flags) {
            // The request is noted and the copy is then really done, so a test can check both the
            // position asked for and the texels that came of it.
            s_gr.blits.push_back(Blit{dst, pos, rect});
            return FrameHostRenderer()->grTextureBlt(dst, pos, src, rect, value, flags);
        };
        r.modelSetDynaset = [](FrameModel* model, const FrameDynasetVertex* v, unsigned nv,
                               const uint16_t* idx, unsigned ni, Coord3f min, Coord3f max) {
            s_gr.fills.push_back(Fill{model, std::vector<FrameDynasetVertex>(v, v + nv),
                                      std::vector<uint16_t>(idx, idx + ni), min, max});
            // The caller gets the result of the geometry check and not a plain true, so a fill
            // that does not fit is reported back to it.
            return FrameDynasetGeometryFits(v, nv, idx, ni);
        };
    }
    // Runs after the test body, so a local CCompassMarkers is destroyed while the hooks are still
    // in place. The host's procs are then put back before the base takes the fake world away.
    void TearDown() override {
        frametest::TestRenderer() = *FrameHostRenderer();
        CompassMarkersTest::TearDown();
    }
    static CharCliMarker Icon(uint32_t id, float x, float y, uint32_t flags, uint32_t file,
                              uint32_t team = 0) {
        return CharCliMarker{id, AgentPoint{x, y, 0, 0}, team, flags, file, u""};
    }
    // Expects the vertices in the order upper left, upper right, lower left, lower right, with y
    // growing upward and v downward. (x, y) is the quad's centre and h half its side; a cell is 32
    // of the atlas's 128 texels, hence the 0.25 in u and v.
    static void ExpectQuad(const FrameDynasetVertex* v, float x, float y, float h, uint32_t colour,
                           float uL, float vT, const char* what) {
        const FrameDynasetVertex want[4] = {{x - h, y + h, 0, colour, uL, vT},
                                            {x + h, y + h, 0, colour, uL + 0.25f, vT},
                                            {x - h, y - h, 0, colour, uL, vT + 0.25f},
                                            {x + h, y - h, 0, colour, uL + 0.25f, vT + 0.25f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(v[i].x, want[i].x, 1e-3f) << what << " " << i;
            EXPECT_NEAR(v[i].y, want[i].y, 1e-3f) << what << " " << i;
            EXPECT_EQ(v[i].z, 0.0f) << what << " " << i;
            EXPECT_EQ(v[i].color, want[i].color) << what << " " << i;
            EXPECT_FLOAT_EQ(v[i].u, want[i].u) << what << " " << i;
            EXPECT_FLOAT_EQ(v[i].v, want[i].v) << what << " " << i;
        }
    }
};

} // namespace compassmarkertest
} // namespace

using namespace compassmarkertest;

TEST_F(CompassMarkerBatchTest, IconsGoIntoAtlasCellsOnceAndEveryUpdateRefillsOneBatch) {
    // Marker n has file 100 + n, and markers 1 to 3 take cells 0 to 2, so a wrong cell shows up as
    // a wrong colour.
    Add(Icon(1, 1000, 5000, 2, 101));  // at the centre, explored
    Add(Icon(2, 30000, 5000, 3, 102)); // far east
    Add(Icon(3, 4000, 5000, 2, 103));  // unexplored: its icon waits in its cell
    Add(Icon(4, 1000, 5000, 0, 104));  // not shown at all: no cell
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    EXPECT_TRUE(markers.NeedsDraw());
    ASSERT_EQ(s_gr.atlases.size(), 1u);
    EXPECT_EQ(s_gr.atlasMade[0], (std::array<uint32_t, 4>{0, 128, 128, 0x70}));
    ASSERT_EQ(s_gr.materials.size(), 1u);
    EXPECT_EQ(s_gr.materialTextures[0], s_gr.atlases[0]);
    EXPECT_EQ(s_gr.materials[0], (std::array<uint32_t, 4>{7, 482, 992, 11}));
    ASSERT_EQ(s_gr.models.size(), 1u);
    EXPECT_EQ(s_gr.modelLayers[0], 6u);
    // Cells 0, 1 and 2 along the atlas's top row, 32 texels each.
    ASSERT_EQ(s_gr.blits.size(), 3u);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(s_gr.blits[c].pos.x, 32 * c);
        EXPECT_EQ(s_gr.blits[c].pos.y, 0u);
        EXPECT_EQ(Pixel(s_gr.atlases[0], 32 * c, 0), 0xFF000000u | (101 + c));
        EXPECT_EQ(Pixel(s_gr.atlases[0], 32 * c + 31, 31), 0xFF000000u | (101 + c));
    }
    ASSERT_NE(markers.Entry(4), nullptr);
    EXPECT_EQ(markers.Entry(4)->cell, COMPASS_MARKER_NO_CELL);
    // Cell 3 starts at x = 96; had marker 4 been given it, its colour would be here in place of 0.
    EXPECT_EQ(Pixel(s_gr.atlases[0], 96, 0), 0u);

    markers.Update(View(Coord2f{1000, 5000}));
    ASSERT_EQ(s_gr.fills.size(), 1u);
    const Fill& f = s_gr.fills[0];
    EXPECT_EQ(f.model, s_gr.models[0]);
    // Two quads, for markers 1 and 2. Marker 1 keeps its quad even though its alpha is 0, while
    // the hidden marker 3 adds none.
    ASSERT_EQ(f.vertices.size(), 8u);
    EXPECT_EQ(f.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    EXPECT_EQ(f.min.x, 0.0f);
    EXPECT_EQ(f.max.x, 256.0f);
    EXPECT_EQ(f.max.z, 256.0f);
    // Half size 256 x 16 / 256; the centre marker is clear, the far one on the rim at 191.
    ExpectQuad(&f.vertices[0], 128, 128, 16, 0x00FFFFFF, 0, 0, "centre");
    // 0.40625 of 256 is 104, so the rim lies at x = 128 + 104 = 232. The alpha 191 is 0xBF in the
    // top byte, and u = 0.25 picks cell 1.
    ExpectQuad(&f.vertices[4], (0.5f + 0.40625f) * 256, 128, 16, 0xBFFFFFFF, 0.25f, 0, "rim");

    // Exploring shows the waiting marker from its cell; no icon is copied again.
    compassfake::TheWorld().bits[0] |= 0x8;
    // This message makes the markers look at the explored blocks again. Marker 3 then adds the
    // third quad, whose first vertex, number 8, has u = 64 / 128 = 0.5.
    markers.OnUiMessage(0x1000008e, nullptr);
    markers.Update(View(Coord2f{1000, 5000}));
    ASSERT_EQ(s_gr.fills.size(), 2u);
    ASSERT_EQ(s_gr.fills[1].vertices.size(), 12u);
    EXPECT_EQ(s_gr.fills[1].vertices[8].u, 0.5f);
    EXPECT_EQ(s_gr.blits.size(), 3u);
    // A marker message recopies that marker's icon into its own cell.
    compassfake::TheWorld().markers[2].value2 = 202;
    // The marker id travels in the pointer argument itself, as a number and not an address. Marker
    // 2 owns cell 1, so the copy must land at x = 32.
    markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{2}));
    ASSERT_EQ(s_gr.blits.size(), 4u);
    EXPECT_EQ(s_gr.blits[3].pos.x, 32u);
    EXPECT_EQ(Pixel(s_gr.atlases[0], 32, 0), 0xFF000000u | 202);
    EXPECT_EQ(s_gr.atlases.size(), 1u);
}

TEST_F(CompassMarkerBatchTest, TheSeventeenthMarkerOpensASecondAtlasAndABigIconStaysInItsCell) {
    // Flags 3 show all 17 wherever they lie. An atlas of 4 x 4 cells holds 16, so markers 1 to 16
    // fill the first one.
    for (uint32_t id = 1; id <= 17; ++id)
        Add(Icon(id, 1000 + float(id) * 100, 5000, 3, 100 + id));
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    ASSERT_EQ(markers.BatchCount(), 2u);
    ASSERT_EQ(s_gr.atlases.size(), 2u);
    ASSERT_EQ(s_gr.models.size(), 2u);
    // Cell c of a batch at ((c mod 4) x 32, (c / 4) x 32).
    for (uint32_t c = 0; c < 16; ++c)
        EXPECT_EQ(Pixel(s_gr.atlases[0], c % 4 * 32 + 5, c / 4 * 32 + 7), 0xFF000000u | (101 + c))
            << c;
    // Marker 17, with file 117, takes cell 0 of the new atlas; cell 1, from x = 32, is still
    // blank.
    EXPECT_EQ(Pixel(s_gr.atlases[1], 0, 0), 0xFF000000u | 117);
    EXPECT_EQ(Pixel(s_gr.atlases[1], 32, 0), 0u);

    // An icon larger than a cell is cut to the cell.
    compassfake::TheWorld().icon = [](uint32_t file, uint32_t) { return SolidIcon(file, 64); };
    // Marker 18 gets cell 1 of the second atlas, x 32 to 63 and y 0 to 31, so (63, 31) is the last
    // texel its icon may touch.
    Add(Icon(18, 3000, 5000, 3, 118));
    markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{18}));
    EXPECT_EQ(Pixel(s_gr.atlases[1], 63, 31), 0xFF000000u | 118);
    // (64, 0) opens the cell to the right and (32, 32) the one below. A 64-texel icon copied whole
    // would have coloured both.
    EXPECT_EQ(Pixel(s_gr.atlases[1], 64, 0), 0u);
    EXPECT_EQ(Pixel(s_gr.atlases[1], 32, 32), 0u);

    markers.Update(View(Coord2f{1000, 5000}));
    ASSERT_EQ(s_gr.fills.size(), 2u);
    EXPECT_EQ(s_gr.fills[0].model, s_gr.models[0]);
    // 16 quads give 16 x 4 = 64 vertices and 16 x 6 = 96 indices. Index 90 opens the last quad,
    // number 15, whose first vertex is 15 x 4 = 60.
    EXPECT_EQ(s_gr.fills[0].vertices.size(), 64u);
    EXPECT_EQ(s_gr.fills[0].indices.size(), 96u);
    EXPECT_EQ(s_gr.fills[0].indices[90], 60u);
    EXPECT_EQ(s_gr.fills[1].model, s_gr.models[1]);
    ASSERT_EQ(s_gr.fills[1].vertices.size(), 8u);
    EXPECT_EQ(s_gr.fills[1].vertices[0].u, 0.0f);
    EXPECT_EQ(s_gr.fills[1].vertices[4].u, 0.25f);
}

TEST_F(CompassMarkersTest, VisibilityFollowsTheFlagsAndTheExploredBlocks) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    // The rows cross the flags with positions inside, outside and nowhere on the grid. The NaN row
    // matters because converting NaN to an integer block number is undefined, so such a position
    // has to be turned away first.
    struct Case {
        const char* what;
        CharCliMarker marker;
        bool observer;
        uint32_t dimsX;
        bool shown;
    } cases[] = {
        {"explored", MkMarker(1, 1000, 5000, 2), false, 8, true},
        {"not shown at all", MkMarker(1, 1000, 5000, 1), false, 8, false},
        {"unexplored", MkMarker(1, 4000, 5000, 2), false, 8, false},
        {"anywhere", MkMarker(1, 4000, 5000, 3), false, 8, true},
        {"beyond the explored grid", MkMarker(1, 20000, 5000, 2), false, 8, false},
        {"below the map", MkMarker(1, 1000, -90000, 2), false, 8, false},
        {"no explored grid", MkMarker(1, 4000, 5000, 2), false, 0, true},
        {"hidden flag wins over no grid", MkMarker(1, 4000, 5000, 0), false, 0, false},
        {"nowhere", MkMarker(1, NAN, NAN, 2), false, 8, false},
    };
    for (const Case& c : cases) {
        // The width changes after markers was built, so Visible has to read the grid when called;
        // a copy taken at construction would fail the rows with no grid.
        compassfake::TheWorld().dims.x = c.dimsX;
        EXPECT_EQ(markers.Visible(c.marker), c.shown) << c.what;
    }
    // An observer sees the whole map.
    compassfake::TheWorld().observer = true;
    CCompassMarkers observed(Rect2f{0, 0, 256, 256});
    // The grid has to be there for this check: with a width of 0 the marker would show without an
    // observer too, and the result would prove nothing.
    compassfake::TheWorld().dims.x = 8;
    EXPECT_TRUE(observed.Visible(MkMarker(1, 4000, 5000, 2)));
}

TEST_F(CompassMarkersTest, AlphaFadesNearTheCentreAndHoldsOnTheRim) {
    // d is the distance from the disc's centre as a fraction of its width, 0.40625 being the rim.
    // From there on the alpha holds at 191, while a hovered marker gets 255 both at the centre and
    // far out.
    struct Case {
        float d;
        bool hovered;
        uint32_t alpha;
    } cases[] = {
        {0.0f, false, 0},    {0.05f, false, 77},  {0.2f, false, 158},  {0.36f, false, 171},
        {0.40625f, false, 191}, {0.5f, false, 191}, {0.0f, true, 255}, {0.9f, true, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompassMarkerAlpha(c.d, c.hovered), c.alpha) << c.d;
}

TEST_F(CompassMarkersTest, UpdatePinsFarMarkersToTheRimAndHitTestsFindThem) {
    Add(MkMarker(1, 1000, 5000, 2));  // at the centre, explored
    Add(MkMarker(2, 30000, 5000, 3)); // far east
    Add(MkMarker(3, 4000, 5000, 2));  // unexplored: not drawn, but has its icon ready
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    EXPECT_EQ(compassfake::TheWorld().icons, 3);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(1), 0u);
    EXPECT_EQ(markers.AlphaOf(2), 191u);
    // The pointer is used again after SetHovered and a second Update, so the entry has to stay
    // where it is in memory through both.
    const CompassMarkerEntry* far = markers.Entry(2);
    ASSERT_NE(far, nullptr);
    EXPECT_NEAR(far->x, (0.5f + 0.40625f) * 256, 1e-2f);
    EXPECT_NEAR(far->y, 128, 1e-2f);
    markers.SetHovered(2);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(2), 255u);

    Coord2f pos{0, 0};
    // Marker 2 sits at x = 232: 5 units off still hits, 13 units off misses. The second argument
    // may be null when the position is not wanted.
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 5, far->y}, &pos), 2u);
    EXPECT_EQ(pos.x, far->x);
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 13, far->y}, nullptr), 0u);
    // Marker 1 has alpha 0 here yet is still found: a fully faded marker can be hit, a hidden one
    // cannot.
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{128, 128}, nullptr), 1u);
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{1100, 5000}), 1u);
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{4000, 5000}), 0u); // marker 3 is hidden
    // Ordered comparisons with NaN are false, so a search that rejects by distance > limit would
    // let this point match a marker.
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{NAN, 0}), 0u);
}

TEST_F(CompassMarkersTest, ExploringABlockRevealsItsMarkers) {
    Add(MkMarker(3, 4000, 5000, 2));
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    ASSERT_NE(markers.Entry(3), nullptr);
    EXPECT_FALSE(markers.Entry(3)->visible);
    compassfake::TheWorld().bits[0] |= 0x8; // block (3, 0)
    // The entry holds a stored answer, so changing the bits does nothing to it until the message
    // has it worked out anew.
    EXPECT_FALSE(markers.Entry(3)->visible);
    EXPECT_TRUE(markers.OnUiMessage(0x1000008e, nullptr));
    EXPECT_TRUE(markers.Entry(3)->visible);
}

TEST_F(CompassMarkersTest, MarkerIdsFromTheServerAreChecked) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    // Flags 3 rule out visibility as the reason for a refusal, so it has to be the id. 0 is what
    // the hit tests return for no marker, and the limit itself is already too large.
    markers.AddOrRefresh(MkMarker(0, 1000, 5000, 3));
    markers.AddOrRefresh(MkMarker(COMPASS_MARKER_ID_LIMIT, 1000, 5000, 3));
    markers.AddOrRefresh(MkMarker(0xFFFFFFFFu, 1000, 5000, 3));
    // No icon was asked for, so the id is checked before the marker costs any work.
    EXPECT_EQ(compassfake::TheWorld().icons, 0);
    EXPECT_EQ(markers.Entry(0), nullptr);
    EXPECT_EQ(markers.Entry(0xFFFFFFFFu), nullptr);
    // A marker message for a marker the service does not have adds nothing.
    EXPECT_TRUE(markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{12})));
    EXPECT_EQ(markers.Entry(12), nullptr);
    Add(MkMarker(12, 1000, 5000, 2));
    markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{12}));
    ASSERT_NE(markers.Entry(12), nullptr);
    EXPECT_TRUE(markers.Entry(12)->visible);
    // Once removed it is neither drawn nor found.
    compassfake::TheWorld().markers.erase(12);
    // The service has lost the marker and no message told of it, so Update itself has to notice.
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{1000, 5000}), 0u);
    // False for a message the markers do not handle is what lets CompassPartsUiMessage offer it to
    // the target.
    EXPECT_FALSE(markers.OnUiMessage(0x10000090, nullptr));
}
