#include "map/props/props.h"
#include "map/props/props_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

const float UPDATE_RECT[4] = {0, 0, 12288, 12288};

struct Tri {
    Coord3f a, b, c;
};

// The fake model layer: model m has the renderer model m, whose surface is an axis-aligned box
// given as twelve triangles; rays are tested triangle by triangle (the drawing asks the renderer
// models the same way).
struct FakeModels {
    std::map<uintptr_t, std::vector<Tri>> boxes;
    uint32_t created = 0;
};
FakeModels* s_fake;

bool RayTriangle(const Coord3f& o, const Coord3f& d, const Tri& t, float* dist) {
    const Coord3f e1{t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z};
    const Coord3f e2{t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z};
    const Coord3f p{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
    const float det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
    if (std::fabs(det) < 1e-9f)
        return false;
    const Coord3f s{o.x - t.a.x, o.y - t.a.y, o.z - t.a.z};
    const float u = (s.x * p.x + s.y * p.y + s.z * p.z) / det;
    const Coord3f q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
    const float v = (d.x * q.x + d.y * q.y + d.z * q.z) / det;
    const float tt = (e2.x * q.x + e2.y * q.y + e2.z * q.z) / det;
    if (u < 0 || v < 0 || u + v > 1 || tt < 0 || tt >= *dist)
        return false;
    *dist = tt;
    return true;
}

std::vector<Tri> Box(const Coord3f& lo, const Coord3f& hi) {
    const float x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
    auto c = [&](int i) { return Coord3f{x[i & 1], y[i >> 1 & 1], z[i >> 2]}; };
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    std::vector<Tri> out;
    for (const auto& f : faces) {
        out.push_back({c(f[0]), c(f[1]), c(f[2])});
        out.push_back({c(f[0]), c(f[2]), c(f[3])});
    }
    return out;
}

bool FakeGrRay(uintptr_t gr, const Coord3f& o, const Coord3f& d, float* dist) {
    bool hit = false;
    for (const Tri& t : s_fake->boxes[gr])
        hit |= RayTriangle(o, d, t, dist);
    return hit;
}

const PropModelServices FAKE_MODELS = {
    .create = [](MapProps*, const Prop& prop, const std::u16string&,
                 PropModelBounds* b) -> uintptr_t {
        ++s_fake->created;
        *b = {40.0f, 100.0f, 0.0f, false};
        return prop.index + 1;
    },
    .intersectRay =
        [](uintptr_t model, const Coord3f& o, const Coord3f& d, float* dist, uint32_t* layer) {
            if (!FakeGrRay(model, o, d, dist))
                return false;
            *layer = 1;
            return true;
        },
    .queryHeight = [](uintptr_t, const Coord3f&, uint32_t, float, float*) { return false; },
};

// Whether the ray meets one of the render models the prop gave in the last main pass, as the
// drawing's pick asks them.
bool RenderModelsHit(const MapProps* props, uint32_t index, const Coord3f& o, const Coord3f& d,
                     float* distance) {
    const uintptr_t* models = reinterpret_cast<const uintptr_t*>(1);
    uint32_t count = 99;
    if (!PropsGetRenderModels(props, index, &models, &count)) {
        EXPECT_EQ(models, nullptr);
        EXPECT_EQ(count, 0u);
        return false;
    }
    bool hit = false;
    for (uint32_t i = 0; i < count; ++i)
        hit |= FakeGrRay(models[i], o, d, distance);
    return hit;
}

class PropsUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_fake = &fake;
        PropsSetModelServices(&FAKE_MODELS);
        props = PropsCreate(UPDATE_RECT);
        props->modelData.push_back(PropModelData{u"box.mdl"});
    }
    void TearDown() override {
        PropsDestroy(props);
        PropsSetModelServices(nullptr);
    }
    // A main pass as the drawing runs it, each listed model m giving the one render model m;
    // the render models in order.
    std::vector<uintptr_t> MainPass(float elapsed, uint32_t frame) {
        std::vector<PropsRenderItem> items;
        PropsPrepareRender(props, 0, elapsed, frame, &items);
        std::vector<uintptr_t> render;
        for (const PropsRenderItem& item : items) {
            const uintptr_t model = props->props[item.index].model;
            EXPECT_TRUE(PropsSetRenderModels(props, item.index, &model, 1));
            render.push_back(model);
        }
        return render;
    }
    uint32_t Add(float x, float y, float radius, uint32_t flags = 0) {
        Prop prop{};
        prop.index = uint32_t(props->props.size());
        prop.position = {x, y, 0};
        prop.forward = {0, 1, 0};
        prop.up = {0, 0, -1};
        prop.scale = 1;
        prop.radius = radius;
        prop.flags = flags;
        props->props.push_back(prop);
        PropsPartitionInsert(props, prop.index);
        return prop.index;
    }
    FakeModels fake;
    MapProps* props = nullptr;
};

TEST_F(PropsUpdateTest, ListsHoldEachPropOnceAndAlwaysPropsInBoth) {
    const uint32_t straddling = Add(1536, 1536, 100); // four cells
    const uint32_t always = Add(11000, 11000, 10, 0x02);
    const uint32_t far = Add(11000, 200, 10);
    // Water is visible only in column 0 of the map: the eye's chunk (0) is chunk 12 of the
    // window, so that column is bit 24 of a row.
    uint32_t water[PROPS_VIS_ROWS * PROPS_VIS_WORDS] = {};
    for (uint32_t row = 0; row < PROPS_VIS_ROWS; ++row)
        water[row * PROPS_VIS_WORDS] = 1u << 24;
    PropsUpdate(props, {1000, 11000, -500}, {1500, 11000, 0}, 1e9f, {nullptr, water});
    EXPECT_EQ(props->partition.radius, 14u); // 21504 / 1536: the props' own view distance caps it
    EXPECT_EQ(props->firstList, (std::vector<uint32_t>{straddling, far, always}));
    EXPECT_EQ(props->secondList, (std::vector<uint32_t>{straddling, always}));

    // A short view reaches only the eye's own cell and its neighbours.
    PropsUpdate(props, {1000, 1000, -500}, {1500, 1000, 0}, 1536, {});
    EXPECT_EQ(props->partition.radius, 1u);
    EXPECT_EQ(props->firstList, (std::vector<uint32_t>{straddling, always}));
    EXPECT_EQ(props->secondList, (std::vector<uint32_t>{always}));

    // A point beyond the rect is clamped into its last tile: the corner cell answers.
    PropsUpdate(props, {20000, -5000, -500}, {20001, -5000, 0}, 1536, {});
    EXPECT_EQ(props->firstList, (std::vector<uint32_t>{far, always}));

    // Cells not visible are skipped.
    const uint32_t none[PROPS_VIS_ROWS * PROPS_VIS_WORDS] = {};
    PropsUpdate(props, {1000, 11000, -500}, {1500, 11000, 0}, 1e9f, {none, nullptr});
    EXPECT_EQ(props->firstList, (std::vector<uint32_t>{always}));
}

TEST_F(PropsUpdateTest, MapNarrowerThanOneUnitStillListsItsProps) {
    // A map rect of half a unit: clamping into [x0, x1 - 1] has no room, the point stays on
    // the rect's first edge and its single cell answers.
    PropsDestroy(props);
    const float tiny[4] = {0, 0, 0.5f, 0.5f};
    props = PropsCreate(tiny);
    props->modelData.push_back(PropModelData{u"box.mdl"});
    const uint32_t prop = Add(0.25f, 0.25f, 1);
    for (const Coord3f eye : {Coord3f{0.25f, 0.25f, -10}, Coord3f{900, -900, -10}}) {
        PropsUpdate(props, eye, {eye.x + 1, eye.y, 0}, 1536, {});
        EXPECT_EQ(props->firstList, (std::vector<uint32_t>{prop}));
    }
}

TEST_F(PropsUpdateTest, OcclusionFadesAfterTheHoldAndReturnsAfterHalfASecond) {
    const uint32_t i = Add(500, 500, 50);
    PropsUpdate(props, {0, 500, -50}, {1000, 500, -50}, 1e9f, {});
    ASSERT_EQ(MainPass(0.0f, 1), (std::vector<uintptr_t>{i + 1}));
    Prop& prop = props->props[i];
    EXPECT_EQ(props->modelData[0].top, 100.0f); // bounds from the first model

    struct Step {
        bool occluding;
        float elapsed, opacity, hold;
    };
    const Step steps[] = {
        {true, 1.0f, 1.0f, 0.5f},  {false, 0.1f, 1.0f, 1.5f}, // held, then restored
        {true, 1.0f, 1.0f, 0.5f},  {true, 1.0f, 1.0f, 0.0f},    {true, 0.25f, 0.5f, 0.0f},
        {true, 1.0f, 0.2f, 0.0f},  {false, 0.25f, 0.2f, 0.25f}, {false, 0.5f, 0.2f, 0.5f},
        {false, 0.1f, 0.6f, 0.5f}, {false, 0.5f, 1.0f, 1.5f},
    };
    // Only the steps that change the opacity leave it for the model to show.
    std::vector<size_t> shown;
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& s = steps[k];
        PropsUpdateOpacity(s.elapsed, &prop, s.occluding);
        EXPECT_FLOAT_EQ(prop.opacity, s.opacity);
        EXPECT_FLOAT_EQ(prop.fadeHold, s.hold);
        if (prop.opacityChanged)
            shown.push_back(k);
        prop.opacityChanged = false;
    }
    EXPECT_EQ(shown, (std::vector<size_t>{4, 5, 8, 9}));
}

// Whether the drawing is to ask a prop's render models: only for a prop that may fade, standing
// on the camera's way to its target.
TEST_F(PropsUpdateTest, TheFadeAsksForARayOnlyWhereAPropMayStandInTheWay) {
    const uint32_t i = Add(500, 500, 50);
    const uint32_t beside = Add(500, 2000, 50);
    PropsUpdate(props, {0, 500, -50}, {1000, 500, -50}, 1e9f, {});
    Prop& prop = props->props[i];
    // The map's own pass never fades, even a prop on its way back: the drawing does after it.
    prop.opacity = 0.5f;
    MainPass(0.25f, 1);
    EXPECT_EQ(prop.opacity, 0.5f);
    EXPECT_FALSE(prop.opacityChanged);
    EXPECT_TRUE(PropsFadeWantsRay(props, prop));
    EXPECT_FALSE(PropsFadeWantsRay(props, props->props[beside])); // its circle is off the way

    // A model top of 36 or less, and cinematic mode, never fade.
    struct Held {
        float elapsed, opacity, hold;
    };
    const Held held = {5.0f, 1.0f, 1.5f};
    for (int variant = 0; variant < 2; ++variant) {
        prop.opacity = 1.0f;
        prop.fadeHold = 1.5f;
        props->modelData[0].top = variant == 0 ? 36.0f : 100.0f;
        PropsSetFadeEnabled(props, variant == 0);
        EXPECT_FALSE(PropsFadeWantsRay(props, prop));
        PropsUpdateOpacity(held.elapsed, &prop, PropsFadeWantsRay(props, prop));
        EXPECT_EQ(prop.opacity, held.opacity);
        EXPECT_EQ(prop.fadeHold, held.hold);
    }

    // A camera at its own target has no direction: logged, not occluding, no crash.
    PropsSetFadeEnabled(props, true);
    PropsUpdate(props, {0, 500, -50}, {0, 500, -50}, 1e9f, {});
    EXPECT_FALSE(PropsFadeWantsRay(props, prop));
    PropsUpdateOpacity(5.0f, &prop, PropsFadeWantsRay(props, prop));
    EXPECT_EQ(prop.fadeHold, 1.5f);
}

// A pass lists the props it draws in list order with their animation steps: the main pass
// spreads the speeds over neighbouring props from the frame's place in the table (a prop
// without a model takes its place in the spread), the reflection pass uses the elapsed time
// as it is, and a model already animated on the frame does not move again.
TEST_F(PropsUpdateTest, APassListsItsPropsWithTheirAnimationSteps) {
    const uint32_t a = Add(100, 100, 10, 0x02), refused = Add(200, 100, 10, 0x02);
    const uint32_t c = Add(300, 100, 10, 0x02);
    props->props[refused].modelFailed = true;
    PropsUpdate(props, {0, 0, -50}, {100, 0, -50}, 1e9f, {});
    ASSERT_EQ(props->firstList, (std::vector<uint32_t>{a, refused, c}));
    ASSERT_EQ(props->secondList, props->firstList);

    struct Pass {
        uint32_t pass, frame;
        float elapsed;
        std::vector<std::pair<uint32_t, float>> items;
    };
    const Pass passes[] = {
        {0, 3, 1.0f, {{a, 1.05f}, {c, 1.06f}}}, // frame 3 starts at speed 3
        {0, 3, 1.0f, {{a, 0.0f}, {c, 0.0f}}},   // the same frame again
        {1, 3, 1.0f, {{a, 0.0f}, {c, 0.0f}}},   // the reflection of that frame
        {1, 4, 0.5f, {{a, 0.5f}, {c, 0.5f}}},
        {0, 4, 0.5f, {{a, 0.0f}, {c, 0.0f}}},    // the reflection animated frame 4
        {0, 13, 2.0f, {{a, 2.06f}, {c, 2.08f}}}, // 13 % 7 = 6: the spread wraps round
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(testing::Message() << "pass " << pass.pass << " frame " << pass.frame);
        std::vector<PropsRenderItem> items = {{99, 99}};
        PropsPrepareRender(props, pass.pass, pass.elapsed, pass.frame, &items);
        ASSERT_EQ(items.size(), pass.items.size());
        for (size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(items[k].index, pass.items[k].first) << k;
            EXPECT_FLOAT_EQ(items[k].step, pass.items[k].second) << k;
        }
    }
    EXPECT_EQ(props->props[refused].model, 0u);
}

// The drawing hands back each listed prop's render models once per main pass; the map keeps
// them in order and refuses what it did not list.
TEST_F(PropsUpdateTest, RenderModelsAreKeptOnlyForPropsOfThisMainPass) {
    const uint32_t a = Add(100, 100, 10, 0x02), b = Add(200, 100, 10, 0x02);
    const uint32_t refused = Add(300, 100, 10, 0x02), bare = Add(400, 100, 10, 0x02);
    props->props[refused].modelFailed = true;
    PropsUpdate(props, {0, 0, -50}, {100, 0, -50}, 1e9f, {});
    std::vector<PropsRenderItem> items;
    PropsPrepareRender(props, 0, 0.1f, 1, &items);
    ASSERT_EQ(items.size(), 3u);
    const uintptr_t first[2] = {71, 72}, second[1] = {81};
    EXPECT_TRUE(PropsSetRenderModels(props, b, second, 1));
    EXPECT_TRUE(PropsSetRenderModels(props, a, first, 2));
    EXPECT_FALSE(PropsSetRenderModels(props, a, second, 1)); // once
    // A model that gave no render models (its textures not ready) has had its turn too.
    EXPECT_TRUE(PropsSetRenderModels(props, bare, nullptr, 0));
    EXPECT_FALSE(PropsSetRenderModels(props, bare, second, 1));
    EXPECT_FALSE(PropsSetRenderModels(props, refused, second, 1));
    EXPECT_FALSE(PropsSetRenderModels(props, 1000, second, 1));
    EXPECT_EQ(props->grModels, (std::vector<uintptr_t>{81, 71, 72}));
    const uintptr_t* models = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(PropsGetRenderModels(props, a, &models, &count));
    EXPECT_EQ(std::vector<uintptr_t>(models, models + count), (std::vector<uintptr_t>{71, 72}));
    EXPECT_FALSE(PropsGetRenderModels(props, refused, &models, &count));
    EXPECT_FALSE(PropsGetRenderModels(props, bare, &models, &count));

    // The reflection pass keeps nothing; the next main pass forgets the last one's.
    PropsPrepareRender(props, 1, 0.1f, 2, &items);
    EXPECT_FALSE(PropsSetRenderModels(props, b, second, 1));
    ASSERT_TRUE(PropsGetRenderModels(props, b, &models, &count));
    EXPECT_EQ(*models, 81u);
    PropsPrepareRender(props, 0, 0.1f, 2, &items);
    EXPECT_TRUE(props->grModels.empty());
    EXPECT_FALSE(PropsGetRenderModels(props, a, &models, &count));
}

TEST(PropsRayTest, CylinderKnownAnswers) {
    struct Case {
        const char* what;
        Coord3f origin, direction;
        float distance;
        bool hit;
        float hitDistance;
    };
    // Cylinder at (0, 0), radius 10, from z -100 (top) to 0 (ground).
    const Case cases[] = {
        {"across", {-20, 0, -50}, {1, 0, 0}, 40, true, 10},
        {"stops short", {-20, 0, -50}, {1, 0, 0}, 5, false, 0},
        {"starts inside", {0, 0, -50}, {1, 0, 0}, 5, true, -10},
        {"vertical", {0, 0, -200}, {0, 0, 1}, 500, false, 0},
        {"above the top", {-20, 0, -150}, {1, 0, 0}, 40, false, 0},
        {"below the ground", {-20, 0, 10}, {1, 0, 0}, 40, false, 0},
        {"passes beside", {-20, 11, -50}, {1, 0, 0}, 40, false, 0},
        {"descends into", {-20, 0, -130}, {0.6f, 0, 0.8f}, 100, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float d = -1;
        EXPECT_EQ(PropsRayCylinder(c.origin, c.direction, c.distance, 0, 0, 10, -100, 0, &d),
                  c.hit);
        if (c.hit) {
            EXPECT_NEAR(d, c.hitDistance, 1e-4f);
        }
    }
}

TEST_F(PropsUpdateTest, RaysFindTheNearestPropAsBruteForceDoes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(500, 4000), size(20, 120);
    for (int i = 0; i < 12; ++i) {
        const float x = pos(rng), y = pos(rng), s = size(rng);
        const uint32_t index = Add(x, y, s * 1.5f);
        fake.boxes[index + 1] = Box({x - s, y - s, -2 * s}, {x + s, y + s, 0});
    }
    PropsUpdate(props, {0, 0, -60}, {100, 100, -60}, 1e9f, {});
    ASSERT_EQ(MainPass(0.016f, 1).size(), 12u);

    std::uniform_real_distribution<float> angle(0, 1.5707963f), tilt(-0.2f, 0.1f);
    int hits = 0;
    for (int ray = 0; ray < 400; ++ray) {
        const float a = angle(rng), t = tilt(rng);
        Coord3f d{std::cos(a), std::sin(a), t};
        const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = {d.x / n, d.y / n, d.z / n};
        const Coord3f o{0, 0, -60};
        float brute = 25000;
        int32_t nearest = -1;
        for (const auto& [model, tris] : fake.boxes)
            for (const Tri& tri : tris)
                if (RayTriangle(o, d, tri, &brute))
                    nearest = int32_t(model - 1);
        float distance = 25000;
        uint32_t index = 99, layer = 99;
        const bool hit = PropsIntersectRay(props, o, d, &distance, &index, &layer);
        ASSERT_EQ(hit, nearest >= 0) << ray;
        if (!hit) {
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(layer, 0u);
            continue;
        }
        ++hits;
        EXPECT_EQ(int32_t(index), nearest) << ray;
        EXPECT_EQ(layer, 1u);
        EXPECT_FLOAT_EQ(distance, brute);
        // The render models the prop gave this frame agree for the prop it found.
        float again = 25000;
        EXPECT_TRUE(RenderModelsHit(props, index, o, d, &again));
        EXPECT_FLOAT_EQ(again, brute);
    }
    EXPECT_GT(hits, 30);
}

TEST_F(PropsUpdateTest, BoundsAndRenderModelsNeedDistanceAndThisFrame) {
    const uint32_t i = Add(100, 0, 50);
    props->modelData[0].radius = 40;
    props->modelData[0].top = 100;
    fake.boxes[i + 1] = Box({60, -40, -100}, {140, 40, 0});
    const Coord3f o{0, 0, -50}, d{1, 0, 0};
    EXPECT_TRUE(PropsIntersectBounds(props, i, o, d, 1000));
    EXPECT_FALSE(PropsIntersectBounds(props, i, o, d, 0.05f));
    EXPECT_FALSE(PropsIntersectBounds(props, 7, o, d, 1000));
    float distance = 1000;
    EXPECT_FALSE(RenderModelsHit(props, i, o, d, &distance)); // never rendered

    PropsUpdate(props, {0, 0, -50}, {100, 0, -50}, 1e9f, {});
    MainPass(0.016f, 1);
    EXPECT_TRUE(RenderModelsHit(props, i, o, d, &distance));
    EXPECT_FLOAT_EQ(distance, 60);
    EXPECT_FALSE(RenderModelsHit(props, 7, o, d, &distance)); // no such prop: none, no read

    // A later frame that leaves the prop out makes it unpickable again.
    props->firstList.clear();
    EXPECT_TRUE(MainPass(0.016f, 2).empty());
    distance = 1000;
    EXPECT_FALSE(RenderModelsHit(props, i, o, d, &distance));
}

} // namespace
