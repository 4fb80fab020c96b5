#include "mapdraw/envlightdraw.h"

#include "gr/model_test_util.h"
#include "map/environment/envlight.h"

#include <gtest/gtest.h>

namespace {

class EnvLightDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        InstallEnvLightServices();
    }
    void TearDown() override {
        ResetEnvLightServices();
        grtest::ModelTest::TearDown();
    }
    static CIGrLight* Light(uintptr_t h) {
        return IGrLightFromHandle(reinterpret_cast<HGrLight>(h));
    }
    static CIGrLightZone* Zone(uintptr_t h) {
        return IGrLightZoneFromHandle(reinterpret_cast<HGrLightZone>(h));
    }
};

// The environment's lights become the renderer's: the sun in the default zone, the camera
// light and the second sun in zones of their own, with the colours scaled by their intensities.
TEST_F(EnvLightDrawTest, LightsAndZonesAreTheRenderers) {
    EnvLights l;
    const float rect[4] = {0, 0, 6144, 6144};
    // Sun 0xFF8040 at 0.5 on the horizon, ambient 0x0000FF at 1.
    const EnvLightRecord record{{0xFF, 0, 0, 0}, 1.0f, {0x40, 0x80, 0xFF, 0}, 0.5f, 0.0f};
    EnvLightInit(&l, rect, record);
    ASSERT_TRUE(l.sun && l.cameraZone && l.cameraLight && l.secondZone && l.secondSun);

    CIGrLight* sun = Light(l.sun);
    EXPECT_EQ(sun->m_type, uint32_t(GR_LIGHT_DIRECTIONAL));
    // Colours are kept blue, green, red.
    EXPECT_FLOAT_EQ(sun->m_color[0], 64.0f / 255 * 0.5f);
    EXPECT_FLOAT_EQ(sun->m_color[2], 0.5f);
    EXPECT_FLOAT_EQ(sun->m_secondColor[0], 1.0f);
    EXPECT_FLOAT_EQ(sun->m_secondColor[2], 0.0f);
    EXPECT_FLOAT_EQ(sun->m_position.x, 1.0f);
    EXPECT_FLOAT_EQ(sun->m_position.z, 0.0f);
    // The default zone got the map's bounds.
    ASSERT_TRUE(sun->m_zone);
    EXPECT_TRUE(sun->m_zone->m_partition);

    CIGrLight* camera = Light(l.cameraLight);
    EXPECT_EQ(camera->m_zone, Zone(l.cameraZone));
    EXPECT_FLOAT_EQ(camera->m_color[1], 0.5f * 0.35f);
    EXPECT_EQ(Zone(l.cameraZone)->m_flags, 0u);
    CIGrLight* second = Light(l.secondSun);
    EXPECT_EQ(second->m_zone, Zone(l.secondZone));
    EXPECT_EQ(Zone(l.secondZone)->m_flags, GR_LIGHTZONE_EXCLUSIVE);
    EXPECT_FLOAT_EQ(second->m_secondColor[0], 1.0f);

    // A frame that raises the sun and looks along x.
    EnvLightRecord raised = record;
    raised.sunAngle = 1.5707964f;
    EnvLightUpdate(&l, Coord3f{1, 0, 0}, record, raised);
    EXPECT_NEAR(sun->m_position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(second->m_position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(camera->m_position.x, -0.5f, 1e-6f);
    EXPECT_NEAR(camera->m_position.z, -0.8660254f, 1e-6f);

    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_SECOND));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.secondZone));
    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_CAMERA));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.cameraZone));
    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_DEFAULT));
    EXPECT_EQ(GrLightZoneGetActive(), sun->m_zone);

    EnvLightDestroy(&l);
    EXPECT_EQ(GrLightZoneGetActive(), nullptr); // the default zone went with its last light
}

// Lights that were never made are not handed to the renderer.
TEST_F(EnvLightDrawTest, MissingHandlesAreLeftAlone) {
    const EnvLightServices& gr = *EnvLightDrawServices();
    gr.setColor(0, 0xFFFFFFFF, 1);
    gr.setSecondColor(0, 0xFFFFFFFF, 1);
    gr.setDirection(0, Coord3f{1, 0, 0});
    gr.setZoneActive(0);
    gr.release(0);
    EXPECT_EQ(GrLightZoneGetActive(), nullptr);
}

} // namespace
