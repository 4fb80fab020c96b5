// The sky on devices with shaders: the dome and the cloud dome drawn by programs that blend
// the two selected environments by their weights, scroll by the scroll constants and haze
// toward the fog colour near the horizon; stored materials stand in where the device has no
// program materials.
#include "mapdraw/skydraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "gr/model.h"
#include "gr/texop.h"
#include "gr/xform.h"
#include "map/mapmtl.h"
#include "mapdraw/scenedraw.h"

#include <array>

namespace {

constexpr uint32_t SKY_CAP_PROGRAMS = 0x200;
constexpr uint32_t SKY_STATE = 0x300; // per-texture state of the programs' textures

// Vertex constants, one register each from c0; pixel constants from c0 too.
const char* const SKY_VS_NAMES[] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "skyCloudScroll1",   "skyHazeScale",      "skyCloudScroll2",
};
const char* const SKY_PS_NAMES[] = {"grFogColor", "skyBlendWeights0", "skyBlendWeights1"};

// vs_1_1 of the dome and of the cloud dome: the position projected; the texture scrolled
// along u by the scroll constant in c<scroll> (oT0; the detail layer unscrolled in oT1); the
// ring's grey in oD0.rgb and the haze in oD0.a: 1 at the horizon, less by
// (z / distance)^2 and by the offset upwards.
constexpr std::array<uint32_t, 45> SkyVsTokens(uint32_t scroll) {
    return {
        0xFFFE0101,                                              // vs_1_1
        0x0000001F, 0x80000000, 0x900F0000,                      // dcl_position v0
        0x0000001F, 0x8000000A, 0x900F0001,                      // dcl_color v1
        0x0000001F, 0x80000005, 0x900F0002,                      // dcl_texcoord v2
        0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,          // m4x4 oPos, v0, c0
        0x00000002, 0xE0010000, 0x90000002, 0xA0000000 | scroll, // add oT0.x, v2.x, cS.x
        0x00000001, 0xE0020000, 0x90550002,                      // mov oT0.y, v2.y
        0x00000001, 0xE0030001, 0x90E40002,                      // mov oT1.xy, v2
        0x00000005, 0x80010000, 0x90AA0000, 0x90AA0000,          // mul r0.x, v0.z, v0.z
        0x00000004, 0x80010000, 0x80000000, 0xA0000005,
        0xA0550005,                                     // mad r0.x, r0.x, c5.x, c5.y
        0x0000000D, 0x80010001, 0x80000000, 0x80000000, // sge r1.x, r0.x, r0.x (1)
        0x00000002, 0xD0080000, 0x80000001, 0x81000000, // add oD0.w, r1.x, -r0.x
        0x00000001, 0xD0070000, 0x90E40001,             // mov oD0.xyz, v1
        0x0000FFFF,                                     // end
    };
}
constexpr std::array<uint32_t, 45> SKY_VS_DOME_TOKENS = SkyVsTokens(4);   // skyCloudScroll1
constexpr std::array<uint32_t, 45> SKY_VS_CLOUDS_TOKENS = SkyVsTokens(6); // skyCloudScroll2

// ps_1_1, one environment: the detail texture (t1) over the dome texture (t0) by its alpha,
// then the haze toward the fog colour (c0) by v0.a.
const uint32_t SKY_PS_DOME1_TOKENS[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000012, 0x80070000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0.rgb, t1.a, t1, t0
    0x00000012, 0x80070000, 0x90FF0000, 0xA0E40000, 0x80E40000, // lrp r0.rgb, v0.a, c0, r0
    0x00000001, 0x80080000, 0xB0FF0000,                         // mov r0.a, t0.a
    0x0000FFFF,                                                 // end
};
// Two environments (t0, t1 and t2, t3), each weighted by the alpha of its blend constant.
const uint32_t SKY_PS_DOME2_TOKENS[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000042, 0xB00F0002,                                     // tex t2
    0x00000042, 0xB00F0003,                                     // tex t3
    0x00000012, 0x80070000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0.rgb, t1.a, t1, t0
    0x00000012, 0x80070001, 0xB0FF0003, 0xB0E40003, 0xB0E40002, // lrp r1.rgb, t3.a, t3, t2
    0x00000005, 0x80070001, 0x80E40001, 0xA0FF0002,             // mul r1.rgb, r1, c2.a
    0x00000004, 0x80070000, 0x80E40000, 0xA0FF0001, 0x80E40001, // mad r0.rgb, r0, c1.a, r1
    0x00000012, 0x80070000, 0x90FF0000, 0xA0E40000, 0x80E40000, // lrp r0.rgb, v0.a, c0, r0
    0x00000001, 0x80080000, 0xB0FF0000,                         // mov r0.a, t0.a
    0x0000FFFF,                                                 // end
};
// The clouds: the cloud texture with its own alpha, hazed like the dome.
const uint32_t SKY_PS_CLOUDS1_TOKENS[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000012, 0x80070000, 0x90FF0000, 0xA0E40000, 0xB0E40000, // lrp r0.rgb, v0.a, c0, t0
    0x00000001, 0x80080000, 0xB0FF0000,                         // mov r0.a, t0.a
    0x0000FFFF,                                                 // end
};
const uint32_t SKY_PS_CLOUDS2_TOKENS[] = {
    0xFFFF0101,                                                 // ps_1_1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000005, 0x800F0001, 0xB0E40001, 0xA0FF0002,             // mul r1, t1, c2.a
    0x00000004, 0x800F0000, 0xB0E40000, 0xA0FF0001, 0x80E40001, // mad r0, t0, c1.a, r1
    0x00000012, 0x80070000, 0x90FF0000, 0xA0E40000, 0x80E40000, // lrp r0.rgb, v0.a, c0, r0
    0x0000FFFF,                                                 // end
};

template <size_t N, size_t M>
SkyProgramCode SkyProg(bool isVertex, const uint32_t (&tokens)[N], const char* const (&names)[M]) {
    return SkyProgramCode{isVertex, uint32_t(N), tokens, uint32_t(M), names};
}
template <size_t N, size_t M>
SkyProgramCode SkyProg(const std::array<uint32_t, N>& tokens, const char* const (&names)[M]) {
    return SkyProgramCode{true, uint32_t(N), tokens.data(), uint32_t(M), names};
}

const HGrTexture* SkyPick(const HGrTexture* textures, uint32_t count, HGrTexture placeholder,
                          HGrTexture* out) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = textures[i] ? textures[i] : placeholder;
    return out;
}

// A stored material: the dome (the detail layer over the dome texture, the second
// environment's pair blended over the first) or the clouds (each layer's clouds blended on).
HGrMaterial SkyStored(bool clouds, uint32_t layers, const HGrTexture* textures) {
    MapMtlLayer l[4];
    const uint32_t n = clouds ? layers : 2 * layers;
    for (uint32_t i = 0; i < n; ++i)
        l[i] = {i ? MAP_MTL_OP_BLEND_ALPHA : MAP_MTL_OP_LOAD, 0, 0x300, i};
    const MapMtlDesc desc{
        uint8_t(n), 1, uint8_t(clouds ? 7 : 3), uint16_t(clouds ? MAP_MTL_TRANSLUCENT : 0), 0,
        n,          l};
    CArray<uint8_t> bytes(256);
    MapMtlBuild(desc, &bytes);
    // A texture the renderer could not make leaves the material unmade rather than reaching
    // the renderer as none.
    for (uint32_t i = 0; i < n; ++i)
        if (!textures[i])
            return nullptr;
    // The layers use no texture transform. The dome is seen from inside and writes no depth;
    // the clouds also draw translucent.
    return GrMaterialCreateFromData(bytes.Count(), bytes.Ptr(), n, textures, 0, nullptr,
                                    clouds ? 0x1C1 : 0xC0);
}

HGrMaterial SkyProgramMaterial(const SkyModels* m, SkyProgram pixel, SkyProgram vertex,
                               uint32_t count, const HGrTexture* textures, uint32_t frameBlend,
                               uint32_t flags, uint32_t sortOrder) {
    // The pixel programs haze by the alpha the vertex program computes; without it the
    // whole dome would take the fog colour.
    if (!m->programs[pixel] || !m->programs[vertex] || count > 4)
        return nullptr;
    uint32_t samplerFlags[4];
    int32_t coordSets[4], transforms[4];
    for (uint32_t i = 0; i < count; ++i) {
        if (!textures[i])
            return nullptr;
        samplerFlags[i] = SKY_STATE;
        coordSets[i] = int32_t(i & 1); // the detail layers read the unscrolled pair
        transforms[i] = -1;
    }
    return GrMaterialCreateWithProgram(1, &m->programs[pixel], &m->programs[vertex], &count,
                                       textures, samplerFlags, coordSets, transforms, &frameBlend,
                                       flags, sortOrder);
}

} // namespace

SkyProgramCode SkyProgramData(SkyProgram which) {
    switch (which) {
    case SKY_PS_DOME1:
        return SkyProg(false, SKY_PS_DOME1_TOKENS, SKY_PS_NAMES);
    case SKY_PS_DOME2:
        return SkyProg(false, SKY_PS_DOME2_TOKENS, SKY_PS_NAMES);
    case SKY_PS_CLOUDS1:
        return SkyProg(false, SKY_PS_CLOUDS1_TOKENS, SKY_PS_NAMES);
    case SKY_PS_CLOUDS2:
        return SkyProg(false, SKY_PS_CLOUDS2_TOKENS, SKY_PS_NAMES);
    case SKY_VS_CLOUDS:
        return SkyProg(SKY_VS_CLOUDS_TOKENS, SKY_VS_NAMES);
    default:
        return SkyProg(SKY_VS_DOME_TOKENS, SKY_VS_NAMES);
    }
}

void SkyInitShaded(SkyModels* m, float farDistance) {
    for (uint32_t i = 0; i < SKY_PROGRAMS; ++i) {
        if (m->programs[i])
            continue;
        const SkyProgramCode p = SkyProgramData(SkyProgram(i));
        m->programs[i] = GrMaterialProgramCreate(p.isVertex, p.words * 4, p.tokens, p.constantCount,
                                                 p.constants);
    }
    if (m->cloudDome)
        return;
    SkyMesh dome;
    SkyBuildDome(farDistance, &dome);
    HGrGeoset geoset =
        GrGeosetCreate(uint32_t(dome.vertices.size()), MAP_GR_FVF_DIFFUSE_TEX1,
                       dome.vertices.data(), uint32_t(dome.indices.size()), dome.indices.data(), 0);
    const uint32_t texOp = 0, mode = 0x300;
    // Opaque until a selection gives it the clouds' blending material, which sorts later.
    HGrMaterial material =
        geoset && m->placeholder
            ? GrMaterialCreate(1, &m->placeholder, &texOp, &mode, nullptr, nullptr, 0x1C1, 3)
            : nullptr;
    if (material)
        m->cloudDome = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    if (m->cloudDome) {
        GrModelSetLayer(m->cloudDome, MAP_GR_SKY_LAYER);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(m->cloudDome, 0);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
}

HGrMaterial SkyShadedDomeMaterial(SkyModels* m, uint32_t layers, const HGrTexture* textures) {
    HGrTexture t[4];
    SkyPick(textures, 2 * layers, m->placeholder, t);
    if (!(SkyDeviceCaps() & SKY_CAP_PROGRAMS))
        return SkyStored(false, layers, t);
    HGrMaterial material = SkyProgramMaterial(m, layers == 2 ? SKY_PS_DOME2 : SKY_PS_DOME1,
                                              SKY_VS_DOME, 2 * layers, t, 0, 0xC0, 3);
    if (material && SkyMaterialValid(material))
        return material;
    HandleCloseSafe(material);
    LogMsg(LOG_INFO, "Sky: the device cannot draw the dome's program; drawing its layers");
    return nullptr;
}

void SkyApplyCloudMaterial(SkyModels* m, uint32_t layers, const HGrTexture* textures) {
    if (!m->cloudDome)
        return;
    HGrTexture t[2];
    SkyPick(textures, layers, m->placeholder, t);
    HGrMaterial material = nullptr;
    if (!(SkyDeviceCaps() & SKY_CAP_PROGRAMS)) {
        material = SkyStored(true, layers, t);
    } else {
        material = SkyProgramMaterial(m, layers == 2 ? SKY_PS_CLOUDS2 : SKY_PS_CLOUDS1,
                                      SKY_VS_CLOUDS, layers, t, 0xB, 0x1C1, 7);
        if (material && !SkyMaterialValid(material))
            material = HandleCloseSafe(material);
    }
    // Without a material the clouds are not drawn rather than drawn with the last ones.
    if (!material) {
        m->hasClouds = false;
        return;
    }
    GrModelSetMaterialAll(m->cloudDome, material);
    HandleClose(material);
}

void SkySetConstants(const SkyModels* m, const Sky* sky, const SkyFrame& frame) {
    // Without a render device there is nothing to set.
    if (!GrDeviceIsCreated())
        return;
    const auto set = [](const char* name, const float values[4]) {
        GrDeviceSetShaderConstant(nullptr, GrMaterialConstFindVec(name), values);
    };
    const float haze[4] = {frame.haze[0], frame.haze[1], 0, 0};
    set("skyHazeScale", haze);
    const float dome[4] = {SkyScrollOffset(sky->scrollDome), 0, 0, 0};
    set("skyCloudScroll1", dome);
    if (m->cloudDome) {
        const float clouds[4] = {SkyScrollOffset(sky->scrollClouds), 0, 0, 0};
        set("skyCloudScroll2", clouds);
    }
    if (frame.layers == 2) {
        const float w0[4] = {0, 0, 0, frame.weights[0]}, w1[4] = {0, 0, 0, frame.weights[1]};
        set("skyBlendWeights0", w0);
        set("skyBlendWeights1", w1);
    }
}

void SkyReleaseShaded(SkyModels* m) {
    for (HGrMaterialProgram& p : m->programs)
        p = HandleCloseSafe(p);
    m->cloudDome = HandleCloseSafe(m->cloudDome);
}
