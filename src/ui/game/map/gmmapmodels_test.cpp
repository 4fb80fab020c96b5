/*
 * Runs the model builders on the test renderer and looks inside the resulting model objects for
 * submodel counts and geoset ids. Accepted input must give a model, which is handed to m_models,
 * and refused input must give null.
 */
#include "ui/game/map/gmmapmodels.h"

#include "gr/model_test_util.h"

#include <gtest/gtest.h>

namespace gmmapmodelstest {

class GmMapModelsTest : public grtest::ModelTest {
  protected:
    uint32_t Submodels(HGrModel model) {
        return static_cast<CIGrModel*>(HandleGetObject(model, GR_KEY_MODEL))->m_submodel.Count();
    }
    uint32_t GeosetId(HGrModel model, uint32_t index) {
        return static_cast<CIGrModel*>(HandleGetObject(model, GR_KEY_MODEL))
            ->m_submodel[index]
            .geosetId;
    }
};

TEST_F(GmMapModelsTest, GridHasOneSubmodelPerTile) {
    const HGrMaterial m0 = Material(0, 0), m1 = Material(1, 0);
    struct Case {
        Coord2u grid, texels;
        uint32_t inset, submodels; // 0: no model
    };
    // The refusals come from different places. {0, 2} has no tiles and {0x10001, 1} is 65537
    // tiles, one over the cap, so both stop at the count check. The two 2 x 2 cases pass that
    // check and must fail while a tile is being built.
    const Case cases[] = {
        {{3, 2}, {512, 512}, 1, 6}, {{1, 1}, {128, 128}, 0, 1}, {{0, 2}, {512, 512}, 1, 0},
        {{2, 2}, {0, 512}, 0, 0},   {{2, 2}, {1, 1}, 2, 0},     {{0x10001, 1}, {1, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        // At least one material even for refused cases, so that data() is not null and the refusal
        // has to come from the grid values.
        std::vector<HGrMaterial> materials(c.submodels ? c.submodels : 1, m0);
        materials.back() = m1;
        HGrModel model = GmMapBuildTileGridModel({0, -1024, 1536, 0}, c.grid, c.texels, c.inset,
                                                 materials.data());
        if (!c.submodels) {
            EXPECT_FALSE(model) << c.grid.x << "x" << c.grid.y;
            continue;
        }
        ASSERT_TRUE(model);
        m_models.push_back(model);
        EXPECT_EQ(Submodels(model), c.submodels);
    }
    EXPECT_FALSE(GmMapBuildTileGridModel({0, 0, 1, 1}, {1, 1}, {1, 1}, 0, nullptr));
}

TEST_F(GmMapModelsTest, QuadAndRing) {
    HGrModel quad = GmMapBuildQuadModel({0, -512, 512, 0}, Material(0, 0), {1, 1});
    ASSERT_TRUE(quad);
    m_models.push_back(quad);
    EXPECT_EQ(Submodels(quad), 1u);

    HGrModel ring = GmMapBuildBorderModel({10, -90, 90, -10}, 16, {0, -100, 100, 0});
    ASSERT_TRUE(ring);
    m_models.push_back(ring);
    EXPECT_EQ(Submodels(ring), 1u);
    const uint32_t before = GeosetId(ring, 0);
    EXPECT_TRUE(GmMapUpdateBorderModel(ring, {10, -90, 90, -10}, 85, {-50, -100, 100, 0}));
    // A changed id shows that the geoset was really swapped inside the same model.
    EXPECT_NE(GeosetId(ring, 0), before);
    EXPECT_FALSE(GmMapUpdateBorderModel(nullptr, {}, 0, {}));
}

} // namespace gmmapmodelstest
