#include "mapdraw/zonesdraw.h"

#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "map/mapdrawing.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"
#include "mapdraw/maprender.h"
#include "mapdraw/terraindraw.h"
#include "mapdraw/zonecoverdraw.h"
#include "model/mdlmodel.h"

#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

// One prop in every cell of levels 1-4 at its centre, of one model entry; every other one lit,
// half transparent.
struct ZdtFiller {
    ZoneModelEntry entry;
    ZoneLayer layer{};
};

void ZdtPopulate(MapZones* z, uint32_t level, int32_t cx, int32_t cy, uintptr_t user) {
    if (level == 0)
        return;
    ZdtFiller* f = reinterpret_cast<ZdtFiller*>(user);
    ZoneProp p;
    p.mipLevel = uint8_t(level);
    const float cs = ZoneCellSize(level);
    p.position = Coord3f{(float(cx) + 0.5f) * cs, (float(cy) + 0.5f) * cs, 0};
    p.forward = Coord3f{0, 1, 0};
    p.up = Coord3f{0, 0, -1};
    p.layer = &f->layer;
    p.scale = 1.5f;
    p.lit = ((cx + cy) & 1) != 0;
    p.opacity = 0.5f;
    const bool slots[ZONE_SLOTS_PER_CHUNK] = {false, false, true, false, false};
    ZonesStoreCell(z, level, cx, cy, 1, &p, slots);
}

class ZonesDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        InstallZonesServices();
        MapDrawInstall(&MapRenderDrawing());
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        ResetZonesServices();
        grtest::ModelTest::TearDown();
    }
    // One zone of one level-0 layer (radius 5) of one model, every square inside.
    static MapZones* GroundCover() {
        const float rect[4] = {-3072, -3072, 3072, 3072};
        std::vector<maptest::ZZone> zones(1);
        zones[0] = {7, 5, 0, 0, {{0, 0}, {0, 384}, {768, 384}, {768, 0}}};
        zones[0].bounds[2] = 4, zones[0].bounds[3] = 2;
        const std::string chunk = maptest::ZonesExpanded({{7, 1, 1}}, zones, {0xFF, 0xFF}, {0});
        return ZonesCreateFromData(rect, 0, uint32_t(chunk.size()), chunk.data(), u"grass.mdl\0");
    }
    // Zones filled by ZdtPopulate from a level-1 layer of one model file the archive lacks,
    // around the camera at (10, 10).
    static MapZones* Props(ZdtFiller* f, float fadeStart) {
        f->entry.name = u"/no/such/tree.mdl";
        f->entry.impostorDistance = 3916;
        f->layer.level = 1;
        f->layer.modelCount = 1;
        f->layer.models = &f->entry;
        f->layer.fadeStart = fadeStart;
        const float rect[4] = {-24576, -24576, 24576, 24576};
        MapZones* z = ZonesCreate(rect, 0);
        ZonesSetCellProcs(z, ZoneCellProcs{.populate = ZdtPopulate,
                                           .buildCluster = nullptr,
                                           .user = reinterpret_cast<uintptr_t>(f)});
        ZonesUpdate(z, Coord3f{10, 10, 0}, Coord3f{0, 0, 0}, nullptr);
        return z;
    }
};

// Ground cover through the real renderer: a model the archive lacks is drawn as the white quad,
// and each 4 x 4 block of cells with props becomes one renderer model when it is first drawn,
// its props merged, on the ground-cover layer; what was made goes with the zones.
TEST_F(ZonesDrawTest, GroundCoverBecomesClusterModels) {
    const uint32_t handles = HandleGetStats().allocCount;
    MapZones* z = GroundCover();
    ASSERT_TRUE(z);
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    const uint32_t beforeCover = HandleGetStats().allocCount;
    ZonesDrawing* d = ZonesDrawPrepare(z);
    ASSERT_EQ(z->drawing, d);
    // The atlas and the quad stay; the white texture went once copied.
    EXPECT_EQ(HandleGetStats().allocCount, beforeCover + 2);
    ASSERT_EQ(d->coverModels.size(), 2u);
    EXPECT_TRUE(d->coverModels[1].geoset);
    ASSERT_TRUE(d->atlas);
    // The writer's size code 1: one 16 x 8 texture.
    EXPECT_EQ(d->atlasSize[0], 16u);
    EXPECT_EQ(d->atlasSize[1], 8u);
    uint32_t props = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            ZoneProp* first;
            uint32_t mask;
            props += ZonesReadCell(z, 0, x, y, &first, &mask);
        }
    ASSERT_GT(props, 0u);
    // Nothing is made before the blocks are drawn.
    for (const ZoneClusterModel& c : d->clusters)
        EXPECT_FALSE(c.model);
    CArray<uintptr_t> models;
    ZonesDrawCollect(z, 0, 0.016f, 1, 1, &models);
    uint32_t clusters = 0;
    for (const ZoneClusterModel& c : d->clusters) {
        if (!c.model)
            continue;
        ++clusters;
        CIGrModel* model = IGrModelFromHandle(c.model);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_layer, 8u);
        // The block's props merged into one draw item.
        EXPECT_EQ(model->m_submodel.Count(), 1u);
        // No light map: the one-layer material, never transformed.
        EXPECT_FALSE(c.flags & ZONE_CLUSTER_FLAG_MULTITEXTURED);
    }
    EXPECT_GT(clusters, 0u);
    EXPECT_EQ(models.Count(), clusters);
    // Drawn again, the same models: nothing more is made.
    const uint32_t made = HandleGetStats().allocCount;
    CArray<uintptr_t> again;
    ZonesDrawCollect(z, 0, 0.016f, 1, 2, &again);
    ZonesDrawCollect(z, 1, 0.016f, 1, 2, &again);
    EXPECT_EQ(HandleGetStats().allocCount, made);
    for (uint32_t i = 0; i < models.Count(); ++i)
        EXPECT_EQ(again[i], models[i]);
    ZonesDestroy(z);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}

// A block that leaves the window loses its model at the next draw; one that comes back is made
// anew.
TEST_F(ZonesDrawTest, ClustersOfBlocksThatLeaveAreReleased) {
    MapZones* z = GroundCover();
    ASSERT_TRUE(z);
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    CArray<uintptr_t> models;
    ZonesDrawCollect(z, 0, 0.016f, 1, 1, &models);
    ASSERT_GT(models.Count(), 0u);
    const uint32_t drawn = HandleGetStats().allocCount;
    // Far enough that no block of the zone is in the level-0 window.
    ZonesUpdate(z, Coord3f{-2900, -2900, 0}, Coord3f{-2800, -2900, 0}, nullptr);
    CArray<uintptr_t> none;
    ZonesDrawCollect(z, 0, 0.016f, 1, 2, &none);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(HandleGetStats().allocCount, drawn - models.Count());
    for (const ZoneClusterModel& c : z->drawing->clusters)
        EXPECT_FALSE(c.model);
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    CArray<uintptr_t> back;
    ZonesDrawCollect(z, 0, 0.016f, 1, 3, &back);
    EXPECT_EQ(back.Count(), models.Count());
    EXPECT_EQ(HandleGetStats().allocCount, drawn);
    ZonesDestroy(z);
}

// The clusters fade by their colour's alpha as the camera moves off, and one faded out is not
// drawn; every draw sets the wind constant from the zones' phase.
TEST_F(ZonesDrawTest, ClustersFadeByTheirColourAndTheWindIsSet) {
    Create();
    MapZones* z = GroundCover();
    ASSERT_TRUE(z);
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    CArray<uintptr_t> models;
    ZonesDrawCollect(z, 0, 0.5f, 2.0f, 1, &models);
    ASSERT_GT(models.Count(), 0u);
    unsigned count = 0;
    const float* values = nullptr;
    IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
    const uint32_t at = GrMaterialConstFindVec("znAfs");
    ASSERT_LT(at, count);
    EXPECT_EQ(values[4 * at], 16.0f);
    EXPECT_EQ(values[4 * at + 1], 0.2f);
    EXPECT_EQ(values[4 * at + 3], 1.0f);
    // The visible sets stay; only the fade's camera moves: every block between 1900 and 2100
    // units off, inside the last 768 units of the 2208 the fade reaches.
    z->map.camera = Coord3f{-1800, 0, 0};
    CArray<uintptr_t> faded;
    ZonesDrawCollect(z, 0, 0.5f, 2.0f, 2, &faded);
    uint32_t checked = 0;
    for (uint32_t index : z->map.visibleClusters[0]) {
        const ZoneCluster& c = z->map.clusters[index];
        const ZoneClusterModel& cm = z->drawing->clusters[index];
        if (!cm.model)
            continue;
        EXPECT_LT(c.alpha, 255u);
        EXPECT_EQ(cm.alpha, c.alpha);
        EXPECT_EQ(IGrModelFromHandle(cm.model)->m_submodel[0].color, 0xFFFFFFu | uint32_t(c.alpha)
                                                                                     << 24);
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    z->map.camera = Coord3f{-3000, -3000, 0};
    CArray<uintptr_t> gone;
    ZonesDrawCollect(z, 0, 0.5f, 2.0f, 3, &gone);
    EXPECT_EQ(gone.Count(), 0u);
    ZonesDestroy(z);
}

// Each name's texture, stand-in and place in the atlas for what the model layer loaded: a name
// that failed reads a white stand-in of its size and is drawn as the white quad; the loader may
// report more textures than names that loaded, or geometry without a texture, and every texture
// still gets its own place.
TEST(ZonesCoverPlanTest, EveryTextureTakesItsPlace) {
    struct Case {
        ZoneCoverLoad load;
        std::vector<int32_t> standInOf;
        uint32_t atlas[2];
        std::vector<std::array<uint32_t, 2>> positions;
        float grassOffset[2], fernOffset[2];
        bool fernQuad;
    } cases[] = {
        // Grass loads, fern fails: a white 64 x 64 stand-in after the loaded texture; the higher
        // index takes the atlas origin.
        {{{true, false}, {0, 0}, {1, 0}, 1},
         {-1, 1},
         {128, 64},
         {{64, 0}, {0, 0}},
         {0.5f, 0.0f},
         {0.0f, 0.0f},
         true},
        // Grass loads with its texture and a second unused one; fern fails. The unused texture
        // packs as 8 x 8 beside the two 64 x 64 ones: a 128 x 128 atlas.
        {{{true, false}, {0, 0}, {0, 0}, 2},
         {-1, -1, 1},
         {128, 128},
         {{0, 64}, {0, 0}, {64, 0}},
         {0.0f, 0.5f},
         {0.5f, 0.0f},
         true},
        // Grass loads its geometry but no texture at all: it is drawn white.
        {{{true, false}, {0, 0}, {0, 0}, 0},
         {0, 1},
         {128, 64},
         {{64, 0}, {0, 0}},
         {0.5f, 0.0f},
         {0.0f, 0.0f},
         true},
    };
    for (const Case& c : cases) {
        ZoneCoverPlan plan;
        // Both 64 x 64 (code 6).
        ZonesCoverPlan({6, 6}, c.load, &plan);
        SCOPED_TRACE(c.load.textureCount);
        EXPECT_EQ(plan.standInOf, c.standInOf);
        EXPECT_EQ(plan.atlas[0], c.atlas[0]);
        EXPECT_EQ(plan.atlas[1], c.atlas[1]);
        EXPECT_EQ(plan.positions, c.positions);
        EXPECT_EQ(plan.quad, (std::vector<bool>{false, c.fernQuad}));
        const ZoneCoverModel& grass = plan.rows[0];
        const ZoneCoverModel& fern = plan.rows[1];
        EXPECT_EQ(grass.u[0], 64.0f / float(c.atlas[0]));
        EXPECT_EQ(grass.v[1], 64.0f / float(c.atlas[1]));
        EXPECT_EQ(grass.u[2], c.grassOffset[0]);
        EXPECT_EQ(grass.v[2], c.grassOffset[1]);
        EXPECT_EQ(fern.u[2], c.fernOffset[0]);
        EXPECT_EQ(fern.v[2], c.fernOffset[1]);
        // A stand-in's name loses the flags of what failed.
        EXPECT_EQ(grass.flags, c.load.flags[0]);
        EXPECT_EQ(fern.flags, 0u);
        for (const auto& size : plan.sizes)
            EXPECT_TRUE(size == (std::array<uint32_t, 2>{64, 64}) ||
                        size == (std::array<uint32_t, 2>{0, 0}));
    }
}

// A definition of one level-0 layer (radius 5, pattern 4, density 1) over the models.
uint32_t ZdtGroundDef(MapZones* z, const std::vector<std::u16string>& names) {
    const uint32_t m = uint32_t(names.size());
    const std::string bytes = maptest::ZonesGroundLayerValues(m, ZONE_MODEL_ANY_WATER);
    return ZonesCreateDef(z, 1, nullptr, 1, m, reinterpret_cast<const uint8_t*>(bytes.data()),
                          names);
}

// The instances of a block: every prop whose model has geometry, placed by its world rows.
TEST(ZonesClusterInstancesTest, BlocksMergeTheirPropsWithTheirRows) {
    InstallZonesServices();
    ZonesSetDetail(1);
    const float rect[4] = {-6144, -6144, 6144, 6144};
    MapZones* z = ZonesCreate(rect, 0);
    ASSERT_EQ(ZdtGroundDef(z, {u"grass", u"fern"}), 1u);
    z->cover.push_back(ZoneCover{u"grass", 1, 6});
    z->cover.push_back(ZoneCover{u"fern", 2, 6});
    const Coord2f v[4] = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
    ASSERT_TRUE(ZonesAddZone(z, 1, 9, 0, 4, v, -1, nullptr));
    ++const_cast<ZoneDef*>(ZonesGetDef(z, 1))->refCount;
    ZonesEnterPartition(z, 0);
    ZonesMapPrepare(z);
    ZonesUpdate(z, Coord3f{96, 96, 0}, Coord3f{196, 96, 0}, nullptr);
    std::vector<ZoneCoverModel> cover(3);
    cover[1].geoset = reinterpret_cast<HANDLE>(uintptr_t(0x101));
    cover[1].flags = 1;
    cover[2].geoset = reinterpret_cast<HANDLE>(uintptr_t(0x301));
    size_t most = 0;
    const ZoneClusterInstance* first = nullptr;
    std::vector<ZoneClusterInstance> instances, kept;
    for (const ZoneCluster& c : z->map.clusters) {
        const uint32_t flags = ZonesClusterInstances(z, c, cover, &instances);
        // The flags of the models met: grass's alpha bit where a grass tuft stands.
        bool grass = false;
        for (const ZoneClusterInstance& in : instances)
            grass |= in.geoset == cover[1].geoset;
        EXPECT_EQ(flags, grass ? 1u : 0u);
        most = std::max(most, instances.size());
        if (!first && !instances.empty()) {
            kept = instances;
            first = &kept[0];
        }
    }
    // A block inside the zone: 16 cells of 5 props.
    EXPECT_EQ(most, 80u);
    ASSERT_TRUE(first);
    // Upright props: the world rows of an instance are its side, forward and up, each with x and
    // z negated, and its position.
    EXPECT_EQ(first->world[2][0], 0.0f);
    EXPECT_EQ(first->world[2][2], 1.0f);
    EXPECT_NEAR(first->world[0][0] * first->world[0][0] + first->world[1][0] * first->world[1][0],
                1.0f, 1e-5f);
    // Models without geometry are left out.
    std::vector<ZoneCoverModel> fernOnly = cover;
    fernOnly[1].geoset = nullptr;
    for (const ZoneCluster& c : z->map.clusters) {
        EXPECT_EQ(ZonesClusterInstances(z, c, fernOnly, &instances), 0u);
        for (const ZoneClusterInstance& in : instances)
            EXPECT_EQ(in.geoset, cover[2].geoset);
    }
    // A table that ends before a prop's cluster index (fern's 2) leaves that prop out rather
    // than reading past it.
    std::vector<ZoneCoverModel> short1(cover.begin(), cover.begin() + 2);
    size_t grassOnly = 0;
    for (const ZoneCluster& c : z->map.clusters) {
        ZonesClusterInstances(z, c, short1, &instances);
        for (const ZoneClusterInstance& in : instances)
            EXPECT_EQ(in.geoset, cover[1].geoset);
        grassOnly += instances.size();
    }
    EXPECT_GT(grassOnly, 0u);
    ZonesDestroy(z);
    ResetZonesServices();
}

// A placed prop's model is made through the model layer at the first draw after its cell was
// filled, drawn as a zone prop, scaled and faded as the prop is; a cell that leaves the window
// lets its prop's model go, one that enters makes its own, and the zones' end releases them all.
TEST_F(ZonesDrawTest, PropModelsFollowTheirCells) {
    ZdtFiller f;
    const uint32_t handles = HandleGetStats().allocCount;
    MapZones* z = Props(&f, 0);
    // Nothing is made before the first draw.
    EXPECT_EQ(HandleGetStats().allocCount, handles);
    auto check = [z](ZonesDrawing* d) {
        size_t stored = 0;
        for (uint32_t k = 1; k <= ZONE_SLOTS_PER_CHUNK; ++k) {
            const std::vector<ZoneProp>& props = z->map.pools[k].props;
            EXPECT_EQ(d->props[k].size(), props.size());
            for (size_t i = 0; i < props.size() && i < d->props[k].size(); ++i) {
                const ZonePropModel& pm = d->props[k][i];
                EXPECT_EQ(pm.stamp, props[i].stamp);
                EXPECT_EQ(pm.model != nullptr, props[i].stamp != 0);
                if (!pm.model)
                    continue;
                ++stored;
                EXPECT_EQ(ModelGetRenderMode(pm.model), ZONE_PROP_RENDER_MODE);
                EXPECT_EQ(ModelGetScale(pm.model), 1.5f);
                // Made at its prop's point, lit where the prop's point is, turned as it is.
                const CModel* model = ModelGet(pm.model);
                EXPECT_EQ((model->m_flags & 0x40) != 0, props[i].lit);
                EXPECT_EQ(model->m_placement.position.x, props[i].position.x);
                EXPECT_EQ(model->m_placement.position.y, props[i].position.y);
                EXPECT_EQ(model->m_placement.forward.y, 1.0f);
                EXPECT_EQ(model->m_placement.up.z, -1.0f);
                EXPECT_EQ(ModelGet(pm.model)->m_targetOpacity, 128u);
            }
        }
        return stored;
    };
    ZonesDrawing* d = ZonesDrawPrepare(z);
    const size_t props = check(d);
    EXPECT_GT(props, 0u);
    const uint32_t drawn = HandleGetStats().allocCount;
    EXPECT_GT(drawn, handles);
    // Into level-1 cell 1: a column of 48 level-1 cells leaves and another enters.
    ZonesUpdate(z, Coord3f{200, 10, 0}, Coord3f{0, 0, 0}, nullptr);
    // Not drawn yet: the old models stay until the next draw.
    EXPECT_EQ(HandleGetStats().allocCount, drawn);
    ZonesDrawPrepare(z);
    EXPECT_EQ(check(d), props);
    EXPECT_EQ(HandleGetStats().allocCount, drawn);
    ZonesDestroy(z);
    EXPECT_EQ(HandleGetStats().allocCount, handles);
}

// The main view draws each prop's models and fades the prop by distance, setting its model's
// opacity when the fade changed it.
TEST_F(ZonesDrawTest, PropsDrawTheirModelsAndFadeThem) {
    ZdtFiller f;
    MapZones* z = Props(&f, 500);
    CArray<uintptr_t> models;
    ZonesDrawCollect(z, 0, 0.016f, 1, 1, &models);
    ZonesDrawing* d = z->drawing;
    ASSERT_TRUE(d);
    size_t checked = 0;
    for (uint32_t k = 1; k <= ZONE_SLOTS_PER_CHUNK; ++k)
        for (size_t i = 0; i < d->props[k].size(); ++i) {
            const ZoneProp& p = z->map.pools[k].props[i];
            if (!d->props[k][i].model || p.animStamp != 1)
                continue;
            // Past the fade start: the distance fade, 0.5 no more.
            EXPECT_NE(p.opacity, 0.5f);
            EXPECT_EQ(ModelGet(d->props[k][i].model)->m_targetOpacity,
                      uint8_t(std::lround(p.opacity * 255.0f)));
            ++checked;
        }
    EXPECT_GT(checked, 0u);
    ZonesDestroy(z);
}

// Over a terrain whose light maps are made, on a device with shaders but no program materials,
// every cluster takes the stored material over its chunk's light map and the atlas, and each
// draw places the light map by the model's texture transform 0: the chunk's top-left corner
// reads (0, 0), its bottom-right corner (1, 1).
TEST_F(ZonesDrawTest, ClustersOverTheTerrainReadTheirChunksLightMap) {
    Create();
    IGrDeviceSetMode(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, false);
    IGrDeviceSetMetric(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, GR_METRIC_CAPS,
                       ZONE_CAP_SHADERS | ZONE_CAP_PIXEL, false);
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{-3072, -3072, 3072, 3072}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {200, 200, -600};
    TerrainUpdateCamera(t, camera, 1);
    MapZones* z = GroundCover();
    ASSERT_TRUE(z);
    ZonesSetTerrain(z, reinterpret_cast<uintptr_t>(t));
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        CArray<uintptr_t> models;
        ZonesDrawCollect(z, 0, 0.016f, 1, frame, &models);
        uint32_t checked = 0;
        for (uint32_t index : z->map.visibleClusters[0]) {
            const ZoneCluster& c = z->map.clusters[index];
            const ZoneClusterModel& cm = z->drawing->clusters[index];
            if (!cm.model)
                continue;
            SCOPED_TRACE(std::to_string(c.block[0]) + "," + std::to_string(c.block[1]));
            EXPECT_EQ(cm.flags & ZONE_CLUSTER_FLAG_MULTITEXTURED,
                      uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED));
            CIGrModel* model = IGrModelFromHandle(cm.model);
            ASSERT_EQ(model->m_submodel.Count(), 1u);
            CIGrMaterial* material = model->m_submodel[0].material;
            ASSERT_TRUE(material);
            EXPECT_EQ(IGrMaterialGetTexTransformRange(material), 1u);
            ASSERT_GE(model->m_textureTransform.Count(), 1u);
            const GrMatrix& m = model->m_textureTransform[0];
            const float left = -c.lightOffset[0], bottom = -c.lightOffset[1];
            auto uv = [&m](float x, float y) {
                return std::array<float, 2>{m.m[0][0] * x + m.m[0][1] * y + m.m[0][3],
                                            m.m[1][0] * x + m.m[1][1] * y + m.m[1][3]};
            };
            const std::array<float, 2> topLeft = uv(left, bottom + 3072);
            const std::array<float, 2> bottomRight = uv(left + 3072, bottom);
            EXPECT_NEAR(topLeft[0], 0.0f, 1e-5f);
            EXPECT_NEAR(topLeft[1], 0.0f, 1e-5f);
            EXPECT_NEAR(bottomRight[0], 1.0f, 1e-5f);
            EXPECT_NEAR(bottomRight[1], 1.0f, 1e-5f);
            ++checked;
        }
        EXPECT_GT(checked, 0u);
        EXPECT_EQ(models.Count(), checked);
    }
    ZonesDestroy(z);
    TerrainDestroy(t);
}

// The stored ground-cover materials, as a device with shaders but no program materials gets
// them, pass the renderer's reader, and their light-map layer reads the model's texture
// transform 0, where the clusters put the light map's placement.
TEST_F(ZonesDrawTest, StoredCoverMaterialsReadTheModelsTextureTransform) {
    Create();
    IGrDeviceSetMode(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, false);
    IGrDeviceSetMetric(IGrDeviceGetDefaultId(), GR_MODE_WINDOWED, GR_METRIC_CAPS,
                       ZONE_CAP_SHADERS | ZONE_CAP_PIXEL, false);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t state = ZONE_SHADER_ASK, flags = (i & 1) ? uint32_t(ZONE_CLUSTER_FLAG_ALPHA) : 0u;
        HGrMaterial material =
            ZonesClusterMaterial(m_tex[0], m_tex[1], (i & 2) ? 0x20 : 0, &state, &flags);
        ASSERT_TRUE(material) << i;
        EXPECT_TRUE(flags & ZONE_CLUSTER_FLAG_MULTITEXTURED) << i;
        CIGrMaterial* m = IGrMaterialFromHandle(material);
        ASSERT_TRUE(m);
        EXPECT_EQ(IGrMaterialGetTexTransformRange(m), 1u) << i;
        // The alpha ones alpha-test the atlas layer, the others blend it only.
        IGrMaterialResolve(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(m, &info);
        GrTexStage stages[8];
        uint32_t counts[1] = {8}, shaderFlags = 0;
        bool last = false;
        ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, counts, stages, &shaderFlags, &last)) << i;
        bool alphaTested = false;
        for (uint32_t s = 0; s < counts[0]; ++s)
            alphaTested |= (stages[s].texFlags & GR_TEXFLAG_ALPHA_TEST) != 0;
        EXPECT_EQ(alphaTested, (i & 1) != 0) << i;
        HandleClose(material);
    }
}

} // namespace
