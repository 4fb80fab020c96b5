#include "mapdraw/zonecoverdraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "map/mapmtl.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "mapdraw/terraindraw.h"

#include <array>
#include <iterator>

namespace {

// The device constants the vertex program reads, set once the program material passed: the
// sine's range reduction (2 pi, -pi, 1, -1/2), its series in x^2 and (1 / 2 pi, a quarter
// turn, the spatial rate of the wave).
constexpr float ZONE_COVER_CONST1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
constexpr float ZONE_COVER_CONST2[4] = {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f,
                                        0.041666642f};
constexpr float ZONE_COVER_CONST3[4] = {0.15915494f, 0.25f, 0.001f, 0};
constexpr float ZONE_COVER_WIND_STRENGTH = 16.0f, ZONE_COVER_WIND_SWAY = 0.2f;

// vs_1_1 of the clusters. The merged geometry comes placed by each tuft's world rows, so v0 is
// a world point; the program sways it along x and y by sin(a) x znAfs.x x znAfs.y units, with
// a = znAfs.w + (x + y) x znConst3.z x znAfs.x, the sine from the series in znConst1/2 after
// reducing a to [-pi, pi) with znConst3; projects it by grViewProj (oPos); takes the light map's
// coordinates from the unswayed ground point (x, y, 1, 1) through grTexTrans0 (oT0: the
// offset counts whether the matrix keeps it in its third or fourth column, since its z column
// is 0); passes the atlas coordinates (oT1); and lights the colour between lightAmbient
// (sideways) and lightDiffusePlusAmbient (facing up, normal z = -1), times grConstColor, whose
// alpha fades the cluster (oD0).
const uint32_t ZONE_COVER_VS_TOKENS[] = {
    0xFFFE0101,                                                 // vs_1_1
    0x0000001F, 0x80000000, 0x900F0000,                         // dcl_position v0
    0x0000001F, 0x80000003, 0x900F0001,                         // dcl_normal v1
    0x0000001F, 0x80000005, 0x900F0002,                         // dcl_texcoord v2
    0x00000002, 0x80010000, 0x90000000, 0x90550000,             // add r0.x, v0.x, v0.y
    0x00000005, 0x80010000, 0x80000000, 0xA0AA0004,             // mul r0.x, r0.x, c4.z
    0x00000004, 0x80010000, 0x80000000, 0xA0000003, 0xA0FF0003, // mad r0.x, r0.x, c3.x, c3.w
    0x00000004, 0x80010000, 0x80000000, 0xA0000004, 0xA0550004, // mad r0.x, r0.x, c4.x, c4.y
    0x00000013, 0x80010000, 0x80000000,                         // frc r0.x, r0.x
    0x00000004, 0x80010000, 0x80000000, 0xA0000005, 0xA0550005, // mad r0.x, r0.x, c5.x, c5.y
    0x00000005, 0x80020000, 0x80000000, 0x80000000,             // mul r0.y, r0.x, r0.x
    0x00000004, 0x80040000, 0x80550000, 0xA0000006, 0xA0550006, // mad r0.z, r0.y, c6.x, c6.y
    0x00000004, 0x80040000, 0x80AA0000, 0x80550000, 0xA0AA0006, // mad r0.z, r0.z, r0.y, c6.z
    0x00000004, 0x80040000, 0x80AA0000, 0x80550000, 0xA0FF0006, // mad r0.z, r0.z, r0.y, c6.w
    0x00000004, 0x80040000, 0x80AA0000, 0x80550000, 0xA0FF0005, // mad r0.z, r0.z, r0.y, c5.w
    0x00000004, 0x80040000, 0x80AA0000, 0x80550000, 0xA0AA0005, // mad r0.z, r0.z, r0.y, c5.z
    0x00000005, 0x80080000, 0x80AA0000, 0xA0000003,             // mul r0.w, r0.z, c3.x
    0x00000005, 0x80080000, 0x80FF0000, 0xA0550003,             // mul r0.w, r0.w, c3.y
    0x00000002, 0x80030001, 0x90E40000, 0x80FF0000,             // add r1.xy, v0, r0.w
    0x00000001, 0x80040001, 0x90AA0000,                         // mov r1.z, v0.z
    0x00000001, 0x80080001, 0xA0AA0005,                         // mov r1.w, c5.z
    0x00000014, 0xC00F0000, 0x80E40001, 0xA0E40008,             // m4x4 oPos, r1, c8
    0x00000001, 0x80030002, 0x90E40000,                         // mov r2.xy, v0
    0x00000001, 0x800C0002, 0xA0AA0005,                         // mov r2.zw, c5.z
    0x00000009, 0xE0010000, 0x80E40002, 0xA0E4000F,             // dp4 oT0.x, r2, c15
    0x00000009, 0xE0020000, 0x80E40002, 0xA0E40010,             // dp4 oT0.y, r2, c16
    0x00000001, 0xE0030001, 0x90E40002,                         // mov oT1.xy, v2
    0x00000004, 0x80010003, 0x90AA0001, 0xA0FF0005, 0xA1FF0005, // mad r3.x, v1.z, c5.w, -c5.w
    0x00000001, 0x80070004, 0xA0E40002,                         // mov r4.xyz, c2
    0x00000002, 0x80070004, 0x80E40004, 0xA1E40001,             // add r4.xyz, r4, -c1
    0x00000004, 0x80070004, 0x80E40004, 0x80000003, 0xA0E40001, // mad r4.xyz, r4, r3.x, c1
    0x00000005, 0xD0070000, 0x80E40004, 0xA0E40000,             // mul oD0.xyz, r4, c0
    0x00000001, 0xD0080000, 0xA0FF0000,                         // mov oD0.w, c0.w
    0x0000FFFF,                                                 // end
};

// ps_1_1 over the light map (t0) and the atlas (t1): the atlas times the vertex colour, then
// the light map's shadow colour by its darkness; the alpha follows from `tail`.
constexpr uint32_t ZONE_COVER_PS_HEAD[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000005, 0x80070000, 0xB0E40001, 0x90E40000,             // mul r0.rgb, t1, v0
    0x00000012, 0x80070000, 0xB0FF0000, 0xB0E40000, 0x80E40000, // lrp r0.rgb, t0.a, t0, r0
};
template <size_t N>
constexpr std::array<uint32_t, std::size(ZONE_COVER_PS_HEAD) + N>
ZoneCoverPsTokens(const uint32_t (&tail)[N]) {
    std::array<uint32_t, std::size(ZONE_COVER_PS_HEAD) + N> tokens{};
    for (size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = i < std::size(ZONE_COVER_PS_HEAD) ? ZONE_COVER_PS_HEAD[i]
                                                      : tail[i - std::size(ZONE_COVER_PS_HEAD)];
    return tokens;
}
// The colour's alpha fades the tufts.
constexpr uint32_t ZONE_COVER_PS_FADE[] = {
    0x00000001, 0x80080000, 0x90FF0000, // mov r0.a, v0.a
    0x0000FFFF,                         // end
};
// The atlas's alpha cuts them out as well.
constexpr uint32_t ZONE_COVER_PS_CUT[] = {
    0x00000005, 0x80080000, 0xB0FF0001, 0x90FF0000, // mul r0.a, t1.a, v0.a
    0x0000FFFF,                                     // end
};
constexpr auto ZONE_COVER_PS_TOKENS = ZoneCoverPsTokens(ZONE_COVER_PS_FADE);
constexpr auto ZONE_COVER_PS_ALPHA_TOKENS = ZoneCoverPsTokens(ZONE_COVER_PS_CUT);

template <size_t N> ZoneCoverProgramWords ZoneCoverPixel(const std::array<uint32_t, N>& tokens) {
    return ZoneCoverProgramWords{false, uint32_t(N), tokens.data(), 0, nullptr};
}

// Both materials blend by alpha (the fade), draw both faces and read the light map clamped.
constexpr uint32_t ZONE_COVER_BLEND_ALPHA = 7;
constexpr uint32_t ZONE_COVER_MATERIAL_FLAGS = 0x10080, ZONE_COVER_STORED_FLAGS = 0x80;
constexpr uint32_t ZONE_COVER_CLAMP = 0x180, ZONE_COVER_TRANSFORM = 0x800;
// The one-layer material's texture operation and layer flags.
constexpr uint32_t ZONE_COVER_LAYER_OP = 7, ZONE_COVER_LAYER_FLAGS = 18;

bool ZoneCoverHas(uint32_t caps, uint32_t bits) {
    return (caps & bits) == bits;
}

// Without a device nothing can be asked, checked or set.
uint32_t ZoneCoverCaps() {
    return GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}
bool ZoneCoverValid(HGrMaterial material) {
    return GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material);
}
void ZoneCoverConstant(const char* name, const float values[4]) {
    if (GrDeviceIsCreated())
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), values);
}

HGrMaterial ZoneCoverStored(HGrTexture atlas, HGrTexture light, bool alpha, bool variant) {
    CArray<uint8_t> bytes(512);
    ZonesCoverStoredMaterial(alpha, variant, &bytes);
    HGrTexture textures[2] = {light, atlas};
    // The material's one texture transform is the model's slot 0.
    const int32_t slot = 0;
    return GrMaterialCreateFromData(bytes.Count(), bytes.Ptr(), 2, textures, 1, &slot,
                                    ZONE_COVER_STORED_FLAGS);
}

HGrMaterialProgram ZoneCoverProgramCreate(ZoneCoverProgram which) {
    const ZoneCoverProgramWords p = ZonesCoverProgramData(which);
    return GrMaterialProgramCreate(p.isVertex, p.words * 4, p.tokens, p.constantCount, p.constants);
}

HGrMaterial ZoneCoverPrograms(HGrTexture atlas, HGrTexture light, bool alpha) {
    HGrMaterialProgram vertex = ZoneCoverProgramCreate(ZONE_COVER_VS);
    HGrMaterialProgram pixel = ZoneCoverProgramCreate(alpha ? ZONE_COVER_PS_ALPHA : ZONE_COVER_PS);
    HGrMaterial material = nullptr;
    // Without the vertex program nothing would place the light map or fade the tufts.
    if (vertex && pixel) {
        const uint32_t textureCount = 2, frameBlend = ZONE_COVER_BLEND_ALPHA;
        HGrTexture textures[2] = {light, atlas};
        const uint32_t samplerFlags[2] = {ZONE_COVER_CLAMP, 0};
        const int32_t coordSets[2] = {0, 0}, transforms[2] = {-1, -1};
        material = GrMaterialCreateWithProgram(1, &pixel, &vertex, &textureCount, textures,
                                               samplerFlags, coordSets, transforms, &frameBlend,
                                               ZONE_COVER_MATERIAL_FLAGS, 0);
    }
    if (vertex)
        HandleClose(vertex);
    if (pixel)
        HandleClose(pixel);
    return material;
}

} // namespace

const char* const ZONE_COVER_VS_CONSTANTS[ZONE_COVER_VS_CONSTANT_COUNT] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient",
    "znAfs",         "znConst3",      "znConst1",
    "znConst2",      "grZhot",        "grViewProjT0",
    "grViewProjT1",  "grViewProjT2",  "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",
    "grTexTrans0T0", "grTexTrans0T1",
};

ZoneCoverProgramWords ZonesCoverProgramData(ZoneCoverProgram which) {
    switch (which) {
    case ZONE_COVER_PS:
        return ZoneCoverPixel(ZONE_COVER_PS_TOKENS);
    case ZONE_COVER_PS_ALPHA:
        return ZoneCoverPixel(ZONE_COVER_PS_ALPHA_TOKENS);
    default:
        return ZoneCoverProgramWords{true, uint32_t(sizeof ZONE_COVER_VS_TOKENS / 4),
                                     ZONE_COVER_VS_TOKENS, ZONE_COVER_VS_CONSTANT_COUNT,
                                     ZONE_COVER_VS_CONSTANTS};
    }
}

void ZonesCoverStoredMaterial(bool alpha, bool variant, CArray<uint8_t>* out) {
    // The atlas faded by the colour's alpha (and, with `alpha`, cut out by its own alpha and
    // alpha-tested, so the tufts' holes write no depth), then the light map's shadow by its
    // darkness, read at the tuft's origin (coordinate pair 2, which the merged geometry fills)
    // through the model's texture transform 0.
    const MapMtlLayer layers[2] = {
        {MAP_MTL_OP_BLEND_ALPHA, 0, alpha ? 0x12u | MAP_MTL_SAMPLER_ALPHA_TEST : 0x10u, 1},
        {MAP_MTL_OP_BLEND_ALPHA, 2, ZONE_COVER_CLAMP | ZONE_COVER_TRANSFORM, 0, 0},
    };
    const uint16_t flags =
        uint16_t(MAP_MTL_TRANSLUCENT | (variant ? uint16_t(MAP_MTL_LIT) : uint16_t(0)));
    const MapMtlDesc desc{2, 3, 0, flags, 0, 2, layers};
    MapMtlBuild(desc, out);
}

HGrMaterial ZonesClusterMaterial(HGrTexture atlas, HGrTexture light, uint32_t mapFlags,
                                 uint32_t* shaderState, uint32_t* flags) {
    if (!atlas)
        return nullptr;
    const bool alpha = (*flags & ZONE_CLUSTER_FLAG_ALPHA) != 0;
    const uint32_t caps = ZoneCoverCaps();
    const bool shaders = ZoneCoverHas(caps, ZONE_CAP_SHADERS | ZONE_CAP_PIXEL) && light;
    if (shaders && !(caps & ZONE_CAP_PROGRAMS)) {
        HGrMaterial m = ZoneCoverStored(atlas, light, alpha, (mapFlags & 0x20) != 0);
        if (m) {
            *flags =
                ZONE_CLUSTER_FLAG_MULTITEXTURED | (alpha ? uint32_t(ZONE_CLUSTER_FLAG_ALPHA) : 0u);
            return m;
        }
    } else if (shaders && *shaderState) {
        HGrMaterial m = ZoneCoverPrograms(atlas, light, alpha);
        if (*shaderState & ZONE_SHADER_ASK) {
            *shaderState &= ~ZONE_SHADER_ASK;
            if (m && ZoneCoverValid(m)) {
                *shaderState |= ZONE_SHADER_VALID;
                ZoneCoverConstant("znConst1", ZONE_COVER_CONST1);
                ZoneCoverConstant("znConst2", ZONE_COVER_CONST2);
                ZoneCoverConstant("znConst3", ZONE_COVER_CONST3);
                const float wind[4] = {0, 0, 0, 0};
                ZoneCoverConstant("znAfs", wind);
            } else {
                if (m)
                    HandleClose(m);
                m = nullptr;
                *shaderState &= ~ZONE_SHADER_VALID;
                LogMsg(LOG_INFO, "Zones: the device cannot draw the ground-cover programs");
            }
        }
        if (m) {
            *flags =
                ZONE_CLUSTER_FLAG_MULTITEXTURED | (alpha ? uint32_t(ZONE_CLUSTER_FLAG_ALPHA) : 0u);
            return m;
        }
    }
    *flags &= ~uint32_t(ZONE_CLUSTER_FLAG_MULTITEXTURED);
    const uint32_t op = ZONE_COVER_LAYER_OP, mode = ZONE_COVER_LAYER_FLAGS;
    return GrMaterialCreate(1, &atlas, &op, &mode, nullptr, nullptr, ZONE_COVER_MATERIAL_FLAGS, 0);
}

HGrTexture ZonesClusterLight(uintptr_t terrain, int32_t chunkX, int32_t chunkY) {
    MapTerrain* t = reinterpret_cast<MapTerrain*>(terrain);
    if (!t || t->type != TERRAIN_TYPE_CLIENT || chunkX < 0 || chunkY < 0 ||
        uint32_t(chunkX) >= t->chunkDims.x || uint32_t(chunkY) >= t->chunkDims.y)
        return nullptr;
    uint32_t level = 0;
    const uintptr_t light =
        TerrainGetLightMap(t, uint32_t(chunkX) * 32, uint32_t(chunkY) * 32, &level);
    return light ? static_cast<HGrTexture>(HandleDuplicate(reinterpret_cast<HANDLE>(light)))
                 : nullptr;
}

void ZonesCoverSetWind(float phase) {
    const float wind[4] = {ZONE_COVER_WIND_STRENGTH, ZONE_COVER_WIND_SWAY, 0, phase};
    ZoneCoverConstant("znAfs", wind);
}
