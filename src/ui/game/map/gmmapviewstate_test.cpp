#include "ui/game/map/gmmapviewstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gmmapviewstatetest {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float PI = 3.14159265358979f;

TEST(GmMapViewState, AmountsOutsideTheRangeAreRefused) {
    CGmMapViewState s;
    EXPECT_EQ(s.DetailAmount(), 1.0f);
    EXPECT_EQ(s.Transparency(), 0.0f);
    for (float bad : {-0.01f, 1.01f, NaN, INF, -INF}) {
        EXPECT_FALSE(s.SetDetailAmount(bad)) << bad;
        EXPECT_FALSE(s.SetTransparency(bad)) << bad;
    }
    EXPECT_EQ(s.DetailAmount(), 1.0f);
    EXPECT_EQ(s.Transparency(), 0.0f);
    EXPECT_TRUE(s.SetDetailAmount(0));
    EXPECT_TRUE(s.SetTransparency(1));
    EXPECT_EQ(s.DetailAmount(), 0.0f);
    EXPECT_EQ(s.Transparency(), 1.0f);
}

TEST(GmMapViewState, LayersBlendByDetailAmount) {
    struct Case {
        float amount, transparency;
        bool marker0;
        bool detail, overview, overviewParchment;
        float chunkAlpha;
        uint32_t satellite, overlay, driftA, driftB, border, marker;
        uint8_t markerAlpha;
    };
    const Case cases[] = {
        // Overview only: parchment and satellite at full strength, no chunks.
        {0, 1, true, false, true, true, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1, 255},
        // Full detail: parchment and chunks, the near drift layer gone.
        {1, 1, true, true, false, false, 1, 0, 0xFFFFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0,
         255},
        {1, 1, false, true, false, false, 1, 0, 0xFFFFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1,
         255},
        // Half: chunks at 0.5^(1/4) under the satellite at 0.5; the overview picks marker 1.
        {0.5f, 1, true, true, true, false, 0.8408964f, 0x7FFFFFFF, 0x7F7F7F7F, 0xFFFFFFFF,
         0x7F7F7F7F, 0xFFFFFFFF, 1, 127},
        {0.75f, 1, true, true, true, false, 0.9306049f, 0x3FFFFFFF, 0xBFBFBFBF, 0xFFFFFFFF,
         0xBFBFBFBF, 0xFFFFFFFF, 1, 63},
        {0.85f, 1, true, true, true, false, 0.9601845f, 0x26FFFFFF, 0xD8D8D8D8, 0x7FFFFFFF,
         0xD8D8D8D8, 0xFFFFFFFF, 1, 38},
        {0.95f, 1, true, true, true, false, 0.9872585f, 0x0CFFFFFF, 0xF2F2F2F2, 0x00FFFFFF,
         0xF2F2F2F2, 0xFFFFFFFF, 1, 12},
        // Transparency scales every layer.
        {1, 0.5f, true, true, false, false, 0.5f, 0, 0x7F7F7F7F, 0x00FFFFFF, 0x7F7F7F7F, 0x7F7F7F7F,
         0, 127},
        {0, 0, false, false, true, true, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        CGmMapViewState s;
        ASSERT_TRUE(s.SetDetailAmount(c.amount));
        ASSERT_TRUE(s.SetTransparency(c.transparency));
        if (c.marker0)
            s.SetMarkers(3, {10, 10}, {INF, INF});
        const GmMapLayerPlan p = s.PlanLayers();
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " t " << c.transparency);
        EXPECT_EQ(p.detail, c.detail);
        EXPECT_EQ(p.overview, c.overview);
        EXPECT_EQ(p.overviewParchment, c.overviewParchment);
        EXPECT_NEAR(p.chunkAlpha, c.chunkAlpha, 1e-5f);
        if (c.overview) {
            EXPECT_EQ(p.satelliteColor, c.satellite);
        }
        EXPECT_EQ(p.overlayColor, c.overlay);
        EXPECT_EQ(p.driftAColor, c.driftA);
        EXPECT_EQ(p.driftBColor, c.driftB);
        EXPECT_EQ(p.footprintColor, c.driftB);
        EXPECT_EQ(p.borderColor, c.border);
        EXPECT_EQ(p.parchmentColor, (c.border & 0xFF000000) | 0x00FFFFFF);
        EXPECT_EQ(p.frontierColor, p.parchmentColor);
        EXPECT_EQ(p.marker, c.marker);
        EXPECT_EQ(p.markerAlpha, c.markerAlpha);
    }
}

TEST(GmMapViewState, ChunksFadeInOverAQuarterSecond) {
    EXPECT_FLOAT_EQ(CGmMapViewState::ChunkAlpha(0.8f, 0), 0.8f);
    EXPECT_FLOAT_EQ(CGmMapViewState::ChunkAlpha(0.8f, 0.125f), 0.4f);
    EXPECT_FLOAT_EQ(CGmMapViewState::ChunkAlpha(0.8f, 0.25f), 0);
    EXPECT_FLOAT_EQ(CGmMapViewState::ChunkAlpha(0.8f, 1.0f), 0);
}

TEST(GmMapViewState, ViewRectChoosesTheVisibleChunks) {
    struct Case {
        Rect2f rect;
        Coord2u visible;
        Coord2i first;
    };
    const Case cases[] = {
        {{0, 0, 1024, 512}, {3, 2}, {0, 0}},
        {{100, 600, 1124.005f, 1112}, {3, 2}, {0, 1}}, // size change below 0.01 kept
        {{-10, -600, 1014, 0}, {3, 3}, {-1, -2}},      // 600 down: a new size
        {{0, 0, 1000, 1000}, {3, 3}, {0, 0}},
        {{0, 0, 1, 0}, {2, 1}, {0, 0}},
        {{500, 500, 0, 0}, {1, 1}, {0, 0}}, // upside down: nothing beyond one
        {{NaN, NaN, NaN, NaN}, {1, 1}, {0, 0}},
        {{-3e38f, 0, 3e38f, 1}, {65536, 2}, {INT32_MIN, 0}},
    };
    CGmMapViewState s;
    for (const Case& c : cases) {
        s.SetViewRect(c.rect);
        EXPECT_EQ(s.VisibleChunks().x, c.visible.x) << c.rect.x0 << "," << c.rect.x1;
        EXPECT_EQ(s.VisibleChunks().y, c.visible.y) << c.rect.y0 << "," << c.rect.y1;
        EXPECT_EQ(s.FirstChunk().x, c.first.x) << c.rect.x0;
        EXPECT_EQ(s.FirstChunk().y, c.first.y) << c.rect.y0;
    }
}

TEST(GmMapViewState, BorderRectGrowsWithTheRenderRect) {
    CGmMapViewState s;
    s.InitBounds({0, -1000, 2000, 0});
    // Inside the ring: nothing changes.
    EXPECT_FALSE(s.SetRenderRect({10, 10, 1990, 990}));
    EXPECT_FLOAT_EQ(s.BorderRect().x1, 2000);
    // Reaching outside grows the outer edge, and it never shrinks back.
    EXPECT_TRUE(s.SetRenderRect({-50, -20, 1000, 500}));
    EXPECT_FLOAT_EQ(s.BorderRect().x0, -50);
    EXPECT_FLOAT_EQ(s.BorderRect().y1, 20);
    EXPECT_FLOAT_EQ(s.BorderRect().y0, -1000);
    EXPECT_FALSE(s.SetRenderRect({0, 0, 10, 10}));
    EXPECT_FLOAT_EQ(s.BorderRect().x0, -50);
    EXPECT_FLOAT_EQ(s.RenderRect().x1, 10);

    // New bounds reset both, in model space; the same bounds again ask for no rebuild.
    EXPECT_TRUE(s.SetBounds({100, 200, 300, 400}));
    EXPECT_FLOAT_EQ(s.Bounds().y0, -400);
    EXPECT_FLOAT_EQ(s.Bounds().y1, -200);
    EXPECT_FLOAT_EQ(s.BorderRect().x0, 100);
    EXPECT_FALSE(s.SetBounds({100, 200, 300, 400}));
    EXPECT_TRUE(s.SetRenderRect({0, 200, 300, 400}));
    EXPECT_TRUE(s.SetBounds({100, 200, 300, 400})); // the ring was wider than the bounds
}

TEST(GmMapViewState, ArrowPointsAwayFromTheMapOrTowardThePoint) {
    struct Case {
        const char* name;
        Rect2u map;
        Coord2f player, point;
        float angle;
    };
    const Case cases[] = {
        // Beyond the map to the east: away from the map's centre.
        {"east of the map", {0, 0, 100, 100}, {50, 50}, {200, 50}, 0},
        // North of the map (y grows southward): the arrow turns to +90 degrees.
        {"north of the map", {0, 0, 100, 100}, {50, 50}, {50, -100}, PI / 2},
        // Inside the map behind the player: from the player to the point.
        {"behind the player", {0, 0, 100, 100}, {80, 50}, {60, 40}, PI - std::atan(0.5f)},
        {"no map rect", {0, 0, 0, 100}, {80, 50}, {60, 50}, 0},
    };
    for (const Case& c : cases) {
        CGmMapViewState s;
        s.SetCurrentMapRect(c.map);
        s.SetPlayerPosition(c.player);
        s.SetMarkers(1, c.point, {INF, INF});
        EXPECT_NEAR(s.Marker(0).angle, c.angle, 1e-5f) << c.name;
        EXPECT_TRUE(CGmMapViewState::IsPresent(s.Marker(0))) << c.name;
        EXPECT_FALSE(CGmMapViewState::IsPresent(s.Marker(1))) << c.name;
    }
}

TEST(GmMapViewState, FirstPlayerPositionTurnsTheArrow) {
    CGmMapViewState s;
    s.SetCurrentMapRect({0, 0, 100, 100});
    s.SetMarkers(4, {60, 50}, {INF, INF});
    EXPECT_NEAR(s.Marker(0).angle, 0, 1e-6f); // from (0, 0): away from the centre, east
    s.SetPlayerPosition({80, 50});
    EXPECT_NEAR(std::cos(s.Marker(0).angle), -1, 1e-5f); // west, toward the point
    // Later positions leave the arrow alone until the markers are set again.
    s.SetPlayerPosition({40, 50});
    EXPECT_NEAR(std::cos(s.Marker(0).angle), -1, 1e-5f);
    s.ClearMarkers();
    EXPECT_FALSE(CGmMapViewState::IsPresent(s.Marker(0)));
}

TEST(GmMapViewState, SpinningMarkerTurnsOnceInSixteenSeconds) {
    CGmMapViewState s;
    s.SetMarkers(1, {INF, INF}, {10, 10});
    s.Update(4); // a quarter turn, stepping below zero
    EXPECT_NEAR(s.Marker(1).angle, 1.5f * PI, 1e-4f);
    s.Update(11);
    EXPECT_NEAR(s.Marker(1).angle, 0.125f * PI, 1e-4f);
    s.Update(2); // below zero again: continues from just below a full turn
    EXPECT_NEAR(s.Marker(1).angle, 1.875f * PI, 1e-4f);
    EXPECT_FLOAT_EQ(s.Elapsed(), 17);
    s.Update(NaN);
    EXPECT_FLOAT_EQ(s.Elapsed(), 17);
    // An absent marker does not spin; marker 0 never does.
    CGmMapViewState still;
    still.SetMarkers(1, {5, 5}, {INF, INF});
    still.Update(3);
    EXPECT_EQ(still.Marker(0).angle, 0);
    EXPECT_EQ(still.Marker(1).angle, 0);
}

TEST(GmMapViewState, MarkerFadesAsThePlayerReachesIt) {
    struct Case {
        float amount;
        Coord2f point;
        uint8_t alpha;
    };
    const Case cases[] = {
        {1.0f, {120, 100}, 141},                           // 20 units: 20/36 of 255
        {0.99f, {120, 100}, 255}, {1.0f, {136, 100}, 255}, // 36 units: the edge
        {1.0f, {137, 100}, 255},  {1.0f, {100, 100}, 0},   {1.0f, {INF, INF}, 255},
    };
    for (const Case& c : cases) {
        CGmMapViewState s;
        s.SetPlayerPosition({100, 100});
        s.SetMarkers(1, c.point, {INF, INF});
        ASSERT_TRUE(s.SetDetailAmount(c.amount));
        EXPECT_EQ(s.MarkerAlpha(0, 255), c.alpha) << c.amount << " " << c.point.x;
    }
}

} // namespace gmmapviewstatetest
