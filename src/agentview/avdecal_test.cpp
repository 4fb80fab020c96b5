/*
 * Drives the decal module with hand-picked time steps and checks the overlay's alpha, its disabled
 * flag, the live count and the array's capacity. The fixture starts the module after its base's
 * setup and shuts it down before closing the texture and running the base's teardown. An added
 * overlay belongs to the module from then on, so the tests close none themselves.
 */
#include "agentview/avdecal.h"

#include "gr/prim.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "agentview/av_test_util.h"

#include <gtest/gtest.h>

namespace avdecaltest {

constexpr uint32_t OVERLAY_DISABLED = 4;

class AvDecalTest : public avtest::AvMapModelTest {
  protected:
    void SetUp() override {
        AvMapModelTest::SetUp();
        const uint32_t white = 0xFFFFFFFF;
        m_texture = GrTextureCreateSolidColor(&white);
        AvDecalInit();
    }
    void TearDown() override {
        AvDecalShutdown();
        HandleCloseSafe(m_texture);
        AvMapModelTest::TearDown();
    }
    HMapOverlay Overlay() {
        const uintptr_t texture = uintptr_t(m_texture);
        const uint32_t layer = 0;
        return MapOverlayCreate(10, 1, &texture, &layer);
    }

    HGrTexture m_texture = nullptr;
};

TEST_F(AvDecalTest, FadesInEnablesFadesOutAndGoes) {
    const HMapOverlay overlay = Overlay();
    ASSERT_TRUE(overlay);
    // Disabled by hand first, so that the clear flag in the steps below shows that the module
    // enabled it.
    MapOverlayDisable(overlay);
    ASSERT_TRUE(AvDecalAdd(0, overlay, AV_DECAL_ALL_PENDING));
    const struct {
        float dt;
        uint32_t alpha;
        unsigned count;
    } steps[] = {
        {0.5f, 128, 1},  // half way in, and enabled
        {0.6f, 255, 1},  // fully in
        {159, 254, 1},   // 160.1 s: fading out
        {9.8f, 129, 1},  // 169.9 s: about half faded
        {10.2f, 0, 0},   // 180.1 s: past its lifetime
    };
    float age = 0;
    for (const auto& s : steps) {
        age += s.dt;
        AvDecalUpdate(s.dt);
        ASSERT_EQ(AvDecalCount(), s.count) << age;
        // The last step closed the overlay, so its state can no longer be read.
        if (!s.count)
            break;
        const MapOverlayState state = MapOverlayGetState(overlay);
        // Alpha is the top byte: at 169.9 s it is 255 * (1 - 9.9 / 20) = 128.8, rounded to 129.
        EXPECT_EQ(state.color >> 24, s.alpha) << age;
        EXPECT_EQ(state.flags & OVERLAY_DISABLED, 0u) << age;
    }
    EXPECT_EQ(AvDecalCapacity(), 0u);
}

TEST_F(AvDecalTest, ExpiredDecalsLeaveAndTheStorageShrinks) {
    ASSERT_TRUE(AvDecalAdd(1, Overlay(), AV_DECAL_ALL_PENDING));
    ASSERT_TRUE(AvDecalAdd(0, Overlay(), AV_DECAL_ALL_PENDING));
    ASSERT_TRUE(AvDecalAdd(1, Overlay(), AV_DECAL_ALL_PENDING));
    EXPECT_FALSE(AvDecalAdd(2, Overlay(), AV_DECAL_ALL_PENDING)); // no such class
    AvDecalUpdate(31);
    // Both class-1 decals went in one pass, the last moving into the first's place.
    ASSERT_EQ(AvDecalCount(), 1u);
    EXPECT_EQ(AvDecalGet(0)->decalClass, 0u);
    EXPECT_EQ(AvDecalCapacity(), 1u);
    // 31 + 150 = 181 s is past class 0's 180; the step of 0 then runs on an empty array.
    AvDecalUpdate(150);
    AvDecalUpdate(0);
    EXPECT_EQ(AvDecalCount(), 0u);
    EXPECT_EQ(AvDecalCapacity(), 0u);
}

} // namespace avdecaltest
