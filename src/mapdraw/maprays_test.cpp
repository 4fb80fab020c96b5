#include "map/mapquery.h"

#include "agent/path/path_test_util.h"
#include "agent/path/pathfront.h"
#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/idmgr.h"
#include "gr/model_test_util.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "map/terrain/terrain.h"
#include "map/terrain/trn_test_util.h"
#include "mapdraw/mapoverlay.h"
#include "mapdraw/maprender.h"
#include "mapdraw/propsdraw.h"
#include "tests/map/sight_writer.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace maptest;
using namespace pathtest;

namespace {

struct RayTri {
    double a[3], b[3], c[3];
};

// Two-sided ray against triangle in doubles; t along the unit direction.
bool MapRaysTriangle(const double o[3], const double d[3], const RayTri& tri, double* best) {
    double e1[3], e2[3], s[3], p[3], q[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = tri.b[i] - tri.a[i];
        e2[i] = tri.c[i] - tri.a[i];
        s[i] = o[i] - tri.a[i];
    }
    p[0] = d[1] * e2[2] - d[2] * e2[1];
    p[1] = d[2] * e2[0] - d[0] * e2[2];
    p[2] = d[0] * e2[1] - d[1] * e2[0];
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12)
        return false;
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    q[0] = s[1] * e1[2] - s[2] * e1[1];
    q[1] = s[2] * e1[0] - s[0] * e1[2];
    q[2] = s[0] * e1[1] - s[1] * e1[0];
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (u < 0 || v < 0 || u + v > 1 || t < 0 || t >= *best)
        return false;
    *best = t;
    return true;
}

std::vector<RayTri> MapRaysBox(double x, double y, double top, double bottom, double half) {
    std::vector<RayTri> out;
    const double xs[2] = {x - half, x + half}, ys[2] = {y - half, y + half}, zs[2] = {top, bottom};
    auto c = [&](int i, double* v) {
        v[0] = xs[i & 1];
        v[1] = ys[i >> 1 & 1];
        v[2] = zs[i >> 2];
    };
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        RayTri a, b;
        c(f[0], a.a), c(f[1], a.b), c(f[2], a.c);
        c(f[0], b.a), c(f[2], b.b), c(f[3], b.c);
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

// The props' model layer: prop k's model is k + 1, a box of half side 60 standing 300 high on
// the ground at its position; its renderer model is the same box on the renderer's test device.
struct MapRaysModels {
    // The collision surfaces handed out: each geoset's triangle corners, and each question.
    struct Ask {
        uintptr_t model;
        Coord3f point;
        uint32_t layer;
        float radius;
    };
    static inline std::map<uintptr_t, std::vector<Coord3f>> surfaces;
    static inline std::vector<Ask> asked;
    static inline uintptr_t nextSurface = 5000;
    static inline std::map<uintptr_t, std::vector<RayTri>> boxes;
    static inline std::map<uintptr_t, std::array<double, 4>> extents; // x, y, top, half
    static inline std::map<uintptr_t, HGrModel> grBoxes;
    static bool Ray(uintptr_t m, const Coord3f& o, const Coord3f& d, float* dist) {
        const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
        double best = *dist;
        bool hit = false;
        for (const RayTri& t : boxes[m])
            hit |= MapRaysTriangle(od, dd, t, &best);
        if (hit)
            *dist = float(best);
        return hit;
    }
    // The prop surface's triangles as the drawing would make them from the model: layer 1 is
    // the box's top face, both its triangles given when the probe reaches the face.
    static bool Surface(uintptr_t model, const Coord3f& p, uint32_t layer, float radius,
                        uintptr_t* geoset, uint32_t* key, bool* changed) {
        asked.push_back({model, p, layer, radius});
        *changed = false;
        if (layer != 1)
            return true;
        const auto& e = extents[model];
        const float x0 = float(e[0] - e[3]), x1 = float(e[0] + e[3]);
        const float y0 = float(e[1] - e[3]), y1 = float(e[1] + e[3]), z = float(e[2]);
        const bool reached =
            p.x + radius >= x0 && p.x - radius <= x1 && p.y + radius >= y0 && p.y - radius <= y1;
        const uint32_t k = reached ? uint32_t(model) : 0;
        if (*geoset && k == *key)
            return true;
        surfaces.erase(*geoset);
        *geoset = 0;
        *key = k;
        *changed = true;
        if (reached) {
            *geoset = nextSurface++;
            surfaces[*geoset] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z},
                                 {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
        }
        return true;
    }
    // The overlay's prop geometry: the map answers which model, layer and point, the surface
    // above makes the triangles.
    static bool PropGeometry(const AgentPoint& point, float radius, uintptr_t* geoset,
                             uint32_t* key, bool* changed) {
        *changed = false;
        uintptr_t model = 0;
        uint32_t layer = 0;
        Coord3f at{};
        if (!MapQueryPropSurface(point, radius, &model, &layer, &at))
            return false;
        return Surface(model, at, layer, radius, geoset, key, changed);
    }
};
const PropModelServices MAPRAYS_MODELS = {
    .create = [](MapProps*, const Prop& prop, const std::u16string&,
                 PropModelBounds* b) -> uintptr_t {
        *b = {90.0f, 300.0f, 0.0f, true};
        return prop.index + 1;
    },
    .intersectRay =
        [](uintptr_t model, const Coord3f& o, const Coord3f& d, float* dist, uint32_t* layer) {
            if (!MapRaysModels::Ray(model, o, d, dist))
                return false;
            *layer = 1;
            return true;
        },
    .queryHeight =
        [](uintptr_t model, const Coord3f& p, uint32_t layer, float, float* height) {
            const auto& e = MapRaysModels::extents[model];
            if (layer != 1 || std::fabs(p.x - e[0]) > e[3] || std::fabs(p.y - e[1]) > e[3])
                return false;
            *height = float(e[2]);
            return true;
        },
};

// A record of the path display's model.
struct MapRaysDisplay {
    static inline uint32_t vertices = 0, indices = 0, colour = 0;
    static inline std::vector<uintptr_t> closed;
};
MapGrProcs MapRaysRenderer() {
    MapGrProcs p{};
    p.viewPush = p.viewPop = p.flush = p.present = [] {};
    p.viewLookAt = [](const Coord3f&, const Coord3f&, const Coord3f&) {};
    p.screenCentreRay = [](Coord3f* o, Coord3f* d) { *o = *d = Coord3f{0, 0, 1}; };
    p.setOccluders = [](uint32_t, const Coord3f*) {};
    p.bindView = p.setActiveLightZone = p.renderModels = [](uint32_t, const uintptr_t*) {};
    p.setRenderTarget = [](uintptr_t) {};
    p.clear = [](uint32_t, uint32_t) {};
    p.textureCreate565 = [](uint32_t, uint32_t, const uint16_t*) { return uintptr_t(0); };
    p.debugModelCreate = [](uint32_t v, const Coord3f*, uint32_t i, const uint16_t*, uint32_t c) {
        MapRaysDisplay::vertices = v;
        MapRaysDisplay::indices = i;
        MapRaysDisplay::colour = c;
        return uintptr_t(99);
    };
    p.close = [](uintptr_t h) { MapRaysDisplay::closed.push_back(h); };
    return p;
}
const MapGrProcs MAPRAYS_GR = MapRaysRenderer();

Bytes s_mapRaysImage;

bool MapRaysRead(uint32_t, uint8_t stream, const uint8_t** data, uint32_t* bytes, uintptr_t*) {
    if (stream != 1)
        return false;
    *data = s_mapRaysImage.data();
    *bytes = uint32_t(s_mapRaysImage.size());
    return true;
}
void MapRaysRelease(uintptr_t, const uint8_t*) {}
bool MapRaysWrite(uint32_t, uint8_t, const uint8_t*, uint32_t) {
    return false;
}
const MapFileStore MAPRAYS_STORE = {
    .read = MapRaysRead, .release = MapRaysRelease, .write = MapRaysWrite};

// A 3072 x 3072 map from (0, 0) of hills; a free path grid with a second path map for prop 0's
// walkable layer; sight boxes floating at z -2000 and one buried under the ground; props 0 and 1
// standing on the ground.
class MapRaysTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        PathRegisterMapChunks();
        MapModelInstall(&NO_MODEL_LAYER);
        MapSetFileStore(&MAPRAYS_STORE);
        MapGrInstall(&MAPRAYS_GR);
        MapDrawInstall(&MapRenderDrawing());
        PropsSetModelServices(&MAPRAYS_MODELS);
        MapRaysModels::boxes.clear();
        MapRaysModels::extents.clear();
        MapRaysModels::grBoxes.clear();
        MapRaysModels::surfaces.clear();
        MapRaysModels::asked.clear();
        MapRaysDisplay::closed.clear();
        m_previous = PropContextGet();
        // Interactive: the drawing makes the renderer's lights on the interactive context only.
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);

        Grid ground = MakeGrid(30, 30);
        Grid deck = MakeGrid(1, 1);
        PathChunkOptions options;
        options.props = {0xFFFF, 0};
        options.obstacles.cellsX = 3;
        options.obstacles.cellsY = 3;
        options.obstacles.cells.assign(9, {0, 0});
        options.obstacles.cells[4] = {1, 0};
        options.obstacles.circles = {{{1500, 1500, 50}}};
        SightChunkW sight;
        sight.models = {{SightBox(100, 100, 200)}, {SightBox(100, 100, 200, 0x1 | 8)}};
        sight.placements = {{0, SightMatrix(1500, 1500, -2000), 0xFFFFFFFF},
                            {1, SightMatrix(1500, 800, -2000), 77},
                            {0, SightMatrix(2500, 2500, 1000), 0xFFFFFFFF}};
        sight.nodes = {{-1, -1, 0, {0, 1, 2}}};
        const uint32_t id[4] = {};
        auto chunks = MinimalClientChunks();
        chunks[1].data = Params(0, 0, 3072, 3072, 0x03000000, id);
        chunks.push_back({Tag(8, 0, 2), PathChunk({GridMap(&ground), GridMap(&deck)}, options)});
        chunks.push_back({Tag(2, 0, 2), BloatedTerrain(32, 32, HillHeight)});
        chunks.push_back({Tag(17, 0, 2), sight.Str()});
        s_mapRaysImage = rifftest::Image(3, chunks);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(0x99, path);
        ASSERT_TRUE(MapCreate(path, nullptr, 0));
        map = MapGetCurrent();
        ASSERT_TRUE(map->path && map->sight && map->terrain && map->props);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        PropsSetModelServices(nullptr);
        MapDrawInstall(nullptr);
        MapGrInstall(static_cast<const MapGrProcs*>(nullptr));
        MapSetFileStore(nullptr);
        MapModelInstall(nullptr);
        PathUnregisterMapChunks();
        grtest::ModelTest::TearDown();
    }
    // A box prop standing on the ground at (x, y) (or at z), drawn this frame after Draw().
    void AddProp(float x, float y, float z = NAN) {
        const float ground = std::isnan(z) ? MapQueryTerrainAltitude({x, y}, 0) : z;
        const uint32_t index = AddTestProp(map->props, {x, y, ground}, 90);
        if (map->props->modelData.empty())
            map->props->modelData.push_back(PropModelData{u"box.mdl", 90.0f, 300.0f, 0.0f, 0});
        MapRaysModels::boxes[index + 1] = MapRaysBox(x, y, ground - 300.0, ground, 60);
        MapRaysModels::extents[index + 1] = {x, y, ground - 300.0, 60};
        MapRaysModels::grBoxes[index + 1] = GrBox(x, y, ground - 300.0f, ground, 60);
    }
    // The renderer's model of the box, its triangles in world space; the renderer's rays meet
    // front faces only, so each face is given both ways round.
    HGrModel GrBox(float x, float y, float top, float bottom, float half) {
        float v[24];
        for (int i = 0; i < 8; ++i) {
            v[3 * i] = i & 1 ? x + half : x - half;
            v[3 * i + 1] = i >> 1 & 1 ? y + half : y - half;
            v[3 * i + 2] = i >> 2 ? bottom : top;
        }
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        uint16_t indices[72];
        uint16_t* at = indices;
        for (const auto& f : faces)
            for (int k : {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0})
                *at++ = uint16_t(f[k]);
        HGrModel model =
            Model({Keep(GrGeosetCreate(8, GR_FVF_POSITION, v, 72, indices, 0))}, {Material(0, 2)});
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD);
        return model;
    }
    // A main pass in which each listed prop gives its box on the renderer's test device.
    void Draw() {
        PropsUpdate(map->props, {1500, 1500, -3000}, {1500, 1600, 0}, 1e9f, {});
        std::vector<PropsRenderItem> items;
        PropsPrepareRender(map->props, 0, 0, 1, &items);
        for (const PropsRenderItem& item : items) {
            const uintptr_t box = reinterpret_cast<uintptr_t>(
                MapRaysModels::grBoxes.at(map->props->props[item.index].model));
            ASSERT_TRUE(PropsSetRenderModels(map->props, item.index, &box, 1));
        }
    }
    // The nearest hit over every ground triangle and every prop box, in doubles.
    double BruteForce(const Coord3f& o, const Coord3f& d, uint32_t* prop) const {
        const MapTerrain* t = map->terrain;
        const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
        double best = MAP_RAY_LENGTH;
        for (uint32_t r = 0; r < t->dims.y; ++r)
            for (uint32_t c = 0; c < t->dims.x; ++c) {
                const double x0 = t->rect.x0 + 96.0 * c, x1 = x0 + 96;
                const double y0 = t->rect.y1 - 96.0 * r, y1 = y0 - 96;
                const RayTri first = {{x0, y0, t->Height(c, r)},
                                      {x1, y0, t->Height(c + 1, r)},
                                      {x0, y1, t->Height(c, r + 1)}};
                const RayTri second = {{x1, y0, t->Height(c + 1, r)},
                                       {x1, y1, t->Height(c + 1, r + 1)},
                                       {x0, y1, t->Height(c, r + 1)}};
                MapRaysTriangle(od, dd, first, &best);
                MapRaysTriangle(od, dd, second, &best);
            }
        *prop = UINT32_MAX;
        for (const auto& [model, tris] : MapRaysModels::boxes)
            for (const RayTri& tri : tris)
                if (MapRaysTriangle(od, dd, tri, &best))
                    *prop = uint32_t(model - 1);
        return best;
    }
    MapData* map = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

TEST_F(MapRaysTest, IntersectRayMatchesEveryTriangleTestedByHand) {
    AddProp(1000, 1000);
    AddProp(2000, 1800);
    Draw();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(150, 2900), near(-400, 400);
    int propHits = 0, groundHits = 0;
    for (int i = 0; i < 300; ++i) {
        // Every third ray aims at a prop, the others anywhere on the ground.
        Coord3f aim{across(random), across(random), 0};
        if (i % 3 == 0) {
            const Prop& p = map->props->props[size_t(i / 3) % 2];
            aim = {p.position.x + near(random) * 0.2f, p.position.y + near(random) * 0.2f,
                   p.position.z - 150};
        }
        const Coord3f o{aim.x + near(random), aim.y + near(random), -2500};
        Coord3f d{aim.x - o.x, aim.y - o.y, aim.z - o.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = {d.x / len, d.y / len, d.z / len};

        uint32_t prop = 0;
        const double expected = BruteForce(o, d, &prop);
        Coord3f hit{};
        uint32_t plane = 7;
        const bool found = MapIntersectRay(o, d, &hit, &plane);
        SCOPED_TRACE(testing::Message() << "ray " << i);
        ASSERT_EQ(found, expected < MAP_RAY_LENGTH);
        if (!found)
            continue;
        EXPECT_NEAR(hit.x, o.x + d.x * expected, 0.5);
        EXPECT_NEAR(hit.y, o.y + d.y * expected, 0.5);
        EXPECT_NEAR(hit.z, o.z + d.z * expected, 0.5);
        // Prop 0's layer has path map 1; prop 1 has none, so its plane is the ground's.
        EXPECT_EQ(plane, prop == 0 ? 1u : 0u);
        (prop == UINT32_MAX ? groundHits : propHits)++;
    }
    EXPECT_GT(propHits, 50);
    EXPECT_GT(groundHits, 100);

    // A ray into the sky meets nothing.
    Coord3f hit{1, 1, 1};
    uint32_t plane = 5;
    EXPECT_FALSE(MapIntersectRay({1500, 1500, -2000}, {0, 0, -1}, &hit, &plane));
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(hit.z, 0.0f);
    EXPECT_EQ(plane, 0u);
}

TEST_F(MapRaysTest, PickPropTakesTheNearestPropDrawnThisFrame) {
    // A ray over a map without props picks none.
    uint32_t fileId = 1;
    const char16_t* name = u"x";
    EXPECT_FALSE(MapPickPropFile({0, 0, 1000}, {0, 0, -1}, &fileId, &name));
    EXPECT_EQ(fileId, 0u);
    EXPECT_EQ(name, nullptr);

    AddProp(1000, 1000, -2000);
    AddProp(1400, 1000, -2000);
    AddProp(1800, 1000, -2000);
    Draw();
    const float z = -2150;
    const Coord3f o{600, 1000, z}, d{1, 0, 0};
    float length = 5000;
    uint32_t index = 9;
    ASSERT_TRUE(MapPickProp(o, d, &length, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_NEAR(length, 340.0f, 0.01f);

    // From the other side the last prop is the nearest.
    length = 5000;
    ASSERT_TRUE(MapPickProp({2600, 1000, z}, {-1, 0, 0}, &length, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_NEAR(length, 740.0f, 0.01f);

    // A prop not drawn this frame is never picked, whatever its cylinder says.
    map->props->props[2].renderStamp = 0;
    length = 5000;
    ASSERT_TRUE(MapPickProp({2600, 1000, z}, {-1, 0, 0}, &length, &index));
    EXPECT_EQ(index, 1u);
    length = 100;
    EXPECT_FALSE(MapPickProp({2600, 1000, z}, {-1, 0, 0}, &length, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(length, 100.0f);

    // From above, the first prop's top is met before the ground: its model file answers, a
    // name that is no archive reference with file id 0.
    ASSERT_TRUE(MapPickPropFile({400, 1000, -3100}, {0.6f, 0, 0.8f}, &fileId, &name));
    EXPECT_EQ(fileId, 0u);
    EXPECT_EQ(std::u16string(name), u"box.mdl");
}

TEST_F(MapRaysTest, LineOfSightFindsTheNearerOfSightDataAndGround) {
    float distance = 0;
    // Through the fixed box from x 1400 to 1600: blocked 0.4 of the way.
    EXPECT_TRUE(MapQueryLineOfSight({1000, 1500, -2000}, {2000, 1500, -2000}, 0, &distance, 0));
    EXPECT_NEAR(distance, 0.4f, 1e-5f);
    // Class 4 is not a class of the boxes.
    EXPECT_FALSE(MapQueryLineOfSight({1000, 1500, -2000}, {2000, 1500, -2000}, 4, &distance, 0));
    EXPECT_EQ(distance, 1.0f);
    // Equal points are never blocked.
    EXPECT_FALSE(MapQueryLineOfSight({1500, 1500, -2000}, {1500, 1500, -2000}, 8, &distance, 0));

    // The switched box blocks only while its key is 1.
    const Coord3f a{1000, 800, -2000}, b{2000, 800, -2000};
    EXPECT_FALSE(MapQueryLineOfSight(a, b, 8, &distance, 0));
    MapSetSightEnabled(77, 1);
    EXPECT_TRUE(MapQueryLineOfSight(a, b, 8, &distance, 0));
    EXPECT_NEAR(distance, 0.4f, 1e-5f);
    MapSetSightEnabled(77, 2);
    EXPECT_FALSE(MapQueryLineOfSight(a, b, 8, &distance, 0));

    // Into the ground: without the terrain flag nothing blocks; with it the ground answers at
    // the first crossing, which a brute-force triangle test confirms.
    const Coord3f high{300, 300, -3000}, low{2700, 2700, 3000};
    EXPECT_FALSE(MapQueryLineOfSight(high, low, 8, &distance, 0));
    ASSERT_TRUE(MapQueryLineOfSight(high, low, 8 | MAP_SIGHT_TERRAIN, &distance, 0));
    Coord3f d{low.x - high.x, low.y - high.y, low.z - high.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    uint32_t prop = 0;
    const double ground = BruteForce(high, {d.x / len, d.y / len, d.z / len}, &prop);
    EXPECT_NEAR(distance * len, ground, 0.5);

    // A box nearer than the ground wins: the fixed box's top at z -2200 is met first.
    ASSERT_TRUE(MapQueryLineOfSight({1450, 1500, -2300}, {1550, 1500, 3000}, 8 | MAP_SIGHT_TERRAIN,
                                    &distance, 0));
    EXPECT_NEAR(distance, 100.0f / 5300.0f, 1e-5f);
    // The ground wins over the buried box below it, which answers alone without the flag.
    const Coord3f sky{2500, 2500, -3000}, deep{2500, 2500, 3000};
    ASSERT_TRUE(MapQueryLineOfSight(sky, deep, 8, &distance, 0));
    EXPECT_NEAR(distance, 3800.0f / 6000.0f, 1e-5f);
    ASSERT_TRUE(MapQueryLineOfSight(sky, deep, 8 | MAP_SIGHT_TERRAIN, &distance, 0));
    EXPECT_NEAR(distance * 6000.0f, BruteForce(sky, {0, 0, 1}, &prop), 0.5);
    EXPECT_TRUE(MapQueryLineOfSight({1500, 1500, -2000}, {1500, 1500, 5000}, 0x1C, &distance, 0));
    EXPECT_FALSE(MapQueryLineOfSight({1500, 1500, -2000}, {1500, 1500, 5000}, 8, &distance, 0))
        << "a segment starting inside a solid is not blocked by it";
}

TEST_F(MapRaysTest, PropPlanesAnswerWithThePropSurfaceAndModel) {
    AddProp(1000, 1000);
    Draw();
    const float ground = MapQueryTerrainAltitude({1010, 1020}, 0);
    float altitude = 0, normal[3] = {};
    ASSERT_TRUE(MapQueryAltitude(Pt(1010, 1020, 1), 0, &altitude, normal));
    EXPECT_EQ(altitude, MapQueryTerrainAltitude({1000, 1000}, 0) - 300.0f);
    EXPECT_LT(altitude, ground);
    EXPECT_EQ(normal[2], -1.0f);
    // Off the prop's surface, and on a plane that names no prop: no surface.
    EXPECT_FALSE(MapQueryAltitude(Pt(1200, 1200, 1), 0, &altitude, nullptr));
    LogCapture log;
    EXPECT_FALSE(MapQueryAltitude(Pt(1010, 1020, 9), 0, &altitude, nullptr));
    EXPECT_EQ(altitude, ground);

    // The surface kind of a prop plane comes from its model file's flags, the highest kind
    // first.
    const std::pair<uint32_t, uint32_t> kinds[] = {
        {0x190, 28}, {0x90, 40}, {0x80, 12}, {0x40, 0}, {0, 0}};
    for (const auto& [flags, kind] : kinds) {
        map->props->modelData[map->props->props[0].modelData].fileFlags = flags;
        EXPECT_EQ(MapQuerySurfaceType(Pt(1010, 1020, 1)), kind) << flags;
    }
    EXPECT_EQ(MapQuerySurfaceType(Pt(1010, 1020, 9)), 0u);
    map->props->props[0].model = 0; // not made yet
    EXPECT_EQ(MapQuerySurfaceType(Pt(1010, 1020, 1)), 0u);
    map->props->props[0].model = 1;
}

TEST_F(MapRaysTest, PathDisplayWallsTheGroundAndRingsTheObstacles) {
    Grid cell = MakeGrid(1, 1);
    cell.x0 = cell.y0 = 1000;
    PathChunkOptions options;
    options.obstacles.cellsX = 1;
    options.obstacles.cellsY = 1;
    options.obstacles.cells = {{1, 0}};
    options.obstacles.circles = {{{1500, 1500, 50}}};
    MapPathObject object{Import(PathChunk({GridMap(&cell)}, options))};
    ASSERT_TRUE(object.state);
    std::vector<Coord3f> positions;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(PathBuildDisplayGeometry(&object, &positions, &indices));
    // Four walls around the one trapezoid, sixteen sides of the obstacle's cylinder.
    ASSERT_EQ(positions.size(), 80u);
    EXPECT_EQ(indices.size(), 120u);
    auto alt = [](float x, float y) { return MapGetAltitude(Pt(x, y), 10); };
    const float a = alt(1000, 1100), b = alt(1000, 1000);
    EXPECT_EQ(positions[0].x, 1000.0f);
    EXPECT_EQ(positions[0].y, 1100.0f);
    EXPECT_EQ(positions[0].z, a - 100);
    EXPECT_EQ(positions[1].y, 1000.0f);
    EXPECT_EQ(positions[1].z, b - 100);
    EXPECT_EQ(positions[2].z, b + 100);
    EXPECT_EQ(positions[3].z, a + 100);
    const float centre = alt(1500, 1500);
    for (size_t i = 16; i < 80; ++i) {
        const float r = std::hypot(positions[i].x - 1500, positions[i].y - 1500);
        EXPECT_NEAR(r, 50.0f, 1e-3f);
        EXPECT_TRUE(positions[i].z == centre || positions[i].z == centre - 100);
    }
    for (uint16_t i : indices)
        EXPECT_LT(i, 80u);
    PathStateDestroy(object.state);

    // The map's display: shown in MapRender's list, then released.
    MapTogglePathDisplay();
    EXPECT_EQ(MapRaysDisplay::colour, MAP_PATH_DISPLAY_COLOUR);
    EXPECT_GT(MapRaysDisplay::vertices, 80u);
    CArray<uintptr_t> models;
    MapRender(0, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::count(models.begin(), models.end(), uintptr_t(99)), 1);
    MapTogglePathDisplay();
    EXPECT_EQ(MapRaysDisplay::closed, std::vector<uintptr_t>{99});
    models.Clear();
    MapRender(0, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::count(models.begin(), models.end(), uintptr_t(99)), 0);
}

// The decals' renderer: every model made remembers the geoset it was made of; the prop surface
// is where the map says, with the stand-in's triangles.
struct MapRaysDecals {
    static inline std::map<uintptr_t, uintptr_t> geosetOf;
    static inline uintptr_t next = 9000;
    static MapOverlayGrServices Services() {
        MapOverlayGrServices s = MapOverlayDefaults();
        s.materialCreate = [](uint32_t, const uintptr_t*, const uint32_t*, const uint32_t*,
                              const int32_t*) { return next++; };
        s.modelCreate = [](uintptr_t geoset, uintptr_t) {
            geosetOf[next] = geoset;
            return next++;
        };
        s.modelSetMaterial = [](uintptr_t, uintptr_t) {};
        s.modelSetColor = [](uintptr_t, uint32_t) {};
        s.modelSetWorldTransform = [](uintptr_t, const float[3][4]) {};
        s.modelSetTextureTransform = [](uintptr_t, uint32_t, const MapOverlayTexture&) {};
        s.duplicate = [](uintptr_t h) { return h; };
        s.close = [](uintptr_t h) { MapRaysModels::surfaces.erase(h); };
        s.propGeometry = MapRaysModels::PropGeometry;
        return s;
    }
};

TEST_F(MapRaysTest, DecalsLieOnThePropTheyStandOnAndElseOnTheGround) {
    AddProp(1000, 1000);
    Draw();
    trntest::FakeRenderer terrainGr;
    const MapOverlayGrServices services = MapRaysDecals::Services();
    MapOverlaySetGrServices(&services);
    MapRaysDecals::geosetOf.clear();
    const uintptr_t texture = 7;
    const uint32_t flags = 0;
    HMapOverlay onProp = MapOverlayCreate(map, 20, 1, &texture, &flags);
    HMapOverlay onGround = MapOverlayCreate(map, 20, 1, &texture, &flags);
    MapOverlaySetPosition(onProp, Pt(1010, 1020, 1), {0, 1});
    MapOverlaySetPosition(onGround, Pt(2000, 2100, 0), {0, 1});
    // The terrain answers around its camera.
    const float camera[3] = {2000, 2100, -600};
    TerrainUpdateCamera(map->terrain, camera, 0);
    CArray<uintptr_t> models(4);
    MapOverlaysCollect(MapOverlayListOf(map), map, 0, &models);

    // The prop's decal: the top face's triangles, asked at the prop's surface under the point.
    const float top = MapQueryTerrainAltitude({1000, 1000}, 0) - 300.0f;
    ASSERT_EQ(MapRaysModels::asked.size(), 1u);
    const MapRaysModels::Ask& ask = MapRaysModels::asked[0];
    EXPECT_EQ(ask.model, 1u);
    EXPECT_EQ(ask.layer, 1u);
    EXPECT_EQ(ask.point.x, 1010.0f);
    EXPECT_EQ(ask.point.y, 1020.0f);
    EXPECT_EQ(ask.point.z, top);
    EXPECT_EQ(ask.radius, MapOverlayGetState(onProp).radius);
    const uintptr_t propModel = MapOverlayGetState(onProp).model;
    ASSERT_TRUE(propModel);
    const auto surface = MapRaysModels::surfaces.find(MapRaysDecals::geosetOf[propModel]);
    ASSERT_NE(surface, MapRaysModels::surfaces.end());
    ASSERT_EQ(surface->second.size(), 6u);
    for (const Coord3f& v : surface->second)
        EXPECT_EQ(v.z, top);

    // The ground's decal: terrain triangles only, each corner on the drawn ground (within the
    // mesh's error of the exact surface, far from the prop's top 300 above).
    const uintptr_t groundModel = MapOverlayGetState(onGround).model;
    ASSERT_TRUE(groundModel);
    const uintptr_t groundGeoset = MapRaysDecals::geosetOf[groundModel];
    EXPECT_FALSE(MapRaysModels::surfaces.count(groundGeoset));
    // The renderer's geoset, made by the drawing from the terrain's triangles.
    CIGrGeoset* g = IGrGeosetFromHandle(reinterpret_cast<HGrGeoset>(groundGeoset));
    ASSERT_TRUE(g);
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    IGrGeosetGetVertices(IGrGeosetGetId(g), &count, &vertices, &fvf);
    ASSERT_GE(count, 3u);
    ASSERT_EQ(fvf, 1u);
    const Coord3f* positions = static_cast<const Coord3f*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(positions[i].x, 2000, 120);
        EXPECT_NEAR(positions[i].z, MapQueryTerrainAltitude({positions[i].x, positions[i].y}, 0),
                    2.0f);
    }
    EXPECT_EQ(MapRaysModels::asked.size(), 1u);

    HandleClose(onProp);
    HandleClose(onGround);
    // The overlay gave it back through the recorder above, which closes nothing.
    HandleClose(reinterpret_cast<HANDLE>(groundGeoset));
    MapOverlaySetGrServices(nullptr);
}

// Along a prop's path map: a prop without a model leaves the decal as it was; a surface with
// no triangles under the decal takes its model away.
TEST_F(MapRaysTest, DecalOnAPropKeepsItsModelUntilTheSurfaceAnswers) {
    AddProp(1000, 1000);
    Draw();
    const MapOverlayGrServices services = MapRaysDecals::Services();
    MapOverlaySetGrServices(&services);
    const uintptr_t texture = 7;
    const uint32_t flags = 0;
    HMapOverlay decal = MapOverlayCreate(map, 20, 1, &texture, &flags);
    CArray<uintptr_t> models(4);
    const auto collect = [&] {
        models.Clear();
        MapOverlaysCollect(MapOverlayListOf(map), map, 0, &models);
    };
    MapOverlaySetPosition(decal, Pt(1010, 1020, 1), {0, 1});
    collect();
    const uintptr_t onTop = MapOverlayGetState(decal).model;
    ASSERT_TRUE(onTop);
    EXPECT_EQ(models.Count(), 1u);

    // The prop's model is gone: nothing to lay the decal on, the old one still draws.
    map->props->props[0].model = 0;
    MapOverlaySetPosition(decal, Pt(1030, 1020, 1), {0, 1});
    collect();
    EXPECT_EQ(MapOverlayGetState(decal).model, onTop);
    EXPECT_EQ(models.Count(), 1u);
    EXPECT_EQ(MapRaysModels::asked.size(), 1u);
    map->props->props[0].model = 1;

    // Far off the box's top: the surface answers with no triangles, so no decal is drawn.
    MapOverlaySetPosition(decal, Pt(1500, 1500, 1), {0, 1});
    collect();
    EXPECT_EQ(MapRaysModels::asked.size(), 2u);
    EXPECT_EQ(MapOverlayGetState(decal).model, 0u);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_TRUE(MapRaysModels::surfaces.empty());

    HandleClose(decal);
    MapOverlaySetGrServices(nullptr);
}

TEST_F(MapRaysTest, DecalModelsTakeNewGroundInPlaceUnlessQueued) {
    const auto word = [](HANDLE h) { return reinterpret_cast<uintptr_t>(h); };
    HGrModel model = Model({Triangle({10, 0, 0})}, {Material(0, 1)});
    const HANDLE first = Triangle({10, 0, 0}), second = Triangle({20, 0, 0});
    const auto draws = [&](HANDLE geoset) {
        return static_cast<CIGrIdObject*>(Obj(model)->m_submodel[0].geoset) ==
               HandleGetObject(geoset, GR_KEY_GEOMETRY);
    };
    const float lift[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.5f}};
    MapOverlayRenderer().modelSetWorldTransform(word(model), lift);
    ASSERT_TRUE(MapOverlayRenderer().modelSetGeoset(word(model), word(first)));
    EXPECT_TRUE(draws(first));
    // The model's lift stays with it.
    const CIGrModel* o = Obj(model);
    EXPECT_EQ(o->m_combinedTransform[o->m_worldToCombined[0]].m[2][3], -0.5f);
    // A model still in a render queue keeps what it draws; so does one handed no geometry.
    Obj(model)->m_renderRefCount = 1;
    EXPECT_FALSE(MapOverlayRenderer().modelSetGeoset(word(model), word(second)));
    Obj(model)->m_renderRefCount = 0;
    EXPECT_FALSE(MapOverlayRenderer().modelSetGeoset(word(model), 0));
    EXPECT_TRUE(draws(first));
    EXPECT_TRUE(MapOverlayRenderer().modelSetGeoset(word(model), word(second)));
    EXPECT_TRUE(draws(second));
}

TEST_F(MapRaysTest, PropPlanesWithoutASurfaceGiveNoDecalGeometry) {
    AddProp(1000, 1000);
    Draw();
    struct Case {
        const char* what;
        uint32_t plane;
        uintptr_t model;
    };
    const Case cases[] = {
        {"a plane that names no prop", 9, 1},
        {"the ground", 0, 1},
        {"a prop whose model is not made", 1, 0},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map->props->props[0].model = c.model;
        uintptr_t model = 77;
        uint32_t layer = 66;
        Coord3f at{1, 2, 3};
        EXPECT_FALSE(MapQueryPropSurface(Pt(1010, 1020, c.plane), 20, &model, &layer, &at));
        EXPECT_EQ(model, 77u);
        EXPECT_EQ(layer, 66u);
        EXPECT_EQ(at.z, 3.0f);
        // The drawing's own geometry asks the model nothing then.
        uintptr_t geoset = 1234;
        uint32_t key = 55;
        bool changed = true;
        EXPECT_FALSE(MapOverlayRenderer().propGeometry(Pt(1010, 1020, c.plane), 20, &geoset, &key,
                                                       &changed));
        EXPECT_FALSE(changed);
        EXPECT_EQ(geoset, 1234u); // what the decal had stays
        EXPECT_EQ(key, 55u);
    }
    map->props->props[0].model = 1;
    EXPECT_TRUE(MapRaysModels::asked.empty());
}

} // namespace
