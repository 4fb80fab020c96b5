#include "mapdraw/mapoverlay.h"

#include "map/mapdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// A recording renderer: handles are counters; what the overlays asked is kept per handle.
struct OverlayFakeGr {
    uintptr_t next = 100;
    int open = 0;
    std::vector<std::string> calls;
    std::map<uintptr_t, uint32_t> colors;
    std::map<uintptr_t, std::vector<float>> world;
    std::map<std::pair<uintptr_t, uint32_t>, MapOverlayTexture> texture;
    std::vector<uint32_t> stageFlags, ops;
    std::vector<int32_t> coordSets;
    // The prop surface: whether it answers, and the geoset it gives when it changes.
    bool propAnswers = true, propChanges = true;
    uintptr_t propGeoset = 0;
    int propQueries = 0;
    int placements = 0;
    // Whether models take a new geoset in place (a renderer with the model still queued
    // refuses), and the geoset each model draws.
    bool takesGeosets = false;
    std::map<uintptr_t, uintptr_t> geosetOf;
};
OverlayFakeGr s_ovGr;

uintptr_t OvNew() {
    ++s_ovGr.open;
    return s_ovGr.next++;
}
uintptr_t OvMaterial(uint32_t n, const uintptr_t*, const uint32_t* stage, const uint32_t* ops,
                     const int32_t* coords) {
    s_ovGr.stageFlags.assign(stage, stage + n);
    s_ovGr.ops.assign(ops, ops + n);
    s_ovGr.coordSets.assign(coords, coords + n);
    s_ovGr.calls.push_back("material");
    return OvNew();
}
uintptr_t OvModel(uintptr_t geoset, uintptr_t) {
    s_ovGr.calls.push_back("model of " + std::to_string(geoset));
    const uintptr_t model = OvNew();
    s_ovGr.geosetOf[model] = geoset;
    return model;
}
bool OvSetGeoset(uintptr_t model, uintptr_t geoset) {
    if (!s_ovGr.takesGeosets)
        return false;
    s_ovGr.calls.push_back("geoset " + std::to_string(geoset));
    s_ovGr.geosetOf[model] = geoset;
    return true;
}
void OvSetMaterial(uintptr_t, uintptr_t) {
    s_ovGr.calls.push_back("set material");
}
void OvColor(uintptr_t model, uint32_t color) {
    s_ovGr.calls.push_back("color");
    s_ovGr.colors[model] = color;
}
void OvWorld(uintptr_t model, const float rows[3][4]) {
    s_ovGr.world[model].assign(&rows[0][0], &rows[0][0] + 12);
}
void OvTexture(uintptr_t model, uint32_t slot, const MapOverlayTexture& texture) {
    s_ovGr.texture[{model, slot}] = texture;
    ++s_ovGr.placements;
}
uintptr_t OvDuplicate(uintptr_t) {
    return OvNew();
}
void OvClose(uintptr_t) {
    --s_ovGr.open;
}
bool OvProp(const AgentPoint&, float, uintptr_t* geoset, uint32_t*, bool* changed) {
    ++s_ovGr.propQueries;
    if (!s_ovGr.propAnswers)
        return false;
    *changed = s_ovGr.propChanges;
    if (*changed) {
        if (*geoset)
            OvClose(*geoset);
        *geoset = s_ovGr.propGeoset ? OvNew() : 0;
    }
    return true;
}

const MapOverlayGrServices s_ovServices = {.materialCreate = OvMaterial,
                                           .modelCreate = OvModel,
                                           .modelSetGeoset = OvSetGeoset,
                                           .modelSetMaterial = OvSetMaterial,
                                           .modelSetColor = OvColor,
                                           .modelSetWorldTransform = OvWorld,
                                           .modelSetTextureTransform = OvTexture,
                                           .duplicate = OvDuplicate,
                                           .close = OvClose,
                                           .propGeometry = OvProp};

class MapOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_ovGr = {};
        s_ovGr.propGeoset = 1;
        MapOverlaySetGrServices(&s_ovServices);
        m_map = new MapData();
    }
    void TearDown() override {
        MapOverlayListDestroy(m_map->overlays);
        delete m_map;
        EXPECT_EQ(s_ovGr.open, 0); // every renderer handle given back
        MapOverlaySetGrServices(nullptr);
    }
    std::vector<uintptr_t> Collect(float seconds) {
        CArray<uintptr_t> models(8);
        MapOverlaysCollect(MapOverlayListOf(m_map), m_map, seconds, &models);
        return std::vector<uintptr_t>(models.begin(), models.end());
    }
    HMapOverlay OnProp(float size, uint32_t flags = 0) {
        const uintptr_t texture = 7;
        HMapOverlay h = MapOverlayCreate(m_map, size, 1, &texture, &flags);
        MapOverlaySetPosition(h, {100, 200, 1, 0}, {0, 1});
        return h;
    }
    MapData* m_map = nullptr;
};

TEST_F(MapOverlayTest, ShapesAndMaterialsFollowTheirArguments) {
    const uintptr_t textures[3] = {7, 8, 9};
    const uint32_t flags[3] = {0, MAP_OVERLAY_SECOND_OP, MAP_OVERLAY_STAGE_FLAG | 0x1};
    HMapOverlay sized = MapOverlayCreate(m_map, 0.25f, 3, textures, flags);
    MapOverlayState s = MapOverlayGetState(sized);
    EXPECT_EQ(s.flags & 1, 1u);
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.rect.x0, -1.0f);
    EXPECT_EQ(s.rect.y1, 1.0f);
    EXPECT_EQ(s.textureScale.x, 0.5f);
    EXPECT_EQ(s.textureScale.y, 0.5f);
    EXPECT_EQ(s.color, 0xFFFFFFFFu);
    EXPECT_EQ(s_ovGr.stageFlags, (std::vector<uint32_t>{7, 7, 15}));
    EXPECT_EQ(s_ovGr.ops, (std::vector<uint32_t>{0x980, 0x99A, 0x980}));
    EXPECT_EQ(s_ovGr.coordSets, (std::vector<int32_t>{0, 1, 2}));

    HMapOverlay rect = MapOverlayCreateRect(m_map, {10, 10, 10, 20}, 1, textures, nullptr);
    s = MapOverlayGetState(rect);
    EXPECT_EQ(s.flags & 1, 0u);
    EXPECT_EQ(s.rect.x1, 11.0f);
    EXPECT_EQ(s.rect.y1, 20.0f);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(101.0f) / 2);
    EXPECT_EQ(s.textureScale.x, 1.0f);
    EXPECT_FLOAT_EQ(s.textureScale.y, -0.1f);
    EXPECT_EQ(s_ovGr.ops, std::vector<uint32_t>{0x980}); // no flags given: 0

    MapOverlaySetScale(rect, 0.5f);
    EXPECT_EQ(MapOverlayGetState(rect).inverseScale, 2.0f);
    const uintptr_t layer = MapOverlayGetLayer(sized, 1);
    EXPECT_NE(layer, 0u);
    OvClose(layer);
    HandleClose(sized);
    HandleClose(rect);
    EXPECT_TRUE(MapOverlayListOf(m_map)->overlays.empty());
}

TEST_F(MapOverlayTest, PulsesSwingBetweenTheirBounds) {
    struct Case {
        double t;
        float opacity, size;
    };
    // Depth 0.5 at 0.5 per second; size depth 0.1 at 0.5 per second.
    const Case cases[] = {{0, 0.75f, 2 / 1.9f},
                          {0.5, 0.5f, 2 / 1.8f},
                          {1, 0.75f, 2 / 1.9f},
                          {1.5, 1.0f, 1.0f},
                          {2, 0.75f, 2 / 1.9f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(MapOverlayOpacityFactor(0.5f, 0, 0.5f, c.t), c.opacity, 1e-6) << c.t;
        EXPECT_NEAR(MapOverlaySizeFactor(0.1f, 0, 0.5f, c.t), c.size, 1e-6) << c.t;
    }
    // A phase of a quarter period moves the pulse on by that much.
    EXPECT_NEAR(MapOverlayOpacityFactor(0.5f, 0.5f, 0.5f, 0), 0.5f, 1e-6);
}

TEST_F(MapOverlayTest, CollectionBuildsOnceAndAnimates) {
    HMapOverlay h = OnProp(10, MAP_OVERLAY_OPACITY_PULSE);
    std::vector<uintptr_t> drawn = Collect(0);
    ASSERT_EQ(drawn.size(), 1u);
    const uintptr_t model = drawn[0];
    EXPECT_EQ(s_ovGr.world[model], (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -0.5f}));
    // At t = 0 the opacity factor is 0.75: alpha round(255 x 0.75) = 191.
    EXPECT_EQ(s_ovGr.colors[model], 0xBFFFFFFFu);
    // Size 10: texture scale 0.5 / 10; unturned; centred on the position.
    const MapOverlayTexture& tex = s_ovGr.texture[{model, 0}];
    EXPECT_FLOAT_EQ(tex.scale.x, 0.05f);
    EXPECT_FLOAT_EQ(tex.scale.y, 0.05f);
    EXPECT_EQ(tex.direction.x, 0.0f);
    EXPECT_EQ(tex.direction.y, 1.0f);
    EXPECT_EQ(tex.centre.x, 100.0f);
    EXPECT_EQ(tex.centre.y, 200.0f);

    // Nothing moved: no new query; the same position again changes nothing.
    MapOverlaySetPosition(h, {100, 200, 1, 0}, {0, 1});
    EXPECT_EQ(Collect(1.0f), drawn);
    EXPECT_EQ(s_ovGr.propQueries, 1);
    // At t = 1.5 the factor is 1.0.
    Collect(0.5f);
    EXPECT_EQ(s_ovGr.colors[model], 0xFFFFFFFFu);
    // A camera change rebuilds once.
    MapOverlaysSetRebuild(m_map);
    Collect(0);
    Collect(0);
    EXPECT_EQ(s_ovGr.propQueries, 2);

    // Disabled or transparent overlays are skipped and keep their state.
    MapOverlayDisable(h);
    EXPECT_TRUE(Collect(0).empty());
    MapOverlayEnable(h);
    MapOverlaySetAlpha(h, 0);
    EXPECT_TRUE(Collect(0).empty());
    HandleClose(h);
    // With the list empty the time starts again from 0.
    Collect(3.0f);
    EXPECT_EQ(MapOverlayListOf(m_map)->time, 0.0);
}

TEST_F(MapOverlayTest, ASteadyTextureIsPlacedOnceOnEachModel) {
    HMapOverlay h = OnProp(10);
    const uintptr_t first = Collect(0).at(0);
    Collect(0.5f);
    Collect(0.5f);
    EXPECT_EQ(s_ovGr.placements, 1);
    // A camera change makes a new model in the same place: it gets the placement too.
    MapOverlaysSetRebuild(m_map);
    const uintptr_t second = Collect(0).at(0);
    ASSERT_NE(second, first);
    EXPECT_EQ(s_ovGr.placements, 2);
    EXPECT_EQ(s_ovGr.texture.count({second, 0}), 1u);
    // A new material on the same model, and a move, place it again.
    s_ovGr.propChanges = false;
    MapOverlaySetLayer(h, 0, 9);
    EXPECT_EQ(Collect(0).at(0), second);
    EXPECT_EQ(s_ovGr.placements, 3);
    MapOverlaySetPosition(h, {120, 200, 1, 0}, {0, 1});
    Collect(0);
    EXPECT_EQ(s_ovGr.placements, 4);
    EXPECT_EQ((s_ovGr.texture[{second, 0}].centre.x), 120.0f);
    HandleClose(h);
}

TEST_F(MapOverlayTest, AMovedOverlayKeepsItsModelWithTheNewGeometry) {
    s_ovGr.takesGeosets = true;
    HMapOverlay h = OnProp(10);
    MapOverlaySetColor(h, 0x80FF0000);
    const uintptr_t model = Collect(0).at(0);
    const uintptr_t firstGeoset = s_ovGr.geosetOf[model];
    EXPECT_EQ(s_ovGr.placements, 1);
    s_ovGr.world.clear();
    s_ovGr.calls.clear();

    // New triangles under a move: the same model draws them, keeps its lift and colour, and
    // only the moved texture is placed again.
    MapOverlaySetPosition(h, {120, 200, 1, 0}, {0, 1});
    EXPECT_EQ(Collect(0), std::vector<uintptr_t>{model});
    EXPECT_NE(s_ovGr.geosetOf[model], firstGeoset);
    EXPECT_EQ(s_ovGr.calls,
              std::vector<std::string>{"geoset " + std::to_string(s_ovGr.geosetOf[model])});
    EXPECT_TRUE(s_ovGr.world.empty());
    EXPECT_EQ(s_ovGr.colors[model], 0x80FF0000u);
    EXPECT_EQ(s_ovGr.placements, 2);
    EXPECT_EQ((s_ovGr.texture[{model, 0}].centre.x), 120.0f);

    // A renderer that cannot take it now gets a new model, lifted, coloured and placed.
    s_ovGr.takesGeosets = false;
    MapOverlaySetPosition(h, {140, 200, 1, 0}, {0, 1});
    const uintptr_t second = Collect(0).at(0);
    EXPECT_NE(second, model);
    EXPECT_EQ(s_ovGr.world.count(second), 1u);
    EXPECT_EQ(s_ovGr.colors[second], 0x80FF0000u);
    EXPECT_EQ(s_ovGr.texture.count({second, 0}), 1u);

    // Ground without triangles drops the model even where geosets are taken.
    s_ovGr.takesGeosets = true;
    s_ovGr.propGeoset = 0;
    MapOverlaySetPosition(h, {160, 200, 1, 0}, {0, 1});
    EXPECT_TRUE(Collect(0).empty());
    HandleClose(h);
}

TEST_F(MapOverlayTest, SpinAndSizePulseMoveTheTexture) {
    // Spin at the default rate (pi / 4 a second) with the size pulse (depth 0.1, 2 a second),
    // on a rectangle scaled down to a half: at t = 2 the texture has turned by pi / 2 and the
    // pulse stands at sin(8 pi) = 0, a factor of 2 / 1.9.
    const uintptr_t texture = 7;
    const uint32_t flags = MAP_OVERLAY_SPIN | MAP_OVERLAY_SIZE_PULSE;
    HMapOverlay h = MapOverlayCreateRect(m_map, {0, 0, 40, 20}, 1, &texture, &flags);
    MapOverlaySetPosition(h, {100, 200, 1, 0}, {1, 0});
    MapOverlaySetScale(h, 0.5f);
    Collect(0);
    const std::vector<uintptr_t> drawn = Collect(2.0f);
    ASSERT_EQ(drawn.size(), 1u);
    const MapOverlayTexture& tex = s_ovGr.texture[{drawn[0], 0}];
    EXPECT_NEAR(tex.direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(tex.direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(tex.scale.x, 2 * (1 / 40.0f) * 2 / 1.9f, 1e-6f);
    EXPECT_NEAR(tex.scale.y, 2 * (-1 / 20.0f) * 2 / 1.9f, 1e-6f);
    EXPECT_EQ(tex.centre.x, 120.0f);
    EXPECT_EQ(tex.centre.y, 210.0f);
    HandleClose(h);
}

TEST_F(MapOverlayTest, FailedSurfacesKeepTheModelAndEmptyOnesDropIt) {
    HMapOverlay h = OnProp(10);
    const std::vector<uintptr_t> first = Collect(0);
    ASSERT_EQ(first.size(), 1u);
    s_ovGr.propAnswers = false; // the prop has no model
    MapOverlaySetPosition(h, {120, 200, 1, 0}, {0, 1});
    EXPECT_EQ(Collect(0), first);
    s_ovGr.propAnswers = true;
    s_ovGr.propGeoset = 0; // answered, but no triangles
    MapOverlaySetPosition(h, {140, 200, 1, 0}, {0, 1});
    EXPECT_TRUE(Collect(0).empty());
    // On the terrain of a map without one, nothing is asked and nothing changes.
    MapOverlaySetPosition(h, {140, 200, 0, 0}, {0, 1});
    EXPECT_TRUE(Collect(0).empty());
    HandleClose(h);
}

TEST_F(MapOverlayTest, ColourChangesReachTheModelOnce) {
    HMapOverlay h = OnProp(10);
    Collect(0);
    s_ovGr.calls.clear();
    MapOverlaySetColor(h, 0x80FF0000);
    MapOverlaySetColor(h, 0x80FF0000);
    MapOverlaySetAlpha(h, 0x80);
    EXPECT_EQ(s_ovGr.calls, std::vector<std::string>{"color"});
    // A new layer texture rebuilds the material and hands it to the model.
    MapOverlaySetLayer(h, 0, 9);
    EXPECT_EQ(s_ovGr.calls.back(), "set material");
    HandleClose(h);
}

TEST_F(MapOverlayTest, ParametersMustKeepTheLayerRules) {
    const uintptr_t textures[2] = {7, 8};
    const uint32_t flags[2] = {MAP_OVERLAY_OPACITY_PULSE, MAP_OVERLAY_OPACITY_PULSE};
    HMapOverlay h = MapOverlayCreate(m_map, 10, 2, textures, flags);
    const MapOverlayParam both[2] = {{0, MAP_OVERLAY_PULSE_DEPTH, 0.25f},
                                     {1, MAP_OVERLAY_PULSE_DEPTH, 0.25f}};
    MapOverlaySetParams(h, 2, both); // the pulsing layers agree
    const MapOverlayParam one = {0, MAP_OVERLAY_PULSE_DEPTH, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(h, 1, &one), "validated");
    const MapOverlayParam badLayer = {2, 0, 0.5f}, badParam = {0, 7, 0.5f};
    EXPECT_DEATH(MapOverlaySetParams(h, 1, &badLayer), "layerIndex");
    EXPECT_DEATH(MapOverlaySetParams(h, 1, &badParam), "MAP_OVERLAY_PARAMS");
    HandleClose(h);
}

TEST_F(MapOverlayTest, AMapGoingWithOpenOverlaysLeavesTheirHandlesSafe) {
    HMapOverlay h = OnProp(10);
    Collect(0);
    MapOverlayListDestroy(m_map->overlays);
    m_map->overlays = nullptr;
    HandleClose(h); // the overlay no longer has a list to leave
}

} // namespace
