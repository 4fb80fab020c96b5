#include "qv/main/seams_terrain.h"

#include "engine/gr/model_test_util.h"
#include "engine/map/terrain/terrain.h"

#include <gtest/gtest.h>

namespace {

class TerrainSeamTest : public grtest::ModelTest {};

// The real renderer behind the terrain: every chunk of the window gets a model of one
// submodel on the terrain's layer, and destroying the terrain closes them all.
TEST_F(TerrainSeamTest, ChunksGetRendererModels) {
    InstallTerrainServices();
    TerrainInit();
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 6144, 6144}, 0);
    ASSERT_TRUE(t);
    TerrainSetBudget(t, 2);
    const float camera[3] = {100, 6000, -600};
    TerrainUpdateCamera(t, camera, 1);
    CArray<uintptr_t> models;
    TerrainCollectModels(t, nullptr, &models);
    ASSERT_EQ(models.Count(), 4u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_submodel.Count(), 1u);
        EXPECT_EQ(model->m_layer, TERRAIN_RENDER_LAYER);
    }
    TerrainDestroy(t);
    ResetTerrainServices();
}

} // namespace
