/*
 * Tests the map front's prop operations against a real map with two props, of which only the
 * second has a key and a model. The fixture installs a model layer without effects, makes its own
 * prop context current and creates the map inside it; teardown undoes this in reverse order.
 * Operations go in through the front functions, and the tests then read the props' own records,
 * since the changes are queued for the next draw instead of being carried out at once.
 */
#include "base/rtl/prop.h"
#include "map/cubemap/cubemap.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapquery.h"
#include "map/props/props.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Filled only by FrontPaint, so an empty list proves that no painter has run yet.
std::vector<std::string> s_frontCalls;

void FrontAdd(const char* what, uintptr_t a, uintptr_t b, uintptr_t c = 0) {
    s_frontCalls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) +
                           " " + std::to_string(c));
}

void FrontPaint(uintptr_t texture, uintptr_t data, uint32_t secondary) {
    FrontAdd("paint", texture, data, secondary);
}

class MapPropsFrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_frontCalls.clear();
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(m_context);
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        props = MapGetCurrent()->props;
        ASSERT_TRUE(props);
        props->modelData.push_back(PropModelData{u"gate.mdl"});
        maptest::AddTestProp(props, {100, 100, 0}, 40);
        maptest::AddTestProp(props, {300, 100, 0}, 40);
        // Key 77 leads to index 1: key and index differ, so code that mixes them up reaches the
        // wrong prop or none.
        props->keys = {{77, 1}};
        props->props[1].model = 4; // only the keyed prop has a model
    }
    void TearDown() override {
        // The model handle was written by hand in SetUp and no model was created for it, so it is
        // cleared before the map is destroyed.
        props->props[1].model = 0;
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapModelInstall(nullptr);
    }
    MapProps* props = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

} // namespace

// Shiny props take the cube maps of the map they belong to, unless they have their own; props
// of no current map have none.
TEST_F(MapPropsFrontTest, ShinyPropsTakeTheCubeMapsOfTheirMap) {
    MapCubeMap* cubes = MapGetCurrent()->cubeMap;
    ASSERT_TRUE(cubes);
    EXPECT_EQ(PropsGetCubeMaps(props), cubes);
    MapCubeMap own;
    props->cubeMaps = &own;
    EXPECT_EQ(PropsGetCubeMaps(props), &own);
    // `own` lives on this test's stack, so the pointer must be gone before the test ends and
    // TearDown destroys the map.
    props->cubeMaps = nullptr;
    const float rect[4] = {0, 0, 6144, 6144};
    MapProps* other = PropsCreate(rect);
    EXPECT_EQ(PropsGetCubeMaps(other), nullptr);
    PropsDestroy(other);
}

TEST_F(MapPropsFrontTest, KeyedOperationsReachTheirPropAndAbsentKeysDoNothing) {
    const float tint[5] = {3, 1, 0, 1, 1};
    for (uint32_t key : {78u, 1u, 0u}) { // no such key: not even prop 0 or 1 by index
        MapPropRestoreBlitTexture(key, 1);
        MapPropPlaySequence(key, 4, 3);
        MapPropSetColorAdjust(key, tint);
        MapPropPaintTexture(key, 9, FrontPaint);
    }
    EXPECT_TRUE(s_frontCalls.empty());
    EXPECT_TRUE(props->looks.empty());
    // One entry is there before any colour is set, so the count to expect is 1, not 0.
    EXPECT_EQ(props->colorAdjusts.size(), 1u);
    EXPECT_EQ(props->props[0].sequenceId, 0u);

    MapPropRestoreBlitTexture(77, 1);
    MapPropPlaySequence(77, 4, 3);
    MapPropSetColorAdjust(77, tint);
    MapPropPaintTexture(77, 9, FrontPaint);
    EXPECT_TRUE(s_frontCalls.empty()); // the drawing shows them at its next draw
    // The sequence number is stored on the prop at once; only its display waits.
    EXPECT_EQ(props->props[1].sequenceId, 4u);
    // The keyed prop's four changes wait for the drawing, in order.
    const std::array<uint32_t, 4> want[] = {{1, PROP_LOOK_RESTORE, 1, 0},
                                            {1, PROP_LOOK_SEQUENCE, 4, 3},
                                            {1, PROP_LOOK_REDRESS, 0, 1},
                                            {1, PROP_LOOK_REDRESS, 1, 1}};
    ASSERT_EQ(props->looks.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const PropLook& look = props->looks[i];
        EXPECT_EQ((std::array<uint32_t, 4>{look.prop, uint32_t(look.kind), look.a, look.b}),
                  want[i])
            << i;
    }
    // The painter is filed under the prop's index, not under key 77.
    EXPECT_EQ(props->painters[1].paint, FrontPaint);
    EXPECT_EQ(props->painters[1].userData, 9u);
}

TEST_F(MapPropsFrontTest, ModelNamesAndVisModesGoByIndex) {
    EXPECT_EQ(std::u16string(MapGetPropModelName(1)), u"gate.mdl");
    EXPECT_EQ(MapGetPropModelName(0), nullptr); // no model yet
    EXPECT_EQ(MapGetPropModelName(9), nullptr);
    // Two steps end on mode 1, so the mode is not simply a count of the calls.
    MapCyclePropsVisMode();
    MapCyclePropsVisMode();
    EXPECT_EQ(props->visMode, 1u);
    EXPECT_TRUE(s_frontCalls.empty()); // the drawing shows the mode at its next draw
}
