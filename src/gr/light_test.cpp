#include "gr/light.h"

#include "gr/device_local.h"
#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class LightTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrLightInstall();
        IGrLightSlotsReset();
        m_device = Create();
        m_deviceId = grtest::IdOf(m_device, GR_KEY_DEVICE);
    }
    void TearDown() override {
        for (HANDLE h : m_handles)
            HandleClose(h);
        IGrLightSlotsReset();
        GrTest::TearDown();
    }
    HANDLE Keep(HANDLE h) {
        m_handles.push_back(h);
        return h;
    }
    // Flushes the device and returns the light records it received.
    std::vector<DdiCmdLight> Sent() {
        m_layer.calls.clear();
        IGrDeviceFlush(IGrDeviceDeref(m_deviceId));
        std::vector<DdiCmdLight> out;
        for (const grtest::Record& r : m_layer.OfType(DDI_CMD_LIGHT))
            out.push_back(r.As<DdiCmdLight>());
        return out;
    }
    HGrDevice m_device = nullptr;
    uint32_t m_deviceId = 0;
    std::vector<HANDLE> m_handles;
};

GrBound Around(float x, float y, float z, float r) {
    GrBound b;
    GrBoundFromMinMax(&b, Coord3f{x - r, y - r, z - r}, Coord3f{x + r, y + r, z + r});
    return b;
}

TEST_F(LightTest, ColoursAndTheLightRecord) {
    const uint32_t color = 0x00FF8000;
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    HGrLight light = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &color, 1));
    CIGrLight* l = IGrLightFromHandle(light);
    EXPECT_FLOAT_EQ(l->m_color[0], 0);
    EXPECT_FLOAT_EQ(l->m_color[1], 128.0f / 255);
    EXPECT_FLOAT_EQ(l->m_color[2], 1);
    EXPECT_TRUE(std::isinf(l->m_near));
    GrLightSetDirection(light, Coord3f{0, 0, 2}, false);
    EXPECT_NEAR(l->m_position.z, 1, 1e-3);

    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr,
                               Around(0, 0, 0, 1), true, &mask, &used));
    EXPECT_EQ(__builtin_popcount(mask), 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].head.bytes, 60u);
    EXPECT_EQ(mask, 1u << sent[0].slot);
    EXPECT_FLOAT_EQ(sent[0].color[2], 1);

    // The same light again: no record. A colour change sends it again in the same slot.
    IGrLightSlotsReset();
    used = 0;
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    Sent();
    used = 0;
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    EXPECT_TRUE(Sent().empty());
    const uint32_t before = l->m_slot;
    GrLightSetColor(light, &color, 0.5f);
    used = 0;
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    const auto again = Sent();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].slot, before); // released to the front, so taken again
    EXPECT_FLOAT_EQ(again[0].color[2], 0.5f);
}

TEST_F(LightTest, SlotsRunOutAtTheThirtyThird) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    const uint32_t white = 0xFFFFFF;
    std::vector<HGrLight> lights;
    for (int i = 0; i < 33; ++i)
        lights.push_back(Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1)));
    uint32_t mask = 0, used = 0;
    EXPECT_FALSE(IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr,
                                Around(0, 0, 0, 1), true, &mask, &used));
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    // The first 32 lights (the zone list's order) own the 32 slots.
    for (int i = 0; i < 32; ++i) {
        CIGrLight* light = IGrLightFromHandle(lights[size_t(i)]);
        EXPECT_EQ(IGrLightSlotOwner(light->m_slot), light);
    }
    EXPECT_EQ(IGrLightFromHandle(lights[32])->m_slot, GR_LIGHT_SLOTS);
}

TEST_F(LightTest, RangesZonesAndFiling) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    const uint32_t white = 0xFFFFFF;
    HGrLight sun = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1));
    HGrLight torch = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, &white, 1));
    EXPECT_EQ(z->m_lights.Head(), IGrLightFromHandle(torch));
    EXPECT_EQ(z->m_lights.Tail(), IGrLightFromHandle(sun));
    GrLightDisable(sun);
    EXPECT_EQ(z->m_lights.Tail(), IGrLightFromHandle(torch));
    GrLightEnable(sun);
    EXPECT_EQ(z->m_lights.Tail(), IGrLightFromHandle(sun));

    // A ranged omni light reaches only bounds within its far distance.
    GrLightSetPosition(torch, Coord3f{10, 0, 0}, false);
    GrLightSetRange(torch, 1, 5);
    uint32_t mask = 0, used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(0, 0, 0, 1), true, &mask, &used);
    EXPECT_EQ(__builtin_popcount(mask), 1);
    used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(8, 0, 0, 1), true, &mask, &used);
    EXPECT_EQ(__builtin_popcount(mask), 2);
    used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(8, 0, 0, 1), false, &mask, &used);
    EXPECT_EQ(__builtin_popcount(mask), 1);

    // Default-zone lights reach draws in other zones unless the zone is exclusive.
    HGrLight fill = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &white, 1));
    HGrLightZone open = Keep(GrLightZoneCreate(0));
    used = 0;
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(open), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    EXPECT_EQ(mask, 1u << IGrLightFromHandle(fill)->m_slot);
    used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(0, 0, 0, 1), true, &mask, &used);
    EXPECT_EQ(mask & (1u << IGrLightFromHandle(fill)->m_slot), 0u);

    EXPECT_DEATH(GrLightSetPosition(sun, Coord3f{1, 2, 3}, false),
                 "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetDirection(torch, Coord3f{1, 0, 0}, false),
                 "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightCreate(2, &white, 1), "type < GR_LIGHTTYPES");
}

// A zone with bounds keeps its ranged omni lights in a partition: a draw sees only those whose
// cells its square meets, each once, and lights move between the list and the partition as
// their range changes.
TEST_F(LightTest, BoundsPartitionRangedOmniLights) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    const uint32_t white = 0xFFFFFF;
    HGrLight near = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, &white, 1));
    GrLightSetPosition(near, Coord3f{100, 100, 0}, false);
    GrLightSetRange(near, 1, 50);
    HGrLight far = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, &white, 1));
    GrLightSetPosition(far, Coord3f{1500, 1500, 0}, false);
    GrLightSetRange(far, 1, 50);
    HGrLight sun = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1));
    CIGrLight* n = IGrLightFromHandle(near);
    CIGrLight* f = IGrLightFromHandle(far);

    // 2 tiles a chunk: cells of 192 units over 0..1920.
    GrLightZoneSetBounds(zone, Rect2f{0, 0, 1920, 1920}, 2);
    ASSERT_NE(z->m_partition, nullptr);
    EXPECT_EQ(z->m_lights.Head(), IGrLightFromHandle(sun)); // the omni lights left the list
    EXPECT_TRUE(n->m_partition.tags.Head());

    // A draw near the first light: the sun and that light, not the far one.
    uint32_t mask = 0, used = 0;
    ASSERT_TRUE(IGrLightSelect(m_deviceId, z, nullptr, Around(110, 110, 0, 5), true, &mask, &used));
    EXPECT_EQ(__builtin_popcount(mask), 2);
    EXPECT_TRUE(mask & (1u << n->m_slot));
    EXPECT_EQ(IGrLightSlotOwner(f->m_slot), nullptr);
    // The back end received both lights; the partitioned one with its place and range.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    const DdiCmdLight& torch = sent[0].type == GR_LIGHT_OMNI ? sent[0] : sent[1];
    EXPECT_EQ(torch.slot, n->m_slot);
    EXPECT_EQ(torch.position[0], 100.0f);
    EXPECT_EQ(torch.farDistance, 50.0f);
    // A draw over both: each light once although it covers several cells.
    used = 0;
    ASSERT_TRUE(
        IGrLightSelect(m_deviceId, z, nullptr, Around(800, 800, 0, 900), true, &mask, &used));
    EXPECT_EQ(__builtin_popcount(mask), 3);
    // No omni lights wanted: the partition is not asked.
    used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(110, 110, 0, 5), false, &mask, &used);
    EXPECT_EQ(mask, 1u << IGrLightFromHandle(sun)->m_slot);

    // Unranged again: back to the head of the list, out of the partition.
    GrLightSetRange(near, INFINITY, INFINITY);
    EXPECT_EQ(z->m_lights.Head(), n);
    EXPECT_FALSE(n->m_partition.tags.Head());
    GrLightSetRange(near, 1, 50);
    EXPECT_NE(z->m_lights.Head(), n);
    GrLightDisable(far);
    EXPECT_FALSE(f->m_partition.tags.Head());
    GrLightEnable(far);

    // New bounds: the lights of the old partition move into the new one.
    GrLightZoneSetBounds(zone, Rect2f{0, 0, 1152, 1152}, 2);
    EXPECT_TRUE(n->m_partition.tags.Head());
    EXPECT_FALSE(f->m_partition.tags.Head()); // off the new grid, but still the zone's
    used = 0;
    IGrLightSelect(m_deviceId, z, nullptr, Around(110, 110, 0, 5), true, &mask, &used);
    EXPECT_TRUE(mask & (1u << n->m_slot));

    // Bounds a partition cannot hold (from map data) leave the zone without one and every
    // light in its list.
    struct Bad {
        Rect2f rect;
        uint32_t tiles;
    };
    const Bad bad[] = {{{0, 0, 1920, 1920}, 3},
                       {{0, 0, 1920, 1920}, 64},
                       {{0, 0, 1e9f, 100}, 2},
                       {{0, 0, NAN, 100}, 2},
                       {{10, 0, 0, 100}, 2}};
    for (const Bad& b : bad) {
        GrLightZoneSetBounds(zone, Rect2f{0, 0, 1152, 1152}, 2); // the far light off the grid
        GrLightZoneSetBounds(zone, b.rect, b.tiles);
        EXPECT_EQ(z->m_partition, nullptr) << b.tiles;
        unsigned listed = 0;
        for (CIGrLight* l = z->m_lights.Head(); l; l = z->m_lights.Next(l))
            ++listed;
        EXPECT_EQ(listed, 3u);
    }
}

// Start-up and shutdown put the slots back in index order, least recently used first, with no
// owners, so the next light sent takes slot 0.
TEST_F(LightTest, SlotsInitInIndexOrder) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    const uint32_t white = 0xFFFFFF;
    HGrLight a = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1));
    IGrLightSlotsInit();
    uint32_t mask = 0, used = 0xF; // slots 0-3 taken by this draw already
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    EXPECT_EQ(IGrLightFromHandle(a)->m_slot, 4u);
    IGrLightSlotsInit();
    EXPECT_EQ(IGrLightSlotOwner(4), nullptr);
    used = 0;
    IGrLightSelect(m_deviceId, IGrLightZoneFromHandle(zone), nullptr, Around(0, 0, 0, 1), true,
                   &mask, &used);
    EXPECT_EQ(mask, 1u);
    // The frame's largest light count goes to the counters at frame end.
    const uint32_t before = GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_CURRENT);
    IGrLightEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_CURRENT), before + 1);
}

} // namespace
