#include "mapdraw/maprender.h"

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "gr/devframe.h"
#include "gr/gr_test_util.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/texture.h"
#include "map/environment/env.h"
#include "map/environment/envlight.h"
#include "map/environment/envscene.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapquery.h"
#include "map/mapvis.h"
#include "map/occluders/occluders.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "map/shore/shore.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "map/water/water.h"
#include "mapdraw/envlightdraw.h"
#include "mapdraw/mapdraw_test_util.h"
#include "mapdraw/propsdraw.h"
#include "mapdraw/skydraw.h"
#include "mapdraw/terraindraw.h"
#include "mapdraw/waterdraw.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"
#include "model/postproc/postprocstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace maptest;

namespace {

// The model layer's state as each binding and render call finds it.
struct MapRenderModelState {
    bool render; // else a binding
    bool impostorsOff, texturesForced;
    ModelView view;
};
struct MapRenderModelLog {
    static inline std::vector<MapRenderModelState> states;
    static void Take(bool render) {
        states.push_back(
            {render, ModelImpostorsDisabled(), ModelTexturesForcedReady(), ModelViewTop()});
    }
};

// Every renderer call the map front makes, as text, in order.
struct MapRenderRecorder {
    static inline std::vector<std::string> calls;
    static inline uintptr_t nextTexture = 0;
    static inline std::vector<uint16_t> texels;
    static inline uint32_t texWidth = 0, texHeight = 0;
    static inline uintptr_t lastTexture = 0;

    static std::string List(uint32_t count, const uintptr_t* models) {
        std::string s;
        for (uint32_t i = 0; i < count; ++i)
            s += (i ? "," : "") + std::to_string(models[i]);
        return s;
    }
    static std::string Point(const Coord3f& p) {
        char text[96];
        snprintf(text, sizeof text, "(%g,%g,%g)", double(p.x), double(p.y), double(p.z));
        return text;
    }
    // The water watched at each push: whether its last update had been played by then.
    static inline const MapWater* water = nullptr;
    static inline std::vector<bool> waterPlayedAtPush;
    static void Push() {
        calls.push_back("push");
        if (water)
            waterPlayedAtPush.push_back(water->drawing &&
                                        water->drawing->updates == water->updates);
    }
    static void Pop() { calls.push_back("pop"); }
    static void LookAt(const Coord3f& e, const Coord3f& t, const Coord3f& u) {
        calls.push_back("look " + Point(e) + Point(t) + Point(u));
    }
    static void Ray(Coord3f* o, Coord3f* d) {
        *o = Coord3f{1, 2, 3};
        *d = Coord3f{0, 1, 0};
        calls.push_back("centre");
    }
    static void Occluders(uint32_t count, const Coord3f* c) {
        std::string s = "occluders " + std::to_string(count);
        for (uint32_t i = 0; i < count * OCCLUDER_CORNERS; ++i)
            s += Point(c[i]);
        calls.push_back(s);
    }
    static void Bind(uint32_t n, const uintptr_t* m) {
        calls.push_back("bind " + List(n, m));
        MapRenderModelLog::Take(false);
    }
    static void Zone(uint32_t n, const uintptr_t* m) { calls.push_back("zone " + List(n, m)); }
    static void Target(uintptr_t t) { calls.push_back("target " + std::to_string(t)); }
    static void Clear(uint32_t f, uint32_t c) {
        char text[48];
        snprintf(text, sizeof text, "clear %u %08x", f, c);
        calls.push_back(text);
    }
    static void Render(uint32_t n, const uintptr_t* m) {
        calls.push_back("render " + List(n, m));
        MapRenderModelLog::Take(true);
    }
    static void Flush() { calls.push_back("flush"); }
    // Textures are the renderer's, whose handles the terrain duplicates for the overlay.
    static uintptr_t Texture(uint32_t w, uint32_t h, const uint16_t* t) {
        texWidth = w;
        texHeight = h;
        texels.assign(t, t + size_t(w) * h);
        calls.push_back("texture " + std::to_string(w) + "x" + std::to_string(h));
        if (!nextTexture)
            return 0;
        static uint8_t s_blocks[64] = {};
        uint8_t* level = s_blocks;
        lastTexture = reinterpret_cast<uintptr_t>(GrTextureCreate(&level, 17, Coord2u{4, 4}, 1, 0));
        return lastTexture;
    }
    static uintptr_t Debug(uint32_t, const Coord3f*, uint32_t, const uint16_t*, uint32_t) {
        return 0;
    }
    static void Close(uintptr_t h) {
        calls.push_back("close " + std::to_string(h));
        HandleClose(reinterpret_cast<HANDLE>(h));
    }
    static void Present() { calls.push_back("present"); }
};
using Rec = MapRenderRecorder;
const MapGrProcs RECORDER = {
    .viewPush = Rec::Push,
    .viewPop = Rec::Pop,
    .viewLookAt = Rec::LookAt,
    .screenCentreRay = Rec::Ray,
    .setOccluders = Rec::Occluders,
    .bindView = Rec::Bind,
    .setActiveLightZone = Rec::Zone,
    .setRenderTarget = Rec::Target,
    .clear = Rec::Clear,
    .renderModels = Rec::Render,
    .flush = Rec::Flush,
    .textureCreate565 = Rec::Texture,
    .debugModelCreate = Rec::Debug,
    .close = Rec::Close,
    .present = Rec::Present,
};

// The path display's model is 777 while shown.
struct MapRenderPathFake {
    static inline bool shown = false;
    static inline uint32_t dims[2] = {3, 1};
    static inline std::vector<uint8_t> tiles = {1, 0, 1};
};
const MapFrontServices PATH_DISPLAY = {
    .getProp = [](const MapPathObject*, uint32_t, int32_t* p, int32_t* l) { *p = *l = -1; },
    .toggleDisplay = [](MapPathObject*,
                        uint32_t) { MapRenderPathFake::shown = !MapRenderPathFake::shown; },
    .collectDisplayModels =
        [](MapPathObject*, CArray<uintptr_t>* models) {
            if (MapRenderPathFake::shown)
                models->Add(777);
        },
    .sightQueryLine =
        [](MapSight*, const Coord3f&, const Coord3f&, uint32_t, float* d, float) {
            *d = 1;
            return false;
        },
    .sightSetEnabled = [](MapSight*, uint32_t, uint32_t) {},
};

// A device over the renderer's recording layer whose metrics let the water choose a technique
// with a reflection. The map's other passes here hand out stand-in words, not models: a test
// closes the device before a pass would render them.
struct MapRenderWaterDevice {
    grtest::Layer layer;
    DdiEntryProc saved = nullptr;
    HGrDevice device = nullptr;

    MapRenderWaterDevice() {
        grtest::s_layer = &layer;
        GrDeviceHooksReset();
        // The material's program is what the device is asked about.
        IGrMaterialInstall();
        IGrTextureInstall();
        GrDdiResetChoice();
        saved = GrDdiGetEntry(GR_INTERFACE_D3D9);
        GrDdiSetEntry(GR_INTERFACE_D3D9, grtest::RecordingEntry);
        device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        EXPECT_TRUE(device);
        const uint32_t id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(id, GR_MODE_WINDOWED, false);
        const uint32_t metrics[4][2] = {{GR_METRIC_CAPS, 0x80000 | 0x8000 | 0x800000 | 0x200},
                                        {GR_METRIC_VIDEO_MEMORY, 0x8000000},
                                        {GR_METRIC_WIDTH, 1024},
                                        {GR_METRIC_HEIGHT, 768}};
        for (const auto& m : metrics)
            IGrDeviceSetMetric(id, GR_MODE_WINDOWED, m[0], m[1], false);
        // The device's start put the renderer's own view back; the map still sees all of
        // its ground (the fixture's view puts none back at its end).
        GrCullSetFrustumProc(mapdrawtest::SeeAllFrustum);
    }
    void Close() {
        if (device)
            HandleClose(device);
        device = nullptr;
    }
    ~MapRenderWaterDevice() {
        Close();
        GrDdiSetEntry(GR_INTERFACE_D3D9, saved);
        GrDdiResetChoice();
        GrDeviceHooksReset();
        grtest::s_layer = nullptr;
    }
};

class MapRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Rec::calls.clear();
        Rec::water = nullptr;
        Rec::waterPlayedAtPush.clear();
        Rec::nextTexture = 1;
        MapRenderModelLog::states.clear();
        ModelViewReset();
        MapRenderPathFake::shown = false;
        MapGrInstall(&RECORDER);
        MapDrawInstall(&MapRenderDrawing());
        MapModelInstall(&NO_MODEL_LAYER);
        PropsSetModelServices(&PropModelDraw());
        MapFrontInstall(&PATH_DISPLAY);
        m_previous = PropContextGet();
        // Interactive: the drawing makes the renderer's lights on the interactive context only.
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        map = MapGetCurrent();
        m_pref = MapGetPref(MAP_PREF_REFLECTIONS);
        m_terrainPref = TerrainGetPref(TERRAIN_PREF_REFLECTIONS);
    }
    void TearDown() override {
        // The map keeps its own copy of the preference and passes it on to the terrain, whose
        // default differs: both are put back.
        MapSetPref(MAP_PREF_REFLECTIONS, m_pref);
        TerrainSetPref(TERRAIN_PREF_REFLECTIONS, m_terrainPref);
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapFrontInstall(nullptr);
        PropsSetModelServices(nullptr);
        ModelShutdown();
        MapModelInstall(nullptr);
        ModelViewReset();
        MapDrawInstall(nullptr);
        MapGrInstall(static_cast<const MapGrProcs*>(nullptr));
    }
    // Two props near the eye, each to get a real model of the model file, and the camera at
    // (1000, 1000, -500) looking at (1500, 1000, 0).
    void Frame() {
        for (float x : {1200.0f, 1400.0f})
            AddTestProp(map->props, {x, 1000, 0}, 40);
        map->props->modelData.push_back(PropModelData{propFile.name});
        const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
        float dir[3];
        MapRenderUpdate(0.5f, eye, target, up, dir);
        // The update lists the props the camera sees.
        EXPECT_EQ(map->props->firstList, (std::vector<uint32_t>{0, 1}));
        // Every cell near the eye is seen by the reflection too.
        static uint32_t s_water[PROPS_VIS_ROWS * PROPS_VIS_WORDS];
        std::fill(std::begin(s_water), std::end(s_water), 0xFFFFFFFFu);
        PropsUpdate(map->props, {eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}, 1e9f,
                    {nullptr, s_water});
        Rec::calls.clear();
    }
    // The sky's dome, which the map's drawing makes at the first frame drawn.
    uintptr_t SkyDome() const {
        const SkyDrawing* d = map->environment->scene ? map->environment->scene->drawing : nullptr;
        return d ? reinterpret_cast<uintptr_t>(d->sky.dome) : 0;
    }
    std::vector<uintptr_t> TerrainModels() {
        CArray<uintptr_t> models;
        TerrainDrawCollect(map->terrain, nullptr, &models);
        return std::vector<uintptr_t>(models.begin(), models.end());
    }
    // Each test asks the device about the terrain's program materials afresh, as a run does.
    struct MaterialChecks {
        MaterialChecks() { TerrainDrawResetMaterialChecks(); }
        ~MaterialChecks() { TerrainDrawResetMaterialChecks(); }
    } materialChecks;
    // The render models prop k's model gives in a pass of the flags, as its own.
    std::vector<uintptr_t> PropRenderModels(uint32_t k, uint32_t flags) const {
        return mapdrawtest::RenderModelsOf(map->props->props[k].model, flags);
    }
    mapdrawtest::SeeAllView view;
    mapdrawtest::PropModelFile propFile;
    MapData* map = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
    uint32_t m_pref = 0;
    uint32_t m_terrainPref = 0;
};

TEST_F(MapRenderTest, RenderCollectsInItsFixedOrderAndBindsTheViews) {
    Frame();
    const std::vector<uintptr_t> terrain = TerrainModels();
    ASSERT_FALSE(terrain.empty());
    const Coord3f corners[4] = {{900, 900, 0}, {900, 1100, 0}, {900, 1100, -300}, {900, 900, -300}};
    OccludersAdd(map->occluders, 5, corners, 4);
    static int s_pathStandIn;
    map->path = reinterpret_cast<MapPathObject*>(&s_pathStandIn);
    MapTogglePathDisplay();
    map->environment->current.fogColor = EnvColor{0x30, 0x20, 0x10, 0};

    CArray<uintptr_t> models, extra;
    extra.Add(55);
    uint32_t clear = 9, colour = 0;
    map->props->looks = {{99, PROP_LOOK_SEQUENCE, 1, 0}}; // taken by the draw
    MapRender(0.25f, &models, &extra, &clear, &colour);
    EXPECT_TRUE(map->props->looks.empty());

    // Props, then the terrain, then the path display (no zones, overlays, shore or clouds
    // here), then the sky's dome and the water's pattern (no device here) in the sky's view.
    const uintptr_t dome = SkyDome();
    ASSERT_NE(dome, 0u);
    ASSERT_TRUE(map->water->drawing && map->water->drawing->model);
    const std::string sky = std::to_string(dome) + "," + std::to_string(map->water->drawing->model);
    std::vector<uintptr_t> expected = PropRenderModels(0, 0);
    ASSERT_EQ(expected.size(), 1u);
    const std::vector<uintptr_t> second = PropRenderModels(1, 0);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_NE(second[0], expected[0]);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), terrain.begin(), terrain.end());
    expected.push_back(777);
    const uint32_t own = uint32_t(expected.size());
    expected.push_back(dome);
    expected.push_back(map->water->drawing->model);
    EXPECT_EQ(std::vector<uintptr_t>(models.begin(), models.end()), expected);
    ASSERT_EQ(Rec::calls.size(), 8u);
    EXPECT_EQ(Rec::calls[0], "occluders 1(900,900,0)(900,1100,0)(900,1100,-300)(900,900,-300)");
    // The eye's view binds all but the sky's, which the sky's view binds.
    EXPECT_EQ(Rec::calls[1], "bind " + Rec::List(own, models.Ptr()));
    EXPECT_EQ(Rec::calls[2], "bind 55");
    EXPECT_EQ(Rec::calls[3], "push");
    // The sky's view keeps the eye's height over the origin and the view's direction.
    EXPECT_EQ(Rec::calls[4], "look (0,0,-500)(500,0,0)(0,0,-1)");
    // The sky and the water are bound in that view and lit by the sky's light zone.
    EXPECT_EQ(Rec::calls[5], "bind " + sky);
    EXPECT_EQ(Rec::calls[6], "zone " + sky);
    EXPECT_EQ(Rec::calls[7], "pop");
    EXPECT_EQ(clear, 1u);
    EXPECT_EQ(colour, 0xFF102030u);

    // Without visible water nothing asks for a clear.
    map->renderFlags &= ~MAP_RENDER_WATER;
    models.Clear();
    MapRender(0, &models, nullptr, &clear, &colour);
    EXPECT_EQ(clear, 0u);
    map->path = nullptr;
}

// A real device over the renderer's recording layer, for the device-wide state the passes set;
// gone again however the test ends.
struct MapRenderDevice : grtest::ModelTest {
    MapRenderDevice() {
        SetUp();
        Create();
    }
    ~MapRenderDevice() override { TearDown(); }
    void TestBody() override {}
    // The device's value of a shader constant.
    static std::array<float, 4> Constant(const char* name) {
        unsigned count = 0;
        const float* values = nullptr;
        IGrDeviceGetShaderConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t at = GrMaterialConstFindVec(name);
        if (at >= count)
            return {-1, -1, -1, -1};
        return {values[4 * at], values[4 * at + 1], values[4 * at + 2], values[4 * at + 3]};
    }
};

// Each pass of a frame gives the device the terrain's shader constants as the map last set
// them: what another writer (or a new device) left there is replaced before the map draws.
TEST_F(MapRenderTest, EachPassGivesTheDeviceTheTerrainConstants) {
    MapRenderDevice device;
    ASSERT_NE(IGrDeviceGetDefaultId(), DDI_INVALID_ID);
    ASSERT_TRUE(map->terrain);
    TerrainSetShiny(map->terrain, nullptr, 0.5f, 4.0f, 1.5f, 400.0f);
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapUpdate(0.5f, eye, target, up, dir);
    uint32_t kept = 0;
    const TerrainShaderConstant* constants = TerrainGetShaderConstants(map->terrain, &kept);
    ASSERT_EQ(kept, TERRAIN_SHADER_CONSTANTS);
    auto expectOnDevice = [&](const char* pass) {
        for (uint32_t i = 0; i < kept; ++i) {
            const std::array<float, 4> want = {constants[i].values[0], constants[i].values[1],
                                               constants[i].values[2], constants[i].values[3]};
            EXPECT_EQ(MapRenderDevice::Constant(constants[i].name), want)
                << pass << " " << constants[i].name;
        }
    };
    const float stale[4] = {9, 9, 9, 9};
    auto spoil = [&] {
        for (uint32_t i = 0; i < kept; ++i)
            GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(constants[i].name), stale);
    };
    spoil();
    MapPrepareReflection(0.5f, 0, nullptr);
    expectOnDevice("reflection");
    spoil();
    CArray<uintptr_t> models;
    uint32_t clear = 0, colour = 0;
    MapRender(0.5f, &models, nullptr, &clear, &colour);
    expectOnDevice("frame");
    // A later setting reaches the device at the next pass, not before.
    TerrainSetShiny(map->terrain, nullptr, 0.25f, 4.0f, 1.5f, 400.0f);
    EXPECT_EQ(MapRenderDevice::Constant("trnShinyStrength")[0], 0.5f);
    models.Clear();
    MapRender(0.5f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(MapRenderDevice::Constant("trnShinyStrength")[0], 0.25f);
    models.Clear();
}

struct ReflectionCase {
    uint32_t pref, waterFlags;
    bool extra, props, terrain;
};

TEST_F(MapRenderTest, ReflectionTakesWhatThePreferenceAndTheWaterAllow) {
    // A water whose technique renders a reflection; the device goes before the passes, which
    // then render nothing into it.
    MapRenderWaterDevice device;
    Frame();
    WaterDrawPrepare(map->water);
    ASSERT_TRUE(WaterDrawReflects(map->water));
    device.Close();
    const std::vector<uintptr_t> terrain = TerrainModels();
    const ReflectionCase cases[] = {
        {0, 7, false, false, false}, {1, 7, false, false, true}, {1, 3, false, false, false},
        {2, 1, true, false, false},  {2, 2, false, true, false}, {2, 4, false, false, true},
        {3, 0, true, true, true},
    };
    map->environment->reflectionWanted = 1;
    map->water->altitude = -100;
    const uintptr_t extra[2] = {55, 56};
    for (const ReflectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pref " << c.pref << " flags " << c.waterFlags);
        MapSetPref(MAP_PREF_REFLECTIONS, c.pref);
        map->environment->current.waterFlags = c.waterFlags;
        Rec::calls.clear();
        // A waiting change (of a prop the map lacks: nothing to show) is taken by the pass
        // that collects the props, before it collects them.
        map->props->looks = {{99, PROP_LOOK_SEQUENCE, 1, 0}};
        MapPrepareReflection(0.1f, 2, extra);
        EXPECT_EQ(map->props->looks.empty(), c.props);
        std::vector<uintptr_t> expected;
        if (c.extra)
            expected.insert(expected.end(), extra, extra + 2);
        if (c.props) {
            for (uint32_t k : {0u, 1u}) {
                const std::vector<uintptr_t> own = PropRenderModels(k, 2);
                ASSERT_EQ(own.size(), 1u);
                expected.insert(expected.end(), own.begin(), own.end());
            }
            ASSERT_NE(expected.end()[-2], expected.end()[-1]); // so that the order shows
        }
        if (c.terrain)
            expected.insert(expected.end(), terrain.begin(), terrain.end());
        std::vector<std::string> calls = {"push", "look (1000,1000,300)(1500,1000,-200)(0,0,-1)",
                                          "centre", "occluders 0"};
        if (!expected.empty())
            calls.push_back("bind " + Rec::List(uint32_t(expected.size()), expected.data()));
        calls.push_back("look (0,0,300)(500,0,-200)(0,0,-1)");
        // The sky's dome, in the sky's mirrored view.
        ASSERT_NE(SkyDome(), 0u);
        calls.push_back("bind " + std::to_string(SkyDome()));
        calls.push_back("pop");
        EXPECT_EQ(Rec::calls, calls);
        EXPECT_EQ(map->renderModels.Count(), 0u);
    }

    // No pass at all without visible water or without a wish for one.
    Rec::calls.clear();
    map->environment->reflectionWanted = 0;
    MapPrepareReflection(0, 2, extra);
    map->environment->reflectionWanted = 1;
    map->renderFlags &= ~MAP_RENDER_WATER;
    MapPrepareReflection(0, 2, extra);
    EXPECT_TRUE(Rec::calls.empty());
}

// The props' occlusion fade steps once a frame, after the frame's main pass: the reflection pass
// that draws them too leaves it, and a still (no time passes in it) does not move it.
TEST_F(MapRenderTest, ThePropsFadeStepsWithTheMainPassOnly) {
    MapRenderWaterDevice device;
    Frame();
    WaterDrawPrepare(map->water);
    ASSERT_TRUE(WaterDrawReflects(map->water));
    device.Close();
    map->environment->reflectionWanted = 1;
    map->water->altitude = -100;
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    // Not in the way (their models never fade), and back to full opacity with no hold left: a
    // step lengthens the hold by the frame's time.
    std::vector<Prop>& props = map->props->props;
    for (Prop& prop : props)
        prop.fadeHold = 0;
    auto holds = [&] {
        std::vector<float> out;
        for (const Prop& prop : props)
            out.push_back(prop.fadeHold);
        return out;
    };

    Rec::calls.clear();
    MapPrepareReflection(0.25f, 0, nullptr);
    // The reflection's pass drew both props (before the terrain).
    std::vector<uintptr_t> reflected;
    for (uint32_t k : {0u, 1u}) {
        const std::vector<uintptr_t> own = PropRenderModels(k, 2);
        reflected.insert(reflected.end(), own.begin(), own.end());
    }
    ASSERT_EQ(reflected.size(), 2u);
    const std::string bound =
        "bind " + Rec::List(uint32_t(reflected.size()), reflected.data());
    ASSERT_TRUE(std::any_of(Rec::calls.begin(), Rec::calls.end(), [&](const std::string& call) {
        return call.rfind(bound, 0) == 0;
    }));
    EXPECT_EQ(holds(), (std::vector<float>{0, 0}));

    CArray<uintptr_t> models;
    uint32_t clear = 0, colour = 0;
    MapRender(0.25f, &models, nullptr, &clear, &colour);
    EXPECT_EQ(holds(), (std::vector<float>{0.25f, 0.25f}));

    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    MapRenderSnapshot(eye, target, up, 42);
    EXPECT_EQ(holds(), (std::vector<float>{0.25f, 0.25f}));
    for (const Prop& prop : props)
        EXPECT_EQ(prop.opacity, 1.0f);
}

TEST_F(MapRenderTest, SnapshotRendersIntoTheTargetAndRestoresTheCamera) {
    Frame();
    const float saved[9] = {1000, 1000, -500, 1500, 1000, 0, 0, 0, -1};
    map->environment->base.settings.fogColor = EnvColor{0x30, 0x20, 0x10, 0};
    const float eye[3] = {100, 200, -300}, target[3] = {100, 600, 0}, up[3] = {0, 0, -1};
    MapRenderSnapshot(eye, target, up, 42);

    // The still shows the props and terrain around its own camera, cleared with the fog.
    const auto render =
        std::find_if(Rec::calls.begin(), Rec::calls.end(),
                     [](const std::string& s) { return s.rfind("render ", 0) == 0; });
    ASSERT_NE(render, Rec::calls.end());
    ASSERT_GE(render - Rec::calls.begin(), 2);
    EXPECT_EQ(*(render - 2), "target 42");
    EXPECT_EQ(*(render - 1), "clear 3 ff102030");
    EXPECT_EQ(*(render + 1), "flush");
    EXPECT_EQ(*(render + 2), "target 0");
    // The still's models are collected without impostors, with every texture taken as loaded,
    // seen from its eye along its unit direction (0, 0.8, 0.6); both switches are let go before
    // they render.
    std::vector<MapRenderModelState> states = MapRenderModelLog::states;
    ASSERT_GE(states.size(), 2u);
    ASSERT_TRUE(states.back().render);
    const MapRenderModelState& bound = states[states.size() - 2];
    ASSERT_FALSE(bound.render);
    EXPECT_TRUE(bound.impostorsOff);
    EXPECT_TRUE(bound.texturesForced);
    EXPECT_EQ(bound.view.camera.x, 100.0f);
    EXPECT_EQ(bound.view.camera.y, 200.0f);
    EXPECT_EQ(bound.view.camera.z, -300.0f);
    ModelViewPush();
    ModelViewSet(100, 200, -300, 0, 0.8f, 0.6f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(bound.view.billboardFull[r][c], ModelViewTop().billboardFull[r][c])
                << r << "," << c;
    ModelViewPop();
    EXPECT_FALSE(states.back().impostorsOff);
    EXPECT_FALSE(states.back().texturesForced);
    EXPECT_FALSE(ModelImpostorsDisabled());
    EXPECT_FALSE(ModelTexturesForcedReady());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(map->lastCamera[i], saved[i]) << i;
    EXPECT_EQ(map->renderModels.Count(), 0u);
    EXPECT_EQ(map->renderFlags & MAP_RENDER_OVERLAYS, MAP_RENDER_OVERLAYS);
    EXPECT_EQ(map->updateFlags & 1, 1u);

    // Without a target the models go through the screen post-processing, not to a target of
    // the map's own; the switches are let go again.
    Rec::calls.clear();
    MapRenderModelLog::states.clear();
    MapRenderSnapshot(eye, target, up, 0);
    for (const std::string& call : Rec::calls) {
        EXPECT_NE(call.rfind("target ", 0), 0u) << call;
        EXPECT_NE(call.rfind("render ", 0), 0u) << call;
    }
    ASSERT_FALSE(MapRenderModelLog::states.empty());
    EXPECT_TRUE(MapRenderModelLog::states.back().impostorsOff);
    EXPECT_FALSE(ModelImpostorsDisabled());
    EXPECT_FALSE(ModelTexturesForcedReady());
}

TEST_F(MapRenderTest, APassMustStartWithNoModelsLeft) {
    // An updated water whose technique renders a reflection.
    MapRenderWaterDevice device;
    const float eye[3] = {0, 0, -100}, target[3] = {10, 0, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(0, eye, target, up, dir);
    map->renderModels.Add(1);
    EXPECT_DEATH(MapRenderSnapshot(eye, target, up, 0), "renderModels");
    map->environment->reflectionWanted = 1;
    EXPECT_DEATH(MapPrepareReflection(0, 0, nullptr), "renderModels");
    map->renderModels.Clear();
}

// A map's load makes none of the renderer's lights; the first pass drawn, the reflection's
// included, makes them and brings them to the last update, so that the first frame's reflection
// is lit by the environment's blend like everything drawn after it.
TEST_F(MapRenderTest, FirstPassMakesTheEnvironmentLightsAtTheLastUpdate) {
    ASSERT_TRUE(map->environment && map->environment->lights);
    const EnvLights* lights = map->environment->lights;
    EXPECT_FALSE(lights->drawing);
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(0.5f, eye, target, up, dir);
    ASSERT_GT(lights->updates, 0u);
    EXPECT_FALSE(lights->drawing);
    MapPrepareReflection(0.1f, 0, nullptr);
    const EnvLightsDrawing* l = lights->drawing;
    ASSERT_TRUE(l && l->sun && l->cameraLight && l->secondSun);
    EXPECT_EQ(l->updates, lights->updates);
    // The camera light already points along the view of that update.
    const Coord3f camera = EnvLightCameraDirection(lights->view);
    const Coord3f& shown = IGrLightFromHandle(l->cameraLight)->m_position;
    EXPECT_EQ(shown.x, camera.x);
    EXPECT_EQ(shown.y, camera.y);
    EXPECT_EQ(shown.z, camera.z);
    EXPECT_NE(shown.x * shown.x + shown.y * shown.y + shown.z * shown.z, 0.0f);
}

namespace {

// The models' wind and the screen effect's smoothing word as each present finds them.
struct MapRenderPresentSeen {
    static inline std::vector<Coord3f> winds;
    static inline std::vector<int32_t> smooth;
    static void Present() {
        winds.push_back(ModelGetWind());
        smooth.push_back(PostProcGetAddSmooth());
        Rec::Present();
    }
};

} // namespace

// Each update of the map gives the environment's results to the screen effect and the models;
// the first update's reach them before the map's first present, in the middle of that update.
TEST_F(MapRenderTest, UpdateGivesTheEnvironmentsResultsBeforeTheFirstPresent) {
    MapRenderPresentSeen::winds.clear();
    MapRenderPresentSeen::smooth.clear();
    // Outlives the test: a failed assertion leaves it installed for the fixture's end.
    static MapGrProcs procs;
    procs = RECORDER;
    procs.present = MapRenderPresentSeen::Present;
    MapGrInstall(&procs);
    EnvSettings& base = map->environment->base.settings;
    base.windTurbulence = 0.5f;
    base.windStrength = 10;
    const Coord3f untouched{7, 7, 7};
    ModelSetWind(untouched);
    PostProcSetBaseLevel(0.5f, 1);
    EnvSetWindClock(0);
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(1.0f, eye, target, up, dir);
    ASSERT_EQ(MapRenderPresentSeen::winds.size(), 1u);
    // Clock 1: the gust half-way from (1, 0, 0), strength 10.
    EXPECT_NEAR(MapRenderPresentSeen::winds[0].x, 9.920988f, 1e-4f);
    EXPECT_NEAR(MapRenderPresentSeen::winds[0].y, -1.254591f, 1e-4f);
    EXPECT_EQ(MapRenderPresentSeen::smooth[0], 0);

    // Later updates give theirs by the update's end; a calm wind stays with the models.
    base.windTurbulence = 0;
    PostProcSetBaseLevel(0.5f, 1);
    MapRenderUpdate(1.0f, eye, target, up, dir);
    EXPECT_EQ(MapRenderPresentSeen::winds.size(), 1u);
    EXPECT_NEAR(ModelGetWind().x, 10.0f, 1e-4f);
    EXPECT_NEAR(ModelGetWind().y, 0.0f, 1e-4f);
    EXPECT_EQ(PostProcGetAddSmooth(), 0);
    ModelSetWind(untouched);
    MapRenderUpdate(1.0f, eye, target, up, dir);
    EXPECT_EQ(ModelGetWind().x, untouched.x);
    EXPECT_EQ(ModelGetWind().y, untouched.y);
    ModelSetWind(Coord3f{0, 0, 0});
    MapGrInstall(&RECORDER);
}

TEST(MapPathTileImageTest, ScalesBlockedTilesIntoRed) {
    // At equal size a blocked tile is red 15.
    const uint8_t square[4] = {1, 0, 0, 7};
    uint16_t out[8];
    MapPathTileImage(square, 2, 2, 2, 2, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{0x7800, 0, 0, 0x7800}));

    // Three tiles over four texels: a texel a third over a blocked tile gets red 5.
    const uint8_t row[3] = {1, 0, 1};
    MapPathTileImage(row, 3, 1, 4, 1, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4),
              (std::vector<uint16_t>{0x7800, 0x2800, 0x2800, 0x7800}));

    // Both axes: 3 x 3 tiles with the centre blocked into 4 x 4 texels. The centre tile covers
    // (2/3)^2 of each inner texel: red ((256 * 4 / 9 rounded) * 15 + 128) / 256 = 7; the edge
    // texels see none of it.
    const uint8_t centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    uint16_t grid[16];
    MapPathTileImage(centre, 3, 3, 4, 4, grid);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const bool inner = x == 1 || x == 2 ? (y == 1 || y == 2) : false;
            EXPECT_EQ(grid[y * 4 + x], inner ? 7u << 11 : 0u) << x << "," << y;
        }
}

TEST_F(MapRenderTest, PathTileTextureShowsOverTheTerrainAndHidesAgain) {
    const MapPathServices tiles = [] {
        MapPathServices s{};
        s.tileMap = [](const MapPathObject*, const float[4], uint32_t dims[2], CArray<uint8_t>* t) {
            dims[0] = MapRenderPathFake::dims[0];
            dims[1] = MapRenderPathFake::dims[1];
            t->Assign(MapRenderPathFake::tiles.data(), uint32_t(MapRenderPathFake::tiles.size()));
        };
        return s;
    }();
    MapPathInstall(&tiles);
    ASSERT_TRUE(map->path == nullptr);
    // Without path data there is nothing to show, and nothing is said to be shown.
    EXPECT_FALSE(MapCreatePathTileTexture());
    EXPECT_EQ(map->pathTileTexture, 0u);

    // The tile map of the fake path data: three tiles in a row, raised to the renderer's
    // smallest texture, 4 x 4.
    static int s_pathStandIn;
    map->path = reinterpret_cast<MapPathObject*>(&s_pathStandIn);
    const TrnTexState& tex = map->terrain->runtime->tex;
    EXPECT_TRUE(MapCreatePathTileTexture());
    EXPECT_EQ(Rec::texWidth, 4u);
    EXPECT_EQ(Rec::texHeight, 4u);
    std::vector<uint16_t> rows;
    for (int i = 0; i < 4; ++i)
        rows.insert(rows.end(), {0x7800, 0x2800, 0x2800, 0x7800});
    EXPECT_EQ(Rec::texels, rows);
    EXPECT_EQ(map->pathTileTexture, 1u);
    EXPECT_EQ(map->terrain->runtime->displayMode, 1u);
    // The terrain keeps a duplicate: the display closes the texture it made.
    ASSERT_NE(tex.overlayTexture, 0u);
    EXPECT_NE(tex.overlayTexture, Rec::lastTexture);
    EXPECT_NE(std::find(Rec::calls.begin(), Rec::calls.end(),
                        "close " + std::to_string(Rec::lastTexture)),
              Rec::calls.end());

    EXPECT_TRUE(MapCreatePathTileTexture());
    EXPECT_EQ(map->pathTileTexture, 0u);
    EXPECT_EQ(map->terrain->runtime->displayMode, 0u);
    EXPECT_EQ(tex.overlayTexture, 0u);

    // A texture the renderer cannot make leaves the display off.
    Rec::nextTexture = 0;
    EXPECT_FALSE(MapCreatePathTileTexture());
    EXPECT_EQ(map->pathTileTexture, 0u);
    EXPECT_EQ(map->terrain->runtime->displayMode, 0u);
    map->path = nullptr;
    MapPathInstall(nullptr);
}

// The current map's light maps are its terrain's, by the chunk holding the sample, with the
// chunk's texture level; a server terrain has none.
TEST_F(MapRenderTest, TerrainLightTextureIsTheCurrentTerrainsLightMap) {
    Frame();
    MapTerrain* t = map->terrain;
    ASSERT_TRUE(t);
    uint32_t found = 0;
    for (uint32_t y = 0; y <= t->dims.y; y += 32)
        for (uint32_t x = 0; x <= t->dims.x; x += 32) {
            uint32_t level = 9, expected = 9;
            const uintptr_t light = TerrainGetLightMap(t, x, y, &expected);
            EXPECT_EQ(MapGetTerrainLightTexture(x, y, &level), light) << x << " " << y;
            EXPECT_EQ(level, expected) << x << " " << y;
            found += light != 0;
        }
    ASSERT_GT(found, 0u) << "no chunk lit near the camera";
    t->type = 1;
    uint32_t level = 9;
    EXPECT_EQ(MapGetTerrainLightTexture(0, 0, &level), 0u);
    EXPECT_EQ(level, 0u);
    t->type = TERRAIN_TYPE_CLIENT;
}

// The environment's lights as the map's drawing makes them on the renderer. A change of the
// active light zone goes into the map renderer's call list as the next call there finds it
// (named as the zones are made: the camera light's 2, the second sun's 4), so its order against
// the sky's calls shows.
struct MapRenderLights {
    static inline const EnvLightsDrawing* drawing = nullptr;
    static inline CIGrLightZone* seen = nullptr;
    static inline uint32_t released = 0;
    static inline MapDrawProcs procs{};
    static void Sample() {
        CIGrLightZone* active = GrLightZoneGetActive();
        if (active == seen)
            return;
        seen = active;
        std::string name = "default";
        if (drawing && drawing->cameraZone && active == IGrLightZoneFromHandle(drawing->cameraZone))
            name = "2";
        if (drawing && drawing->secondZone && active == IGrLightZoneFromHandle(drawing->secondZone))
            name = "4";
        Rec::calls.push_back("light zone " + name);
    }
    // The map's drawing record, counting the renderer's lights and zones it releases.
    static const MapDrawProcs& Drawing() {
        procs = MapRenderDrawing();
        procs.releaseEnvLights = [](EnvLightsDrawing* d) {
            for (HANDLE h : {d->sun, d->cameraZone, d->cameraLight, d->secondZone, d->secondSun})
                released += h ? 1 : 0;
            drawing = nullptr;
            EnvLightsDrawRelease(d);
        };
        return procs;
    }
};
const MapGrProcs LIGHT_RECORDER = {
    .viewPush =
        [] {
            MapRenderLights::Sample();
            Rec::Push();
        },
    .viewPop =
        [] {
            MapRenderLights::Sample();
            Rec::Pop();
        },
    .viewLookAt =
        [](const Coord3f& e, const Coord3f& t, const Coord3f& u) {
            MapRenderLights::Sample();
            Rec::LookAt(e, t, u);
        },
    .screenCentreRay = Rec::Ray,
    .setOccluders = Rec::Occluders,
    .bindView =
        [](uint32_t n, const uintptr_t* m) {
            MapRenderLights::Sample();
            Rec::Bind(n, m);
        },
    .setActiveLightZone =
        [](uint32_t n, const uintptr_t* m) {
            MapRenderLights::Sample();
            Rec::Zone(n, m);
        },
    .setRenderTarget = Rec::Target,
    .clear = Rec::Clear,
    .renderModels =
        [](uint32_t n, const uintptr_t* m) {
            MapRenderLights::Sample();
            Rec::Render(n, m);
        },
    .flush = Rec::Flush,
    .textureCreate565 = Rec::Texture,
    .debugModelCreate = Rec::Debug,
    .close = Rec::Close,
    .present = Rec::Present,
};

class MapRenderLightTest : public MapRenderTest {
  protected:
    void SetUp() override {
        MapRenderTest::SetUp();
        MapRenderLights::released = 0;
        MapGrInstall(&LIGHT_RECORDER);
        MapDrawInstall(&MapRenderLights::Drawing());
        // A map whose lights the renderer has.
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        map = MapGetCurrent();
        ASSERT_TRUE(map->environment && map->environment->lights);
        EnvLightsDraw(map->environment);
        const EnvLightsDrawing* l = map->environment->lights->drawing;
        MapRenderLights::drawing = l;
        // The sun, camera zone and light, second zone and sun.
        ASSERT_TRUE(l && l->sun && l->cameraZone && l->cameraLight && l->secondZone &&
                    l->secondSun);
        MapRenderLights::seen = GrLightZoneGetActive();
        Rec::calls.clear();
    }
    void TearDown() override {
        MapRenderTest::TearDown();
        EXPECT_EQ(MapRenderLights::released, 5u);
        EXPECT_EQ(GrLightZoneGetActive(), nullptr);
    }
};

// The first update presents the device once; every update gives the terrain's materials (the
// constants the drawing sets) and the shore their light from the environment's current light and
// sun direction (the default: sun 0xFFFF80 at 0.8, ambient 0xC8C8FF at 0.7, 45 degrees up).
TEST_F(MapRenderLightTest, UpdatePresentsOnceAndLightsTerrainAndShore) {
    ASSERT_TRUE(map->terrain);
    ASSERT_TRUE(map->shore);
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(0.5f, eye, target, up, dir);
    MapRenderUpdate(0.5f, eye, target, up, dir);
    EXPECT_EQ(std::count(Rec::calls.begin(), Rec::calls.end(), "present"), 1);
    EXPECT_EQ(map->updateFlags & MAP_UPDATE_PRESENTED, MAP_UPDATE_PRESENTED);

    using Vec4 = std::array<float, 4>;
    const float ambient = 200.0f / 255 * 0.7f;
    EXPECT_EQ(trntest::Constant(map->terrain, "lightAmbient"), (Vec4{ambient, ambient, 0.7f, 1}));
    const Vec4 lit = trntest::Constant(map->terrain, "lightDiffusePlusAmbient");
    EXPECT_EQ(lit[0], 1.0f); // capped
    EXPECT_EQ(lit[1], 1.0f);
    EXPECT_NEAR(lit[2], 0.7f + 0.70710677f * 0.8f * 128 / 255, 1e-6f);
    // Blue 0.7071 x 0.4016 + 0.7 = 0.98395, of 255 floored: 250; green and red saturate.
    EXPECT_EQ(map->shore->color[0], 250u);
    EXPECT_EQ(map->shore->color[1], 255u);
    EXPECT_EQ(map->shore->color[2], 255u);
    EXPECT_NEAR(map->shore->sunDirection.z, 0.70710677f, 1e-6f);

    // A snapshot's update does not present again.
    MapRenderSnapshot(eye, target, up, 0);
    EXPECT_EQ(std::count(Rec::calls.begin(), Rec::calls.end(), "present"), 1);
}

// The sky and the water take the second zone while their models are given the active zone; the
// default zone is back for everything after.
TEST_F(MapRenderLightTest, SkyModelsTakeTheSecondLightZone) {
    // An update builds the sky: the zones show in the calls that hand its models the zone.
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(0.5f, eye, target, up, dir);
    Rec::calls.clear();
    CArray<uintptr_t> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    const auto at = [](const std::string& call) {
        return std::find(Rec::calls.begin(), Rec::calls.end(), call) - Rec::calls.begin();
    };
    const auto second = at("light zone 4"), back = at("light zone default"), pop = at("pop");
    ASSERT_LT(size_t(pop), Rec::calls.size());
    EXPECT_LT(at("push"), second);
    EXPECT_LT(second, back);
    EXPECT_LT(back, pop);

    EXPECT_TRUE(MapEnvSetLightZone(ENV_LIGHT_ZONE_CAMERA));
    EXPECT_FALSE(MapEnvSetLightZone(3)); // refused and logged, the active zone stays
    MapRenderLights::Sample();
    EXPECT_EQ(Rec::calls.back(), "light zone 2");
    EnvLightRecord light;
    ASSERT_TRUE(MapEnvGetLightParams(ENV_LIGHT_PARAMS_BASE, &light));
    EXPECT_EQ(light.sunIntensity, 0.8f);
    EXPECT_EQ(light.sun.r, 0xFF);
    EXPECT_EQ(light.sun.b, 0x80);
    EXPECT_FALSE(MapEnvGetLightParams(2, &light));
    EXPECT_EQ(MapEnvGetKind(), 1u);
    MapDestroy();
}

// After an update, the draw builds the sky; its models are the ones handed the active zone,
// and only while the second zone is selected.
TEST_F(MapRenderLightTest, SkyDomeIsGivenTheSecondZone) {
    const float eye[3] = {1000, 1000, -500}, target[3] = {1500, 1000, 0}, up[3] = {0, 0, -1};
    float dir[3];
    MapRenderUpdate(0.5f, eye, target, up, dir);
    ASSERT_NE(map->environment->scene, nullptr);
    EXPECT_EQ(map->environment->scene->drawing, nullptr); // nothing made before the draw
    Rec::calls.clear();
    CArray<uintptr_t> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    ASSERT_NE(map->environment->scene->drawing, nullptr);
    const uintptr_t dome = reinterpret_cast<uintptr_t>(map->environment->scene->drawing->sky.dome);
    ASSERT_NE(dome, 0u);
    ASSERT_NE(std::find(models.begin(), models.end(), dome), models.end());
    const auto at = [](const std::string& call) {
        return std::find(Rec::calls.begin(), Rec::calls.end(), call) - Rec::calls.begin();
    };
    const auto given = std::find_if(Rec::calls.begin(), Rec::calls.end(),
                                    [](const std::string& c) { return c.rfind("zone ", 0) == 0; });
    ASSERT_NE(given, Rec::calls.end());
    EXPECT_NE(given->find(std::to_string(dome)), std::string::npos) << *given;
    EXPECT_LT(at("light zone 4"), given - Rec::calls.begin());
    EXPECT_LT(given - Rec::calls.begin(), at("light zone default"));
    MapDestroy();
}

} // namespace

TEST_F(MapRenderTest, WaterDrawsWithTheSkyAndReflectsIntoItsTarget) {
    MapRenderWaterDevice device;
    Frame();
    // Nothing is made before the pass plays the update.
    EXPECT_EQ(map->water->drawing, nullptr);
    EXPECT_EQ(map->environment->reflectionWanted, 1u);
    CArray<uintptr_t> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    ASSERT_TRUE(map->water->drawing && map->water->drawing->model);
    EXPECT_TRUE(WaterDrawReflects(map->water));
    const std::string model = std::to_string(map->water->drawing->model);
    Rec::calls.clear();
    models.Clear();
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    ASSERT_GT(models.Count(), 0u);
    EXPECT_EQ(models[models.Count() - 1], map->water->drawing->model);
    // The water is bound in the sky's view after the sky's dome and lit by the sky's light zone.
    const auto look = std::find(Rec::calls.begin(), Rec::calls.end(),
                                std::string("look (0,0,-500)(500,0,0)(0,0,-1)"));
    ASSERT_NE(look, Rec::calls.end());
    const std::string dome = std::to_string(SkyDome());
    EXPECT_EQ(*(look + 1), "bind " + dome + "," + model);
    EXPECT_EQ(*(look + 2), "zone " + dome + "," + model);

    // The reflection pass renders into the water's target, clipped at the water, then puts
    // the back buffer back. Only the sky is collected at preference 0: the map's stand-in words
    // never reach the device. The sky's scene is set aside for the pass: this fixture's views
    // only record, so its real dome would reach the device bound to no view.
    MapSetPref(MAP_PREF_REFLECTIONS, 0);
    GrDeviceFlush(nullptr);
    device.layer.calls.clear();
    EnvScene* const scene = map->environment->scene;
    map->environment->scene = nullptr;
    MapPrepareReflection(0.1f, 0, nullptr);
    map->environment->scene = scene;
    GrDeviceFlush(nullptr);
    std::vector<uint32_t> order;
    for (uint32_t t : device.layer.AllTypes())
        if (t == DDI_CMD_RENDER_TARGET || t == DDI_CMD_CLIP_PLANES || t == DDI_CMD_CLEAR)
            order.push_back(t);
    EXPECT_EQ(order,
              (std::vector<uint32_t>{DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES, DDI_CMD_CLEAR,
                                     DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES}));
    const auto targets = device.layer.OfType(DDI_CMD_RENDER_TARGET);
    const auto planes = device.layer.OfType(DDI_CMD_CLIP_PLANES);
    ASSERT_EQ(targets.size(), 2u);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(targets[0].As<DdiCmdRenderTarget>().textureId,
              grtest::IdOf(reinterpret_cast<HANDLE>(map->water->drawing->textureReflection),
                           GR_KEY_TEXTURE));
    float plane[4];
    std::memcpy(plane, planes[0].bytes.data() + sizeof(DdiCmdClipPlanes), sizeof plane);
    EXPECT_EQ(plane[3], map->water->altitude + 1);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    MapDestroy(); // while the device still holds the water's target
}

// A frame drawn without the reflection pass plays the water's update before it pushes the sky's
// view: the water's state (the highlight's sun among it) is set under the frame's view.
TEST_F(MapRenderTest, WaterUpdateIsPlayedBeforeTheSkysViewWithoutTheReflectionPass) {
    Frame();
    Rec::water = map->water;
    CArray<uintptr_t> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(Rec::waterPlayedAtPush, std::vector<bool>{true});
    ASSERT_TRUE(map->water->drawing);
    EXPECT_EQ(models[models.Count() - 1], map->water->drawing->model);
}
