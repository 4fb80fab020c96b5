#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "gr/grcmd.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texture_local.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "map/water/water.h"
#include "mapdraw/maprender.h"
#include "mapdraw/waterdraw.h"
#include "os/os_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

std::u16string WaterTestNames(int count) {
    std::u16string list;
    for (int i = 0; i < count; ++i) {
        list += u"noise" + std::u16string(1, char16_t(u'A' + i));
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

// The environment's defaults: values 6 = 0.5 and 7 = 0 ask for the shader technique.
WaterParams WaterTestParams() {
    return WaterParams{120, 33941, {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0, 0xC080B0D0, 0x60808080};
}

const float kWaterTestPoint[3] = {100, 200, -50};
const Coord3f kWaterTestSun{0.6f, 0, 0.8f};

// The update, played by the drawing as the map's passes do before the reflection; whether the
// reflection pass runs.
uint32_t WaterTestUpdate(MapWater* w, const WaterParams& p, float dt = 0.25f) {
    uint32_t wanted = 7;
    WaterUpdate(w, dt, kWaterTestPoint, kWaterTestSun, 0xFF102030, p, &wanted);
    WaterDrawPrepare(w);
    return wanted && WaterDrawReflects(w) ? 1 : 0;
}

// The map's drawing record, so that the water's objects go with the water.
class WaterSurfDrawTest : public testing::Test {
  protected:
    void SetUp() override { MapDrawInstall(&MapRenderDrawing()); }
    void TearDown() override { MapDrawInstall(nullptr); }
};

} // namespace

TEST_F(WaterSurfDrawTest, GeneratedTexturesHaveKnownTexels) {
    WaterImage f;
    WaterFresnelImage(&f);
    EXPECT_EQ(f.format, WATER_FORMAT_A8);
    EXPECT_EQ(f.levels, 9u); // 256 x 4 down to 1 x 1
    ASSERT_EQ(f.texels.size(), 1024u + 256 + 64 + 32 + 16 + 8 + 4 + 2 + 1);
    const uint8_t row[5] = {f.texels[0], f.texels[1], f.texels[64], f.texels[128], f.texels[255]};
    EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{255, 247, 42, 9, 1}));
    EXPECT_EQ(f.texels[3 * 256 + 128], 9); // every row alike
    EXPECT_EQ(f.texels[1024 + 64], 9);     // level 1: x / w = 0.5
    EXPECT_EQ(f.texels.back(), 255);

    WaterImage p;
    WaterPerturbationImage(&p);
    EXPECT_EQ(p.format, WATER_FORMAT_VU88);
    EXPECT_EQ(p.levels, 9u);
    ASSERT_EQ(p.texels.size(), 2u * 87381);
    struct Texel {
        size_t at;
        int8_t u, v;
    };
    const Texel pert[] = {
        {0, 33, -24},                             // (0, 0)
        {2 * (128 * 256 + 128), 112, 0},          // the centre: every angle 0
        {2 * (201 * 256 + 37), -46, 7},           // column 37, row 201
        {131072 + 2 * (20 * 128 + 10), -15, -17}, // level 1 scaled by 0.75
        {2 * 87380, 3, -2},                       // the 1 x 1 level
    };
    for (const Texel& t : pert) {
        EXPECT_EQ(int8_t(p.texels[t.at]), t.u) << t.at;
        EXPECT_EQ(int8_t(p.texels[t.at + 1]), t.v) << t.at;
    }

    WaterImage s;
    WaterSpecularImage(&s);
    EXPECT_EQ(s.format, WATER_FORMAT_L8);
    ASSERT_EQ(s.texels.size(), 87381u);
    EXPECT_EQ(s.texels[128 * 256 + 128], 255);
    EXPECT_EQ(s.texels[128 * 256 + 160], 39);
    EXPECT_EQ(s.texels[200 * 256 + 128], 1);
    EXPECT_EQ(s.texels[0], 0); // beyond the radius
    EXPECT_EQ(s.texels[65536 + 64 * 128 + 64], 255);
}

TEST_F(WaterSurfDrawTest, ReflectionDimsFollowTheScreen) {
    struct Case {
        uint32_t quality, screenWidth, screenHeight, memory, width, height;
    };
    const Case cases[] = {
        {0, 1024, 768, 0x8000000, 512, 256},  // a 1024 x 768 screen
        {1, 1024, 768, 0x8000000, 1024, 512}, // full size
        {1, 1024, 768, 0x3FFFFFF, 512, 256},  // too little memory for quality 1
        {0, 600, 2048, 0, 256, 256},
        {0, 100, 1200, 0, 32, 32},  // taller than wide: square
        {0, 4096, 100, 0, 256, 32}, // at most eight times as wide as high
        {0, 1024, 1, 0, 0, 0},
        {1, 4096, 4096, 0x4000000, 1024, 512},
    };
    for (const Case& c : cases) {
        uint32_t w = 99, h = 99;
        WaterReflectionDims(c.quality, c.screenWidth, c.screenHeight, c.memory, &w, &h);
        EXPECT_EQ(w, c.width) << c.screenWidth << " x " << c.screenHeight;
        EXPECT_EQ(h, c.height) << c.screenWidth << " x " << c.screenHeight;
    }
}

TEST_F(WaterSurfDrawTest, DiscHasRingsOfSquaredRadius) {
    std::vector<WaterVertex> v;
    std::vector<uint16_t> i;
    WaterBuildDisc(33941, &v, &i);
    ASSERT_EQ(v.size(), 385u);
    EXPECT_EQ(i.size(), 2139u); // a fan of 23 and 15 bands of 23 quads
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].nz, -1.0f);
    EXPECT_EQ(v[1].x, 0.0f); // ring 0 sits on the centre
    const WaterVertex& outer = v[1 + 15 * 24];
    EXPECT_FLOAT_EQ(outer.x, 33941.0f);
    EXPECT_EQ(outer.z, 0.0f);
    const WaterVertex& mid = v[1 + 5 * 24 + 6];
    EXPECT_NEAR(mid.x, 33941.0f / 9 * std::cos(6.2831855f * 6 / 23), 0.01);
    EXPECT_NEAR(mid.y, 33941.0f / 9 * std::sin(6.2831855f * 6 / 23), 0.01);
    const WaterVertex& closing = v[1 + 15 * 24 + 23];
    EXPECT_NEAR(closing.x, 33941.0f, 0.01);
    EXPECT_NEAR(closing.y, 0.0f, 0.05);
    EXPECT_EQ((std::vector<uint16_t>(i.begin(), i.begin() + 6)),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ((std::vector<uint16_t>(i.begin() + 69, i.begin() + 75)),
              (std::vector<uint16_t>{1, 25, 26, 1, 26, 2}));
    EXPECT_EQ(i.back(), 1 + 14 * 24 + 23);
}

namespace {

constexpr uint32_t kWaterTestCaps = 0x80000 | 0x8000 | 0x800000 | 0x200;

// The water on the renderer's test device: a device in windowed mode whose metrics the test
// sets, an identity view and projection (a point projects onto its own x and y), and a count
// of the material validations to refuse.
class WaterDeviceTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        MapDrawInstall(&MapRenderDrawing());
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        m_open = HandleGetStats().allocCount;
    }
    void TearDown() override {
        m_layer.answer = nullptr;
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
    void Device(uint32_t caps = kWaterTestCaps, uint32_t width = 1024, uint32_t height = 768,
                uint32_t memory = 0x8000000) {
        Create();
        m_id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(m_id, GR_MODE_WINDOWED, false);
        Metric(GR_METRIC_CAPS, caps);
        Metric(GR_METRIC_VIDEO_MEMORY, memory);
        Metric(GR_METRIC_WIDTH, width);
        Metric(GR_METRIC_HEIGHT, height);
        m_open = HandleGetStats().allocCount;
        m_layer.calls.clear();
    }
    void Metric(uint32_t metric, uint32_t value) {
        IGrDeviceSetMetric(m_id, GR_MODE_WINDOWED, metric, value, false);
    }
    // The next `count` materials the device is asked about are refused.
    void Refuse(uint32_t count) {
        m_refuse = count;
        m_layer.answer = [this](const DdiCmdHead* r) -> uint32_t {
            if (r->type != DDI_CMD_VALIDATE_MATERIAL || !m_refuse)
                return DDI_OK;
            --m_refuse;
            return DDI_ERR_UNSUPPORTED;
        };
    }
    size_t Validations() const { return m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL).size(); }
    // Handles open beyond those at the start of the test (or of its device).
    uint32_t OpenHandles() const { return HandleGetStats().allocCount - m_open; }

    static HANDLE H(uintptr_t word) { return reinterpret_cast<HANDLE>(word); }
    static const CIGrModel& ModelOf(uintptr_t model) { return *IGrModelFromHandle(H(model)); }
    static const CIGrMaterial* MaterialOf(uintptr_t material) {
        return IGrMaterialFromHandle(H(material));
    }
    static const CIGrTextureData* TextureOf(uintptr_t texture) {
        return IGrTextureFromHandle(H(texture))->m_data;
    }
    static Coord2u Dims(uintptr_t texture) {
        return static_cast<const CIGrTexture2dData*>(TextureOf(texture))->m_dims;
    }
    // True when the handle's material is the one these calls make again.
    static bool Same(uintptr_t material, HGrMaterial remade) {
        const bool same = remade && MaterialOf(material) == IGrMaterialFromHandle(remade);
        if (remade)
            HandleClose(remade);
        return same;
    }
    // The texels of the texture's first level and their byte count.
    static uint8_t* Level0(uintptr_t texture, size_t* bytes) {
        auto* data = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(H(texture))->m_data);
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims{0, 0};
        data->GetLevel(0, &bits, &format, &dims);
        if (bytes)
            *bytes = bits ? ImgFmtCalcLevelSize(format, dims, 0) : 0;
        return bits;
    }
    // True when the texture's first level is the renderer's solid block of this colour.
    static bool SolidIs(uintptr_t texture, uint32_t color) {
        uint8_t block[16];
        uint32_t format = 0;
        GrBuildColorBlock(&color, &format, block);
        size_t bytes = 0;
        const uint8_t* bits = Level0(texture, &bytes);
        return bits && bytes && bytes <= sizeof block &&
               std::memcmp(bits, block, bytes) == 0;
    }
    // True when a file texture of this name is the handle's.
    static bool Named(uintptr_t texture, const char16_t* name) {
        HGrTexture t = GrTextureCreateFromFile(name, 0);
        const bool same = t && IGrTextureFromHandle(t)->m_data == TextureOf(texture);
        HandleClose(t);
        return same;
    }

    // The techniques' materials, made again from the drawing's textures and programs.
    static HGrMaterial Pattern(const WaterDrawing& d) {
        const HGrTexture t = H(d.texturePattern);
        const uint32_t op = 8, mode = 0xE12;
        const int32_t array = -1, transform = 0;
        return GrMaterialCreate(1, &t, &op, &mode, &array, &transform, 0, 5);
    }
    static HGrMaterial Noise(const WaterDrawing& d, uint32_t frame) {
        const uint32_t bufferOps[2] = {7, 7}, stageCounts[2] = {2, 2};
        const uint32_t args[4] = {9, 3, 0x109, 9}, colorOps[4] = {0, 13, 13, 14};
        const uint32_t alphaOps[4] = {0, 0, 0, 0}, flags[4] = {0x1980, 0x600, 0xE00, 0xE00};
        const int32_t arrays[4] = {-1, -2, -1, -1}, transforms[4] = {1, -1, 0, 2};
        const HGrTexture t[4] = {H(d.textureReflection), H(d.textureColor), H(d.texturePattern),
                                 H(d.textureNoise[frame])};
        return GrMaterialCreatePasses(2, bufferOps, stageCounts, 4, args, t, colorOps, alphaOps,
                                      flags, arrays, transforms, 0, 5);
    }
    static HGrMaterial Perturbation(const WaterDrawing& d) {
        const uint32_t bufferOps[2] = {7, 7}, stageCounts[2] = {3, 2};
        const uint32_t args[5] = {9, 9, 3, 1, 0x303}, colorOps[5] = {23, 0, 13, 23, 13};
        const uint32_t alphaOps[5] = {16, 0, 0, 16, 13};
        const uint32_t flags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
        const int32_t arrays[5] = {-1, -1, -2, -1, -1}, transforms[5] = {2, 1, -1, 2, 0};
        const HGrTexture t[5] = {H(d.texturePerturbation), H(d.textureReflection),
                                 H(d.textureColor), H(d.texturePerturbation), H(d.texturePattern)};
        return GrMaterialCreatePasses(2, bufferOps, stageCounts, 5, args, t, colorOps, alphaOps,
                                      flags, arrays, transforms, 0, 5);
    }
    static HGrMaterial Programs(const WaterDrawing& d, uint32_t passes) {
        const uint32_t textureCounts[2] = {4, 3}, frameBlends[2] = {0xB, 3};
        const uint32_t states[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
        const int32_t arrays[7] = {-1, -1, -1, -1, -1, -1, -1};
        const int32_t transforms[7] = {2, 1, -1, 0, 2, 3, -1};
        const HGrTexture t[7] = {H(d.texturePerturbation), H(d.textureReflection),
                                 H(d.textureFresnel),      H(d.texturePattern),
                                 H(d.textureSpecular),     H(d.texturePerturbation),
                                 H(d.textureFresnel)};
        const HGrMaterialProgram pixel[2] = {H(d.programs[0]), H(d.programs[1])};
        const HGrMaterialProgram vertex[2] = {nullptr, nullptr};
        return GrMaterialCreateWithProgram(passes, pixel, vertex, textureCounts, t, states, arrays,
                                           transforms, frameBlends, 1, 5);
    }
    // A material over the drawing's textures from these bytes with these texture transforms
    // (the stored bytes and (2, 1, 0) by default).
    static HGrMaterial Stored(const WaterDrawing& d, std::vector<uint8_t> bytes = {},
                              std::array<int32_t, 3> transforms = {2, 1, 0}) {
        if (bytes.empty())
            WaterStoredMaterial(&bytes);
        const HGrTexture t[4] = {H(d.texturePerturbation), H(d.textureReflection),
                                 H(d.textureFresnel), H(d.texturePattern)};
        return GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 4, t, 3,
                                        transforms.data(), 0);
    }
    // True when the handle's material is one made from the same bytes, texture transforms and
    // textures as `made`: the renderer shares a shader between materials of the same bytes and
    // transforms, and a texture set between materials of the same textures.
    static bool SameStored(uintptr_t material, HGrMaterial made) {
        const CIGrMaterial* m = MaterialOf(material);
        const CIGrMaterial* other = made ? IGrMaterialFromHandle(made) : nullptr;
        const bool same = other && m->m_embedded && m->m_shader == other->m_shader &&
                          m->m_collage == other->m_collage;
        if (made)
            HandleClose(made);
        return same;
    }
    // Which kind of material the drawing's first is: 1 layers, 2 passes, 3 programs, 4 stored.
    static uint32_t Kind(const WaterDrawing& d) {
        if (Same(d.materials[0], Pattern(d)))
            return 1;
        if (Same(d.materials[0], Noise(d, 0)) || Same(d.materials[0], Perturbation(d)))
            return 2;
        if (Same(d.materials[0], Programs(d, d.technique == WATER_TECHNIQUE_HIGHLIGHT ? 2 : 1)))
            return 3;
        // A material made from bytes is never shared: the stored one is told by its shader
        // and its textures, which are.
        if (SameStored(d.materials[0], Stored(d)))
            return 4;
        return 0;
    }

    // The texture matrices the drawing's mappings make, made again from their numbers.
    static GrMatrix Scroll(float x, float y, float scale) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{x, y, 0});
        GrTransformScale3(GR_TRANSFORM_TEXTURE, Coord3f{scale, scale, 1});
        const GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
        GrTransformPop(GR_TRANSFORM_TEXTURE);
        return m;
    }
    static GrMatrix Rect(float r0, float r1, float ox, float oy, float sx, float sy) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMapRect(GR_TRANSFORM_TEXTURE, Rect2f{-r0, -r1, r0, r1}, Rect2f{0, 0, 1, 1},
                           Coord2f{ox, oy}, Coord2f{sx, sy}, true);
        const GrMatrix m = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
        GrTransformPop(GR_TRANSFORM_TEXTURE);
        return m;
    }
    static void ExpectMatrix(const GrMatrix& got, const GrMatrix& want, const char* what) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(got.m[r][c], want.m[r][c]) << what << " " << r << c;
    }
    static const GrMatrix& TextureMatrix(const WaterDrawing& d, uint32_t slot) {
        return ModelOf(d.model).m_textureTransform[slot];
    }
    // The device's shader constant the named one is.
    const float* Constant(const char* name) const {
        unsigned count = 0;
        const float* values = nullptr;
        IGrDeviceGetShaderConstants(m_id, &count, &values);
        const uint32_t at = GrMaterialConstFindVec(name);
        return at < count ? values + 4 * at : nullptr;
    }
    // Every matrix and constant the water set is a number.
    void ExpectFinite(const WaterDrawing& d) const {
        const CIGrModel& m = ModelOf(d.model);
        for (const CArray<GrMatrix>* list :
             {&m.m_textureTransform, &m.m_perturbationTransform, &m.m_combinedTransform})
            for (const GrMatrix& x : *list)
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_TRUE(std::isfinite(x.m[r][c])) << r << c;
        unsigned count = 0;
        const float* values = nullptr;
        IGrDeviceGetShaderConstants(m_id, &count, &values);
        for (unsigned i = 0; i < 4 * count; ++i)
            EXPECT_TRUE(std::isfinite(values[i])) << i;
    }
    // The records of these types the device took, in order.
    std::vector<uint32_t> Sent(std::initializer_list<uint32_t> types) const {
        std::vector<uint32_t> out;
        for (uint32_t t : m_layer.AllTypes())
            if (std::find(types.begin(), types.end(), t) != types.end())
                out.push_back(t);
        return out;
    }

    uint32_t m_id = 0;
    uint32_t m_refuse = 0;
    uint32_t m_open = 0;
};

} // namespace

TEST_F(WaterDeviceTest, TechniqueFollowsTheDevice) {
    struct Case {
        const char* what;
        uint32_t caps;
        float v2, v6, v7;
        uint32_t refused; // the first materials the device is asked about
        uint32_t technique, materialKind;
    };
    const uint32_t all = kWaterTestCaps;
    const Case cases[] = {
        {"defaults", all, 1, 0.5f, 0, 0, 3, 3},
        {"stored material", all & ~0x200u, 1, 0.5f, 0, 0, 3, 4},
        {"highlight", all, 1, 0.5f, 1, 0, 4, 3},
        {"no programs", all & ~0x8000u, 1, 0.5f, 0, 0, 2, 2},
        {"no stages", 0x8000 | 0x800000, 1, 0.5f, 0, 0, 0, 1},
        {"programs refused", all, 1, 0.5f, 1, 2, 2, 2},
        {"passes refused", all, 1, 0.5f, 0, 2, 1, 2},
        {"everything refused", all, 1, 0.5f, 0, 3, 0, 1},
        {"noise", all, 0, 0, 0, 0, 1, 2},
        {"perturbation", all, 1, 0, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        Device(c.caps);
        Refuse(c.refused);
        MapWater* w = WaterCreateDefault();
        WaterParams p = WaterTestParams();
        p.values[2] = c.v2, p.values[6] = c.v6, p.values[7] = c.v7;
        WaterTestUpdate(w, p);
        ASSERT_TRUE(w->drawing) << c.what;
        const WaterDrawing& d = *w->drawing;
        EXPECT_EQ(d.technique, c.technique) << c.what;
        ASSERT_TRUE(d.model) << c.what;
        EXPECT_EQ(Kind(d), c.materialKind) << c.what;
        // The noise technique has moved on to the frame's material by now.
        EXPECT_EQ(ModelOf(d.model).m_submodel[0].material, MaterialOf(d.materials[d.noiseFrame]))
            << c.what;
        EXPECT_EQ(ModelOf(d.model).m_layer, WATER_RENDER_LAYER) << c.what;
        // A second frame keeps what was chosen.
        const uint32_t open = OpenHandles();
        const uintptr_t model = d.model;
        WaterTestUpdate(w, p);
        EXPECT_EQ(OpenHandles(), open) << c.what;
        EXPECT_EQ(d.model, model) << c.what;
        // Only the chosen technique's resources stay.
        const bool reflection = c.technique != 0;
        EXPECT_EQ(d.textureReflection != 0, reflection) << c.what;
        EXPECT_EQ(d.textureColor != 0, c.technique == 1 || c.technique == 2) << c.what;
        EXPECT_EQ(d.textureNoise[31] != 0, c.technique == 1) << c.what;
        EXPECT_EQ(d.texturePerturbation != 0, c.technique >= 2) << c.what;
        EXPECT_EQ(d.textureFresnel != 0, c.technique >= 3) << c.what;
        EXPECT_EQ(d.textureSpecular != 0, c.technique == 4) << c.what;
        EXPECT_EQ(d.materials[31] != 0, c.technique == 1) << c.what;
        EXPECT_NE(d.texturePattern, 0u);
        WaterDestroy(w);
        EXPECT_EQ(OpenHandles(), 0u) << c.what;
        m_layer.answer = nullptr;
        Close(m_devices.back());
    }
}

// The stored material, as the renderer reads it: the reflection through its projective mapping
// (transform 1), clamped at the target's edges, and the pattern added through its scroll
// (transform 0), drawn in the water's sort order. Layers stored with the renderer's op numbers
// or without the file's flags read as other ops, and read the reflection unmapped.
TEST_F(WaterDeviceTest, StoredMaterialReadsTheReflectionThroughItsMapping) {
    Device(kWaterTestCaps & ~0x200u);
    MapWater* w = WaterCreateDefault();
    WaterTestUpdate(w, WaterTestParams());
    const WaterDrawing& d = *w->drawing;
    ASSERT_EQ(d.technique, uint32_t(WATER_TECHNIQUE_SHADER));
    ASSERT_EQ(Kind(d), 4u);
    CIGrMaterial* m = IGrMaterialFromHandle(H(d.materials[0]));
    EXPECT_TRUE(IGrMaterialIsValid(m));
    // The disc's vertices carry no coordinate sets: every layer makes its own.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(m), 0u);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(m, &info);
    EXPECT_EQ(info.sortOrder, 5u);

    uint32_t counts[1] = {8};
    GrTexStage stages[8];
    uint32_t flags;
    bool isLast;
    ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, counts, stages, &flags, &isLast));
    EXPECT_TRUE(isLast);
    ASSERT_EQ(counts[0], 3u); // two texture stages and the buffer stage
    struct Want {
        int32_t texLayer;
        uint32_t colorOp;
        uint32_t flags; // all of these
        int32_t texTransform;
    };
    const uint32_t mapped = GR_TEXFLAG_TRANSFORM;
    const Want want[3] = {
        {1, GR_TEXOP_LOAD, mapped | GR_TEXFLAG_PROJECTED | GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V,
         1},
        {3, GR_TEXOP_ADD, mapped, 0},
        {-1, GR_TEXOP_LOAD, 0, -1}, // the buffer stage: drawn over what is there
    };
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stages[i].texLayer, want[i].texLayer) << i;
        EXPECT_EQ(stages[i].colorOp, want[i].colorOp) << i;
        EXPECT_EQ(stages[i].texFlags & want[i].flags, want[i].flags) << i;
        if (want[i].texLayer >= 0) {
            EXPECT_EQ(stages[i].texTransform, want[i].texTransform) << i;
        }
    }
    WaterDestroy(w);
}

// The device reports the screen's width and height; the target keeps to their proportion.
TEST_F(WaterDeviceTest, ReflectionTargetIsWiderThanHighOnALandscapeScreen) {
    Device();
    MapWater* w = WaterCreateDefault();
    WaterTestUpdate(w, WaterTestParams());
    ASSERT_NE(w->drawing->textureReflection, 0u);
    EXPECT_EQ(Dims(w->drawing->textureReflection).x, 512u);
    EXPECT_EQ(Dims(w->drawing->textureReflection).y, 256u);
    WaterDestroy(w);
}

TEST_F(WaterDeviceTest, MaterialsHaveTheirArrays) {
    {
        Device(0);
        MapWater* w = WaterCreateDefault();
        WaterTestUpdate(w, WaterTestParams());
        const WaterDrawing& d = *w->drawing;
        EXPECT_TRUE(Same(d.materials[0], Pattern(d)));
        // Without a pattern name the pattern is solid black.
        EXPECT_TRUE(SolidIs(d.texturePattern, 0xFF000000));
        EXPECT_FALSE(SolidIs(d.texturePattern, 0xFF808080));
        EXPECT_EQ(Validations(), 0u); // the last resort is not checked
        WaterDestroy(w);
        Close(m_devices.back());
    }
    {
        Device();
        // The renderer shares a file's texture by name only once the file has been read.
        OsTempFolder folder;
        const std::u16string dir(folder.Path().begin(), folder.Path().end());
        std::u16string names;
        for (int i = 0; i < 32; ++i) {
            names += dir + u"/noise" + std::u16string(1, char16_t(u'A' + i)) + u".dds";
            names.push_back(0);
        }
        names.push_back(0);
        const std::u16string noiseG = dir + u"/noiseG.dds", noiseH = dir + u"/noiseH.dds";
        for (const std::u16string& name : {noiseG, noiseH}) {
            uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1, nullptr);
            std::memset(bits[0], 0x40, 4 * 4 * 4);
            EXPECT_TRUE(
                GrImageSaveFile(name.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1));
            GrImageFree(bits);
        }
        MapWater* w = WaterCreateFromChunk(0, nullptr, names.c_str());
        WaterParams p = WaterTestParams();
        p.values[2] = 0, p.values[6] = 0;
        WaterTestUpdate(w, p);
        const WaterDrawing& d = *w->drawing;
        ASSERT_EQ(d.technique, 1u);
        EXPECT_TRUE(Same(d.materials[7], Noise(d, 7)));
        EXPECT_FALSE(Same(d.materials[7], Noise(d, 6)));
        EXPECT_TRUE(Named(d.textureNoise[7], noiseH.c_str()));
        EXPECT_FALSE(Named(d.textureNoise[7], noiseG.c_str()));
        // The colour texture is modifiable: its own, never shared.
        EXPECT_TRUE(TextureOf(d.textureColor)->GetFlags() & 0x40)
            << std::hex << TextureOf(d.textureColor)->GetFlags();
        // The chunk without a payload asks for quality 1, which the memory allows.
        EXPECT_EQ(Dims(d.textureReflection).x, 1024u);
        EXPECT_EQ(Dims(d.textureReflection).y, 512u);
        WaterDestroy(w);
        Close(m_devices.back());
    }
    {
        Device();
        MapWater* w = WaterCreateDefault();
        WaterParams p = WaterTestParams();
        p.values[6] = 0;
        WaterTestUpdate(w, p);
        const WaterDrawing& d = *w->drawing;
        ASSERT_EQ(d.technique, 2u);
        EXPECT_TRUE(Same(d.materials[0], Perturbation(d)));
        // Without a perturbation name the generated texture is used.
        EXPECT_EQ(static_cast<const CIGrTexture2dData*>(TextureOf(d.texturePerturbation))->m_format,
                  uint32_t(WATER_FORMAT_VU88));
        WaterDestroy(w);
        Close(m_devices.back());
    }
    {
        Device();
        MapWater* w = WaterCreateDefault();
        WaterParams p = WaterTestParams();
        p.values[7] = 2;
        WaterTestUpdate(w, p);
        const WaterDrawing& d = *w->drawing;
        ASSERT_EQ(d.technique, 4u);
        EXPECT_TRUE(Same(d.materials[0], Programs(d, 2)));
        EXPECT_FALSE(Same(d.materials[0], Programs(d, 1)));
        // The pixel programs carry the 25 constant names; the second is 64 bytes.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            uint32_t bytes = 0, names = 0;
            const void* code = nullptr;
            const char* const* name = nullptr;
            IGrProgramGetInfoPixel(grtest::IdOf(H(d.programs[pass]), GR_KEY_PROGRAM), &bytes, &code,
                                   &names, &name);
            EXPECT_EQ(names, 25u) << pass;
            if (pass == 1) {
                EXPECT_EQ(bytes, 64u);
            }
        }
        WaterDestroy(w);
        Close(m_devices.back());
    }
    {
        Device(kWaterTestCaps & ~0x200u);
        MapWater* w = WaterCreateDefault();
        WaterTestUpdate(w, WaterTestParams());
        const WaterDrawing& d = *w->drawing;
        EXPECT_EQ(Kind(d), 4u);
        std::vector<uint8_t> stored;
        WaterStoredMaterial(&stored);
        ASSERT_GE(stored.size(), 8u);
        EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "HMAT");
        // Exactly the stored bytes with the transforms (2, 1, 0): other bytes or another
        // order of transforms is another material.
        std::vector<uint8_t> changed = stored;
        changed.back() ^= 0x5A;
        EXPECT_FALSE(SameStored(d.materials[0], Stored(d, changed)));
        EXPECT_FALSE(SameStored(d.materials[0], Stored(d, {}, {0, 1, 2})));
        WaterDestroy(w);
    }
}

TEST_F(WaterDeviceTest, FrameStateOfTheHighlightTechnique) {
    Device();
    // A projection whose x and y scale the water reads as 1.5 and 2.
    GrTransformScale3(GR_TRANSFORM_PROJECTION, Coord3f{1 / 1.5f, 0.5f, 1});
    MapWater* w = WaterCreateDefault();
    WaterParams p = WaterTestParams();
    p.values[0] = 0;
    p.values[1] = 2, p.values[2] = 3, p.values[3] = 4, p.values[4] = 5, p.values[5] = 6;
    p.values[7] = 0.5f, p.values[8] = 0.25f;
    p.windX = 0.6f, p.windY = 0.8f;
    EXPECT_EQ(WaterTestUpdate(w, p, 0.5f), 1u);
    const WaterDrawing& d = *w->drawing;
    ASSERT_EQ(d.technique, 4u);
    const CIGrModel& model = ModelOf(d.model);
    EXPECT_EQ(model.m_submodel[0].color, 0x60808080u);
    EXPECT_EQ(IGrModelGetCombinedForSlot(IGrModelFromHandle(H(d.model)), 0)->m[2][3], -120.0f);
    // The pattern scrolls with the wind by 0.5 s x 0.01 x 6 and is scaled by 5 x 0.00025.
    ExpectMatrix(TextureMatrix(d, 0),
                 Scroll(0.6f * 0.5f * 0.01f * 6, 0.8f * 0.5f * 0.01f * 6, 5 * 0.00025f), "pattern");
    // The perturbation scrolls against the wind.
    ExpectMatrix(TextureMatrix(d, 2),
                 Scroll(-0.6f * 0.5f * 0.02f * 4, -0.8f * 0.5f * 0.02f * 4, 2 * 0.0005f), "bump");
    ASSERT_EQ(model.m_perturbationTransform.Count(), 4u);
    for (uint32_t slot : {0u, 1u, 3u})
        EXPECT_FLOAT_EQ(model.m_perturbationTransform[slot].m[0][0], 3 * 0.04f) << slot;
    EXPECT_EQ(model.m_perturbationTransform[2].m[0][0], 0.0f); // slot 2 is left alone
    ExpectMatrix(TextureMatrix(d, 1), Rect(1.5f, 2, 0, 0, 1, 1), "reflection");
    // The sun: far away against its direction, mirrored about the water, projected (the view
    // is the identity) and centred with the highlight's scale of 2.
    const Coord3f at = w->sunPoint;
    EXPECT_FLOAT_EQ(at.x, 100 - 0.6f * 33941);
    EXPECT_FLOAT_EQ(at.y, 200);
    EXPECT_FLOAT_EQ(at.z, -120 - ((-50 - 0.8f * 33941) + 120));
    Coord4f h{at.x, at.y, at.z, 1};
    GrTransformProjectPoints(1, &h);
    ASSERT_NE(h.w, 0.0f);
    const float sx = h.x / h.w, sy = h.y / h.w;
    ExpectMatrix(TextureMatrix(d, 3), Rect(1.5f, 2, -sx * 2 / 2, -sy * 2 / 2, 2, 2), "sun");
    // Constants: absorption with the clamped alpha, the pattern colour, fresnel, sun colour.
    const float* absorption = Constant("waterAbsorption");
    const float* pattern = Constant("waterPattern");
    const float* fresnel = Constant("waterFresnel");
    const float* sun = Constant("waterSpecularColor");
    ASSERT_TRUE(absorption && pattern && fresnel && sun);
    EXPECT_FLOAT_EQ(absorption[0], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(absorption[3], 0xC0 / 255.0f);
    EXPECT_FLOAT_EQ(pattern[3], 0x60 / 255.0f);
    EXPECT_FLOAT_EQ(fresnel[1], 0.5f);
    EXPECT_FLOAT_EQ(sun[0], 0x10 * 0.5f / 255.0f);
    EXPECT_FLOAT_EQ(sun[2], 0x30 * 0.5f / 255.0f);
    EXPECT_EQ(sun[3], 1.0f);
    WaterDestroy(w);
}

TEST_F(WaterDeviceTest, ReflectionWantedAndVisibility) {
    struct Case {
        uint32_t colorA, colorB, caps, wanted, visible;
    };
    const uint32_t all = kWaterTestCaps;
    const Case cases[] = {
        {0xC080B0D0, 0x60808080, all, 1, 1},
        {0xC080B0D0, 0xFF808080, all, 0, 1}, // opaque pattern colour: nothing to reflect
        {0x0080B0D0, 0x60808080, all, 0, 1},
        {0x00112233, 0x00445566, all, 0, 0},
        {0xC080B0D0, 0x60808080, 0, 0, 1}, // the pattern technique has no reflection
    };
    for (const Case& c : cases) {
        Device(c.caps);
        MapWater* w = WaterCreateDefault();
        WaterParams p = WaterTestParams();
        p.colorA = c.colorA, p.colorB = c.colorB;
        EXPECT_EQ(WaterTestUpdate(w, p), c.wanted) << std::hex << c.colorA << " " << c.colorB;
        EXPECT_EQ(w->visible, c.visible);
        CArray<uintptr_t> models;
        WaterDrawCollect(w, &models);
        EXPECT_EQ(models.Count(), c.visible);
        WaterDestroy(w);
        Close(m_devices.back());
    }
}

TEST_F(WaterDeviceTest, NoiseAndColourFollowTheFrames) {
    Device();
    MapWater* w = WaterCreateFromChunk(0, nullptr, WaterTestNames(32).c_str());
    WaterParams p = WaterTestParams();
    p.values[2] = 0, p.values[6] = 0;
    WaterTestUpdate(w, p, 0.05f); // frame 0 (counter 0.53)
    const WaterDrawing& d = *w->drawing;
    ASSERT_EQ(d.technique, 1u);
    const CIGrModel& model = ModelOf(d.model);
    EXPECT_EQ(model.m_submodel[0].material, MaterialOf(d.materials[0]));
    WaterTestUpdate(w, p, 0.05f); // counter 1.07: frame 1
    EXPECT_EQ(model.m_submodel[0].material, MaterialOf(d.materials[1]));
    WaterTestUpdate(w, p, 3.0f); // a whole cycle later: frame 1 again
    EXPECT_EQ(model.m_submodel[0].material, MaterialOf(d.materials[1]));
    EXPECT_FLOAT_EQ(TextureMatrix(d, 2).m[0][0], 0.001f);
    // The texture made in the creation colour (0xC0C0C0C0) took colour A on the first frame.
    EXPECT_TRUE(SolidIs(d.textureColor, 0xC080B0D0));
    // A colour A that stays leaves the texture alone: texels scribbled over stay as they are.
    uint8_t* texels = Level0(d.textureColor, nullptr);
    ASSERT_TRUE(texels);
    std::memset(texels, 0x5A, 4);
    WaterTestUpdate(w, p, 0.0f);
    EXPECT_EQ(texels[0], 0x5A);
    // Colour A moves: its alpha is kept within 1..254 and the colour texture refilled.
    p.colorA = 0xFF010203;
    WaterTestUpdate(w, p, 0.0f);
    EXPECT_TRUE(SolidIs(d.textureColor, 0xFE010203));
    EXPECT_EQ(GrTextureSampleAlpha(H(d.textureColor), Coord2f{0.5f, 0.5f}, 0), 0xFEu);
    WaterDestroy(w);
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(WaterDeviceTest, NamesAndScreenChangesRebuild) {
    Device();
    OsTempFolder folder;
    const std::u16string dir(folder.Path().begin(), folder.Path().end());
    const std::u16string waves = dir + u"/waves.dds", bumps = dir + u"/bumps.dds";
    for (const std::u16string& name : {waves, bumps}) {
        uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1, nullptr);
        std::memset(bits[0], 0x40, 4 * 4 * 4);
        EXPECT_TRUE(
            GrImageSaveFile(name.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1));
        GrImageFree(bits);
    }
    MapWater* w = WaterCreateDefault();
    const WaterParams p = WaterTestParams();
    WaterTestUpdate(w, p);
    const WaterDrawing& d = *w->drawing;
    const uintptr_t model = d.model, target = d.textureReflection;
    CIGrModel* oldModel = IGrModelFromHandle(H(model));
    CIGrTexture* oldTarget = IGrTextureFromHandle(H(target));
    oldModel->AddRef();
    oldTarget->AddRef();
    const int32_t modelRefs = oldModel->GetRefCount(), targetRefs = oldTarget->GetRefCount();
    const uint32_t open = OpenHandles();
    WaterSetPatternName(w, waves);
    EXPECT_EQ(d.model, model); // kept until the next draw
    WaterTestUpdate(w, p);
    // Everything made before the change is released, then made again.
    EXPECT_EQ(oldModel->GetRefCount(), modelRefs - 1);
    EXPECT_EQ(oldTarget->GetRefCount(), targetRefs - 1);
    EXPECT_EQ(OpenHandles(), open);
    oldModel->Release();
    oldTarget->Release();
    EXPECT_TRUE(Named(d.texturePattern, waves.c_str()));
    WaterSetPerturbationName(w, bumps);
    WaterTestUpdate(w, p);
    EXPECT_TRUE(Named(d.texturePerturbation, bumps.c_str()));

    // A new screen size remakes the target, the materials and the model, nothing else.
    oldModel = IGrModelFromHandle(H(d.model));
    oldTarget = IGrTextureFromHandle(H(d.textureReflection));
    oldModel->AddRef();
    oldTarget->AddRef();
    const int32_t modelRefs2 = oldModel->GetRefCount(), targetRefs2 = oldTarget->GetRefCount();
    const uintptr_t pattern = d.texturePattern;
    Metric(GR_METRIC_WIDTH, 640);
    Metric(GR_METRIC_HEIGHT, 480);
    WaterTestUpdate(w, p);
    EXPECT_EQ(oldModel->GetRefCount(), modelRefs2 - 1);
    EXPECT_EQ(oldTarget->GetRefCount(), targetRefs2 - 1);
    oldModel->Release();
    oldTarget->Release();
    EXPECT_EQ(Dims(d.textureReflection).x, 256u);
    EXPECT_EQ(Dims(d.textureReflection).y, 128u);
    EXPECT_EQ(d.texturePattern, pattern);
    EXPECT_TRUE(Same(d.materials[0], Programs(d, 1))); // on the new target
    const uint32_t after = OpenHandles();
    const uintptr_t kept = d.model;
    WaterTestUpdate(w, p);
    EXPECT_EQ(OpenHandles(), after);
    EXPECT_EQ(d.model, kept);

    // Another far distance remakes everything.
    WaterParams q = p;
    q.farDistance = 20000;
    WaterTestUpdate(w, q);
    const CIGrGeoset* geoset = ModelOf(d.model).m_submodel[0].geoset;
    ASSERT_TRUE(geoset);
    const CIGrGeosetData& data = *geoset->m_data;
    ASSERT_EQ(data.m_vertexCount, 385u);
    WaterVertex last;
    std::memcpy(&last, data.m_vertices + 384 * sizeof(WaterVertex), sizeof last);
    EXPECT_NEAR(last.x, 20000.0f, 0.01);
    WaterDestroy(w);
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(WaterDeviceTest, ReflectionRendersClippedAtTheWater) {
    Device();
    MapWater* w = WaterCreateDefault();
    WaterTestUpdate(w, WaterTestParams());
    // Two models in view: looking along +x with a far distance of 100.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 100, 1,
                           GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{1, 0, 0}, Coord3f{0, 0, 1});
    const uintptr_t models[2] = {
        reinterpret_cast<uintptr_t>(Placed({Triangle({50, 0, 0})}, {Material(0, 2)})),
        reinterpret_cast<uintptr_t>(Placed({Triangle({60, 0, 0})}, {Material(1, 2)}))};
    GrDeviceFlush(nullptr);
    m_layer.calls.clear();
    WaterDrawRenderReflection(w, 2, models);
    GrDeviceFlush(nullptr);
    const auto types = Sent({DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES, DDI_CMD_CLEAR});
    EXPECT_EQ(types,
              (std::vector<uint32_t>{DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES, DDI_CMD_CLEAR,
                                     DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES}));
    const auto targets = m_layer.OfType(DDI_CMD_RENDER_TARGET);
    const auto planes = m_layer.OfType(DDI_CMD_CLIP_PLANES);
    const auto clears = m_layer.OfType(DDI_CMD_CLEAR);
    ASSERT_EQ(targets.size(), 2u);
    ASSERT_EQ(planes.size(), 2u);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(targets[0].As<DdiCmdRenderTarget>().textureId,
              grtest::IdOf(H(w->drawing->textureReflection), GR_KEY_TEXTURE));
    EXPECT_EQ(targets[1].As<DdiCmdRenderTarget>().textureId, uint32_t(DDI_INVALID_ID));
    ASSERT_EQ(planes[0].As<DdiCmdClipPlanes>().count, 1u);
    float plane[4];
    std::memcpy(plane, planes[0].bytes.data() + sizeof(DdiCmdClipPlanes), sizeof plane);
    EXPECT_EQ((std::vector<float>(plane, plane + 4)), (std::vector<float>{0, 0, -1, -119}));
    EXPECT_EQ(planes[1].As<DdiCmdClipPlanes>().count, 0u);
    EXPECT_EQ(clears[0].As<DdiCmdClear>().flags & 0xFF, 2u);
    // The models are drawn between the clear and the return to the back buffer.
    const std::vector<uint32_t> all = m_layer.AllTypes();
    const auto clear = std::find(all.begin(), all.end(), uint32_t(DDI_CMD_CLEAR));
    const auto back = std::find(clear, all.end(), uint32_t(DDI_CMD_RENDER_TARGET));
    EXPECT_NE(std::find(clear, back, uint32_t(DDI_CMD_DRAW_BATCH)), back);
    WaterDestroy(w);

    // Without a reflection technique nothing is rendered.
    Metric(GR_METRIC_CAPS, 0);
    w = WaterCreateDefault();
    WaterTestUpdate(w, WaterTestParams());
    GrDeviceFlush(nullptr);
    m_layer.calls.clear();
    WaterDrawRenderReflection(w, 2, models);
    GrDeviceFlush(nullptr);
    EXPECT_TRUE(
        Sent({DDI_CMD_RENDER_TARGET, DDI_CMD_CLIP_PLANES, DDI_CMD_CLEAR, DDI_CMD_DRAW_BATCH})
            .empty());
    WaterDestroy(w);
}

// The environment's perturbation strength reaches the renderer's perturbation matrices as it
// is, also where the renderer's uniform scale would refuse it: none, below zero, past its range.
TEST_F(WaterDeviceTest, AnyPerturbationStrengthIsTakenAsItIs) {
    Device();
    for (const float v2 : {0.0f, -2.0f, 1e-30f, 250000.0f, 3e38f}) {
        for (const float v6 : {0.0f, 0.5f}) {
            MapWater* w = WaterCreateDefault();
            WaterParams p = WaterTestParams();
            p.values[2] = v2, p.values[6] = v6, p.values[7] = 1;
            WaterTestUpdate(w, p);
            const WaterDrawing& d = *w->drawing;
            // No strength above 0 asks for no perturbation technique without the shader's.
            const uint32_t technique = v6 > 0 ? 4 : v2 > 0 ? 2 : 1;
            ASSERT_EQ(d.technique, technique) << v2 << " " << v6;
            const CIGrModel& model = ModelOf(d.model);
            const float want = v2 * 0.04f;
            const std::vector<uint32_t> slots =
                technique == 4 ? std::vector<uint32_t>{0, 1, 3}
                               : technique == 2 ? std::vector<uint32_t>{2} : std::vector<uint32_t>{};
            for (uint32_t slot : slots) {
                ASSERT_LT(slot, model.m_perturbationTransform.Count()) << v2;
                const GrMatrix& m = model.m_perturbationTransform[slot];
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_FLOAT_EQ(m.m[axis][axis], want) << v2 << " slot " << slot;
            }
            ExpectFinite(d);
            WaterDestroy(w);
        }
    }
    EXPECT_EQ(OpenHandles(), 0u);
}

TEST_F(WaterDeviceTest, HostileValuesStayFinite) {
    Device();
    MapWater* w = WaterCreateDefault();
    const float nan = std::nanf(""), inf = INFINITY;
    WaterParams p{nan,        nan,       {inf, nan, 1e38f, inf, nan, 1e38f, 0.5f, 1, 0}, inf, nan,
                  0xC080B0D0, 0x60808080};
    WaterTestUpdate(w, p, 1e30f);
    WaterTestUpdate(w, p, nan);
    ASSERT_EQ(w->drawing->technique, 4u);
    EXPECT_TRUE(std::isfinite(WaterGetAltitude(w)));
    EXPECT_EQ(w->farDistance, WATER_FAR_DISTANCE); // a broken distance keeps the disc
    ExpectFinite(*w->drawing);
    // A disc so large that the sun's point overflows.
    p.farDistance = 3e38f;
    p.height = -3e38f;
    p.values[0] = 0;
    p.values[7] = 1;
    WaterTestUpdate(w, p, 0.1f);
    EXPECT_EQ(w->farDistance, 3e38f);
    ExpectFinite(*w->drawing);
    // Nothing is rebuilt frame after frame.
    const uint32_t open = OpenHandles();
    const uintptr_t model = w->drawing->model;
    WaterTestUpdate(w, p, 0.1f);
    EXPECT_EQ(OpenHandles(), open);
    EXPECT_EQ(w->drawing->model, model);
    WaterDestroy(w);
}

// Without a device nothing can be asked: the last resort, the scrolling pattern without a
// reflection, is drawn.
TEST_F(WaterDeviceTest, WithoutADeviceThePatternIsDrawn) {
    MapWater* w = WaterCreateDefault();
    EXPECT_EQ(WaterTestUpdate(w, WaterTestParams()), 0u);
    EXPECT_EQ(w->drawing->technique, 0u);
    EXPECT_EQ(w->drawing->textureReflection, 0u);
    CArray<uintptr_t> models;
    WaterDrawCollect(w, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], w->drawing->model);
    WaterDrawRenderReflection(w, 0, nullptr);
    WaterDestroy(w);
    EXPECT_EQ(OpenHandles(), 0u);
}

// The drawing makes nothing before the first update, plays each update once at the next draw
// (the reflection pass's or the collection's, whichever comes first) and plays updates that ran
// without a draw in between as one, with their seconds together.
TEST_F(WaterDeviceTest, UpdatesArePlayedOnceAtTheNextDraw) {
    Device();
    MapWater* w = WaterCreateDefault();
    CArray<uintptr_t> models;
    WaterDrawPrepare(w);
    WaterDrawCollect(w, &models);
    EXPECT_EQ(w->drawing, nullptr);
    EXPECT_EQ(models.Count(), 0u);

    const WaterParams p = WaterTestParams(); // wind along x, pattern speed 1, scale 0.00025
    uint32_t wanted = 0;
    WaterUpdate(w, 0.25f, kWaterTestPoint, kWaterTestSun, 0xFF102030, p, &wanted);
    EXPECT_EQ(w->drawing, nullptr);
    EXPECT_EQ(OpenHandles(), 0u);
    WaterDrawPrepare(w);
    ASSERT_TRUE(w->drawing && w->drawing->model);
    const WaterDrawing& d = *w->drawing;
    ExpectMatrix(TextureMatrix(d, 0), Scroll(0.25f * 0.01f, 0, 0.00025f), "first");
    const uint32_t open = OpenHandles();
    const float counter = d.noiseCounter;
    WaterDrawPrepare(w);
    WaterDrawCollect(w, &models);
    EXPECT_EQ(OpenHandles(), open);
    ExpectMatrix(TextureMatrix(d, 0), Scroll(0.25f * 0.01f, 0, 0.00025f), "again");
    EXPECT_EQ(d.noiseCounter, counter);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], d.model);

    WaterUpdate(w, 0.25f, kWaterTestPoint, kWaterTestSun, 0xFF102030, p, &wanted);
    WaterUpdate(w, 0.5f, kWaterTestPoint, kWaterTestSun, 0xFF102030, p, &wanted);
    models.Clear();
    WaterDrawCollect(w, &models);
    ExpectMatrix(TextureMatrix(d, 0), Scroll(0.25f * 0.01f + 0.75f * 0.01f, 0, 0.00025f),
                 "together");
    EXPECT_EQ(w->pendingSeconds, 0.0f);
    WaterDestroy(w);
    EXPECT_EQ(OpenHandles(), 0u);
}

// A screen with no room for a reflection target (a minimised window) makes no material of a
// reflecting technique, whose renderer would take the missing target for a broken texture: the
// pattern is drawn until the screen has room, then the wanted technique is made, once.
TEST_F(WaterDeviceTest, ReflectingTechniquesWaitForAScreenWithRoomForTheirTarget) {
    for (float v7 : {0.0f, 1.0f}) {
        for (const Coord2u screen : {Coord2u{0, 0}, Coord2u{1024, 1}}) {
            // The stored material takes no missing texture either.
            Device(kWaterTestCaps & ~0x200u, screen.x, screen.y);
            MapWater* w = WaterCreateDefault();
            WaterParams p = WaterTestParams();
            p.values[7] = v7;
            EXPECT_EQ(WaterTestUpdate(w, p), 0u);
            const WaterDrawing& d = *w->drawing;
            EXPECT_EQ(d.technique, 0u);
            EXPECT_EQ(d.textureReflection, 0u);
            // Nothing is remade while the screen stays as it is.
            const uintptr_t model = d.model;
            const uint32_t open = OpenHandles();
            WaterTestUpdate(w, p);
            EXPECT_EQ(d.model, model);
            EXPECT_EQ(OpenHandles(), open);
            // Then the window comes back.
            Metric(GR_METRIC_WIDTH, 1024);
            Metric(GR_METRIC_HEIGHT, 768);
            EXPECT_EQ(WaterTestUpdate(w, p), 1u);
            EXPECT_EQ(d.technique, v7 ? 4u : 3u);
            EXPECT_EQ(Dims(d.textureReflection).x, 512u);
            EXPECT_TRUE(d.techniqueAllowed[3] && d.techniqueAllowed[4]);
            WaterDestroy(w);
            EXPECT_EQ(OpenHandles(), 0u);
            Close(m_devices.back());
        }
    }
}
