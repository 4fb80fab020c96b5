#include "mapdraw/shoredraw.h"

#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "map/shore/shore.h"
#include "mapdraw/maprender.h"
#include "os/os_test_util.h"
#include "tests/map/shore_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using maptest::ShoreChainW;

const float kShoreMapRect[4] = {0, 0, 30720, 30720}; // 10 x 10 cells

} // namespace

TEST(ShoreStripTest, NormalsSumTheSegmentsAround) {
    // An open line along x: every normal points to +y, even at the ends.
    const Coord2f line[] = {{100, 100}, {200, 100}, {300, 100}};
    for (uint32_t i = 0; i < 3; ++i) {
        const Coord2f n = ShoreChainNormal(3, line, false, i);
        EXPECT_FLOAT_EQ(n.x, 0) << i;
        EXPECT_FLOAT_EQ(n.y, 1) << i;
    }
    // A closed square of four points reaches one segment on either side: the corner normal is
    // the diagonal, to the left of the walk (inwards for this counter-clockwise one).
    const Coord2f square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Coord2f n = ShoreChainNormal(4, square, true, 0);
    EXPECT_NEAR(n.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-6);
    // Eight points or more reach two segments on either side.
    // At point 0: (10, 0) + (10, 0) + (0, 10) + (-5, 10) = (15, 20).
    const Coord2f octagon[] = {{0, 0},   {10, 0},  {20, 5}, {20, 10},
                               {20, 20}, {10, 20}, {0, 20}, {0, 10}};
    const Coord2f m = ShoreChainNormal(8, octagon, true, 0);
    EXPECT_NEAR(m.x, 0.6f, 1e-6);
    EXPECT_NEAR(m.y, 0.8f, 1e-6);
    // A back-and-forth chain cancels: the normal stays zero.
    const Coord2f fold[] = {{0, 0}, {10, 0}, {0, 0}};
    const Coord2f z = ShoreChainNormal(3, fold, false, 1);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);
}

TEST(ShoreStripTest, OpenChainStripHasKnownVertices) {
    const Coord2f line[] = {{100, 100}, {200, 100}, {300, 100}};
    ShoreStrip s;
    // Texture width 112: one repeat spans 96 units; height 11 puts the edge at 10, the outer
    // edge at 5.
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, line, 11, false, 112, 0.5f, &s));
    const uint32_t edge = 0x80FFFFFF; // alpha round(0.5 x 255) = 128
    const ShoreVertex want[] = {
        {100, 196, 5, 0x00FFFFFF, 0, 1},
        {100, 100, 10, 0x00FFFFFF, 0, 0}, // the open end is transparent
        {200, 196, 5, 0x00FFFFFF, 100 / 96.0f, 1},
        {200, 100, 10, edge, 100 / 96.0f, 0},
        {300, 196, 5, 0x00FFFFFF, 100 / 96.0f + 100 / 96.0f, 1},
        {300, 100, 10, 0x00FFFFFF, 100 / 96.0f + 100 / 96.0f, 0},
    };
    ASSERT_EQ(s.vertices.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.vertices[i].x, want[i].x) << i;
        EXPECT_EQ(s.vertices[i].y, want[i].y) << i;
        EXPECT_EQ(s.vertices[i].z, want[i].z) << i;
        EXPECT_EQ(s.vertices[i].color, want[i].color) << i;
        EXPECT_FLOAT_EQ(s.vertices[i].u, want[i].u) << i;
        EXPECT_EQ(s.vertices[i].v, want[i].v) << i;
    }
    EXPECT_EQ(s.indices, (std::vector<uint16_t>{0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5}));
}

TEST(ShoreStripTest, DownFacingSegmentsExchangeTheirFirstVertices) {
    // A line walked the other way keeps its triangles facing up: nothing is exchanged.
    const Coord2f back[] = {{300, 100}, {200, 100}, {100, 100}};
    ShoreStrip s;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, back, 11, false, 112, 1, &s));
    ASSERT_EQ(s.vertices.size(), 6u);
    EXPECT_EQ(s.vertices[0].x, 300);
    EXPECT_EQ(s.vertices[0].y, 4);
    EXPECT_EQ(s.vertices[2].x, 200);
    // A chain that folds back along itself: all normals point to +y, so the second segment's
    // second triangle (outer 1, outer 2, edge 2) faces down and outer 1 and outer 2 trade
    // their whole vertex data.
    const Coord2f fold[] = {{1000, 1000}, {1200, 1000}, {1100, 1000}};
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, fold, 11, false, 112, 1, &s));
    ASSERT_EQ(s.vertices.size(), 6u);
    EXPECT_EQ(s.vertices[0].x, 1000); // the first segment faces up and stays
    EXPECT_EQ(s.vertices[2].x, 1100);
    EXPECT_EQ(s.vertices[2].y, 1096);
    EXPECT_FLOAT_EQ(s.vertices[2].u, 300 / 96.0f);
    EXPECT_EQ(s.vertices[4].x, 1200);
    EXPECT_FLOAT_EQ(s.vertices[4].u, 200 / 96.0f);
    EXPECT_EQ(s.vertices[4].color, 0x00FFFFFFu);
}

TEST(ShoreStripTest, StripsStayInTheirCell) {
    // Points 0 and 1 in the first cell, 2 and 3 in the next one along x.
    const Coord2f line[] = {{2900, 50}, {3000, 50}, {3100, 50}, {3200, 50}};
    ShoreStrip a, b, none;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 4, line, 1, false, 112, 1, &a));
    ASSERT_TRUE(ShoreBuildStripGeometry({3072, 0, 6144, 3072}, 4, line, 1, false, 112, 1, &b));
    EXPECT_FALSE(ShoreBuildStripGeometry({0, 3072, 3072, 6144}, 4, line, 1, false, 112, 1, &none));
    // The first cell's strip runs from point 0 and closes at point 2, outside the cell.
    ASSERT_EQ(a.vertices.size(), 6u);
    EXPECT_EQ(a.vertices[5].x, 3100);
    EXPECT_EQ(a.vertices[5].color, 0xFFFFFFFFu);
    // The second starts at point 2 with u carried on from nothing: u restarts per strip.
    ASSERT_EQ(b.vertices.size(), 4u);
    EXPECT_EQ(b.vertices[0].x, 3100);
    EXPECT_EQ(b.vertices[0].u, 0);
    EXPECT_EQ(b.vertices[3].color, 0x00FFFFFFu); // the open chain's last point
    // A chain of one point has no segment.
    EXPECT_FALSE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 1, line, 1, false, 112, 1, &none));
}

TEST(ShoreStripTest, ClosedChainIsOpaqueAllRound) {
    const Coord2f square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    ShoreStrip s;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 4, square, 1, true, 112, 1, &s));
    // Four segments and the closing pair back at point 0.
    ASSERT_EQ(s.vertices.size(), 10u);
    EXPECT_EQ(s.indices.size(), 24u);
    for (size_t i = 1; i < s.vertices.size(); i += 2)
        EXPECT_EQ(s.vertices[i].color, 0xFFFFFFFFu) << i;
    EXPECT_EQ(s.vertices[9].x, 100);
    EXPECT_EQ(s.vertices[9].y, 100);
    EXPECT_FLOAT_EQ(s.vertices[9].u, 400 / 96.0f);
}

TEST(ShoreAnimateTest, WaveStateAtKnownPhases) {
    struct Case {
        float phase, alpha, slide;
    };
    const Case cases[] = {
        {0, 0.5f, 0},
        {0.25f, 0.5015625f, 0.70710678f},
        {0.5f, 0.9f, 1},
        {0.75f, 0.63639610f, 0.92387953f},
    };
    for (const Case& c : cases) {
        float alpha, slide;
        ShoreWaveState(c.phase, &alpha, &slide);
        EXPECT_NEAR(alpha, c.alpha, 1e-6) << c.phase;
        EXPECT_NEAR(slide, c.slide, 1e-6) << c.phase;
    }
}

namespace {

// The strips' textures are image files of 112 x 16 texels in a folder of the test's own (the
// renderer shares a file's texture by name); a third name has no file.
class ShoreDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        MapDrawInstall(&MapRenderDrawing());
        const std::string& dir = m_folder.Path();
        for (const char16_t* name : {u"waves.dds", u"foam.dds", u"missing.dds"}) {
            m_names.push_back(std::u16string(dir.begin(), dir.end()) + u"/" + name);
            m_deps += m_names.back();
            m_deps.push_back(0);
        }
        m_deps.push_back(0);
        for (size_t k = 0; k < 2; ++k) {
            uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, Coord2u{112, 16}, 1, nullptr);
            std::memset(bits[0], int(0x40 * k + 0x20), 112 * 16 * 4);
            EXPECT_TRUE(GrImageSaveFile(m_names[k].c_str(), bits, nullptr, GR_FORMAT_ARGB8888,
                                        Coord2u{112, 16}, 1));
            GrImageFree(bits);
        }
        m_handles = HandleGetStats().allocCount;
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
    MapShore* LoadShore(const std::vector<ShoreChainW>& chains) {
        const std::string bytes = maptest::ShoreChunk(chains);
        return ShoreLoad(kShoreMapRect, uint32_t(bytes.size()), bytes.data(), m_deps.c_str());
    }
    // Updates the shore and draws it, as a frame does.
    static void Frame(MapShore* shore, float seconds, float heightOffset, const Coord3f& camera,
                      CArray<uintptr_t>* models = nullptr) {
        ShoreUpdate(shore, seconds, heightOffset, camera);
        CArray<uintptr_t> drawn(16);
        ShoreDraw(shore, nullptr, models ? models : &drawn);
    }
    // Handles open beyond those at the start of the test.
    uint32_t OpenHandles() const { return HandleGetStats().allocCount - m_handles; }
    static uint32_t Models(const ShoreDrawing& d) {
        uint32_t n = 0;
        for (const ShoreCell& c : d.m_grid)
            n += (c.modelA ? 1 : 0) + (c.modelB ? 1 : 0);
        return n;
    }
    static const CIGrModel& Model(HGrModel h) { return *IGrModelFromHandle(h); }

    OsTempFolder m_folder;
    std::vector<std::u16string> m_names;
    std::u16string m_deps;
    uint32_t m_handles = 0;
};

} // namespace

TEST_F(ShoreDrawTest, TheWindowsCellsAreBuiltMovedAndFreed) {
    // One chain in every cell of row 0, each two points.
    std::vector<ShoreChainW> chains;
    for (int x = 0; x < 10; ++x) {
        ShoreChainW c;
        c.points = {{x * 3072.0f + 100, 100}, {x * 3072.0f + 200, 100}};
        chains.push_back(c);
    }
    MapShore* shore = LoadShore(chains);
    ASSERT_NE(shore, nullptr);
    // Nothing is made before the first draw.
    ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
    EXPECT_EQ(shore->drawing, nullptr);
    // At the map's corner: cells [0, 5) in both axes, models A and B of five cells, and no
    // other handle left open.
    CArray<uintptr_t> models(16);
    Frame(shore, 0, 0, Coord3f{0, 0, 0}, &models);
    ASSERT_TRUE(shore->drawing);
    const ShoreDrawing& d = *shore->drawing;
    EXPECT_EQ(Models(d), 10u);
    EXPECT_EQ(models.Count(), 10u);
    EXPECT_EQ(OpenHandles(), 10u);
    std::vector<HGrModel> before;
    for (int x = 0; x < 5; ++x)
        before.push_back(d.m_grid[size_t(x)].modelA);
    CIGrModel* first = IGrModelFromHandle(before[0]);
    first->AddRef();
    const int32_t refs = first->GetRefCount();
    // Within the same cell nothing is rebuilt.
    Frame(shore, 0, 0, Coord3f{3000, 3000, 0});
    EXPECT_EQ(OpenHandles(), 10u);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(d.m_grid[size_t(x)].modelA, before[size_t(x)]) << x;
    // One cell along x: the window becomes [0, 6); cell 5 is built, the rest kept.
    Frame(shore, 0, 0, Coord3f{3072, 100, 0});
    EXPECT_EQ(d.window.x1, 6);
    EXPECT_EQ(Models(d), 12u);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(d.m_grid[size_t(x)].modelA, before[size_t(x)]) << x;
    // Six cells on: [1, 10) x [0, 5): cell 0 is freed, the others shift one slot down.
    Frame(shore, 0, 0, Coord3f{6 * 3072 + 10, 100, 0});
    EXPECT_EQ(d.window.x0, 1);
    EXPECT_EQ(d.window.x1, 10);
    EXPECT_EQ(d.gridOrigin.x, 1);
    EXPECT_EQ(first->GetRefCount(), refs - 1);
    first->Release();
    EXPECT_EQ(d.m_grid[0].modelA, before[1]);
    EXPECT_EQ(Models(d), 18u);
    EXPECT_EQ(OpenHandles(), 18u);
    // Far outside the map the camera is clamped to the edge; further out changes nothing.
    Frame(shore, 0, 0, Coord3f{1e9f, -1e9f, 0});
    const uint32_t open = OpenHandles();
    Frame(shore, 0, 0, Coord3f{2e9f, -2e9f, 0});
    EXPECT_EQ(OpenHandles(), open);
    ShoreDestroy(shore);
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(ShoreDrawTest, CellsGatherOnlyTheChainsThatOverlapThem) {
    ShoreChainW across, inside;
    across.points = {{3000, 100}, {3100, 100}, {3200, 100}};
    inside.points = {{500, 500}, {600, 500}};
    inside.frequency = 2;
    MapShore* shore = LoadShore({across, inside});
    ASSERT_NE(shore, nullptr);
    Frame(shore, 0, 0, Coord3f{0, 0, 0});
    const ShoreCell& c0 = shore->drawing->m_grid[0];
    const ShoreCell& c1 = shore->drawing->m_grid[1];
    ASSERT_NE(c0.modelA, nullptr);
    ASSERT_NE(c1.modelA, nullptr);
    EXPECT_EQ(Model(c0.modelA).m_submodel.Count(), 2u);
    EXPECT_EQ(c0.periods, (std::vector<float>{0, 0.5f}));
    ASSERT_EQ(Model(c1.modelA).m_submodel.Count(), 1u);
    ASSERT_EQ(Model(c1.modelB).m_submodel.Count(), 1u);
    EXPECT_EQ(Model(c1.modelB).m_submodel[0].geosetId, Model(c1.modelA).m_submodel[0].geosetId);
    EXPECT_EQ(Model(c1.modelB).m_submodel[0].material, Model(c1.modelA).m_submodel[0].material);
    EXPECT_EQ(shore->drawing->m_grid[2].modelA, nullptr); // no chain, no model
    // The cell's geosets, materials and textures belong to its models once they are made: the
    // two cells' models are the only handles open.
    EXPECT_EQ(OpenHandles(), 4u);
    ShoreDestroy(shore);
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(ShoreDrawTest, MaterialsTryTheTwoStageFormOnce) {
    for (bool valid : {true, false}) {
        // Only a device can say that it draws the two-stage form.
        HGrDevice device = valid ? Create() : nullptr;
        ShoreChainW a, b;
        a.points = {{100, 100}, {200, 100}};
        b.points = {{3172, 100}, {3272, 100}};
        b.texture = 1;
        MapShore* shore = LoadShore({a, b});
        ASSERT_NE(shore, nullptr);
        Frame(shore, 0, 0, Coord3f{0, 0, 0});
        const ShoreDrawing& d = *shore->drawing;
        const CIGrMaterial* got[2] = {Model(d.m_grid[0].modelA).m_submodel[0].material,
                                      Model(d.m_grid[1].modelA).m_submodel[0].material};
        for (size_t k = 0; k < 2; ++k) {
            HGrTexture texture = GrTextureCreateFromFile(m_names[k].c_str(), 0);
            HGrMaterial want;
            if (valid) {
                const uint32_t bufferOp = 7, count = 2, args[2] = {3075, 12};
                const HGrTexture textures[2] = {texture, nullptr};
                const uint32_t ops[2] = {13, 13}, flags[2] = {10496, 0};
                const int32_t arrays[2] = {0, 0};
                want = GrMaterialCreatePasses(1, &bufferOp, &count, count, args, textures, ops, ops,
                                              flags, arrays, nullptr, 0x40, 6);
            } else {
                // Refused once: every chain draws with one layer of its own texture.
                const uint32_t op = 7, mode = 0x2962;
                want = GrMaterialCreate(1, &texture, &op, &mode, nullptr, nullptr, 0x40, 6);
            }
            EXPECT_EQ(got[k], IGrMaterialFromHandle(want)) << valid << k;
            HandleClose(want);
            HandleClose(texture);
        }
        EXPECT_EQ(d.materialFlags, valid ? uint32_t(SHORE_MATERIAL_PASSES_VALID) : 0u);
        ShoreDestroy(shore);
        if (device)
            Close(device);
    }
}

TEST_F(ShoreDrawTest, TextureDimensionsSetTheRepeatAndUnreadableOnesGiveTheDefault) {
    ShoreChainW a, b;
    a.points = {{100, 100}, {200, 100}};
    a.texture = 2; // no such file
    b.points = {{3172, 100}, {3272, 100}};
    MapShore* shore = LoadShore({a, b});
    ASSERT_NE(shore, nullptr);
    Frame(shore, 0, 0, Coord3f{0, 0, 0});
    const ShoreDrawing& d = *shore->drawing;
    ASSERT_EQ(d.textureDims.size(), 2u);
    EXPECT_EQ(d.textureDims[0].x, 128u);
    EXPECT_EQ(d.textureDims[0].y, 128u);
    EXPECT_EQ(d.textureDims[1].x, 112u);
    EXPECT_EQ(d.textureDims[1].y, 16u);
    // L = 128 x 96 / 112: the outer edge lies that far out and u advances by 100 / L.
    const CIGrGeoset* geoset = Model(d.m_grid[0].modelA).m_submodel[0].geoset;
    ASSERT_TRUE(geoset);
    ASSERT_EQ(geoset->m_data->m_vertexCount, 4u);
    ASSERT_EQ(geoset->m_data->m_vertexSize, sizeof(ShoreVertex));
    std::vector<ShoreVertex> v(4);
    std::memcpy(v.data(), geoset->m_data->m_vertices, 4 * sizeof(ShoreVertex));
    const float length = 128.0f * 96.0f / 112.0f;
    EXPECT_FLOAT_EQ(v[0].y, 100 + length);
    EXPECT_FLOAT_EQ(v[2].u, 100 / length);
    ShoreDestroy(shore);
}

TEST_F(ShoreDrawTest, ModelsPlayHalfAPeriodApart) {
    ShoreChainW still, moving;
    still.points = {{100, 100}, {200, 100}};
    moving.points = {{100, 300}, {200, 300}};
    moving.frequency = 1;
    MapShore* shore = LoadShore({still, moving});
    ASSERT_NE(shore, nullptr);
    const uint8_t diffuse[3] = {255, 0, 255}, ambient[3] = {0, 0, 0};
    ShoreSetLight(shore, Coord3f{0, 0, 1}, diffuse, 1, ambient, 0);
    Frame(shore, 0.25f, -40, Coord3f{0, 0, 0});
    const ShoreCell& cell = shore->drawing->m_grid[0];
    struct Want {
        HGrModel model;
        uint32_t geoset;
        float du, dv;
        uint32_t alpha;
    };
    const Want wants[] = {
        // Frequency 0: a fixed wave at phase 0.5 on both models.
        {cell.modelA, 0, 0, 0.0625f, 229},
        {cell.modelB, 0, -0.65f, 0.0625f, 229},
        // Period 1 at 0.25 s: phase 0.25 on A, 0.75 on B.
        {cell.modelA, 1, 0, 0.70710678f * 1.0625f - 1, 127},
        {cell.modelB, 1, -0.65f, 0.92387953f * 1.0625f - 1, 162},
    };
    for (const Want& w : wants) {
        const CIGrModel& m = Model(w.model);
        ASSERT_GT(m.m_textureTransform.Count(), w.geoset);
        const GrMatrix& t = m.m_textureTransform[w.geoset];
        EXPECT_EQ(t.m[0][0], 1);
        EXPECT_NEAR(t.m[0][3], w.du, 1e-6);
        EXPECT_NEAR(t.m[1][3], w.dv, 1e-5);
        EXPECT_EQ(m.m_submodel[w.geoset].color, w.alpha << 24 | 0xFF00FF) << w.geoset;
    }
    // A negative water altitude lowers the strips; a positive one leaves them.
    auto lowered = [](const CIGrModel& m) {
        return m.m_combinedTransform[m.m_worldToCombined[0]].m[2][3];
    };
    EXPECT_EQ(lowered(Model(cell.modelA)), -40);
    Frame(shore, 0, 25, Coord3f{0, 0, 0});
    EXPECT_EQ(lowered(Model(cell.modelB)), 0);
    ShoreDestroy(shore);
}

TEST_F(ShoreDrawTest, VisibilityRowsPickTheCells) {
    ShoreChainW a, b;
    a.points = {{100, 100}, {200, 100}};     // cell (0, 0): the map's bottom row
    b.points = {{3172, 3172}, {3272, 3172}}; // cell (1, 1)
    MapShore* shore = LoadShore({a, b});
    ASSERT_NE(shore, nullptr);
    CArray<uintptr_t> all(8);
    Frame(shore, 0, 0, Coord3f{10, 10, 0}, &all);
    ASSERT_EQ(all.Count(), 4u);
    // The camera's chunk is column 0, row 9 counted from the top: row 12 of the window. Cell
    // (1, 1) is chunk column 1, row 8: window column 13, row 11.
    uint32_t rows[25] = {};
    rows[11] = 1u << 13;
    CArray<uintptr_t> some(8);
    ShoreDraw(shore, rows, &some);
    ASSERT_EQ(some.Count(), 2u);
    const ShoreCell& c11 = shore->drawing->m_grid[size_t(SHORE_GRID_DIMS + 1)];
    EXPECT_EQ(some[0], reinterpret_cast<uintptr_t>(c11.modelA));
    EXPECT_EQ(some[1], reinterpret_cast<uintptr_t>(c11.modelB));
    const uint32_t none[25] = {};
    CArray<uintptr_t> empty(8);
    ShoreDraw(shore, none, &empty);
    EXPECT_EQ(empty.Count(), 0u);
    ShoreDestroy(shore);
}

TEST_F(ShoreDrawTest, PeriodsThatAreNotNumbersHoldTheStillWave) {
    ShoreChainW tiny;
    tiny.points = {{100, 100}, {200, 100}};
    tiny.frequency = 1e-40f; // its period overflows
    MapShore* shore = LoadShore({tiny});
    ASSERT_NE(shore, nullptr);
    Frame(shore, 3.0e38f, 0, Coord3f{0, 0, 0});
    const ShoreCell& cell = shore->drawing->m_grid[0];
    EXPECT_EQ(cell.periods, (std::vector<float>{0}));
    EXPECT_EQ(Model(cell.modelA).m_submodel[0].color >> 24, 229u);
    ShoreDestroy(shore);
}

// The shore's cells become renderer models: one submodel per strip, a duplicate sharing them,
// and the strip's vertices as the renderer holds them.
TEST_F(ShoreDrawTest, ShoreCellsBecomeRendererModels) {
    maptest::ShoreChainW a, b;
    a.points = {{100, 100}, {200, 100}, {300, 100}};
    b.points = {{500, 500}, {600, 500}};
    b.frequency = 1;
    const std::string bytes = maptest::ShoreChunk({a, b});
    const float rect[4] = {0, 0, 6144, 6144};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes.size()), bytes.data(), u"waves.dds\0");
    ASSERT_TRUE(shore);
    ShoreUpdate(shore, 0.25f, -10, Coord3f{10, 10, 0});
    CArray<uintptr_t> models(4);
    ShoreDraw(shore, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->m_submodel.Count(), 2u);
        CIGrGeoset* strip = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0));
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->m_data->m_vertexCount, 6u);
    }
    ShoreDestroy(shore);
}

// A cell crossed by many chains draws every strip: the model is not capped at a few submodels.
TEST_F(ShoreDrawTest, CellOfManyChainsDrawsEveryStrip) {
    std::vector<maptest::ShoreChainW> chains(12);
    for (size_t i = 0; i < chains.size(); ++i) {
        const float y = 100.0f + 200.0f * float(i);
        chains[i].points = {{100, y}, {200, y}, {300, y}};
    }
    const std::string bytes = maptest::ShoreChunk(chains);
    const float rect[4] = {0, 0, 6144, 6144};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes.size()), bytes.data(), u"waves.dds\0");
    ASSERT_TRUE(shore);
    ShoreUpdate(shore, 0.25f, 0, Coord3f{10, 10, 0});
    CArray<uintptr_t> models(4);
    ShoreDraw(shore, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_submodel.Count(), 12u);
    }
    ShoreDestroy(shore);
}
